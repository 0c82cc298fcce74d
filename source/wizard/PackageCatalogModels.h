// The two views of the application catalog:
//  - PackageOutlineModel, the category outline: the filtered children of the catalog's root,
//    following each insertion and removal the nodes report;
//  - PackageListModel, the flat result list: every profile node of the catalog that passes the
//    page's filter.
// Both sort the way the page asks: the unlisted-application node last, then the names in the
// file browser's order (PackageSortProxy for the outline; the list sorts itself).
// Main thread only.
#pragma once

#include "PackageTreeNode.h"
#include "Predicate.h"

#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <QPointer>
#include <QSortFilterProxyModel>

class PackageOutlineModel : public QAbstractItemModel, public PackageTreeObserver
{
    Q_OBJECT
public:
    enum Role { NodeRole = Qt::UserRole + 1, CountRole };

    explicit PackageOutlineModel(QObject *parent = nullptr);
    ~PackageOutlineModel() override;

    // The tree shown (the model becomes its observer); nullptr shows nothing. The model does
    // not own the root.
    void setRoot(PackageTreeNode *root);
    PackageTreeNode *root() const { return m_root; }

    static PackageTreeNode *nodeForIndex(const QModelIndex &index);
    QModelIndex indexForNode(PackageTreeNode *node) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

    void packageNodeWillInsertChildren(PackageTreeNode *parent, int first, int last) override;
    void packageNodeDidInsertChildren(PackageTreeNode *parent) override;
    void packageNodeWillRemoveChildren(PackageTreeNode *parent, int first, int last) override;
    void packageNodeDidRemoveChildren(PackageTreeNode *parent) override;

private:
    void countsChanged(PackageTreeNode *node);
    PackageTreeNode *m_root = nullptr;
};

// The outline's order: "unknown" ascending, then "softwarePackage" in the file browser's order.
class PackageSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit PackageSortProxy(QObject *parent = nullptr);
    static bool nodeLessThan(const PackageTreeNode *a, const PackageTreeNode *b);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

class PackageListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit PackageListModel(QObject *parent = nullptr);

    // Every profile node of the catalog (not owned), and the filter; the list is rebuilt
    // (filtered and sorted) when either changes.
    void setPackages(const QList<PackageTreeNode *> &packages);
    void setFilter(const tq::PredicatePtr &filter);
    tq::PredicatePtr filter() const { return m_filter; }

    // The filtered, sorted list.
    const QList<PackageTreeNode *> &arrangedObjects() const { return m_arranged; }
    PackageTreeNode *nodeAt(int row) const;
    // A node's name changed (the unlisted application's follows the search text).
    void nodeChanged(PackageTreeNode *node);
    int rowOfNode(const PackageTreeNode *node) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void rearrange();
    QList<PackageTreeNode *> m_packages; // sorted once
    QList<PackageTreeNode *> m_arranged;
    tq::PredicatePtr m_filter;
};
