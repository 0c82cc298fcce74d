#include "FilteredTreeModel.h"

#include "LauncherTreeNode.h"

#include <QMimeData>
#include <QSet>

namespace {

const QStringList &observedKeys()
{
    static const QStringList keys = {QStringLiteral("filteredChildren"), QStringLiteral("name"),
                                     QStringLiteral("icon"), QStringLiteral("bottle"),
                                     QStringLiteral("tooltip"), QStringLiteral("children")};
    return keys;
}

} // namespace

FilteredTreeModel::FilteredTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

FilteredTreeModel::~FilteredTreeModel()
{
    clear();
}

void FilteredTreeModel::clear()
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        it->node->removeObserver(this);
    m_entries.clear();
}

void FilteredTreeModel::setRoot(const NodePtr &root)
{
    if (root == m_root)
        return;
    beginResetModel();
    clear();
    m_root = root;
    if (m_root)
        addEntry(m_root, nullptr);
    endResetModel();
}

void FilteredTreeModel::addEntry(const NodePtr &node, FilteredTreeNode *parent)
{
    Entry &entry = m_entries[node.get()];
    entry.node = node;
    entry.parent = parent;
    entry.rows = node->filteredChildren();
    for (const QString &key : observedKeys())
        node->addObserver(this, key);
    const NodeList rows = entry.rows; // the hash may grow below
    for (const NodePtr &child : rows)
        addEntry(child, node.get());
}

void FilteredTreeModel::dropEntry(FilteredTreeNode *node)
{
    auto it = m_entries.find(node);
    if (it == m_entries.end())
        return;
    const NodeList rows = it->rows;
    const NodePtr keep = it->node;
    keep->removeObserver(this);
    m_entries.erase(it);
    for (const NodePtr &child : rows)
        dropEntry(child.get());
}

FilteredTreeNode *FilteredTreeModel::nodeForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return m_root.get();
    if (index.model() != this)
        return nullptr;
    return static_cast<FilteredTreeNode *>(index.internalPointer());
}

QModelIndex FilteredTreeModel::indexForNode(const FilteredTreeNode *node, int column) const
{
    const auto it = m_entries.constFind(node);
    if (it == m_entries.cend() || !it->parent)
        return {};
    const Entry &parent = m_entries[it->parent];
    for (qsizetype row = 0; row < parent.rows.size(); ++row)
        if (parent.rows[row].get() == node)
            return createIndex(int(row), column, const_cast<FilteredTreeNode *>(node));
    return {};
}

QModelIndex FilteredTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const FilteredTreeNode *node = nodeForIndex(parent);
    const auto it = m_entries.constFind(node);
    if (it == m_entries.cend() || row < 0 || row >= it->rows.size() || column < 0
        || column >= columnCount())
        return {};
    return createIndex(row, column, it->rows[row].get());
}

QModelIndex FilteredTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const auto it = m_entries.constFind(nodeForIndex(child));
    if (it == m_entries.cend() || !it->parent || it->parent == m_root.get())
        return {};
    return indexForNode(it->parent);
}

int FilteredTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const auto it = m_entries.constFind(nodeForIndex(parent));
    return it == m_entries.cend() ? 0 : int(it->rows.size());
}

int FilteredTreeModel::columnCount(const QModelIndex &) const
{
    return 2;
}

bool FilteredTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rowCount() > 0;
    const FilteredTreeNode *node = nodeForIndex(parent);
    return parent.column() == 0 && node && !node->isLeaf();
}

QVariant FilteredTreeModel::data(const QModelIndex &index, int role) const
{
    FilteredTreeNode *node = nodeForIndex(index);
    if (!index.isValid() || !node)
        return {};
    if (role == NodeRole)
        return QVariant::fromValue(static_cast<void *>(node));
    const LauncherTreeNode *launcher = asLauncher(node);
    if (!launcher)
        return {};
    if (index.column() == BottleColumn)
        return role == Qt::DisplayRole ? QVariant(launcher->bottleName()) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return launcher->name();
    case Qt::DecorationRole:
        return launcher->icon();
    case Qt::ToolTipRole:
        return launcher->tooltip().isEmpty() ? QVariant() : QVariant(launcher->tooltip());
    default:
        return {};
    }
}

QVariant FilteredTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == NameColumn ? tr("Name") : tr("Bottle");
}

QUrl FilteredTreeModel::dragUrl(const FilteredTreeNode *node) const
{
    const auto *launcher = dynamic_cast<const LauncherTreeNode *>(node);
    if (!launcher)
        return {};
    return m_dragSource == DragSource::Url ? launcher->url() : launcher->pasteboardWriter();
}

Qt::ItemFlags FilteredTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (dragUrl(nodeForIndex(index)).isValid())
        f |= Qt::ItemIsDragEnabled;
    const FilteredTreeNode *node = nodeForIndex(index);
    if (node && node->isLeaf())
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QStringList FilteredTreeModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *FilteredTreeModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    QSet<const FilteredTreeNode *> seen;
    for (const QModelIndex &index : indexes) {
        const FilteredTreeNode *node = nodeForIndex(index);
        if (!index.isValid() || !node || seen.contains(node))
            continue;
        seen.insert(node);
        const QUrl url = dragUrl(node);
        if (url.isValid())
            urls.append(url);
    }
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions FilteredTreeModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::LinkAction;
}

void FilteredTreeModel::nodeChanged(FilteredTreeNode *node, const NodeChange &change)
{
    if (change.prior || !m_entries.contains(node))
        return;
    if (change.key == QLatin1String("filteredChildren")) {
        sync(node);
    } else if (change.key == QLatin1String("children")) {
        // A plain node becomes a folder (or a leaf) when its children list appears or goes.
        const QModelIndex index = indexForNode(node);
        if (index.isValid())
            emit dataChanged(index, index.siblingAtColumn(BottleColumn));
    } else {
        const QModelIndex first = indexForNode(node, NameColumn);
        if (first.isValid())
            emit dataChanged(first, first.siblingAtColumn(BottleColumn));
    }
}

void FilteredTreeModel::sync(FilteredTreeNode *node)
{
    // The entries live in a hash that moves them when it changes: rows are looked up afresh
    // after every change of the hash.
    const NodeList target = node->filteredChildren();
    const QModelIndex parentIndex = node == m_root.get() ? QModelIndex() : indexForNode(node);
    auto rowsOf = [this, node]() -> NodeList & { return m_entries[node].rows; };

    // Removals, last run first, so that earlier rows keep their numbers.
    QSet<const FilteredTreeNode *> wanted;
    for (const NodePtr &n : target)
        wanted.insert(n.get());
    for (int row = int(rowsOf().size()) - 1; row >= 0;) {
        if (wanted.contains(rowsOf()[row].get())) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !wanted.contains(rowsOf()[first - 1].get()))
            --first;
        beginRemoveRows(parentIndex, first, row);
        const NodeList removed = rowsOf().mid(first, row - first + 1);
        rowsOf().remove(first, row - first + 1);
        for (const NodePtr &n : removed)
            dropEntry(n.get());
        endRemoveRows();
        row = first - 1;
    }

    // The nodes kept must be in the target's order; otherwise the rows start afresh.
    QSet<const FilteredTreeNode *> kept;
    for (const NodePtr &n : rowsOf())
        kept.insert(n.get());
    NodeList keptInTarget;
    for (const NodePtr &n : target)
        if (kept.contains(n.get()))
            keptInTarget.append(n);
    if (keptInTarget != rowsOf() && !rowsOf().isEmpty()) {
        beginRemoveRows(parentIndex, 0, int(rowsOf().size()) - 1);
        const NodeList removed = rowsOf();
        rowsOf().clear();
        for (const NodePtr &n : removed)
            dropEntry(n.get());
        endRemoveRows();
    }

    // Insertions: the rows are now in the target's order with runs of new nodes missing.
    for (int i = 0; i < target.size();) {
        const NodeList &rows = rowsOf();
        if (i < rows.size() && rows[i] == target[i]) {
            ++i;
            continue;
        }
        const FilteredTreeNode *nextKept = i < rows.size() ? rows[i].get() : nullptr;
        int last = i;
        while (last + 1 < target.size() && target[last + 1].get() != nextKept)
            ++last;
        beginInsertRows(parentIndex, i, last);
        for (int k = i; k <= last; ++k)
            rowsOf().insert(k, target[k]);
        for (int k = i; k <= last; ++k)
            addEntry(target[k], node);
        endInsertRows();
        i = last + 1;
    }
}
