// The filter of the main window's launcher views: the selected bottles and the search text
// (trimmed; case and diacritics ignored; favourites of every bottle stay but are searched).
// While a search runs every folder of the list is open; the expansion and the selection from
// before the search come back when it ends, else single folders open by themselves.
#include "MainWindowController.h"

#include "IconSection.h"
#include "LauncherColumnsViewController.h"
#include "LauncherListViewController.h"
#include "LauncherTreeNodes.h"
#include "SectionedIconViewController.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QQueue>
#include <QTreeView>

namespace {

QList<NodePtr> sharedNodes(const QList<FilteredTreeNode *> &nodes)
{
    QList<NodePtr> out;
    for (FilteredTreeNode *node : nodes)
        out.append(node->shared_from_this());
    return out;
}

QList<FilteredTreeNode *> selectedListNodes(LauncherListViewController *list)
{
    QList<FilteredTreeNode *> nodes;
    for (const QModelIndex &index : list->outlineView()->selectionModel()->selectedRows())
        if (FilteredTreeNode *node = list->nodeForIndex(index))
            nodes.append(node);
    return nodes;
}

bool containsNode(const QList<NodePtr> &nodes, const FilteredTreeNode *node)
{
    return std::any_of(nodes.cbegin(), nodes.cend(), [node](const NodePtr &n) { return n.get() == node; });
}

} // namespace

void MainWindowController::updateFilterPredicate(QObject *)
{
    // 1-3.
    tq::PredicatePtr bottlePredicate;
    if (const auto selected = selectedBottles()) {
        QStringList names;
        for (const BottleRef &bottle : *selected)
            names.append(bottle->name());
        bottlePredicate = tq::Predicate::orPredicate(
            {tq::Predicate::isNil(QStringLiteral("bottle.name")),
             tq::Predicate::comparison(QStringLiteral("bottle.name"), tq::Predicate::Operator::In, names)});
    }
    tq::PredicatePtr searchPredicate;
    const QString text = m_searchField ? m_searchField->text().trimmed() : QString();
    if (!text.isEmpty())
        searchPredicate = tq::Predicate::comparison(QStringLiteral("name"), tq::Predicate::Operator::Contains, text,
                                                    tq::Predicate::CaseInsensitive
                                                        | tq::Predicate::DiacriticInsensitive);
    const bool searching = bool(searchPredicate);
    tq::PredicatePtr combined = bottlePredicate && searchPredicate
        ? tq::Predicate::andPredicate({bottlePredicate, searchPredicate})
        : (bottlePredicate ? bottlePredicate : searchPredicate);

    // 4.
    if (m_iconViewController) {
        m_iconViewController->setBaseFilterPredicate(bottlePredicate);
        m_iconViewController->setFilterPredicate(combined);
    }
    m_favoriteIconSection->setFilterPredicate(searchPredicate);

    // 5. The state before the search, once per search.
    const auto onScreen = [this](TQViewController *controller) {
        return controller && m_mainContentView && m_mainContentView->isAncestorOf(controller->view());
    };
    if (searching) {
        if (!m_preSearchExpandedItems) {
            QList<NodePtr> expanded;
            if (m_listViewController) {
                QTreeView *outline = m_listViewController->outlineView();
                for (QModelIndex row = outline->model()->index(0, 0); row.isValid(); row = outline->indexBelow(row))
                    if (outline->isExpanded(row))
                        if (FilteredTreeNode *node = m_listViewController->nodeForIndex(row))
                            expanded.append(node->shared_from_this());
            }
            m_preSearchExpandedItems = expanded;
        }
        if (!m_preSearchSelectedObjects) {
            QList<FilteredTreeNode *> selected;
            if (onScreen(m_listViewController))
                selected = selectedListNodes(m_listViewController);
            else if (onScreen(m_columnsViewController))
                selected = m_columnsViewController->selectedObjects();
            if (!selected.isEmpty())
                m_preSearchSelectedObjects = sharedNodes(selected);
        }
    }

    // 6.
    for (const NodePtr &root : {m_listViewController ? m_listViewController->launchersRoot() : NodePtr(),
                                m_columnsViewController ? m_columnsViewController->launchersRoot() : NodePtr()})
        if (root)
            root->setFilterPredicate(combined);
    if (m_listViewController)
        m_listViewController->setUnsearchedPredicate(bottlePredicate);
    m_favoritesTreeNode->setFilterPredicate(searchPredicate);

    // 7.
    if (searching) {
        if (m_listViewController)
            m_listViewController->outlineView()->expandAll();
        return;
    }
    // 8-10.
    if (onScreen(m_listViewController))
        restoreListViewAfterSearch();
    else if (onScreen(m_columnsViewController))
        restoreColumnsViewAfterSearch();
    m_preSearchSelectedObjects.reset();
    m_preSearchExpandedItems.reset();
}

void MainWindowController::restoreListViewAfterSearch()
{
    QTreeView *outline = m_listViewController->outlineView();
    LauncherSortProxy *arranged = m_listViewController->launcherTreeController();
    const QList<NodePtr> remembered = m_preSearchSelectedObjects.value_or(QList<NodePtr>());

    // 1. The folders open before, and those leading to the selection.
    bool expandedAny = false;
    if (m_preSearchExpandedItems && !m_preSearchExpandedItems->isEmpty()) {
        QList<NodePtr> wanted = *m_preSearchExpandedItems;
        QList<FilteredTreeNode *> selected = selectedListNodes(m_listViewController);
        if (selected.isEmpty())
            for (const NodePtr &node : remembered)
                selected.append(node.get());
        for (FilteredTreeNode *node : std::as_const(selected))
            for (FilteredTreeNode *ancestor : node->ancestors())
                wanted.append(ancestor->shared_from_this());
        for (QModelIndex row = arranged->index(0, 0); row.isValid(); row = outline->indexBelow(row)) {
            if (containsNode(wanted, m_listViewController->nodeForIndex(row))) {
                outline->expand(row);
                expandedAny = true;
            } else {
                outline->collapse(row);
            }
        }
    }
    // 2. Otherwise "Favorites" and a chain of single folders open by themselves.
    if (!expandedAny) {
        QModelIndexList qualifying;
        for (int r = 0; r < arranged->rowCount(); ++r) {
            const QModelIndex row = arranged->index(r, 0);
            auto *node = asLauncher(m_listViewController->nodeForIndex(row));
            if (node == m_favoritesTreeNode.get())
                outline->expand(row);
            if (node && node->affectsAutoExpansion())
                qualifying.append(row);
        }
        if (qualifying.size() == 1) {
            QModelIndex row = qualifying.first();
            outline->expand(row);
            while (arranged->rowCount(row) == 1) {
                row = arranged->index(0, 0, row);
                outline->expand(row);
            }
        }
    }
    // 3. The selection from before the search, all at once.
    if (!remembered.isEmpty() && !outline->selectionModel()->hasSelection()) {
        QItemSelection selection;
        QQueue<QModelIndex> queue;
        queue.enqueue(QModelIndex());
        while (!queue.isEmpty()) {
            const QModelIndex parent = queue.dequeue();
            for (int r = 0; r < arranged->rowCount(parent); ++r) {
                const QModelIndex row = arranged->index(r, 0, parent);
                FilteredTreeNode *node = m_listViewController->nodeForIndex(row);
                if (containsNode(remembered, node))
                    selection.select(row, row);
                if (node && !node->isLeaf())
                    queue.enqueue(row);
            }
        }
        outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (!selection.isEmpty())
            outline->scrollTo(selection.indexes().first());
    }
}

void MainWindowController::restoreColumnsViewAfterSearch()
{
    TQBrowser *browser = m_columnsViewController->browser();
    if (browser->selectionModel()->hasSelection())
        return;
    QList<FilteredTreeNode *> remembered;
    for (const NodePtr &node : m_preSearchSelectedObjects.value_or(QList<NodePtr>()))
        remembered.append(node.get());
    if (!remembered.isEmpty() && m_columnsViewController->setSelectedObjects(remembered))
        return;
    // A default path: "Favorites", else down through single folders.
    NodePtr root = m_columnsViewController->launchersRoot();
    if (!root)
        return;
    QList<FilteredTreeNode *> path;
    QList<FilteredTreeNode *> children = m_columnsViewController->sortedChildrenForLauncher(root.get());
    if (children.contains(m_favoritesTreeNode.get())) {
        path.append(m_favoritesTreeNode.get());
    } else {
        for (;;) {
            QList<FilteredTreeNode *> qualifying;
            for (FilteredTreeNode *child : std::as_const(children))
                if (auto *launcher = asLauncher(child); launcher && launcher->affectsAutoExpansion())
                    qualifying.append(child);
            if (qualifying.size() != 1)
                break;
            path.append(qualifying.first());
            if (qualifying.first()->isLeaf())
                break;
            children = m_columnsViewController->sortedChildrenForLauncher(qualifying.first());
        }
    }
    if (!path.isEmpty())
        browser->setCurrentIndex(m_columnsViewController->arrangedTree()->indexForNode(path.last()));
}

void MainWindowController::revealFavoritesFolder()
{
    if (m_listViewController) {
        QTreeView *outline = m_listViewController->outlineView();
        LauncherSortProxy *arranged = m_listViewController->launcherTreeController();
        for (int r = 0; r < arranged->rowCount(); ++r) {
            const QModelIndex row = arranged->index(r, 0);
            if (m_listViewController->nodeForIndex(row) == m_favoritesTreeNode.get()) {
                outline->expand(row);
                break;
            }
        }
    }
    if (m_columnsViewController) {
        TQBrowser *browser = m_columnsViewController->browser();
        NodePtr root = m_columnsViewController->launchersRoot();
        if (root && browser->selectionModel() && !browser->selectionModel()->hasSelection()
            && m_columnsViewController->sortedChildrenForLauncher(root.get()).contains(m_favoritesTreeNode.get()))
            browser->setCurrentIndex(m_columnsViewController->arrangedTree()->indexForNode(m_favoritesTreeNode.get()));
    }
}
