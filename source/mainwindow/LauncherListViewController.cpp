#include "LauncherListViewController.h"

#include "ui_LauncherListView.h"

#include <QHeaderView>

LauncherListViewController::LauncherListViewController(QObject *parent) : TQViewController(parent)
{
    m_proxy.setTreeModel(&m_model);
}

LauncherListViewController::~LauncherListViewController()
{
    if (m_outlineView)
        m_outlineView->setModel(nullptr);
}

QWidget *LauncherListViewController::loadView()
{
    auto *widget = new QWidget;
    Ui::LauncherListView ui;
    ui.setupUi(widget);
    m_outlineView = ui.outlineView;
    m_loadingLabel = ui.loadingLabel;
    m_outlineView->setModel(&m_proxy);
    m_outlineView->header()->setStretchLastSection(false);
    m_outlineView->header()->setSectionResizeMode(FilteredTreeModel::NameColumn,
                                                  QHeaderView::Stretch);
    updateLoading();
    return widget;
}

QTreeView *LauncherListViewController::outlineView()
{
    view();
    return m_outlineView;
}

void LauncherListViewController::setLaunchersRoot(const NodePtr &root)
{
    m_model.setRoot(root);
    updateLoading();
}

void LauncherListViewController::setSortDescriptors(const SortDescriptors &descriptors)
{
    m_proxy.setSortDescriptors(descriptors);
}

void LauncherListViewController::setUnsearchedPredicate(const tq::PredicatePtr &predicate)
{
    m_unsearchedPredicate = predicate;
}

void LauncherListViewController::setLoading(bool loading)
{
    m_loading = loading;
    updateLoading();
}

void LauncherListViewController::updateLoading()
{
    if (m_loadingLabel)
        m_loadingLabel->setVisible(m_loading);
}

FilteredTreeNode *LauncherListViewController::nodeForIndex(const QModelIndex &index) const
{
    return m_proxy.nodeForIndex(index);
}
