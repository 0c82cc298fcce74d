// The main window's launcher columns: one column per folder level of the launcher tree, each
// sorted by the sort descriptors. A launcher with a bottle that has a same-named neighbour in
// its column shows "name (bottle)". The user's selection (the folders along the selected path
// and the launchers selected in the last column) is kept across changes of the tree while
// those nodes still pass the filter; screen updates stay frozen from the first change until the
// selection is back. Launchers with a URL can be dragged out as file URLs.
#pragma once

#include "FilteredTreeModel.h"
#include "LauncherSortProxy.h"
#include "TQBrowser.h"
#include "TQViewController.h"

#include <QPointer>

class LauncherColumnsViewController : public TQViewController
{
    Q_OBJECT
public:
    explicit LauncherColumnsViewController(QObject *parent = nullptr);
    ~LauncherColumnsViewController() override;

    NodePtr launchersRoot() const { return m_model.root(); }
    void setLaunchersRoot(const NodePtr &root);
    SortDescriptors sortDescriptors() const { return m_proxy.sortDescriptors(); }
    void setSortDescriptors(const SortDescriptors &descriptors);
    TQBrowser *browser();

    // The nodes selected in the deepest column of the selection, top to bottom.
    QList<FilteredTreeNode *> selectedObjects() const;
    // Selects the given nodes that share the first qualifying node's parent (see the .cpp);
    // answers whether it could. An empty list clears the selection and answers true.
    bool setSelectedObjects(const QList<FilteredTreeNode *> &nodes);
    // The node's filtered children in the columns' order.
    QList<FilteredTreeNode *> sortedChildrenForLauncher(const FilteredTreeNode *node) const;

    LauncherSortProxy *arrangedTree() { return &m_proxy; }

protected:
    QWidget *loadView() override;

private:
    void willChangeTree();
    void didChangeTree();
    void restoreSelection();
    QModelIndex firstSelectedIndex() const;

    FilteredTreeModel m_model;
    LauncherSortProxy m_proxy;
    QPointer<TQBrowser> m_browser;
    QList<NodePtr> m_savedSelectionFolders;
    QList<NodePtr> m_savedSelection;
    int m_savedSelectionDepth = 0;
};
