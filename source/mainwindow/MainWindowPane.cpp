// The main window's toolbar and its bottle pane: the items, the pane's toggle with its animated
// collapse and expansion, and the split view's delegate rules.
#include "MainWindowController.h"

#include "ButtonBar.h"
#include "MainWindowSplitView.h"
#include "ValidatedControlToolbarItem.h"
#include "ViewModeControl.h"

#include "defaults/UserDefaults.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

constexpr int kPaneAnimationMs = 250;

} // namespace

ViewModeControl::ViewModeControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("viewModeControl"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const char *const labels[] = {QT_TRANSLATE_NOOP("MainWindowController", "Icons"),
                                  QT_TRANSLATE_NOOP("MainWindowController", "List"),
                                  QT_TRANSLATE_NOOP("MainWindowController", "Columns")};
    const QStyle::StandardPixmap icons[] = {QStyle::SP_FileDialogContentsView, QStyle::SP_FileDialogListView,
                                            QStyle::SP_FileDialogDetailedView};
    for (int tag = 0; tag < 3; ++tag) {
        auto *segment = new QToolButton(this);
        segment->setObjectName(QStringLiteral("viewModeSegment%1").arg(tag));
        segment->setCheckable(true);
        segment->setIcon(style()->standardIcon(icons[tag]));
        segment->setToolTip(tr(labels[tag]));
        segment->setText(tr(labels[tag]));
        segment->setToolButtonStyle(Qt::ToolButtonIconOnly);
        layout->addWidget(segment);
        m_group.addButton(segment, tag);
    }
    m_group.setExclusive(true);
    connect(&m_group, &QButtonGroup::idClicked, this, [this] { emit activated(); });
}

qlonglong ViewModeControl::selectedTag() const
{
    return m_group.checkedId() < 0 ? 0 : m_group.checkedId();
}

void ViewModeControl::selectSegmentWithTag(qlonglong tag)
{
    if (QAbstractButton *segment = m_group.button(int(tag)))
        segment->setChecked(true);
}

// ============================================================================= toolbar

void MainWindowController::buildToolbar()
{
    auto *toolbar = m_window->findChild<QToolBar *>(QStringLiteral("toolbar"));
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    auto *toggle = new QAction(bottleViewToggleTitle(), toolbar);
    toggle->setObjectName(QStringLiteral("ToggleBottlesView"));
    toggle->setCheckable(true);
    toggle->setIcon(toolbar->style()->standardIcon(QStyle::SP_FileDialogListView));
    connect(toggle, &QAction::triggered, this, [this, toggle] { toggleBottlesView(toggle); });

    m_viewModeControl = new ViewModeControl(toolbar);
    connect(m_viewModeControl, &ViewModeControl::activated, this,
            [this] { changeApplicationView(m_viewModeControl); });

    m_searchField = new QLineEdit(toolbar);
    m_searchField->setObjectName(QStringLiteral("AppSearchField"));
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMaximumWidth(220);
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { updateFilterPredicate(m_searchField); });

    auto *actionButton = new QToolButton(toolbar);
    actionButton->setObjectName(QStringLiteral("ActionButton"));
    actionButton->setPopupMode(QToolButton::InstantPopup);
    actionButton->setIcon(toolbar->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    actionButton->setText(tr("Action"));
    actionButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    actionButton->setMenu(new QMenu(actionButton));

    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The view-mode control and the search field are enabled by the target of their actions
    // (only while the launcher views show).
    m_viewModeControl->setProperty("selector", QStringLiteral("changeApplicationView:"));
    m_searchField->setProperty("selector", QStringLiteral("updateFilterPredicate:"));
    struct Item { QAction *action; const char *id; QString label; };
    toolbar->addAction(toggle);
    QAction *mode = new ValidatedControlToolbarItem(m_viewModeControl, toolbar);
    toolbar->addAction(mode);
    QAction *flexible = toolbar->addWidget(spacer);
    QAction *search = new ValidatedControlToolbarItem(m_searchField, toolbar);
    toolbar->addAction(search);
    QAction *action = toolbar->addWidget(actionButton);
    for (const Item &item : {Item{mode, "LauncherViewMode", tr("View")}, Item{flexible, "FlexibleSpace", QString()},
                             Item{search, "AppSearchField", tr("Search")}, Item{action, "Action", tr("Action")}}) {
        item.action->setObjectName(QString::fromLatin1(item.id));
        item.action->setText(item.label);
    }
    m_toolbarItems = {toggle, mode, flexible, search, action};
    for (QAction *item : std::as_const(m_toolbarItems))
        toolbarWillAddItem(item);
    addFavoritesToolbarItem();
}

QAction *MainWindowController::toolbarItem(const QString &identifier) const
{
    for (QAction *item : m_toolbarItems)
        if (item->objectName() == identifier)
            return item;
    return nullptr;
}

// Qt's toolbar has no space item that follows a split view's divider: nothing to track.
void MainWindowController::updateToolbar()
{
    for (QAction *item : std::as_const(m_toolbarItems)) {
        const QString id = item->objectName();
        if (id == QLatin1String("ToggleBottlesView")) {
            item->setText(bottleViewToggleTitle());
            item->setChecked(m_bottleViewShowing);
        } else if (id == QLatin1String("LauncherViewMode") && m_viewModeControl) {
            m_viewModeControl->selectSegmentWithTag(
                tq::UserDefaults::standardUserDefaults()->integerForKey(QStringLiteral("LauncherViewMode")));
        }
    }
}

void MainWindowController::toolbarWillAddItem(QAction *item)
{
    if (item->objectName() == QLatin1String("Action")) {
        auto *toolbar = m_window->findChild<QToolBar *>(QStringLiteral("toolbar"));
        auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(item));
        if (button && button->menu() && m_iconContextualMenu)
            for (QAction *entry : m_iconContextualMenu->actions())
                button->menu()->addAction(entry);
    }
    QPointer<MainWindowController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->updateToolbar();
    });
}

void MainWindowController::toolbarDidRemoveItem(QAction *)
{
    updateToolbar();
}

void MainWindowController::toolbarDidReorderItem(QAction *)
{
    updateToolbar();
}

// ============================================================================= bottle pane

QString MainWindowController::bottleViewToggleTitle() const
{
    return m_bottleViewShowing ? tr("Hide Bottles") : tr("Show Bottles");
}

void MainWindowController::setBottleViewShowing(bool showing)
{
    if (m_bottleViewShowingKnown && showing == m_bottleViewShowing)
        return;
    m_bottleViewShowingKnown = true;
    m_bottleViewShowing = showing;
    updateFilterPredicate();
    updateShowBottleName();
    updateToolbar();
    updateWindowTitle();
    updateControlPanelPresence();
}

// The pane's width that shows all it holds.
int MainWindowController::fittingBottleViewWidth() const
{
    return std::max(m_bottleView->minimumSizeHint().width(), m_bottleView->minimumWidth());
}

void MainWindowController::toggleBottlesView(QObject *)
{
    if (!m_splitView)
        return;
    int target = 0;
    if (m_splitView->isSubviewCollapsed(0)) {
        int width = int(m_lastBottleViewWidth);
        if (width == 0)
            width = m_bottleView->width();
        target = std::max(width, fittingBottleViewWidth());
    } else {
        m_lastBottleViewWidth = float(m_bottleView->width());
    }
    m_splitView->animateDividerTo(target, kPaneAnimationMs);
}

QRect MainWindowController::splitViewAdditionalEffectiveRectOfDividerAtIndex(int index) const
{
    if (index != 0 || !m_splitView || m_splitView->isSubviewCollapsed(0) || !m_buttonBar
        || !m_splitView->isAncestorOf(m_buttonBar))
        return {};
    const QRect thumb = m_buttonBar->splitViewThumbBounds();
    return QRect(m_buttonBar->mapTo(m_splitView, thumb.topLeft()), thumb.size());
}

bool MainWindowController::splitViewCanCollapseSubview(QWidget *subview) const
{
    return subview && subview == m_bottleView;
}

bool MainWindowController::splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(QWidget *subview, int index)
{
    if (index != 0 || subview != m_bottleView)
        return false;
    m_lastBottleViewWidth = float(m_bottleView->width());
    return true;
}

void MainWindowController::splitViewDidResizeSubviews()
{
    if (m_splitView)
        setBottleViewShowing(!m_splitView->isSubviewCollapsed(0));
}

// The button bar's thumb drags divider 0.
bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_buttonBar && m_splitView) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint inSplit = m_buttonBar->mapTo(m_splitView, mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton
                && splitViewAdditionalEffectiveRectOfDividerAtIndex(0).contains(inSplit)) {
                m_draggingThumb = true;
                m_thumbDragOffset = m_splitView->sizes().value(0) - inSplit.x();
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint inSplit = m_buttonBar->mapTo(m_splitView, mouse->position().toPoint());
            if (m_draggingThumb) {
                m_splitView->setPositionOfDivider(std::max(inSplit.x() + m_thumbDragOffset, fittingBottleViewWidth()));
                return true;
            }
            m_buttonBar->setCursor(splitViewAdditionalEffectiveRectOfDividerAtIndex(0).contains(inSplit)
                                       ? Qt::SplitHCursor : Qt::ArrowCursor);
            break;
        }
        case QEvent::MouseButtonRelease:
            if (m_draggingThumb) {
                m_draggingThumb = false;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return TQWindowController::eventFilter(watched, event);
}
