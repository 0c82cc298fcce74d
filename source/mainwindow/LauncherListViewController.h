// The main window's launcher list: an outline of the launcher tree's filtered children with a
// name column (icon and name) and a bottle column, sorted at every level by the sort
// descriptors. Launchers that have something to write (application launchers and disk folders)
// can be dragged out of the application as file URLs; nothing is dropped into the list.
#pragma once

#include "FilteredTreeModel.h"
#include "LauncherSortProxy.h"
#include "TQViewController.h"

#include <QPointer>
#include <QTreeView>

class QLabel;

class LauncherListViewController : public TQViewController
{
    Q_OBJECT
public:
    explicit LauncherListViewController(QObject *parent = nullptr);
    ~LauncherListViewController() override;

    NodePtr launchersRoot() const { return m_model.root(); }
    void setLaunchersRoot(const NodePtr &root);
    SortDescriptors sortDescriptors() const { return m_proxy.sortDescriptors(); }
    void setSortDescriptors(const SortDescriptors &descriptors);
    // The bottle restriction without the search text (kept for the main window's use).
    tq::PredicatePtr unsearchedPredicate() const { return m_unsearchedPredicate; }
    void setUnsearchedPredicate(const tq::PredicatePtr &predicate);
    // True while the application has not scanned its launchers yet: the list says so.
    bool loading() const { return m_loading; }
    void setLoading(bool loading);

    // The arranged tree (sorted) that the outline shows.
    LauncherSortProxy *launcherTreeController() { return &m_proxy; }
    QTreeView *outlineView();
    int bottleColumn() const { return FilteredTreeModel::BottleColumn; }

    // The node a row of the outline represents.
    FilteredTreeNode *nodeForIndex(const QModelIndex &index) const;

protected:
    QWidget *loadView() override;

private:
    void updateLoading();

    FilteredTreeModel m_model;
    LauncherSortProxy m_proxy;
    tq::PredicatePtr m_unsearchedPredicate;
    bool m_loading = false;
    QPointer<QTreeView> m_outlineView;
    QPointer<QLabel> m_loadingLabel;
};
