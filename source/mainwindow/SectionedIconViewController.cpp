#include "SectionedIconViewController.h"

#include "NSString+TamarackAdditions.h"
#include "SystemLog.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

SectionHeights computeSectionHeights(const QList<SectionHeightInput> &sections, double visibleHeight,
                                     double rowHeight, double spacing, int itemsPerRow, double itemHeight)
{
    SectionHeights result;
    const int n = sections.size();
    const int perRow = std::max(1, itemsPerRow);
    double leftover = visibleHeight - n * rowHeight - 2 * n * spacing;
    for (const SectionHeightInput &s : sections) {
        const int rows = s.loading ? 1 : std::max(1, (s.arrangedCount + perRow - 1) / perRow);
        const double height = rows * itemHeight;
        result.heights.append(height);
        leftover -= height;
    }
    result.extraSpace = std::max(0.0, leftover);
    return result;
}

// --- IconSectionRowView ------------------------------------------------------------------

void IconSectionRowView::setLastRow(bool last)
{
    if (m_lastRow != last) {
        m_lastRow = last;
        update();
    }
}

void IconSectionRowView::setFloating(bool floating)
{
    if (m_floating != floating) {
        m_floating = floating;
        update();
    }
}

void IconSectionRowView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), m_floating ? QColor::fromRgbF(1, 1, 1, 0.85) : QColor(Qt::white));
    if (!m_lastRow)
        p.fillRect(QRectF(0, height() - 1, width(), 1), QColor::fromRgbF(0.8, 0.8, 0.8, 0.875));
}

// --- IconSectionViewController -----------------------------------------------------------

IconSectionViewController::IconSectionViewController(IconSection *section, SectionedIconViewController *parent)
    : TQViewController(parent), m_section(section), m_parent(parent),
      m_arrayController(new IconArrangement(section, this))
{
}

IconSectionViewController::~IconSectionViewController()
{
    if (m_collectionView) {
        m_collectionView->setDelegate(nullptr);
        m_collectionView->disconnect(this);
        m_arrayController->disconnect(m_collectionView);
    }
}

QWidget *IconSectionViewController::loadView()
{
    auto *grid = new TQCollectionView;
    grid->setObjectName(QStringLiteral("iconSectionGrid"));
    grid->setItemPrototype([] { return new IconViewItem; });
    m_collectionView = grid;
    grid->setDelegate(this);
    // The grid's content and selection are bound to the section's arrangement.
    connect(m_arrayController, &IconArrangement::arrangedObjectsChanged, grid, [this, grid] {
        try {
            grid->setContentClearingSelection(m_arrayController->arrangedObjects(), false);
        } catch (const std::exception &e) {
            TQSystemLog("Icon section \"%s\": %s\n", qPrintable(m_section ? m_section->name() : QString()), e.what());
        }
    });
    connect(m_arrayController, &IconArrangement::selectionIndexesChanged, grid, [this, grid] {
        try {
            grid->setSelectionIndexes(m_arrayController->selectionIndexes(), true, false);
        } catch (const std::exception &e) {
            TQSystemLog("Icon section \"%s\": %s\n", qPrintable(m_section ? m_section->name() : QString()), e.what());
        }
    });
    connect(grid, &TQCollectionView::selectionIndexesChangedForBinding, m_arrayController,
            &IconArrangement::setSelectionIndexes);
    grid->setContentClearingSelection(m_arrayController->arrangedObjects(), false);
    grid->setSelectionIndexes(m_arrayController->selectionIndexes(), true, false);
    return grid;
}

int IconSectionViewController::indexInIcons(int gridIndex) const
{
    if (!m_section || !m_collectionView)
        return -1;
    TQCollectionViewItem *item = m_collectionView->itemAtIndex(gridIndex);
    return item ? int(m_section->icons().indexOf(item->representedNode())) : -1;
}

QUrl IconSectionViewController::collectionViewPasteboardWriterForItemAtIndex(TQCollectionView *, int index)
{
    SectionedIconViewDelegate *delegate = m_parent->delegate();
    const int i = indexInIcons(index);
    if (!delegate || i < 0)
        return {};
    return delegate->sectionedIconViewPasteboardWriterForIconAtIndex(m_parent, i, m_section);
}

bool IconSectionViewController::collectionViewCanDragItemsAtIndexes(TQCollectionView *, const IndexSet &indexes,
                                                                    const TQMouseDownEvent &event)
{
    SectionedIconViewDelegate *delegate = m_parent->delegate();
    if (!delegate)
        return true;
    QList<int> iconIndexes;
    for (int g : indexes)
        if (int i = indexInIcons(g); i >= 0)
            iconIndexes.append(i);
    return delegate->sectionedIconViewCanDragIconsAtIndexes(m_parent, iconIndexes, m_section, event);
}

// --- SectionedIconViewController ---------------------------------------------------------

SectionedIconViewController::SectionedIconViewController(const QList<IconSection *> &sections, QObject *parent)
    : TQViewController(parent), m_sections(sections)
{
    m_dragOperations[0] = {};
    m_dragOperations[1] = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    m_sortDescriptors = {
        {QStringLiteral("sortOrderThenName"),
         [](const LauncherTreeNode &a, const LauncherTreeNode &b) { return a.compareSortOrderThenName(b); }, true},
        {QStringLiteral("bottle.name"),
         [](const LauncherTreeNode &a, const LauncherTreeNode &b) {
             return TamarackAdditions::localizedStandardCompare(a.bottleName(), b.bottleName());
         },
         true},
    };
    syncSectionViewControllers();
    for (IconSection *s : std::as_const(m_sections))
        adoptSection(s);
    invalidateSectionHeights();
}

SectionedIconViewController::~SectionedIconViewController()
{
    for (IconSection *s : std::as_const(m_sections))
        if (s)
            s->disconnect(this);
    if (m_outlineView)
        m_outlineView->viewport()->removeEventFilter(this);
}

IconSectionViewController *SectionedIconViewController::controllerForSection(IconSection *section) const
{
    for (IconSectionViewController *c : m_sectionViewControllers)
        if (c->section() == section)
            return c;
    return nullptr;
}

void SectionedIconViewController::syncSectionViewControllers()
{
    QList<IconSectionViewController *> controllers;
    for (IconSection *section : std::as_const(m_sections)) {
        IconSectionViewController *c = controllerForSection(section);
        if (!c) {
            c = new IconSectionViewController(section, this);
            c->view();
            TQCollectionView *grid = c->collectionView();
            grid->setAction([this](TQCollectionView *) { sendAction(); });
            grid->setDoubleAction([this](TQCollectionView *) { sendDoubleAction(); });
            grid->setMenu(m_contextualMenu);
            grid->setDraggingSourceOperationMask(m_dragOperations[1], true);
            grid->setDraggingSourceOperationMask(m_dragOperations[0], false);
            c->arrayController()->setSortDescriptors(m_sortDescriptors);
            connect(c->arrayController(), &IconArrangement::arrangedObjectsChanged, this,
                    &SectionedIconViewController::invalidateSectionHeights);
            connect(grid, &TQCollectionView::firstResponderChanged, this,
                    &SectionedIconViewController::firstResponderChanged);
        }
        controllers.append(c);
    }
    for (IconSectionViewController *old : std::as_const(m_sectionViewControllers))
        if (!controllers.contains(old)) {
            old->arrayController()->disconnect(this);
            if (old->collectionView())
                old->collectionView()->disconnect(this);
            old->deleteLater();
            delete m_labelRows.take(old->section());
            if (QWidget *row = m_gridRows.take(old->section())) {
                old->view()->setParent(nullptr);
                delete row;
            }
        }
    m_sectionViewControllers = controllers;
    rebuildRows();
}

void SectionedIconViewController::adoptSection(IconSection *section)
{
    connect(section, &IconSection::loadingChanged, this, &SectionedIconViewController::invalidateSectionHeights);
    if (!section->filtersSeparately()) {
        section->setBaseFilterPredicate(m_baseFilterPredicate);
        section->setFilterPredicate(m_filterPredicate);
    }
}

void SectionedIconViewController::releaseSection(IconSection *section)
{
    disconnect(section, &IconSection::loadingChanged, this, &SectionedIconViewController::invalidateSectionHeights);
    if (!section->filtersSeparately()) {
        section->setBaseFilterPredicate(nullptr);
        section->setFilterPredicate(nullptr);
    }
}

void SectionedIconViewController::setSections(const QList<IconSection *> &sections)
{
    if (sections == m_sections)
        return;
    for (IconSection *s : std::as_const(m_sections))
        releaseSection(s);
    m_sections = sections;
    syncSectionViewControllers();
    for (IconSection *s : std::as_const(m_sections))
        adoptSection(s);
    invalidateSectionHeights();
}

void SectionedIconViewController::insertObjectInSectionsAtIndex(IconSection *section, int index)
{
    m_sections.insert(std::clamp(index, 0, int(m_sections.size())), section);
    syncSectionViewControllers();
    adoptSection(section);
    invalidateSectionHeights();
}

void SectionedIconViewController::removeObjectFromSectionsAtIndex(int index)
{
    if (index < 0 || index >= m_sections.size())
        return;
    releaseSection(m_sections[index]);
    m_sections.removeAt(index);
    syncSectionViewControllers();
    invalidateSectionHeights();
}

void SectionedIconViewController::setExtraSpaceSection(IconSection *section)
{
    if (m_extraSpaceSection == section)
        return;
    m_extraSpaceSection = section;
    applyRowHeights();
}

void SectionedIconViewController::setBaseFilterPredicate(const tq::PredicatePtr &predicate)
{
    if (m_baseFilterPredicate == predicate)
        return;
    m_baseFilterPredicate = predicate;
    for (IconSection *s : std::as_const(m_sections))
        if (!s->filtersSeparately())
            s->setBaseFilterPredicate(predicate);
}

void SectionedIconViewController::setFilterPredicate(const tq::PredicatePtr &predicate)
{
    if (m_filterPredicate == predicate)
        return;
    m_filterPredicate = predicate;
    for (IconSection *s : std::as_const(m_sections))
        if (!s->filtersSeparately())
            s->setFilterPredicate(predicate);
}

void SectionedIconViewController::setContextualMenu(QMenu *menu)
{
    if (m_contextualMenu == menu)
        return;
    m_contextualMenu = menu;
    for (IconSectionViewController *c : std::as_const(m_sectionViewControllers))
        c->collectionView()->setMenu(menu);
}

void SectionedIconViewController::setDraggingSourceOperationMask(Qt::DropActions mask, bool local)
{
    m_dragOperations[local ? 1 : 0] = mask;
    for (IconSectionViewController *c : std::as_const(m_sectionViewControllers))
        c->collectionView()->setDraggingSourceOperationMask(mask, local);
}

QList<SectionedIconViewController::SelectedIcon> SectionedIconViewController::selectedIconsAndViews() const
{
    QList<SelectedIcon> result;
    for (IconSectionViewController *c : m_sectionViewControllers) {
        TQCollectionView *grid = c->collectionView();
        for (int i : grid->selectionIndexes())
            if (TQCollectionViewItem *item = grid->itemAtIndex(i))
                result.append({item->representedNode(), item->imageView()});
    }
    return result;
}

int SectionedIconViewController::countOfSelectedIconsAndViews() const
{
    int count = 0;
    for (IconSectionViewController *c : m_sectionViewControllers)
        count += int(c->collectionView()->selectionIndexes().size());
    return count;
}

void SectionedIconViewController::firstResponderChanged()
{
    QWidget *responder = QApplication::focusWidget();
    if (m_outlineView && m_outlineView->window())
        responder = m_outlineView->window()->focusWidget();
    if (!responder)
        return;
    IconSectionViewController *focused = nullptr;
    for (IconSectionViewController *c : std::as_const(m_sectionViewControllers))
        if (c->view() == responder || c->view()->isAncestorOf(responder))
            focused = c;
    if (!focused)
        return;
    for (IconSectionViewController *c : std::as_const(m_sectionViewControllers))
        if (c != focused)
            c->arrayController()->setSelectionIndexes({});
}

// --- The stack of rows -------------------------------------------------------------------

QWidget *SectionedIconViewController::loadView()
{
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("sectionedIconView"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *stack = new QWidget;
    stack->setAutoFillBackground(true);
    QPalette palette = stack->palette();
    palette.setColor(QPalette::Window, Qt::white);
    stack->setPalette(palette);
    auto *layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    area->setWidget(stack);
    m_outlineView = area;
    m_stack = stack;
    m_itemSize = QSizeF(IconViewBox::CellSize);
    area->viewport()->installEventFilter(this);
    // The heading of the section scrolled under the top floats there, above the rows.
    m_floatingLabel = new IconSectionRowView(area->viewport());
    m_floatingLabel->setObjectName(QStringLiteral("FloatingSectionLabel"));
    m_floatingLabel->setFloating(true);
    auto *floatingText = new QLabel(m_floatingLabel);
    floatingText->setObjectName(QStringLiteral("SectionLabel"));
    QFont bold = floatingText->font();
    bold.setBold(true);
    floatingText->setFont(bold);
    floatingText->setGeometry(8, 0, 600, LabelRowHeight);
    m_floatingLabel->hide();
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateFloatingLabel(); });
    rebuildRows();
    updateItemsPerRow();
    invalidateSectionHeights();
    return area;
}

bool SectionedIconViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_outlineView && watched == m_outlineView->viewport() && event->type() == QEvent::Resize) {
        updateItemsPerRow();
        invalidateSectionHeights();
        updateFloatingLabel();
    }
    return TQViewController::eventFilter(watched, event);
}

void SectionedIconViewController::rebuildRows()
{
    if (!m_stack)
        return;
    auto *layout = static_cast<QVBoxLayout *>(m_stack->layout());
    while (layout->count() > 0)
        delete layout->takeAt(0); // the rows stay; only their places go
    for (IconSection *section : std::as_const(m_sections)) {
        QPointer<IconSectionRowView> &label = m_labelRows[section];
        if (!label) {
            label = new IconSectionRowView(m_stack);
            label->setFixedHeight(LabelRowHeight);
            auto *text = new QLabel(section->name(), label);
            text->setObjectName(QStringLiteral("SectionLabel"));
            QFont bold = text->font();
            bold.setBold(true);
            text->setFont(bold);
            text->setGeometry(8, 0, 600, LabelRowHeight);
            connect(section, &IconSection::nameChanged, text, [text, section] { text->setText(section->name()); });
        }
        QPointer<IconSectionRowView> &grid = m_gridRows[section];
        if (!grid) {
            grid = new IconSectionRowView(m_stack);
            auto *rowLayout = new QVBoxLayout(grid);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->addWidget(controllerForSection(section)->view());
        }
        layout->addWidget(label);
        layout->addWidget(grid);
        grid->setLastRow(section == m_sections.last());
        label->show();
        grid->show();
    }
    layout->addStretch(1);
    m_sectionHeightsUpToDate = false;
    applyRowHeights();
}

QWidget *SectionedIconViewController::gridRowForSection(IconSection *section) const
{
    return m_gridRows.value(section);
}

void SectionedIconViewController::updateItemsPerRow()
{
    if (!m_outlineView)
        return;
    int perRow = int(std::floor(float(m_outlineView->viewport()->width()) / float(m_itemSize.width())));
    if (perRow == 0)
        perRow = 1;
    if (perRow != m_itemsPerRow) {
        m_itemsPerRow = perRow;
        invalidateSectionHeights();
    }
}

void SectionedIconViewController::invalidateSectionHeights()
{
    m_sectionHeightsUpToDate = false;
    ensureSectionHeightsUpToDate();
}

void SectionedIconViewController::ensureSectionHeightsUpToDate()
{
    if (m_sectionHeightsUpToDate)
        return;
    QList<SectionHeightInput> inputs;
    for (IconSection *s : std::as_const(m_sections)) {
        IconSectionViewController *c = controllerForSection(s);
        inputs.append({s->loading(), c ? int(c->arrayController()->arrangedObjects().size()) : 0});
    }
    const double visible = m_outlineView ? m_outlineView->viewport()->height() : 0;
    const SectionHeights h =
        computeSectionHeights(inputs, visible, LabelRowHeight, 0, m_itemsPerRow, m_itemSize.height());
    for (int i = 0; i < m_sections.size(); ++i)
        if (IconSectionViewController *c = controllerForSection(m_sections[i]))
            c->setHeight(h.heights[i]);
    m_extraSpace = h.extraSpace;
    m_sectionHeightsUpToDate = true;
    applyRowHeights();
}

void SectionedIconViewController::applyRowHeights()
{
    for (IconSection *s : std::as_const(m_sections)) {
        QWidget *row = m_gridRows.value(s);
        IconSectionViewController *c = controllerForSection(s);
        if (!row || !c)
            continue;
        const int height = int(std::lround(c->height() + (s == m_extraSpaceSection ? m_extraSpace : 0)));
        if (row->minimumHeight() != height || row->maximumHeight() != height)
            row->setFixedHeight(height); // only rows whose height changed are told
    }
    updateFloatingLabel();
}

void SectionedIconViewController::updateFloatingLabel()
{
    if (!m_floatingLabel || !m_outlineView || !m_stack)
        return;
    if (QLayout *layout = m_stack->layout())
        layout->activate(); // the rows' places as they are now
    const int top = m_outlineView->verticalScrollBar()->value();
    IconSection *current = nullptr;
    int next = INT_MAX;
    for (IconSection *section : std::as_const(m_sections)) {
        IconSectionRowView *label = m_labelRows.value(section);
        if (!label)
            continue;
        if (label->y() < top) {
            current = section;
        } else {
            next = label->y();
            break;
        }
    }
    if (!current) {
        m_floatingLabel->hide();
        return;
    }
    // The next heading pushes the floating one up as it arrives.
    const int y = next == INT_MAX ? 0 : std::min(0, next - top - LabelRowHeight);
    if (auto *text = m_floatingLabel->findChild<QLabel *>(QStringLiteral("SectionLabel")))
        text->setText(current->name());
    m_floatingLabel->setGeometry(0, y, m_outlineView->viewport()->width(), LabelRowHeight);
    m_floatingLabel->show();
    m_floatingLabel->raise();
}
