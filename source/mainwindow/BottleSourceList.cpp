#include "BottleSourceList.h"

#include "NSString+TamarackAdditions.h"

#include <QFont>
#include <QPalette>

BottleSourceListModel::BottleSourceListModel(QObject *parent) : QAbstractItemModel(parent) {}

BottleSourceListModel::~BottleSourceListModel()
{
    for (const BottleNodePtr &root : std::as_const(m_roots))
        unwatch(root.get());
}

// The model hears a node's own changes and, for groups, the changes of its children.
void BottleSourceListModel::watch(BottleNode *node)
{
    connect(node, &BottleNode::nameChanged, this, [this, node] { nodeChanged(node); });
    connect(node, &BottleNode::isDefaultChanged, this, [this, node] { nodeChanged(node); });
    connect(node, &BottleNode::childrenAboutToBeInserted, this, [this](BottleNode *n, int first, int last) {
        beginInsertRows(indexForNode(n), first, last);
    });
    connect(node, &BottleNode::childrenInserted, this, [this](BottleNode *n, int first, int last) {
        for (int i = first; i <= last; ++i)
            watch(n->children().at(i).get());
        endInsertRows();
    });
    connect(node, &BottleNode::childrenAboutToBeRemoved, this, [this](BottleNode *n, int first, int last) {
        for (int i = first; i <= last; ++i)
            unwatch(n->children().at(i).get());
        beginRemoveRows(indexForNode(n), first, last);
    });
    connect(node, &BottleNode::childrenRemoved, this, [this] { endRemoveRows(); });
    for (const BottleNodePtr &child : node->children())
        watch(child.get());
}

void BottleSourceListModel::unwatch(BottleNode *node)
{
    for (const BottleNodePtr &child : node->children())
        unwatch(child.get());
    disconnect(node, nullptr, this, nullptr);
}

void BottleSourceListModel::nodeChanged(BottleNode *node)
{
    const QModelIndex index = indexForNode(node);
    if (index.isValid())
        emit dataChanged(index, index);
}

void BottleSourceListModel::setBottleNodes(const QList<BottleNodePtr> &nodes)
{
    if (nodes == m_roots)
        return;
    beginResetModel();
    for (const BottleNodePtr &root : std::as_const(m_roots))
        unwatch(root.get());
    m_roots = nodes;
    for (const BottleNodePtr &root : std::as_const(m_roots))
        watch(root.get());
    endResetModel();
}

void BottleSourceListModel::insertObjectInBottleNodesAtIndex(const BottleNodePtr &node, int index)
{
    index = std::clamp(index, 0, int(m_roots.size()));
    beginInsertRows(QModelIndex(), index, index);
    m_roots.insert(index, node);
    watch(node.get());
    endInsertRows();
}

void BottleSourceListModel::removeObjectFromBottleNodesAtIndex(int index)
{
    if (index < 0 || index >= m_roots.size())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    unwatch(m_roots.at(index).get());
    m_roots.removeAt(index);
    endRemoveRows();
}

BottleNode *BottleSourceListModel::nodeForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<BottleNode *>(index.internalPointer()) : nullptr;
}

QModelIndex BottleSourceListModel::indexForNode(const BottleNode *node) const
{
    if (!node)
        return {};
    const QList<BottleNodePtr> &siblings = node->parentNode() ? node->parentNode()->children() : m_roots;
    for (int row = 0; row < siblings.size(); ++row)
        if (siblings.at(row).get() == node)
            return createIndex(row, 0, const_cast<BottleNode *>(node));
    return {};
}

QModelIndex BottleSourceListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const QList<BottleNodePtr> &list = parent.isValid() ? nodeForIndex(parent)->children() : m_roots;
    if (row >= list.size())
        return {};
    return createIndex(row, 0, list.at(row).get());
}

QModelIndex BottleSourceListModel::parent(const QModelIndex &child) const
{
    BottleNode *node = nodeForIndex(child);
    return node ? indexForNode(node->parentNode()) : QModelIndex();
}

int BottleSourceListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(parent.isValid() ? nodeForIndex(parent)->children().size() : m_roots.size());
}

int BottleSourceListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant BottleSourceListModel::data(const QModelIndex &index, int role) const
{
    BottleNode *node = nodeForIndex(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        return node->name();
    case Qt::FontRole:
        if (node->type() == BottleNode::Group) {
            // Headings: small bold capitals, as a source list shows them.
            QFont font;
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.85);
            return font;
        }
        if (node->isDefault()) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        if (node->type() == BottleNode::Group)
            return QPalette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case BottleNodeRole:
        return QVariant::fromValue(node);
    case BottleRole:
        return node->bottle() ? QVariant::fromValue(node->bottle()) : QVariant();
    case NodeTypeRole:
        return node->type();
    case IsDefaultRole:
        return node->isDefault();
    case SortPriorityRole:
        return node->sortPriority();
    default:
        return {};
    }
}

bool BottleSourceListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    BottleNode *node = nodeForIndex(index);
    if (!node || role != Qt::EditRole || node->type() != BottleNode::Bottle)
        return false;
    const QString name = value.toString();
    if (name.trimmed().isEmpty())
        return false;
    node->setName(name);
    return true;
}

// Headings cannot be selected; only bottles can be renamed in place.
Qt::ItemFlags BottleSourceListModel::flags(const QModelIndex &index) const
{
    BottleNode *node = nodeForIndex(index);
    if (!node)
        return Qt::NoItemFlags;
    switch (node->type()) {
    case BottleNode::Group:
        return Qt::ItemIsEnabled;
    case BottleNode::AllBottles:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    default:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }
}

// --- arrangement ------------------------------------------------------------------------------

BottleSourceListSortProxy::BottleSourceListSortProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

int BottleSourceListSortProxy::compareNodes(const BottleNode &a, const BottleNode &b)
{
    if (a.sortPriority() != b.sortPriority())
        return a.sortPriority() < b.sortPriority() ? -1 : 1;
    const bool aDefault = a.isDefault(), bDefault = b.isDefault();
    if (aDefault != bDefault)
        return aDefault ? -1 : 1;
    return TamarackAdditions::localizedStandardCompare(a.name(), b.name());
}

bool BottleSourceListSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    auto *a = left.data(BottleSourceListModel::BottleNodeRole).value<BottleNode *>();
    auto *b = right.data(BottleSourceListModel::BottleNodeRole).value<BottleNode *>();
    if (!a || !b)
        return false;
    return compareNodes(*a, *b) < 0;
}
