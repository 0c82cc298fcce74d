#include "LauncherColumnsViewController.h"

#include "LauncherTreeNodes.h"
#include "ui_LauncherColumnsView.h"

#include <QItemSelectionModel>

#include <algorithm>

LauncherColumnsViewController::LauncherColumnsViewController(QObject *parent)
    : TQViewController(parent)
{
    m_model.setDragSource(FilteredTreeModel::DragSource::Url);
    m_proxy.setNeighbourSuffix(true);
    m_proxy.setTreeModel(&m_model);
    auto before = [this] { willChangeTree(); };
    auto after = [this] { didChangeTree(); };
    connect(&m_proxy, &QAbstractItemModel::rowsAboutToBeInserted, this, before);
    connect(&m_proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this, before);
    connect(&m_proxy, &QAbstractItemModel::layoutAboutToBeChanged, this, before);
    connect(&m_proxy, &QAbstractItemModel::rowsInserted, this, after);
    connect(&m_proxy, &QAbstractItemModel::rowsRemoved, this, after);
    connect(&m_proxy, &QAbstractItemModel::layoutChanged, this, after);
}

LauncherColumnsViewController::~LauncherColumnsViewController()
{
    if (m_browser)
        m_browser->setModel(nullptr);
}

QWidget *LauncherColumnsViewController::loadView()
{
    auto *widget = new QWidget;
    Ui::LauncherColumnsView ui;
    ui.setupUi(widget);
    m_browser = ui.browser;
    m_browser->setRowHeight(18);
    m_browser->setModel(&m_proxy);
    return widget;
}

TQBrowser *LauncherColumnsViewController::browser()
{
    view();
    return m_browser;
}

void LauncherColumnsViewController::setLaunchersRoot(const NodePtr &root)
{
    if (root == m_model.root())
        return;
    m_savedSelection.clear();
    m_savedSelectionFolders.clear();
    m_model.setRoot(root); // a reset: the selection goes, column 0 shows the new root
}

void LauncherColumnsViewController::setSortDescriptors(const SortDescriptors &descriptors)
{
    m_proxy.setSortDescriptors(descriptors);
    if (m_browser)
        m_browser->selectionModel()->clear();
}

QList<FilteredTreeNode *> LauncherColumnsViewController::sortedChildrenForLauncher(
    const FilteredTreeNode *node) const
{
    return m_proxy.sortedChildren(node);
}

namespace {

int depthOf(QModelIndex index)
{
    int depth = 0;
    for (; index.isValid(); index = index.parent())
        ++depth;
    return depth;
}

} // namespace

QModelIndex LauncherColumnsViewController::firstSelectedIndex() const
{
    if (!m_browser || !m_browser->selectionModel())
        return {};
    QModelIndexList selected = m_browser->selectionModel()->selectedIndexes();
    selected.removeIf([](const QModelIndex &i) { return i.column() != 0; });
    if (selected.isEmpty())
        return {};
    // The deepest column of the selection, its first row.
    return *std::min_element(selected.cbegin(), selected.cend(),
                             [](const QModelIndex &a, const QModelIndex &b) {
                                 const int da = depthOf(a), db = depthOf(b);
                                 return da != db ? da > db : a.row() < b.row();
                             });
}

QList<FilteredTreeNode *> LauncherColumnsViewController::selectedObjects() const
{
    QList<FilteredTreeNode *> out;
    const QModelIndex first = firstSelectedIndex();
    if (!first.isValid())
        return out;
    QModelIndexList selected = m_browser->selectionModel()->selectedIndexes();
    selected.removeIf([&first](const QModelIndex &i) {
        return i.column() != 0 || i.parent() != first.parent();
    });
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &i : selected)
        out.append(m_proxy.nodeForIndex(i));
    return out;
}

bool LauncherColumnsViewController::setSelectedObjects(const QList<FilteredTreeNode *> &nodes)
{
    browser();
    QItemSelectionModel *selection = m_browser->selectionModel();
    if (nodes.isEmpty()) {
        selection->clear();
        return true;
    }
    const FilteredTreeNode *root = m_model.root().get();
    for (FilteredTreeNode *node : nodes) {
        const QList<FilteredTreeNode *> ancestors = node ? node->ancestors() : QList<FilteredTreeNode *>{};
        if (ancestors.isEmpty() || ancestors.last() != root)
            continue; // another tree
        // The parent must be reachable through the shown (filtered) folders.
        QModelIndex parent;
        bool found = true;
        for (auto it = ancestors.crbegin() + 1; it != ancestors.crend(); ++it) {
            const QModelIndex index = m_proxy.indexForNode(*it);
            if (!index.isValid() || index.parent() != parent) {
                found = false;
                break;
            }
            parent = index;
        }
        if (!found)
            continue;
        QItemSelection chosen;
        QModelIndex first;
        for (int row = 0; row < m_proxy.rowCount(parent); ++row) {
            const QModelIndex index = m_proxy.index(row, 0, parent);
            if (nodes.contains(m_proxy.nodeForIndex(index))) {
                chosen.select(index, index);
                if (!first.isValid())
                    first = index;
            }
        }
        if (chosen.isEmpty())
            return false;
        m_browser->setCurrentIndex(first);
        selection->select(chosen, QItemSelectionModel::ClearAndSelect);
        selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        return true;
    }
    return false;
}

void LauncherColumnsViewController::willChangeTree()
{
    if (m_savedSelectionDepth++ > 0 || !m_browser)
        return;
    m_browser->setUpdatesEnabled(false);
    m_savedSelection.clear();
    for (FilteredTreeNode *node : selectedObjects())
        m_savedSelection.append(node->shared_from_this());
    // The folders along the first selected path, from column 0, while they are folders.
    QList<FilteredTreeNode *> path;
    for (QModelIndex i = firstSelectedIndex(); i.isValid(); i = i.parent())
        path.prepend(m_proxy.nodeForIndex(i));
    m_savedSelectionFolders.clear();
    for (FilteredTreeNode *node : path) {
        if (!dynamic_cast<LauncherFolderTreeNode *>(node))
            break;
        m_savedSelectionFolders.append(node->shared_from_this());
    }
}

void LauncherColumnsViewController::didChangeTree()
{
    if (m_savedSelectionDepth == 0 || --m_savedSelectionDepth > 0 || !m_browser)
        return;
    restoreSelection();
    m_savedSelection.clear();
    m_savedSelectionFolders.clear();
    m_browser->setUpdatesEnabled(true);
}

void LauncherColumnsViewController::restoreSelection()
{
    QItemSelectionModel *selection = m_browser->selectionModel();
    QModelIndex current;
    bool allFound = true;
    for (const NodePtr &folder : m_savedSelectionFolders) {
        const QModelIndex index = m_proxy.indexForNode(folder.get());
        if (!index.isValid() || index.parent() != current) {
            allFound = false;
            break;
        }
        current = index;
    }
    QItemSelection chosen;
    QModelIndex first;
    if (allFound && !m_savedSelection.isEmpty()) {
        for (int row = 0; row < m_proxy.rowCount(current); ++row) {
            const QModelIndex index = m_proxy.index(row, 0, current);
            FilteredTreeNode *node = m_proxy.nodeForIndex(index);
            const bool saved = std::any_of(m_savedSelection.cbegin(), m_savedSelection.cend(),
                                           [node](const NodePtr &n) { return n.get() == node; });
            if (saved) {
                chosen.select(index, index);
                if (!first.isValid())
                    first = index;
            }
        }
    }
    if (first.isValid()) {
        m_browser->setCurrentIndex(first);
        selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    } else if (current.isValid()) {
        m_browser->setCurrentIndex(current);
    } else {
        selection->clear();
    }
}
