#include "PackageCatalogModels.h"

#include "NSString+TamarackAdditions.h"

#include <QCollator>

#include <algorithm>

// ----------------------------------------------------------------------------- outline

PackageOutlineModel::PackageOutlineModel(QObject *parent) : QAbstractItemModel(parent) {}

PackageOutlineModel::~PackageOutlineModel()
{
    if (m_root)
        m_root->setObserver(nullptr);
}

void PackageOutlineModel::setRoot(PackageTreeNode *root)
{
    beginResetModel();
    if (m_root)
        m_root->setObserver(nullptr);
    m_root = root;
    if (m_root)
        m_root->setObserver(this);
    endResetModel();
}

PackageTreeNode *PackageOutlineModel::nodeForIndex(const QModelIndex &index)
{
    return index.isValid() ? static_cast<PackageTreeNode *>(index.internalPointer()) : nullptr;
}

QModelIndex PackageOutlineModel::indexForNode(PackageTreeNode *node) const
{
    if (!node || node == m_root || !node->container())
        return QModelIndex();
    const int row = node->container()->children().indexOf(node);
    return row < 0 ? QModelIndex() : createIndex(row, 0, node);
}

QModelIndex PackageOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    PackageTreeNode *p = parent.isValid() ? nodeForIndex(parent) : m_root;
    if (!p || row < 0 || row >= p->children().size() || column < 0 || column > 1)
        return QModelIndex();
    return createIndex(row, column, p->children().at(row));
}

QModelIndex PackageOutlineModel::parent(const QModelIndex &child) const
{
    PackageTreeNode *node = nodeForIndex(child);
    if (!node)
        return QModelIndex();
    return indexForNode(node->container());
}

int PackageOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    PackageTreeNode *p = parent.isValid() ? nodeForIndex(parent) : m_root;
    return p ? p->children().size() : 0;
}

int PackageOutlineModel::columnCount(const QModelIndex &) const
{
    return 2;
}

bool PackageOutlineModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant PackageOutlineModel::data(const QModelIndex &index, int role) const
{
    PackageTreeNode *node = nodeForIndex(index);
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? node->softwarePackage() : node->countString();
    case Qt::ToolTipRole:
        return index.column() == 1 && node->leaf() ? node->ratingTooltip() : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::ForegroundRole:
        return index.column() == 1 ? QVariant(QColor(128, 128, 128)) : QVariant();
    case NodeRole:
        return QVariant::fromValue<QObject *>(node);
    case CountRole:
        return node->totalChildren();
    default:
        return QVariant();
    }
}

void PackageOutlineModel::packageNodeWillInsertChildren(PackageTreeNode *parent, int first, int last)
{
    beginInsertRows(indexForNode(parent), first, last);
}

void PackageOutlineModel::packageNodeDidInsertChildren(PackageTreeNode *parent)
{
    endInsertRows();
    countsChanged(parent);
}

void PackageOutlineModel::packageNodeWillRemoveChildren(PackageTreeNode *parent, int first, int last)
{
    beginRemoveRows(indexForNode(parent), first, last);
}

void PackageOutlineModel::packageNodeDidRemoveChildren(PackageTreeNode *parent)
{
    endRemoveRows();
    countsChanged(parent);
}

// A change of a node's children changes the count of it and of every ancestor.
void PackageOutlineModel::countsChanged(PackageTreeNode *node)
{
    for (; node && node != m_root; node = node->container()) {
        const QModelIndex index = indexForNode(node);
        if (index.isValid())
            emit dataChanged(index.siblingAtColumn(1), index.siblingAtColumn(1), {Qt::DisplayRole, CountRole});
    }
}

// ----------------------------------------------------------------------------- order

namespace {

QCollator &collator()
{
    static thread_local QCollator c = [] {
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator;
    }();
    return c;
}

} // namespace

PackageSortProxy::PackageSortProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

bool PackageSortProxy::nodeLessThan(const PackageTreeNode *a, const PackageTreeNode *b)
{
    if (a->isUnknown() != b->isUnknown())
        return !a->isUnknown();
    return collator().compare(a->softwarePackage(), b->softwarePackage()) < 0;
}

bool PackageSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const PackageTreeNode *a = PackageOutlineModel::nodeForIndex(left);
    const PackageTreeNode *b = PackageOutlineModel::nodeForIndex(right);
    if (!a || !b)
        return false;
    return nodeLessThan(a, b);
}

// ----------------------------------------------------------------------------- flat list

PackageListModel::PackageListModel(QObject *parent) : QAbstractListModel(parent) {}

void PackageListModel::setPackages(const QList<PackageTreeNode *> &packages)
{
    m_packages = packages;
    // Sorted once; filtering keeps the order.
    QCollator &c = collator();
    std::vector<std::pair<QCollatorSortKey, PackageTreeNode *>> keyed;
    keyed.reserve(m_packages.size());
    for (PackageTreeNode *node : std::as_const(m_packages))
        keyed.emplace_back(c.sortKey(node->softwarePackage()), node);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.second->isUnknown() != b.second->isUnknown())
            return !a.second->isUnknown();
        return a.first.compare(b.first) < 0;
    });
    m_packages.clear();
    for (const auto &entry : keyed)
        m_packages.append(entry.second);
    rearrange();
}

void PackageListModel::setFilter(const tq::PredicatePtr &filter)
{
    m_filter = filter;
    rearrange();
}

void PackageListModel::rearrange()
{
    beginResetModel();
    m_arranged.clear();
    for (PackageTreeNode *node : std::as_const(m_packages))
        if (!m_filter || m_filter->evaluate(*node))
            m_arranged.append(node);
    endResetModel();
}

PackageTreeNode *PackageListModel::nodeAt(int row) const
{
    return row >= 0 && row < m_arranged.size() ? m_arranged.at(row) : nullptr;
}

void PackageListModel::nodeChanged(PackageTreeNode *node)
{
    const int row = rowOfNode(node);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

int PackageListModel::rowOfNode(const PackageTreeNode *node) const
{
    for (int i = 0; i < m_arranged.size(); ++i)
        if (m_arranged.at(i) == node)
            return i;
    return -1;
}

int PackageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_arranged.size();
}

QVariant PackageListModel::data(const QModelIndex &index, int role) const
{
    PackageTreeNode *node = nodeAt(index.row());
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return node->softwarePackage();
    case PackageOutlineModel::NodeRole:
        return QVariant::fromValue<QObject *>(node);
    default:
        return QVariant();
    }
}
