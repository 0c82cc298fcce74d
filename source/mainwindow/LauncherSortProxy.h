// Sorting of the launcher views: every level of a FilteredTreeModel ordered by a list of sort
// descriptors (by default group order and name, then group order and bottle name). Each level
// is sorted once when a view first asks for it and kept in order as rows come and go.
//
// With `setNeighbourSuffix(true)` (the column view) a launcher that has a bottle and whose row
// just above or below holds a launcher of exactly the same name shows as "name (bottle)".
#pragma once

#include "FilteredTreeModel.h"
#include "LauncherTreeNode.h"

#include <QSortFilterProxyModel>

#include <functional>

struct SortDescriptor
{
    QString key; // the node key whose changes reorder ("sortOrderThenName", ...)
    std::function<int(const LauncherTreeNode &, const LauncherTreeNode &)> compare;
    bool ascending = true;
};
using SortDescriptors = QList<SortDescriptor>;

// Group order then name, group order then bottle name (the list and column views' order).
SortDescriptors launcherSortDescriptors();

class LauncherSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit LauncherSortProxy(QObject *parent = nullptr);

    FilteredTreeModel *treeModel() const;
    void setTreeModel(FilteredTreeModel *model);
    SortDescriptors sortDescriptors() const { return m_descriptors; }
    void setSortDescriptors(const SortDescriptors &descriptors);
    void setNeighbourSuffix(bool on);

    FilteredTreeNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const FilteredTreeNode *node, int column = 0) const;
    // The node's filtered children in the views' order.
    QList<FilteredTreeNode *> sortedChildren(const FilteredTreeNode *node) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void refreshColumn(const QModelIndex &parent);
    SortDescriptors m_descriptors;
    bool m_suffix = false;
    bool m_refreshing = false;
};
