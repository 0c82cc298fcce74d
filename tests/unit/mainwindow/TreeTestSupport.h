// Helpers of the launcher tree tests: bottles from the stand-in engine, launcher items with
// URLs, node builders, and a recorder of change notices.
#pragma once

#include "LauncherTreeNodes.h"

#include <QStringList>

namespace treetest {

// Makes the engine's bottles anew: name -> can run commands.
void setBottles(const QMap<QString, bool> &bottles);
BottleRef bottle(const QString &name);

std::shared_ptr<LauncherAppTreeNode> app(const QString &name, const QString &bottleName = {},
                                         const QString &bundleID = {});
std::shared_ptr<LauncherFolderTreeNode> folder(const QString &name, const NodeList &children = {});
std::shared_ptr<LauncherDiskFolderTreeNode> diskFolder(const QString &name, const NodeList &children = {});
std::shared_ptr<ControlPanelLauncherTreeNode> controlPanel(const QString &name,
                                                           const QString &bottleName,
                                                           const QString &exe);
std::shared_ptr<RunCommandLauncherTreeNode> runCommand();

// name CONTAINS[cd] text
tq::PredicatePtr nameContains(const QString &text);

// Names of the launcher nodes of a list ("?" for other nodes).
QStringList names(const NodeList &nodes);
QStringList names(const QList<FilteredTreeNode *> &nodes);

// Records notices as lines "<node> <before|after> <key> [kind indexes]" for the keys given.
class Recorder : public NodeObserver
{
public:
    void watch(FilteredTreeNode *node, const QString &label, const QStringList &keys);
    void stop();
    void nodeChanged(FilteredTreeNode *node, const NodeChange &change) override;
    QStringList lines;

private:
    QList<QPair<FilteredTreeNode *, QString>> m_watched;
    QMap<FilteredTreeNode *, QString> m_labels;
};

} // namespace treetest
