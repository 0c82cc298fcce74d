// The main window's bottle source list: following the bottle collection (nodes made, grouped
// and removed as bottles come and go), the outline's menus and its group rows.
#include "MainWindowController.h"

#include "BottleCollection.h"
#include "EngineInterface.h"
#include "IconSection.h"
#include "LauncherTreeNode.h"
#include "SectionedIconViewController.h"
#include "TQLog.h"

#include <QCoreApplication>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

bool containsBottle(const QList<BottleRef> &list, const BottleRef &bottle)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const BottleRef &b) { return b == bottle; });
}

// Indexes of the icons of a section whose bottle is among `removed` (icons without a bottle stay).
QList<int> iconIndexesOfBottles(const NodeList &icons, const QList<BottleRef> &removed)
{
    QList<int> indexes;
    for (int i = 0; i < icons.size(); ++i) {
        LauncherTreeNode *icon = asLauncher(icons.at(i).get());
        if (icon && icon->bottle() && containsBottle(removed, icon->bottle()))
            indexes.append(i);
    }
    return indexes;
}

} // namespace

// ============================================================================= menus

void MainWindowController::buildMenus()
{
    m_iconContextualMenu = new QMenu(m_window.data());
    m_iconContextualMenu->setObjectName(QStringLiteral("iconContextualMenu"));
    buildLauncherMenus();

    // The bottle actions of the pop-up under the list, of the list's contextual menu and of
    // the window's menu bar.
    buildBottleMenu();
    buildMenuBar();

    m_bottleSourceView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_bottleSourceView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { showBottleContextMenu(pos); });
}

// The row under the pointer is the clicked row while the menu is open.
void MainWindowController::showBottleContextMenu(const QPoint &pos)
{
    const QModelIndex row = m_bottleSourceView->indexAt(pos);
    setClickedRow(row.isValid() && (row.flags() & Qt::ItemIsSelectable) ? row : QModelIndex());
    m_bottleContextMenu->exec(m_bottleSourceView->viewport()->mapToGlobal(pos));
    // The chosen command ran inside exec, for the clicked row.
    setClickedRow(QModelIndex());
    setNeedsValidation();
}

// Headings have no disclosure control: every group stays open.
void MainWindowController::expandAllGroups()
{
    if (!m_bottleSourceView)
        return;
    for (int row = 0; row < m_bottleTreeController.rowCount(); ++row) {
        const QModelIndex group = m_bottleTreeController.index(row, 0);
        m_bottleSourceView->setFirstColumnSpanned(row, QModelIndex(), true);
        m_bottleSourceView->expandRecursively(group);
    }
}

// ============================================================================= bottle list changes

void MainWindowController::observeBottleCollection()
{
    BottleCollection *collection = BottleCollection::sharedCollection();
    if (!collection)
        return;
    m_observingBottleList = true;
    connect(collection, &BottleCollection::bottleListInserted, this, &MainWindowController::bottleListInserted);
    connect(collection, &BottleCollection::bottleListRemoved, this, [this] { bottleListRemoved(); });
    // The initial notice: every bottle at once.
    bottleListChanged(1, collection->bottleList(), {});
}

void MainWindowController::bottleListInserted(int index)
{
    if (BottleCollection *collection = BottleCollection::sharedCollection())
        if (BottleRef bottle = collection->objectInBottleListAtIndex(index))
            bottleListChanged(2, {bottle}, {});
}

// The collection tells the indexes after the fact: the removed bottles are the known ones no
// longer listed.
void MainWindowController::bottleListRemoved()
{
    BottleCollection *collection = BottleCollection::sharedCollection();
    const QList<BottleRef> current = collection ? collection->bottleList() : QList<BottleRef>();
    QList<BottleRef> removed;
    for (const BottleRef &bottle : std::as_const(m_knownBottles))
        if (!containsBottle(current, bottle))
            removed.append(bottle);
    bottleListChanged(3, {}, removed);
}

void MainWindowController::bottleListChanged(int kind, const QList<BottleRef> &newValues,
                                             const QList<BottleRef> &oldValues)
{
    // 1.
    updateMainContentView();
    // 2. No menu stays open over a list that changed under it.
    if (m_bottleContextMenu && m_bottleContextMenu->isVisible())
        m_bottleContextMenu->close();
    // 3.
    QList<BottleRef> added, removed;
    if (kind == 2) {
        added = newValues;
    } else if (kind == 3) {
        removed = oldValues;
    } else {
        for (const BottleRef &b : newValues)
            if (!containsBottle(oldValues, b) && !containsBottle(m_knownBottles, b))
                added.append(b);
        for (const BottleRef &b : oldValues)
            if (!containsBottle(newValues, b))
                removed.append(b);
    }
    // 4.
    if (!removed.isEmpty())
        removeBottleNodes(removed);
    // 5.
    if (!added.isEmpty())
        addBottleNodes(added);
    // 6.
    updateFavoriteIconSectionPresence();
    TQLog("Main window lists %d bottles.\n", int(m_knownBottles.size()));
}

void MainWindowController::removeBottleNodes(const QList<BottleRef> &removed)
{
    auto indexesIn = [&](const BottleNodePtr &group) {
        QList<int> indexes;
        for (int i = 0; i < group->children().size(); ++i)
            if (containsBottle(removed, group->children().at(i)->bottle()))
                indexes.append(i);
        return indexes;
    };
    m_privateBottleGroup->removeChildrenAtIndexes(indexesIn(m_privateBottleGroup));
    if (!m_publishedBottleGroup->children().isEmpty()) {
        m_publishedBottleGroup->removeChildrenAtIndexes(indexesIn(m_publishedBottleGroup));
        if (m_publishedBottleGroup->children().isEmpty()) {
            const int index = int(bottleNodes().indexOf(m_publishedBottleGroup));
            if (index >= 0)
                m_bottleTreeModel.removeObjectFromBottleNodesAtIndex(index);
            m_privateBottleGroup->setName(privateBottlesGroupNameNoPublished());
        }
    }
    // The nodes taken out are no longer observed (the model let go of them). The icons of the
    // removed bottles go; the list and column trees follow the application's launchers.
    for (IconSection *section : {m_startMenuIconSection, m_controlPanelIconSection, m_favoriteIconSection})
        section->removeIconsAtIndexes(iconIndexesOfBottles(section->icons(), removed));
    for (const NodePtr &folder : {m_controlPanelTreeNode, m_favoritesTreeNode})
        folder->removeChildrenAt(iconIndexesOfBottles(folder->children(), removed));
    for (const BottleRef &bottle : removed)
        m_knownBottles.removeAll(bottle);
    stopObservingBottles(removed);
}

void MainWindowController::addBottleNodes(const QList<BottleRef> &added)
{
    QList<BottleNodePtr> privateNodes, publishedNodes;
    for (const BottleRef &bottle : added) {
        if (!bottle || containsBottle(m_knownBottles, bottle))
            continue;
        m_knownBottles.append(bottle);
        BottleNodePtr node = BottleNode::bottleNodeWithBottle(bottle);
        (bottle->isManaged() ? publishedNodes : privateNodes).append(node);
    }
    m_privateBottleGroup->insertChildrenAtIndexes(privateNodes, int(m_privateBottleGroup->children().size()));
    if (!publishedNodes.isEmpty()) {
        if (m_publishedBottleGroup->children().isEmpty()) {
            m_privateBottleGroup->setName(tr("PRIVATE BOTTLES"));
            m_bottleTreeModel.insertObjectInBottleNodesAtIndex(m_publishedBottleGroup, int(bottleNodes().size()));
            expandAllGroups();
        }
        m_publishedBottleGroup->insertChildrenAtIndexes(publishedNodes,
                                                        int(m_publishedBottleGroup->children().size()));
    }
    expandAllGroups();
    addIconsForBottles(added);
}
