// The bottle list's tree controller: the top-level rows (`bottleNodes`, the groups) and their
// children as an item model of one column, and the arrangement the list shows, sorted at every
// level by sort priority, then the default bottle first, then the file browser's order of the
// names. A node's name or default state changing re-sorts its level at once.
#pragma once

#include "BottleNode.h"

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>

class BottleSourceListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        BottleNodeRole = Qt::UserRole + 1, // BottleNode *
        BottleRole,                        // BottleRef (invalid without a bottle)
        NodeTypeRole,                      // int: BottleNode::Type
        IsDefaultRole,                     // bool
        SortPriorityRole,                  // int
    };

    explicit BottleSourceListModel(QObject *parent = nullptr);
    ~BottleSourceListModel() override;

    const QList<BottleNodePtr> &bottleNodes() const { return m_roots; }
    void setBottleNodes(const QList<BottleNodePtr> &nodes);
    void insertObjectInBottleNodesAtIndex(const BottleNodePtr &node, int index);
    void removeObjectFromBottleNodesAtIndex(int index);

    BottleNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const BottleNode *node) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void watch(BottleNode *node);
    void unwatch(BottleNode *node);
    void nodeChanged(BottleNode *node);

    QList<BottleNodePtr> m_roots;
};

class BottleSourceListSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit BottleSourceListSortProxy(QObject *parent = nullptr);

    // The three sort descriptors of the list, as one comparison: negative, 0 or positive.
    static int compareNodes(const BottleNode &a, const BottleNode &b);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
