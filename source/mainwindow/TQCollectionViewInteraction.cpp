// TQCollectionView: what the user does with the grid (mouse, rubber band, menu, keys, drags).
// Shift and Ctrl extend a selection (Ctrl stands for the Command key of other desktops), Alt
// (Option) makes a click replace it.
#include "NSString+TamarackAdditions.h"
#include "TQCollectionView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <cmath>

using namespace TamarackAdditions;

namespace {

bool extending(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
}

bool option(Qt::KeyboardModifiers modifiers)
{
    return modifiers & Qt::AltModifier;
}

// The rubber band: a translucent grey patch with a light border, above the items.
class SelectionRectView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgbF(0.45, 0.45, 0.45, 0.24));
        p.setPen(QPen(QColor::fromRgbF(0.835, 0.835, 0.835, 1.0), 1.0));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

int TQCollectionView::typeSelectIntervalMs()
{
    return 2 * QGuiApplication::styleHints()->keyboardInputInterval();
}

void TQCollectionView::setDraggingSourceOperationMask(Qt::DropActions mask, bool local)
{
    m_dragOperationMasks[local ? 1 : 0] = mask;
}

void TQCollectionView::sendAction(const Action &action)
{
    if (action)
        action(this);
}

void TQCollectionView::selectOnly(int index)
{
    for (int i : m_selectionIndexes)
        if (i != index)
            m_items[i]->setSelected(false);
    if (!m_items[index]->isSelected())
        m_items[index]->setSelected(true);
    setSelectionIndexes({index}, false);
    m_lastSelectedIndex = index;
    scrollRectToVisible(frameForItemAtIndex(index));
}

TQCollectionViewItem *TQCollectionView::itemHitAtPoint(const QPointF &point)
{
    const int index = indexOfItemAtPoint(point);
    if (index == NotFound)
        return nullptr;
    ensureItemViewsAddedInRect(QRectF(point, QSizeF(1, 1)));
    TQCollectionViewItem *item = m_items[index];
    return item->hitTest(point) ? item : nullptr;
}

// --- Focus and events --------------------------------------------------------------------

void TQCollectionView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (!m_firstResponder) {
        m_firstResponder = true;
        emit firstResponderChanged(true);
    }
}

void TQCollectionView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // The window losing its key state (or a menu opening) keeps the grid its first responder.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (m_firstResponder) {
        m_firstResponder = false;
        emit firstResponderChanged(false);
    }
}

bool TQCollectionView::event(QEvent *event)
{
    // Tab and Shift-Tab move through the items rather than to the next widget.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void TQCollectionView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(event->position(), event->modifiers(), 1);
}

void TQCollectionView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(event->position(), event->modifiers(), 2);
}

void TQCollectionView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(event->position());
}

void TQCollectionView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mouseUp(event->position(), event->modifiers());
}

void TQCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *m = menuForEvent(event->pos()))
        m->popup(event->globalPos());
}

// --- Mouse -------------------------------------------------------------------------------

void TQCollectionView::mouseDown(const QPointF &point, Qt::KeyboardModifiers modifiers, int clickCount)
{
    if (isActiveWindow() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    if (clickCount >= 2 && m_doubleAction)
        sendAction(m_doubleAction);
    TQCollectionViewItem *item = itemHitAtPoint(point);
    m_clickedItem = item != nullptr;
    m_clickedSelected = item && item->isSelected();
    if (item) {
        const int index = m_items.indexOf(item);
        if (!item->isSelected()) {
            IndexSet selection;
            if (extending(modifiers) && !option(modifiers)) {
                selection = m_selectionIndexes;
            } else {
                for (int i : m_selectionIndexes)
                    m_items[i]->setSelected(false);
            }
            selection.insert(index);
            item->setSelected(true);
            setSelectionIndexes(selection, false);
            m_lastSelectedIndex = index;
        }
        m_dragStartMouseDownEvent = TQMouseDownEvent{point, modifiers};
    } else {
        if (!(extending(modifiers) && !option(modifiers))) {
            for (int i : m_selectionIndexes)
                m_items[i]->setSelected(false);
            setSelectionIndexes({}, false);
        }
        m_dragInitialSelectionIndexes = m_selectionIndexes;
    }
    m_dragStartPoint = point;
}

void TQCollectionView::mouseDragged(const QPointF &point)
{
    if (m_clickedItem) {
        if (!m_dragStartMouseDownEvent)
            return;
        const QPointF d = point - m_dragStartPoint;
        if (std::hypot(d.x(), d.y()) < 7.0)
            return;
        startDrag();
        return;
    }
    if (!m_dragInitialSelectionIndexes)
        return; // no press on the background
    extendSelectionRectToPoint(point);
    autoscroll(point);
    m_lastMouseDraggedPoint = point;
    if (!m_dragScrollTimer) {
        m_dragScrollTimer = new QTimer(this);
        m_dragScrollTimer->setInterval(100);
        connect(m_dragScrollTimer, &QTimer::timeout, this, &TQCollectionView::autoScrollForTimer);
        m_dragScrollTimer->start();
    }
}

void TQCollectionView::startDrag()
{
    const TQMouseDownEvent press = *m_dragStartMouseDownEvent;
    m_dragStartMouseDownEvent.reset(); // one press starts at most one drag
    if (m_delegate && !m_delegate->collectionViewCanDragItemsAtIndexes(this, m_selectionIndexes, press))
        return;
    QList<TQDraggingItem> items;
    for (int index : m_selectionIndexes) {
        const QUrl writer =
            m_delegate ? m_delegate->collectionViewPasteboardWriterForItemAtIndex(this, index) : QUrl();
        if (writer.isValid())
            items.append({writer, frameForItemAtIndex(index), m_items[index]});
    }
    if (items.isEmpty())
        return; // nothing to write: no drag
    if (m_dragStarter)
        m_dragStarter(items);
    else
        beginDraggingSession(items);
}

void TQCollectionView::beginDraggingSession(const QList<TQDraggingItem> &items)
{
    QRect bounds;
    for (const TQDraggingItem &d : items)
        bounds = bounds.united(d.frame);
    QPixmap picture(bounds.size());
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        for (const TQDraggingItem &d : items)
            for (const DraggingImageComponent &c : d.item->draggingImageComponents())
                p.drawPixmap(c.frame.translated(d.frame.topLeft() - bounds.topLeft()).topLeft(), c.contents);
    }
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const TQDraggingItem &d : items)
        urls.append(d.writer);
    data->setUrls(urls);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(picture);
    drag->setHotSpot((m_dragStartPoint - bounds.topLeft()).toPoint());
    // A drag cannot tell here where it will be dropped: it offers what drops outside the
    // application may do, or, when that is nothing, what drops inside may do.
    Qt::DropActions actions = m_dragOperationMasks[0] ? m_dragOperationMasks[0] : m_dragOperationMasks[1];
    drag->exec(actions, (actions & Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction);
}

void TQCollectionView::autoscroll(const QPointF &point)
{
    if (!visibleRect().contains(point.toPoint()))
        scrollRectToVisible(QRect(point.toPoint(), QSize(1, 1)));
}

void TQCollectionView::autoScrollForTimer()
{
    if (m_lastMouseDraggedPoint)
        autoscroll(*m_lastMouseDraggedPoint);
    extendSelectionRectToPoint(mapFromGlobal(QCursor::pos()));
}

void TQCollectionView::extendSelectionRectToPoint(const QPointF &point)
{
    const QRectF band = QRectF(m_dragStartPoint, QSizeF(0.1, 0.1))
                            .united(QRectF(point, QSizeF(0.1, 0.1)))
                            .intersected(QRectF(rect()));
    const QRect aligned = band.toAlignedRect();
    if (!m_selectionRectView) {
        m_selectionRectView = new SelectionRectView(this);
        m_selectionRectView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_selectionRectView->setGeometry(aligned);
        m_selectionRectView->show();
    } else {
        m_selectionRectView->setGeometry(aligned);
    }
    m_selectionRectView->raise();
    IndexSet hit;
    enumerateItemsInRect(QRectF(aligned), [&](TQCollectionViewItem *item, int index, const QRect &, int, int) {
        if (item->intersectsRect(QRectF(aligned)))
            hit.insert(index);
    });
    const IndexSet initial = m_dragInitialSelectionIndexes.value_or(IndexSet());
    IndexSet selection;
    bool changed = false;
    for (int i = 0; i < m_content.size(); ++i) {
        const bool want = (initial.count(i) > 0) != (hit.count(i) > 0);
        if (want)
            selection.insert(i);
        if (m_items[i]->isSelected() != want) {
            m_items[i]->setSelected(want);
            changed = true;
        }
    }
    if (changed)
        setSelectionIndexes(selection, false);
}

void TQCollectionView::mouseUp(const QPointF &point, Qt::KeyboardModifiers modifiers)
{
    if (m_selectionRectView) {
        delete m_selectionRectView;
        m_selectionRectView = nullptr;
    }
    TQCollectionViewItem *item = itemHitAtPoint(point);
    if (item && m_clickedItem && item->isSelected() && m_clickedSelected && extending(modifiers)) {
        item->setSelected(false);
        IndexSet selection = m_selectionIndexes;
        selection.erase(m_items.indexOf(item));
        setSelectionIndexes(selection, false);
    }
    endPress();
}

void TQCollectionView::endPress()
{
    m_dragInitialSelectionIndexes.reset();
    m_dragStartMouseDownEvent.reset();
    m_lastMouseDraggedPoint.reset();
    if (m_dragScrollTimer) {
        m_dragScrollTimer->stop();
        delete m_dragScrollTimer;
    }
}

QMenu *TQCollectionView::menuForEvent(const QPointF &point)
{
    if (!m_menu)
        return nullptr;
    if (TQCollectionViewItem *item = itemHitAtPoint(point); item && !item->isSelected()) {
        const int index = m_items.indexOf(item);
        for (int i : m_selectionIndexes)
            m_items[i]->setSelected(false);
        item->setSelected(true);
        setSelectionIndexes({index}, false);
    }
    return m_menu;
}

// --- Keys --------------------------------------------------------------------------------

void TQCollectionView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        sendAction(m_action);
        return;
    case Qt::Key_Tab:
        selectItemOrdered(true);
        return;
    case Qt::Key_Backtab:
        selectItemOrdered(false);
        return;
    case Qt::Key_Escape:
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        keyboardSelectionWithKey(event->key(), event->modifiers());
        return;
    case Qt::Key_Home:
        scrollToBeginningOfDocument();
        return;
    case Qt::Key_End:
        scrollToEndOfDocument();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (m_observedClipView)
            m_observedClipView->verticalScrollBar()->triggerAction(event->key() == Qt::Key_PageUp
                                                                       ? QAbstractSlider::SliderPageStepSub
                                                                       : QAbstractSlider::SliderPageStepAdd);
        return;
    default:
        break;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier))
        typeSelectWithString(text);
    else
        QWidget::keyPressEvent(event);
}

void TQCollectionView::scrollToBeginningOfDocument()
{
    scrollRectToVisible(QRect(0, 0, 1, 1));
}

void TQCollectionView::scrollToEndOfDocument()
{
    if (!m_content.isEmpty())
        scrollRectToVisible(frameForItemAtIndex(m_content.size() - 1));
}

void TQCollectionView::keyboardSelectionWithKey(int key, Qt::KeyboardModifiers modifiers)
{
    const int n = m_content.size();
    if (n == 0)
        return;
    const int columns = columnCountForWidth(width());
    const int rows = (n + columns - 1) / columns;
    int anchor = NotFound;
    if (m_lastSelectedIndex != NotFound && m_lastSelectedIndex < n && m_items[m_lastSelectedIndex]->isSelected())
        anchor = m_lastSelectedIndex;
    else if (!m_selectionIndexes.empty())
        anchor = *m_selectionIndexes.rbegin();
    int row, column;
    if (anchor == NotFound) {
        if (key == Qt::Key_Left) {
            row = 0;
            column = columns - 1;
        } else if (key == Qt::Key_Up) {
            row = rows - 1;
            column = 0;
        } else {
            row = column = 0;
        }
    } else {
        row = anchor / columns;
        column = anchor % columns;
        if (key == Qt::Key_Up && row > 0)
            --row;
        else if (key == Qt::Key_Down && row < rows)
            ++row;
        else if (key == Qt::Key_Left && column > 0)
            --column;
        else if (key == Qt::Key_Right && column < columns)
            ++column;
    }
    int target = row * columns + column;
    if (target >= n)
        target = n - 1;
    if (extending(modifiers)) {
        if (!m_items[target]->isSelected()) {
            m_items[target]->setSelected(true);
            IndexSet selection = m_selectionIndexes;
            selection.insert(target);
            setSelectionIndexes(selection, false);
        }
    } else {
        selectOnly(target);
    }
    m_lastSelectedIndex = target;
    scrollRectToVisible(frameForItemAtIndex(target));
}

void TQCollectionView::typeSelectWithString(const QString &typed)
{
    if (m_content.isEmpty())
        return;
    const qint64 now = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastTypeSelectTime < typeSelectIntervalMs())
        m_typeSelectString += typed;
    else
        m_typeSelectString = typed;
    m_lastTypeSelectTime = now;
    const int target = indexOfItemNearestToString(m_typeSelectString);
    if (target != NotFound)
        selectOnly(target);
}

int TQCollectionView::indexOfItemNearestToString(const QString &text)
{
    int after = NotFound, before = NotFound;
    QString afterString, beforeString;
    for (int i = 0; i < m_content.size(); ++i) {
        const QString s = m_items[i]->typeSelectString();
        if (s.isEmpty())
            continue;
        const int order = localizedStandardCompare(text, s);
        if (order == 0)
            return i;
        if (order < 0) {
            if (after == NotFound || localizedStandardGreaterThan(afterString, s)) {
                after = i;
                afterString = s;
            }
        } else if (before == NotFound || localizedStandardLessThan(beforeString, s)) {
            before = i;
            beforeString = s;
        }
    }
    return after != NotFound ? after : before;
}

void TQCollectionView::selectItemOrdered(bool forward)
{
    m_lastTypeSelectTime = std::numeric_limits<qint64>::min() / 2;
    if (m_content.isEmpty())
        return;
    struct Entry
    {
        QString name;
        int index;
    };
    QList<Entry> order;
    for (int i = 0; i < m_content.size(); ++i) {
        const QString s = m_items[i]->typeSelectString();
        if (!s.isNull())
            order.append({s, i});
    }
    std::stable_sort(order.begin(), order.end(), [](const Entry &a, const Entry &b) {
        const int c = localizedStandardCompare(a.name, b.name);
        return c != 0 ? c < 0 : a.index < b.index;
    });
    int current = NotFound; // a position in `order`
    for (int p = 0; p < order.size(); ++p)
        if (m_selectionIndexes.count(order[p].index)) {
            if (forward || current == NotFound)
                current = p;
            if (!forward)
                break;
        }
    int target = NotFound;
    if (current == NotFound) {
        if (!order.isEmpty())
            target = forward ? 0 : order.size() - 1;
    } else if (forward ? current + 1 < order.size() : current > 0) {
        target = forward ? current + 1 : current - 1;
    } else if (order.size() > 1) {
        target = forward ? 0 : order.size() - 1; // wrap around
    }
    if (target != NotFound)
        selectOnly(order[target].index);
}
