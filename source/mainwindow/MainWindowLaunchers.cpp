// What the main window's launcher views show: the "Programs" section and the tree of the list
// and column views made from the application's launcher list, the favourites (stored by their
// launchers' persistent identifiers), the presence of the "Control Panels" and "Favorites"
// sections and folders, and the bottle names.
#include "MainWindowController.h"

#include "BottleCollection.h"
#include "IconSection.h"
#include "LauncherColumnsViewController.h"
#include "LauncherListViewController.h"
#include "LauncherTreeNodes.h"
#include "ProgramsMenu.h"
#include "SectionedIconViewController.h"

#include "SystemLog.h"
#include "defaults/UserDefaults.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QStyle>
#include <QTreeView>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

QIcon exeIcon()
{
    // The program is <bundle>/Contents/MacOS/Tamarack.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/exeIcon.icns");
    QIcon icon = QFileInfo(path).isFile() ? QIcon(path) : QIcon();
    return icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DesktopIcon) : icon;
}

int indexOfChild(const FilteredTreeNode *parent, const FilteredTreeNode *child)
{
    if (!parent || !parent->hasChildren())
        return -1;
    const NodeList &children = parent->children();
    for (int i = 0; i < children.size(); ++i)
        if (children.at(i).get() == child)
            return i;
    return -1;
}

int indexOfSection(SectionedIconViewController *view, IconSection *section)
{
    return int(view->sections().indexOf(section));
}

} // namespace

void MainWindowController::setLauncherSource(programs::ProgramsMenu *source)
{
    if (m_launcherSource)
        disconnect(m_launcherSource, nullptr, this, nullptr);
    m_launcherSource = source;
    if (source)
        connect(source, &programs::ProgramsMenu::launchersChanged, this, &MainWindowController::launchersChanged);
    if (isWindowLoaded())
        launchersChanged();
}

void MainWindowController::launchersChanged()
{
    reloadPrograms();
}

// ============================================================================= nodes

static std::shared_ptr<RunCommandLauncherTreeNode> runCommandIcon(MainWindowController *controller)
{
    auto node = RunCommandLauncherTreeNode::create();
    node->setName(QCoreApplication::translate("MainWindowController", "Run Command…"));
    node->setIcon(exeIcon());
    node->setSortOrder(RunCommandSortOrder);
    node->setController(QVariant::fromValue<QObject *>(controller));
    QPointer<MainWindowController> guard(controller);
    node->setConfigureBlock([guard](RunCommandWindow *window) {
        if (!guard)
            return;
        const auto selected = guard->selectedBottles();
        if (selected && !selected->isEmpty() && selected->first()->canRunCommands())
            window->setSelectedBottle(selected->first());
    });
    return node;
}

// Application nodes of the launcher list, folders flattened depth first.
static void addLauncherNodes(const QList<LauncherRef> &items, NodeList &out, MainWindowController *controller)
{
    for (const LauncherRef &item : items) {
        if (auto app = std::dynamic_pointer_cast<LauncherApp>(item); app && item->isLeaf()) {
            auto node = LauncherAppTreeNode::create();
            node->setName(app->name());
            node->setIcon(app->icon());
            node->setBottle(app->bottle());
            node->setLauncher(app);
            if (controller)
                node->setController(QVariant::fromValue<QObject *>(controller));
            out.append(node);
        } else if (auto folder = std::dynamic_pointer_cast<LauncherFolder>(item); folder && !item->isLeaf()) {
            addLauncherNodes(folder->items(), out, controller);
        }
    }
}

// The launcher list converted item by item under `parent`, as one insertion.
static void addLaunchersToNode(const QList<LauncherRef> &items, const NodePtr &parent)
{
    NodeList nodes;
    for (const LauncherRef &item : items) {
        if (auto folder = std::dynamic_pointer_cast<LauncherDiskFolder>(item)) {
            auto node = LauncherDiskFolderTreeNode::create();
            node->setName(folder->name());
            node->setIcon(folder->icon());
            node->setLauncherFolder(folder);
            node->setChildren(NodeList());
            addLaunchersToNode(folder->items(), node);
            nodes.append(node);
        } else if (auto app = std::dynamic_pointer_cast<LauncherApp>(item)) {
            auto node = LauncherAppTreeNode::create();
            node->setName(app->name());
            node->setIcon(app->icon());
            node->setBottle(app->bottle());
            node->setLauncher(app);
            nodes.append(node);
        } else {
            TQSystemLog("ignoring launcher that's neither a LauncherDiskFolder nor a LauncherApp: %s\n",
                        qPrintable(item ? item->description() : QStringLiteral("(null)")));
        }
    }
    parent->addChildren(nodes);
}

// ============================================================================= favourites

bool MainWindowController::launcherIsFavorite(const FilteredTreeNode *node) const
{
    const LauncherTreeNode *launcher = dynamic_cast<const LauncherTreeNode *>(node);
    if (!launcher)
        return false;
    const QString id = launcher->persistentID();
    return !id.isEmpty() && m_favoriteLauncherIDs.contains(id);
}

// A copy of a launcher for the favourites, or none for nodes that cannot be copied.
NodePtr MainWindowController::makeDuplicateOfLauncher(const FilteredTreeNode *node)
{
    if (auto *app = dynamic_cast<const LauncherAppTreeNode *>(node)) {
        auto copy = LauncherAppTreeNode::create();
        copy->setName(app->name());
        copy->setIcon(app->icon());
        copy->setBottle(app->bottle());
        copy->setLauncher(app->launcher());
        copy->setController(app->controller());
        return copy;
    }
    if (dynamic_cast<const RunCommandLauncherTreeNode *>(node))
        return runCommandIcon(this);
    if (auto *panel = dynamic_cast<const ControlPanelLauncherTreeNode *>(node)) {
        auto copy = ControlPanelLauncherTreeNode::create();
        copy->setName(panel->name());
        copy->setIcon(panel->icon());
        copy->setControlPanel(panel->controlPanel());
        copy->setBottle(panel->bottle());
        copy->setTooltip(panel->tooltip());
        copy->setController(panel->controller());
        return copy;
    }
    return nullptr;
}

void MainWindowController::markLaunchersAsFavorite(const QList<FilteredTreeNode *> &nodes, bool favorite)
{
    QSet<QString> ids;
    for (FilteredTreeNode *node : nodes)
        if (LauncherTreeNode *launcher = asLauncher(node))
            if (const QString id = launcher->persistentID(); !id.isEmpty())
                ids.insert(id);
    if (ids.isEmpty())
        return;
    if (favorite)
        m_favoriteLauncherIDs.unite(ids);
    else
        m_favoriteLauncherIDs.subtract(ids);
    QStringList stored(m_favoriteLauncherIDs.cbegin(), m_favoriteLauncherIDs.cend());
    stored.sort();
    tq::UserDefaults::standardUserDefaults()->setObjectForKey(stored, QStringLiteral("FavoriteLauncherIDs"));
}

QVariantMap MainWindowController::favoritesShowBottleNameController() const
{
    BottleCollection *collection = BottleCollection::sharedCollection();
    return {{QStringLiteral("showBottleName"), collection && collection->countOfBottleList() > 1}};
}

// ============================================================================= programs and tree

void MainWindowController::reloadPrograms()
{
    const bool absent = !m_launcherSource;
    NodeList icons{runCommandIcon(this)};
    if (!absent)
        addLauncherNodes(m_launcherSource->launchers(), icons, this);
    m_startMenuIconSection->setIcons(icons);
    m_startMenuIconSection->setLoading(absent);

    // Favourite programs are shown as copies; favourite control panels stay where they are.
    NodeList copies;
    for (const NodePtr &icon : std::as_const(icons))
        if (launcherIsFavorite(icon.get()))
            if (NodePtr copy = makeDuplicateOfLauncher(icon.get())) {
                static_cast<LauncherTreeNode *>(copy.get())->setController(favoritesShowBottleNameController());
                copies.append(copy);
            }
    auto notControlPanels = [](const NodeList &nodes) {
        QList<int> indexes;
        for (int i = 0; i < nodes.size(); ++i)
            if (!dynamic_cast<ControlPanelLauncherTreeNode *>(nodes.at(i).get()))
                indexes.append(i);
        return indexes;
    };
    m_favoriteIconSection->removeIconsAtIndexes(notControlPanels(m_favoriteIconSection->icons()));
    m_favoriteIconSection->addIconsFromArray(copies);
    const QList<int> oldFolderCopies = notControlPanels(m_favoritesTreeNode->children());
    if (!oldFolderCopies.isEmpty())
        m_favoritesTreeNode->removeChildrenAt(oldFolderCopies);
    if (!copies.isEmpty())
        m_favoritesTreeNode->addChildren(copies);
    updateFavoriteIconSectionPresence();
    buildLauncherTree();
}

void MainWindowController::buildLauncherTree()
{
    if (!m_listViewController && !m_columnsViewController)
        return;
    if (m_listViewController)
        m_listViewController->setLoading(!m_launcherSource);
    NodePtr oldRoot = m_listViewController ? m_listViewController->launchersRoot()
                                           : m_columnsViewController->launchersRoot();
    for (const NodePtr &folder : {m_controlPanelTreeNode, m_favoritesTreeNode}) {
        const int index = indexOfChild(oldRoot.get(), folder.get());
        if (index >= 0)
            oldRoot->removeChildAt(index);
    }
    NodePtr root = FilteredTreeNode::create();
    root->setChildren(NodeList());
    root->addChild(runCommandIcon(this));
    if (m_launcherSource)
        addLaunchersToNode(m_launcherSource->launchers(), root);
    if (selectedBottles())
        root->addChild(m_controlPanelTreeNode);
    if (!m_favoritesTreeNode->children().isEmpty())
        root->insertChild(m_favoritesTreeNode, 0);
    if (m_listViewController)
        m_listViewController->setLaunchersRoot(root);
    if (m_columnsViewController)
        m_columnsViewController->setLaunchersRoot(root);
    updateFilterPredicate();
}

// ============================================================================= presence

void MainWindowController::updateControlPanelPresence()
{
    const bool present = selectedBottles().has_value();
    if (m_iconViewController) {
        const int index = indexOfSection(m_iconViewController, m_controlPanelIconSection);
        if (present && index < 0)
            m_iconViewController->addSection(m_controlPanelIconSection);
        else if (!present && index >= 0)
            m_iconViewController->removeObjectFromSectionsAtIndex(index);
    }
    NodePtr root = m_listViewController ? m_listViewController->launchersRoot()
                   : m_columnsViewController ? m_columnsViewController->launchersRoot() : NodePtr();
    if (root && root->hasChildren()) {
        const int index = indexOfChild(root.get(), m_controlPanelTreeNode.get());
        if (present && index < 0) {
            root->addChild(m_controlPanelTreeNode);
            updateFilterPredicate();
        } else if (!present && index >= 0) {
            root->removeChildAt(index);
            updateFilterPredicate();
        }
    }
}

void MainWindowController::updateFavoriteIconSectionPresence()
{
    NodePtr root = m_listViewController ? m_listViewController->launchersRoot()
                   : m_columnsViewController ? m_columnsViewController->launchersRoot() : NodePtr();
    const bool present = !m_favoriteIconSection->icons().isEmpty();
    if (m_iconViewController) {
        const int index = indexOfSection(m_iconViewController, m_favoriteIconSection);
        if (present && index < 0)
            m_iconViewController->insertObjectInSectionsAtIndex(m_favoriteIconSection, 0);
        else if (!present && index >= 0)
            m_iconViewController->removeObjectFromSectionsAtIndex(index);
    }
    if (root && root->hasChildren()) {
        const int index = indexOfChild(root.get(), m_favoritesTreeNode.get());
        if (present && index < 0) {
            root->insertChild(m_favoritesTreeNode, 0);
            updateFilterPredicate();
            revealFavoritesFolder();
        } else if (!present && index >= 0) {
            root->removeChildAt(index);
            updateFilterPredicate();
        }
    }
    updateShowBottleName();
}

void MainWindowController::setShowBottleName(bool show)
{
    if (show == m_showBottleName)
        return;
    m_showBottleName = show;
    emit showBottleNameChanged();
}

void MainWindowController::updateShowBottleName()
{
    BottleCollection *collection = BottleCollection::sharedCollection();
    const bool several = collection && collection->countOfBottleList() > 1;
    setShowBottleName(several && !selectedBottleNode());
    const QVariantMap favoritesController = favoritesShowBottleNameController();
    for (const NodePtr &copy : m_favoriteIconSection->icons())
        if (auto *launcher = asLauncher(copy.get()); launcher && launcher->controller() != favoritesController)
            launcher->setController(favoritesController);
    if (m_listViewController) {
        const bool hidden = !m_favoriteIconSection->icons().isEmpty() ? !several : !m_showBottleName;
        m_listViewController->outlineView()->setColumnHidden(m_listViewController->bottleColumn(), hidden);
    }
}
