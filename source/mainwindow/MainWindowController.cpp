#include "MainWindowController.h"

#include "BottleCollection.h"
#include "BottleInfoController.h"
#include "BottleTableCellView.h"
#include "BottleWindows.h"
#include "ButtonBar.h"
#include "IconSection.h"
#include "LauncherColumnsViewController.h"
#include "LauncherListViewController.h"
#include "LauncherTreeNodes.h"
#include "LauncherViewController.h"
#include "MainWindowSplitView.h"
#include "MainWindowWelcomeViewController.h"
#include "SectionedIconViewController.h"
#include "ViewModeControl.h"
#include "ui_MainWindow.h"

#include "SystemLog.h"
#include "defaults/UserDefaults.h"

#include <QFileIconProvider>
#include <QMainWindow>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const char *const kLauncherViewMode = "LauncherViewMode";
const char *const kFavoriteLauncherIDs = "FavoriteLauncherIDs";
const char *const kMainWindowSplitSeen = "MainWindowSplitSeen";
const char *const kProductName = "Tamarack"; // fixed, not localized

QPointer<QObject> g_applicationDelegate;

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

QIcon folderIcon()
{
    return QFileIconProvider().icon(QFileIconProvider::Folder);
}

// Makes `view` the only subview of `container`, pinned to all four edges.
void setOnlySubview(QWidget *container, QWidget *view)
{
    auto *layout = qobject_cast<QBoxLayout *>(container->layout());
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    for (QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child == view)
            continue;
        layout->removeWidget(child);
        child->hide();
        child->setParent(nullptr); // its controller keeps it
    }
    if (view->parentWidget() != container)
        layout->addWidget(view);
    view->show();
}

} // namespace

// ============================================================================= creation

void MainWindowController::registerDefaults()
{
    tq::UserDefaults::standardUserDefaults()->registerDefaults({
        {QString::fromLatin1(kLauncherViewMode), 0},
        {QString::fromLatin1(kFavoriteLauncherIDs), QVariantList()},
    });
}

QObject *MainWindowController::applicationDelegate()
{
    return g_applicationDelegate;
}

void MainWindowController::setApplicationDelegate(QObject *delegate)
{
    g_applicationDelegate = delegate;
}

MainWindowController::MainWindowController(QObject *parent) : TQWindowController(parent)
{
    static const bool registered = (registerDefaults(), true);
    Q_UNUSED(registered);
    setWindowFrameAutosaveName(QStringLiteral("MainWindow"));
    m_bottleTreeController.setSourceModel(&m_bottleTreeModel);

    m_startMenuIconSection = new IconSection(tr("Programs"), {}, this);
    m_controlPanelIconSection = new IconSection(tr("Control Panels"), {}, this);
    m_favoriteIconSection = new IconSection(tr("Favorites"), {}, this);
    m_favoriteIconSection->setFiltersSeparately(true);

    auto controlPanels = ControlPanelFolderLauncherTreeNode::create();
    controlPanels->setName(tr("Control Panels"));
    controlPanels->setIcon(folderIcon());
    controlPanels->setSortOrder(ControlPanelsSortOrder);
    controlPanels->setChildren(NodeList());
    m_controlPanelTreeNode = controlPanels;
    auto favorites = FavoritesFolderTreeNode::create();
    favorites->setName(tr("Favorites"));
    favorites->setIcon(folderIcon());
    favorites->setSortOrder(FavoritesSortOrder);
    favorites->setFiltersSeparately(true);
    favorites->setChildren(NodeList());
    m_favoritesTreeNode = favorites;

    for (const QString &id : tq::UserDefaults::standardUserDefaults()->stringArrayForKey(
             QString::fromLatin1(kFavoriteLauncherIDs)))
        m_favoriteLauncherIDs.insert(id);
}

MainWindowController::~MainWindowController()
{
    if (BottleCollection *collection = m_observingBottleList ? BottleCollection::sharedCollection() : nullptr)
        disconnect(collection, nullptr, this, nullptr);
    if (m_bottleSourceView)
        m_bottleSourceView->setModel(nullptr);
    delete m_window.data();
    delete m_iconViewController;
    delete m_listViewController;
    delete m_columnsViewController;
    delete m_launcherViewController;
    delete m_welcomeViewController;
}

QMainWindow *MainWindowController::mainWindow() const
{
    return m_window;
}

QWidget *MainWindowController::loadWindow()
{
    auto *window = new QMainWindow(nullptr);
    Ui::MainWindow ui;
    ui.setupUi(window);
    m_window = window;
    m_mainContentView = ui.mainContentView;
    m_splitView = ui.splitView;
    m_bottleView = ui.bottleView;
    m_bottleSourceView = ui.bottleSourceView;
    m_buttonBar = ui.buttonBar;
    m_bottleActionPopUp = ui.bottleActionPopUp;
    m_splitView->setCollapsible(0, true);
    m_splitView->setCollapsible(1, false);
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    m_splitView->setSizes({200, 660});
    m_splitView->shouldCollapseForDoubleClick = [this](QWidget *subview, int index) {
        return splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(subview, index);
    };
    // The bottle rows: bold default, information and update buttons.
    auto *rows = new BottleTableCellView(m_bottleSourceView, [](const QModelIndex &index) {
        return index.data(BottleSourceListModel::BottleRole).value<BottleRef>();
    });
    connect(rows, &BottleTableCellView::showBottleInfo, this,
            [](const BottleRef &bottle, QWidget *view, const QRect &anchor) {
                BottleInfoController::showPopover(bottle, view, anchor);
            });
    connect(rows, &BottleTableCellView::updateBottle, this, [this](const BottleRef &bottle) { updateBottle(bottle); });
    m_buttonBar->installEventFilter(this);
    m_buttonBar->setMouseTracking(true);
    buildMenus();
    buildToolbar();
    return window;
}

void MainWindowController::showWindow(QObject *sender)
{
    TQWindowController::showWindow(sender);
    if (QWidget *w = window()) {
        w->raise();
        w->activateWindow();
    }
}

// The window's set-up, in this order (the base class's step is not run).
void MainWindowController::windowDidLoad()
{
    // The base step makes this controller the window's delegate, which the toolbar's
    // validated items and the menus find their target through, and restores the frame saved
    // under the window's autosave name (saved again when the window closes).
    TQWindowController::windowDidLoad();
    // 1.
    updateToolbar();
    // 2. The groups: collections with "All Bottles", private; the published one waits.
    auto collections = BottleNode::groupBottleNodeWithName(tr("COLLECTIONS"));
    collections->setSortPriority(0);
    collections->insertObjectInChildrenAtIndex(BottleNode::allBottlesBottleNode(), 0);
    m_privateBottleGroup = BottleNode::groupBottleNodeWithName(privateBottlesGroupNameNoPublished());
    m_privateBottleGroup->setSortPriority(1);
    m_publishedBottleGroup = BottleNode::groupBottleNodeWithName(tr("PUBLISHED BOTTLES"));
    m_publishedBottleGroup->setSortPriority(2);
    m_bottleTreeModel.setBottleNodes({collections, m_privateBottleGroup});
    m_bottleSourceView->setModel(&m_bottleTreeController);
    // 3. Every bottle of the collection at once, then each change.
    observeBottleCollection();
    // 4. Favourite control panels appear without their bottle being selected.
    QSet<QString> controlPanelBottles;
    for (const QString &id : std::as_const(m_favoriteLauncherIDs)) {
        const QString name = ControlPanelLauncherTreeNode::bottleNameFromPersistentID(id);
        if (!name.isNull())
            controlPanelBottles.insert(name);
    }
    if (BottleCollection *collection = BottleCollection::sharedCollection())
        for (const BottleRef &bottle : collection->bottleList())
            if (controlPanelBottles.contains(bottle->name())
                && !bottle->valueForKey(QStringLiteral("control_panel_ready")).toBool())
                startLoadingControlPanelsForBottle(bottle);
    // 5. A double click on a bottle does nothing (renaming has its own command).
    m_bottleSourceView->setExpandsOnDoubleClick(false);
    // 6. The groups open.
    expandAllGroups();
    // 7. "All Bottles" selected.
    const QModelIndex allBottles = m_bottleTreeController.index(0, 0, m_bottleTreeController.index(0, 0));
    m_bottleSourceView->selectionModel()->select(allBottles, QItemSelectionModel::ClearAndSelect);
    m_bottleSourceView->setCurrentIndex(allBottles);
    // 8. The sort descriptors are the arrangement's (BottleSourceListSortProxy).
    // 9. The selection's name and the application's launchers.
    connect(m_bottleSourceView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
    connect(&m_bottleTreeController, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                const QModelIndexList selected = m_bottleSourceView->selectionModel()->selectedRows();
                for (const QModelIndex &index : selected)
                    if (index.parent() == topLeft.parent() && index.row() >= topLeft.row()
                        && index.row() <= bottomRight.row()) {
                        selectionNameChanged();
                        return;
                    }
            });
    selectionNameChanged();
    launchersChanged();
    // 10.
    updateMainContentView();
    // 11.
    m_splitView->setAutosaveName(QStringLiteral("MainWindowSplit"));
    // 12. A new user's first window opens with the bottle pane hidden.
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    if (!defaults->boolForKey(QString::fromLatin1(kMainWindowSplitSeen))) {
        m_splitView->setPositionOfDivider(0, 0);
        defaults->setBoolForKey(true, QString::fromLatin1(kMainWindowSplitSeen));
    }
    // 13.
    setBottleViewShowing(!m_splitView->isSubviewCollapsed(0));
    connect(m_splitView, &MainWindowSplitView::subviewsResized, this, [this] { splitViewDidResizeSubviews(); });
    // The commands follow what they depend on.
    observeValidationSources();
}

// ============================================================================= selection

QString MainWindowController::privateBottlesGroupNameNoPublished()
{
    return tr("BOTTLES");
}

QList<BottleNode *> MainWindowController::selectedNodes() const
{
    QList<BottleNode *> nodes;
    if (!m_bottleSourceView || !m_bottleSourceView->selectionModel())
        return nodes;
    QModelIndexList rows = m_bottleSourceView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex &a, const QModelIndex &b) {
        return m_bottleSourceView->visualRect(a).top() < m_bottleSourceView->visualRect(b).top();
    });
    for (const QModelIndex &index : rows)
        if (auto *node = index.data(BottleSourceListModel::BottleNodeRole).value<BottleNode *>())
            nodes.append(node);
    return nodes;
}

// The clicked row of an open contextual menu alone when it lies outside the selection, else
// the selection.
QList<BottleNode *> MainWindowController::meantNodes() const
{
    if (!m_clickedRow.isValid())
        return selectedNodes();
    auto *clicked = m_clickedRow.data(BottleSourceListModel::BottleNodeRole).value<BottleNode *>();
    if (m_bottleSourceView->selectionModel()->isSelected(m_clickedRow))
        return selectedNodes();
    return clicked ? QList<BottleNode *>{clicked} : QList<BottleNode *>{};
}

BottleNode *MainWindowController::selectedBottleNode() const
{
    if (!m_bottleViewShowing || !m_bottleSourceView)
        return nullptr;
    const QList<BottleNode *> nodes = meantNodes();
    if (nodes.size() == 1 && nodes.first()->type() == BottleNode::Bottle)
        return nodes.first();
    return nullptr;
}

std::optional<QList<BottleRef>> MainWindowController::selectedBottles() const
{
    if (!m_bottleViewShowing || !m_bottleSourceView)
        return std::nullopt;
    const QList<BottleNode *> nodes = selectedNodes();
    if (nodes.isEmpty())
        return std::nullopt;
    QList<BottleRef> bottles;
    for (BottleNode *node : nodes) {
        if (node->type() != BottleNode::Bottle)
            return std::nullopt;
        bottles.append(node->bottle());
    }
    return bottles;
}

void MainWindowController::selectionNameChanged()
{
    updateFilterPredicate();
    updateWindowTitle();
}

void MainWindowController::outlineViewSelectionDidChange()
{
    updateShowBottleName();
    updateControlPanelSectionLoading();
    updateControlPanelPresence();
    selectionNameChanged();
}

// ============================================================================= title

void MainWindowController::updateWindowTitle()
{
    if (!m_window)
        return;
    const QString product = QString::fromLatin1(kProductName);
    QString title;
    const QList<BottleNode *> nodes = selectedNodes();
    const bool allBottles = std::any_of(nodes.cbegin(), nodes.cend(),
                                        [](BottleNode *n) { return n->type() == BottleNode::AllBottles; });
    if (!m_bottleViewShowing)
        title = product;
    else if (nodes.isEmpty() || allBottles)
        title = tr("%1 — All Bottles").arg(product);
    else if (nodes.size() == 1)
        title = tr("%1 — %2").arg(product, nodes.first()->name());
    else if (nodes.size() == 2)
        title = tr("%1 — 2 Bottles Selected").arg(product);
    else
        title = tr("%1 — %2 Bottles Selected").arg(product).arg(nodes.size());
    m_window->setWindowTitle(title);
}

// ============================================================================= content area

void MainWindowController::updateMainContentView()
{
    if (!m_mainContentView)
        return;
    BottleCollection *collection = BottleCollection::sharedCollection();
    const bool anyBottle = collection && collection->countOfBottleList() > 0;
    QWidget *wanted = anyBottle ? launcherViewController()->view() : welcomeViewController()->view();
    const QList<QWidget *> children = m_mainContentView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    if (children.size() == 1 && children.first() == wanted)
        return;
    setOnlySubview(m_mainContentView, wanted);
    // The toolbar's view-mode control and search field follow the content shown.
    setNeedsValidation();
}

LauncherViewController *MainWindowController::launcherViewController()
{
    if (!m_launcherViewController) {
        m_launcherViewController = new LauncherViewController;
        m_launcherViewController->view();
        setLauncherViewForMode(quint64(tq::UserDefaults::standardUserDefaults()->integerForKey(
            QString::fromLatin1(kLauncherViewMode))));
    }
    return m_launcherViewController;
}

MainWindowWelcomeViewController *MainWindowController::welcomeViewController()
{
    if (!m_welcomeViewController)
        m_welcomeViewController = new MainWindowWelcomeViewController;
    return m_welcomeViewController;
}

void MainWindowController::setLauncherViewForMode(quint64 mode)
{
    if (!m_launcherViewController)
        return;
    TQViewController *controller = nullptr;
    if (mode == 1)
        controller = listViewController();
    else if (mode == 2)
        controller = columnsViewController();
    else
        controller = iconViewController();
    setOnlySubview(m_launcherViewController->contentView(), controller->view());
}

void MainWindowController::changeApplicationView(QObject *sender)
{
    qlonglong mode = 0;
    if (auto *control = qobject_cast<ViewModeControl *>(sender))
        mode = control->property("selectedTag").toLongLong();
    else if (sender)
        mode = sender->property("tag").toLongLong();
    setLauncherViewForMode(quint64(mode));
    tq::UserDefaults::standardUserDefaults()->setIntegerForKey(mode, QString::fromLatin1(kLauncherViewMode));
    updateToolbar();
    updateFilterPredicate();
}

SectionedIconViewController *MainWindowController::iconViewController()
{
    if (!m_iconViewController) {
        m_iconViewController = new SectionedIconViewController({m_startMenuIconSection});
        m_iconViewController->setExtraSpaceSection(m_startMenuIconSection);
        if (selectedBottles())
            m_iconViewController->addSection(m_controlPanelIconSection);
        updateFavoriteIconSectionPresence();
        m_iconViewController->setContextualMenu(m_iconContextualMenu);
        m_iconViewController->setDraggingSourceOperationMask(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, false);
        m_iconViewController->setDelegate(this);
        connectLauncherViews();
    }
    return m_iconViewController;
}

QUrl MainWindowController::sectionedIconViewPasteboardWriterForIconAtIndex(SectionedIconViewController *, int index,
                                                                           IconSection *section)
{
    if (!section || index < 0 || index >= section->icons().size())
        return {};
    LauncherTreeNode *node = asLauncher(section->icons().at(index).get());
    return node ? node->pasteboardWriter() : QUrl();
}

LauncherListViewController *MainWindowController::listViewController()
{
    if (!m_listViewController) {
        m_listViewController = new LauncherListViewController;
        m_listViewController->setSortDescriptors(launcherSortDescriptors());
        m_listViewController->view();
        m_listViewController->outlineView()->setColumnHidden(m_listViewController->bottleColumn(), !m_showBottleName);
        connectLauncherViews();
        buildLauncherTree();
    }
    return m_listViewController;
}

LauncherColumnsViewController *MainWindowController::columnsViewController()
{
    if (!m_columnsViewController) {
        m_columnsViewController = new LauncherColumnsViewController;
        m_columnsViewController->setSortDescriptors(launcherSortDescriptors());
        m_columnsViewController->view();
        connectLauncherViews();
        buildLauncherTree();
    }
    return m_columnsViewController;
}

// ============================================================================= services

void MainWindowController::importBottleArchiveFromURL(const QUrl &url)
{
    bottlewindows::importBottleArchive(window(), url, this, [this](const BottleRef &bottle) { revealNewBottle(bottle); });
}

void MainWindowController::newBottle(QObject *)
{
    bottlewindows::newBottle(window(), this, [this](const BottleRef &bottle) { revealNewBottle(bottle); });
}

void MainWindowController::duplicateBottle(QObject *)
{
    if (BottleNode *node = selectedBottleNode())
        bottlewindows::duplicateBottle(window(), node->bottle(), this);
}

void MainWindowController::importBottleArchive(QObject *)
{
    bottlewindows::chooseAndImportBottleArchive(window(), this,
                                                [this](const BottleRef &bottle) { revealNewBottle(bottle); });
}

void MainWindowController::publishBottle(QObject *)
{
    if (BottleNode *node = selectedBottleNode())
        bottlewindows::publishBottle(window(), node->bottle(), this);
}

void MainWindowController::updateBottle(const BottleRef &bottle)
{
    QList<BottleRef> bottles;
    if (bottle) {
        bottles.append(bottle);
    } else {
        for (BottleNode *node : selectedNodes())
            if (const BottleRef b = node->type() == BottleNode::Bottle ? node->bottle() : BottleRef();
                b && b->isManaged() && !b->upToDate())
                bottles.append(b);
    }
    bottlewindows::updateBottles(bottles);
}
