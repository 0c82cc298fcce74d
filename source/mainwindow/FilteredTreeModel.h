// An item model over a filtered tree: the rows under a node are its `filteredChildren`, in
// their own order (sorting is left to a proxy, LauncherSortProxy). The model mirrors the lists
// it shows and turns every change notice of a shown node into row removals and insertions, so
// views keep their selection and expansion across re-filtering. Column 0 shows a launcher's
// name with its icon and tooltip, column 1 its bottle's name.
//
// Rows can be dragged when their node has something to write (a launcher's pasteboard writer,
// or its URL for the column view); a drag carries the nodes' URLs.
#pragma once

#include "FilteredTreeNode.h"

#include <QAbstractItemModel>
#include <QHash>

class FilteredTreeModel : public QAbstractItemModel, private NodeObserver
{
    Q_OBJECT
public:
    enum Role { NodeRole = Qt::UserRole + 1 };
    enum Column { NameColumn = 0, BottleColumn = 1 };
    enum class DragSource { PasteboardWriter, Url };

    explicit FilteredTreeModel(QObject *parent = nullptr);
    ~FilteredTreeModel() override;

    NodePtr root() const { return m_root; }
    void setRoot(const NodePtr &root);
    void setDragSource(DragSource source) { m_dragSource = source; }

    FilteredTreeNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const FilteredTreeNode *node, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // What a drag of the node carries (an invalid URL: it cannot be dragged).
    QUrl dragUrl(const FilteredTreeNode *node) const;

private:
    struct Entry
    {
        NodePtr node;
        FilteredTreeNode *parent = nullptr; // the entry above (nullptr for the root)
        NodeList rows;                      // the filtered children as the views know them
    };

    void nodeChanged(FilteredTreeNode *node, const NodeChange &change) override;
    void addEntry(const NodePtr &node, FilteredTreeNode *parent);
    void dropEntry(FilteredTreeNode *node);
    void sync(FilteredTreeNode *node);
    void clear();

    NodePtr m_root;
    QHash<const FilteredTreeNode *, Entry> m_entries;
    DragSource m_dragSource = DragSource::PasteboardWriter;
};
