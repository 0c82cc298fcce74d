#include "LauncherSortProxy.h"

#include <QCoreApplication>

SortDescriptors launcherSortDescriptors()
{
    return {
        {QStringLiteral("sortOrderThenName"),
         [](const LauncherTreeNode &a, const LauncherTreeNode &b) {
             return a.compareSortOrderThenName(b);
         },
         true},
        {QStringLiteral("sortOrderThenBottleName"),
         [](const LauncherTreeNode &a, const LauncherTreeNode &b) {
             return a.compareSortOrderThenBottleName(b);
         },
         true},
    };
}

LauncherSortProxy::LauncherSortProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    setSortRole(Qt::DisplayRole);
    m_descriptors = launcherSortDescriptors();
    // The suffix of a row depends on its neighbours: when a column changes, its labels are
    // asked again.
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft) { refreshColumn(topLeft.parent()); });
    connect(this, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent) { refreshColumn(parent); });
    connect(this, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &parent) { refreshColumn(parent); });
    connect(this, &QAbstractItemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex> &parents) {
                if (parents.isEmpty())
                    refreshColumn({});
                for (const QPersistentModelIndex &p : parents)
                    refreshColumn(p);
            });
}

FilteredTreeModel *LauncherSortProxy::treeModel() const
{
    return qobject_cast<FilteredTreeModel *>(sourceModel());
}

void LauncherSortProxy::setTreeModel(FilteredTreeModel *model)
{
    setSourceModel(model);
    sort(FilteredTreeModel::NameColumn, Qt::AscendingOrder);
}

void LauncherSortProxy::setSortDescriptors(const SortDescriptors &descriptors)
{
    m_descriptors = descriptors;
    invalidate();
    sort(FilteredTreeModel::NameColumn, Qt::AscendingOrder);
}

void LauncherSortProxy::setNeighbourSuffix(bool on)
{
    m_suffix = on;
}

FilteredTreeNode *LauncherSortProxy::nodeForIndex(const QModelIndex &index) const
{
    FilteredTreeModel *model = treeModel();
    if (!model)
        return nullptr;
    if (!index.isValid())
        return model->root().get();
    return model->nodeForIndex(mapToSource(index));
}

QModelIndex LauncherSortProxy::indexForNode(const FilteredTreeNode *node, int column) const
{
    FilteredTreeModel *model = treeModel();
    return model ? mapFromSource(model->indexForNode(node, column)) : QModelIndex();
}

QList<FilteredTreeNode *> LauncherSortProxy::sortedChildren(const FilteredTreeNode *node) const
{
    QList<FilteredTreeNode *> out;
    const QModelIndex parent = node == (treeModel() ? treeModel()->root().get() : nullptr)
                                   ? QModelIndex()
                                   : indexForNode(node);
    if (!parent.isValid() && node != (treeModel() ? treeModel()->root().get() : nullptr))
        return out;
    for (int row = 0; row < rowCount(parent); ++row)
        out.append(nodeForIndex(index(row, 0, parent)));
    return out;
}

bool LauncherSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const FilteredTreeModel *model = treeModel();
    const LauncherTreeNode *a = asLauncher(model->nodeForIndex(left));
    const LauncherTreeNode *b = asLauncher(model->nodeForIndex(right));
    if (!a || !b)
        return false;
    for (const SortDescriptor &d : m_descriptors) {
        int r = d.compare(*a, *b);
        if (!d.ascending)
            r = -r;
        if (r != 0)
            return r < 0;
    }
    return false;
}

QVariant LauncherSortProxy::data(const QModelIndex &index, int role) const
{
    if (!m_suffix || role != Qt::DisplayRole || index.column() != FilteredTreeModel::NameColumn)
        return QSortFilterProxyModel::data(index, role);
    const LauncherTreeNode *node = asLauncher(nodeForIndex(index));
    if (!node)
        return QSortFilterProxyModel::data(index, role);
    if (node->bottle()) {
        for (int row : {index.row() - 1, index.row() + 1}) {
            const LauncherTreeNode *neighbour =
                asLauncher(nodeForIndex(this->index(row, 0, index.parent())));
            if (neighbour && neighbour->name() == node->name())
                return QCoreApplication::translate("Localizable", "%1 (%2)")
                    .arg(node->name(), node->bottleName());
        }
    }
    return node->name();
}

void LauncherSortProxy::refreshColumn(const QModelIndex &parent)
{
    if (!m_suffix || m_refreshing)
        return;
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    m_refreshing = true;
    emit dataChanged(index(0, 0, parent), index(rows - 1, 0, parent), {Qt::DisplayRole});
    m_refreshing = false;
}
