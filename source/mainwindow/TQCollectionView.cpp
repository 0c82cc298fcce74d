// TQCollectionView: content, selection, prototype, geometry and lazy item views.
#include "TQCollectionView.h"

#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

TQCollectionView::TQCollectionView(QWidget *parent) : QWidget(parent)
{
    m_dragOperationMasks[0] = {};                                             // none outside
    m_dragOperationMasks[1] = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; // all inside
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

TQCollectionView::~TQCollectionView()
{
    if (m_dragScrollTimer)
        m_dragScrollTimer->stop();
}

// --- Content -----------------------------------------------------------------------------

void TQCollectionView::setContentClearingSelection(const NodeList &newContent, bool clearing)
{
    if (m_content.isSharedWith(newContent))
        return; // the same list again
    const int oldCount = m_content.size();
    const QList<TQCollectionViewItem *> oldItems = m_items;
    m_content = newContent;
    const int n = m_content.size();

    QList<TQCollectionViewItem *> items;
    items.reserve(std::max(n, int(oldItems.size())));
    QHash<const void *, QList<int>> map;
    std::set<int> leftover;
    for (int i = 0; i < oldItems.size(); ++i)
        leftover.insert(i);
    QHash<const void *, QList<int>> oldMap = m_contentObjectToItemsMap;

    auto syncSelected = [&](TQCollectionViewItem *item, int i) {
        const bool want = m_selectionIndexes.count(i) > 0;
        if (item->isSelected() != want)
            item->setSelected(want);
    };
    // First pass: objects that stay keep their items, matched in position order.
    for (int i = 0; i < n; ++i) {
        const void *key = m_content[i].get();
        QList<int> &positions = oldMap[key];
        if (!positions.isEmpty()) {
            const int e = positions.takeFirst();
            TQCollectionViewItem *item = oldItems[e];
            items.append(item);
            leftover.erase(e);
            if (!clearing)
                syncSelected(item, i);
        } else {
            items.append(nullptr);
        }
        map[key].append(i);
    }
    // Second pass: new objects take leftovers, lowest first, before any item is made.
    for (int i = 0; i < n; ++i) {
        if (items[i])
            continue;
        TQCollectionViewItem *item;
        if (!leftover.empty()) {
            item = oldItems[*leftover.begin()];
            leftover.erase(leftover.begin());
            item->setRepresentedNode(m_content[i]);
            if (!clearing)
                syncSelected(item, i);
        } else {
            item = newItemForRepresentedObject(m_content[i]);
            if (!clearing && m_selectionIndexes.count(i))
                item->setSelected(true);
        }
        items[i] = item;
    }
    // What is left becomes spares, without a view in the grid or an object.
    for (int g : leftover) {
        TQCollectionViewItem *item = oldItems[g];
        if (item->viewLoaded() && item->view()->parentWidget() == this) {
            item->view()->hide();
            item->view()->setParent(nullptr);
        }
        item->setRepresentedNode(nullptr);
        if (!clearing && item->isSelected())
            item->setSelected(false);
        items.append(item);
    }
    m_items = items;
    m_contentObjectToItemsMap = map;

    if (clearing) {
        for (int i : m_selectionIndexes)
            if (i < oldItems.size())
                oldItems[i]->setSelected(false);
        setSelectionIndexes({}, false);
    } else if (n < oldCount) {
        IndexSet kept(m_selectionIndexes.begin(), m_selectionIndexes.lower_bound(n));
        setSelectionIndexes(kept, false);
    }
    if (m_itemPrototype && n != oldCount) {
        invalidateIntrinsicContentSize();
        updateGeometry();
    }
    afterContentChange();
}

void TQCollectionView::afterContentChange()
{
    update();
    layoutItemViews();
    ensureItemViewsAddedInRect(visibleRect());
}

// --- Selection ---------------------------------------------------------------------------

void TQCollectionView::setSelectionIndexes(const IndexSet &indexes, bool updateItems, bool updateBinding)
{
    if (indexes == m_selectionIndexes) {
        m_lastSelectedIndex = NotFound;
        return;
    }
    const int n = m_content.size();
    if (!indexes.empty() && *indexes.rbegin() >= n)
        throw TQRangeException(QStringLiteral("selection index %1 is invalid for content count %2")
                                   .arg(unsigned(*indexes.rbegin()))
                                   .arg(unsigned(n))
                                   .toStdString());
    if (updateItems) {
        for (int i : m_selectionIndexes)
            if (!indexes.count(i) && i < m_items.size())
                m_items[i]->setSelected(false);
        for (int i : indexes)
            if (!m_items[i]->isSelected())
                m_items[i]->setSelected(true);
    }
    m_selectionIndexes = indexes;
    if (updateBinding)
        emit selectionIndexesChangedForBinding(m_selectionIndexes);
    emit selectionIndexesChanged();
    m_lastSelectedIndex = NotFound;
}

// --- Prototype ---------------------------------------------------------------------------

void TQCollectionView::setItemPrototype(const ItemFactory &factory)
{
    m_itemPrototype = factory;
    m_cachedItemViewSize = QSize();
    invalidateIntrinsicContentSize();
    for (TQCollectionViewItem *item : std::as_const(m_items)) {
        if (item->viewLoaded() && item->view()->parentWidget() == this)
            delete item->view();
        delete item;
    }
    m_items.clear();
    for (int i = 0; i < m_content.size(); ++i) {
        TQCollectionViewItem *item = newItemForRepresentedObject(m_content[i]);
        if (m_selectionIndexes.count(i))
            item->setSelected(true);
        m_items.append(item);
    }
    updateGeometry();
    update();
    ensureItemViewsAddedInRect(visibleRect());
}

TQCollectionViewItem *TQCollectionView::newItemForRepresentedObject(const NodePtr &object)
{
    TQCollectionViewItem *item = m_itemPrototype ? m_itemPrototype() : new TQCollectionViewItem;
    item->setParent(this);
    item->setCollectionView(this);
    item->setRepresentedNode(object);
    return item;
}

TQCollectionViewItem *TQCollectionView::itemAtIndex(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

// --- Geometry ----------------------------------------------------------------------------

QSize TQCollectionView::itemViewSize()
{
    if (m_cachedItemViewSize.isEmpty() && m_itemPrototype) {
        std::unique_ptr<TQCollectionViewItem> probe(m_itemPrototype());
        m_cachedItemViewSize = probe->view()->size();
        delete probe->view();
    }
    return m_cachedItemViewSize.isValid() ? m_cachedItemViewSize : QSize(0, 0);
}

int TQCollectionView::columnCountForWidth(qreal width)
{
    const int w = itemViewSize().width();
    const int n = m_content.size();
    if (w == 0)
        return 1;
    return std::max(1, std::min(int(width / w), n));
}

QRect TQCollectionView::frameForItemAtIndex(int index)
{
    const QSize cell = itemViewSize();
    if (index < 0 || index >= m_content.size() || cell.width() == 0)
        return {};
    const int columns = std::max(1, width() / cell.width());
    return QRect((index % columns) * cell.width(), (index / columns) * cell.height(), cell.width(),
                 cell.height());
}

QSize TQCollectionView::computeFrameSize(QSize proposed)
{
    const QSize cell = itemViewSize();
    if (cell.width() == 0)
        return proposed;
    const int n = m_content.size();
    const int columns = columnCountForWidth(proposed.width());
    return QSize(std::max(columns * cell.width(), proposed.width()),
                 cell.height() * ((n + columns - 1) / columns));
}

int TQCollectionView::intrinsicHeight()
{
    if (!m_itemPrototype)
        return 0;
    if (m_intrinsicHeight == 0)
        m_intrinsicHeight = computeFrameSize(size()).height();
    return m_intrinsicHeight;
}

QSize TQCollectionView::sizeHint() const
{
    auto *self = const_cast<TQCollectionView *>(this);
    return QSize(self->itemViewSize().width(), self->intrinsicHeight());
}

int TQCollectionView::heightForWidth(int width) const
{
    return const_cast<TQCollectionView *>(this)->computeFrameSize(QSize(width, 0)).height();
}

int TQCollectionView::indexOfItemAtPoint(const QPointF &point)
{
    const QSize cell = itemViewSize();
    if (cell.width() == 0 || cell.height() == 0)
        return NotFound;
    const int n = m_content.size();
    const int columns = columnCountForWidth(width());
    const int rows = (n + columns - 1) / columns;
    const int column = int(std::floor(point.x() / cell.width()));
    const int row = int(std::floor(point.y() / cell.height()));
    if (column < 0 || row < 0 || column >= columns || row >= rows || column + columns * row >= n)
        return NotFound;
    return column + columns * row;
}

void TQCollectionView::enumerateItemsInRect(const QRectF &rect, const ItemVisitor &visitor)
{
    const QSize cell = itemViewSize();
    if (cell.width() == 0 || cell.height() == 0)
        return;
    const int n = m_content.size();
    const int columns = columnCountForWidth(width());
    const int rows = (n + columns - 1) / columns;
    const int firstColumn = std::max(0, int(std::floor(rect.x() / cell.width())));
    const int lastColumn = std::min(int(std::ceil((rect.x() + rect.width()) / cell.width())) - 1, columns - 1);
    const int firstRow = std::max(0, int(std::floor(rect.y() / cell.height())));
    const int lastRow = std::min(int(std::ceil((rect.y() + rect.height()) / cell.height())) - 1, rows - 1);
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int index = row * columns + column;
            if (index < n)
                visitor(m_items[index], index,
                        QRect(column * cell.width(), row * cell.height(), cell.width(), cell.height()), row,
                        column);
        }
}

QRectF TQCollectionView::ensureItemViewsAddedInRect(const QRectF &rect)
{
    QRectF result = rect;
    enumerateItemsInRect(rect, [&](TQCollectionViewItem *item, int, const QRect &cell, int, int) {
        result = result.united(cell);
        QWidget *view = item->view();
        if (view->parentWidget() == this)
            return;
        view->setParent(this);
        view->setGeometry(cell);
        view->setAttribute(Qt::WA_TransparentForMouseEvents); // the grid takes every click
        view->show();
        update(cell);
    });
    return result;
}

void TQCollectionView::layoutItemViews()
{
    for (int i = 0; i < m_content.size(); ++i) {
        TQCollectionViewItem *item = m_items[i];
        if (!item->viewLoaded())
            continue;
        const QRect cell = frameForItemAtIndex(i);
        if (cell.isEmpty())
            break;
        QWidget *view = item->view();
        if (view->parentWidget() == this && view->geometry() != cell) {
            update(view->geometry());
            view->setGeometry(cell);
            update(cell);
        }
    }
}

QRect TQCollectionView::visibleRect() const
{
    if (!isVisible())
        return {};
    QRect r = rect();
    const QWidget *w = this;
    QPoint offset(0, 0);
    while (!w->isWindow() && w->parentWidget()) {
        offset += w->pos();
        w = w->parentWidget();
        r &= QRect(-offset, w->size());
    }
    return r;
}

void TQCollectionView::scrollRectToVisible(const QRect &rect)
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            if (!area->widget())
                return;
            const QPoint topLeft = mapTo(area->widget(), rect.topLeft());
            area->ensureVisible(topLeft.x() + rect.width() / 2, topLeft.y() + rect.height() / 2,
                                rect.width() / 2, rect.height() / 2);
            return;
        }
}

// --- Platform view hooks -----------------------------------------------------------------

void TQCollectionView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    // Cells that came into view without a scroll (a taller row, a shown window) get their
    // views on the next turn, not inside painting.
    if (!m_ensureQueued) {
        bool missing = false;
        enumerateItemsInRect(event->rect(), [&](TQCollectionViewItem *item, int, const QRect &, int, int) {
            missing = missing || !item->viewLoaded() || item->view()->parentWidget() != this;
        });
        if (missing) {
            m_ensureQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_ensureQueued = false;
                    ensureItemViewsAddedInRect(visibleRect());
                },
                Qt::QueuedConnection);
        }
    }
}

void TQCollectionView::resizeEvent(QResizeEvent *event)
{
    const int oldWidth = event->oldSize().width();
    const int newWidth = event->size().width();
    const bool cached = m_cachedItemViewSize.width() != 0;
    bool relayout = !cached;
    if (cached && oldWidth != newWidth && m_itemPrototype)
        relayout = columnCountForWidth(std::max(oldWidth, 0)) != columnCountForWidth(newWidth);
    if (relayout) {
        invalidateIntrinsicContentSize();
        layoutItemViews();
    }
    ensureItemViewsAddedInRect(visibleRect());
}

void TQCollectionView::showEvent(QShowEvent *)
{
    updateClipViewObservation();
    ensureItemViewsAddedInRect(visibleRect());
}

void TQCollectionView::updateClipViewObservation()
{
    QAbstractScrollArea *area = nullptr;
    for (QWidget *w = parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QAbstractScrollArea *>(w);
    if (area == m_observedClipView)
        return;
    if (m_observedClipView) {
        m_observedClipView->verticalScrollBar()->disconnect(this);
        m_observedClipView->horizontalScrollBar()->disconnect(this);
    }
    m_observedClipView = area;
    if (area) {
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &TQCollectionView::viewDidScroll);
        connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TQCollectionView::viewDidScroll);
    }
}

void TQCollectionView::viewDidScroll()
{
    ensureItemViewsAddedInRect(visibleRect());
}
