#include "TreeTestSupport.h"

#include "FixtureEngine.h"
#include "TQSetupLib.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace treetest {

namespace {

tq::EngineRef control()
{
    static tq::EngineRef ref = tq::lookUpEngineClass(QStringLiteral("Control"));
    return ref;
}

} // namespace

void setBottles(const QMap<QString, bool> &bottles)
{
    QVariantMap spec;
    for (auto it = bottles.cbegin(); it != bottles.cend(); ++it)
        spec.insert(it.key(), QVariantMap{{QStringLiteral("managed"), !it.value()}});
    control().call(QStringLiteral("reset:"), {spec});
}

BottleRef bottle(const QString &name)
{
    return BottleWrapper::initWithName(name);
}

std::shared_ptr<LauncherAppTreeNode> app(const QString &name, const QString &bottleName,
                                         const QString &bundleID)
{
    auto node = LauncherAppTreeNode::create();
    node->setName(name);
    if (!bottleName.isEmpty())
        node->setBottle(bottle(bottleName));
    auto launcher = std::make_shared<LauncherApp>();
    launcher->setName(name);
    launcher->setUrl(QUrl::fromLocalFile(QStringLiteral("/programs/%1.app").arg(name)));
    launcher->setBundleID(bundleID);
    node->setLauncher(launcher);
    return node;
}

template <typename T>
static std::shared_ptr<T> makeFolder(const QString &name, const NodeList &children)
{
    auto node = T::create();
    node->setName(name);
    node->setChildren(children);
    return node;
}

std::shared_ptr<LauncherFolderTreeNode> folder(const QString &name, const NodeList &children)
{
    return makeFolder<LauncherFolderTreeNode>(name, children);
}

std::shared_ptr<LauncherDiskFolderTreeNode> diskFolder(const QString &name, const NodeList &children)
{
    auto node = makeFolder<LauncherDiskFolderTreeNode>(name, children);
    auto launcherFolder = std::make_shared<LauncherDiskFolder>();
    launcherFolder->setUrl(QUrl::fromLocalFile(QStringLiteral("/programs/") + name));
    node->setLauncherFolder(launcherFolder);
    return node;
}

std::shared_ptr<ControlPanelLauncherTreeNode> controlPanel(const QString &name,
                                                           const QString &bottleName,
                                                           const QString &exe)
{
    auto node = ControlPanelLauncherTreeNode::create();
    node->setName(name);
    if (!bottleName.isEmpty())
        node->setBottle(bottle(bottleName));
    node->setControlPanel({{QStringLiteral("exe"), exe}, {QStringLiteral("name"), name}});
    return node;
}

std::shared_ptr<RunCommandLauncherTreeNode> runCommand()
{
    auto node = RunCommandLauncherTreeNode::create();
    node->setName(QStringLiteral("Run Command\u2026"));
    node->setSortOrder(RunCommandSortOrder);
    return node;
}

tq::PredicatePtr nameContains(const QString &text)
{
    return tq::Predicate::comparison(QStringLiteral("name"), tq::Predicate::Operator::Contains,
                                     text,
                                     tq::Predicate::CaseInsensitive
                                         | tq::Predicate::DiacriticInsensitive);
}

QStringList names(const QList<FilteredTreeNode *> &nodes)
{
    QStringList out;
    for (FilteredTreeNode *n : nodes) {
        const LauncherTreeNode *l = asLauncher(n);
        out.append(l ? l->name() : QStringLiteral("?"));
    }
    return out;
}

QStringList names(const NodeList &nodes)
{
    QList<FilteredTreeNode *> raw;
    for (const NodePtr &n : nodes)
        raw.append(n.get());
    return names(raw);
}

void Recorder::watch(FilteredTreeNode *node, const QString &label, const QStringList &keys)
{
    m_labels.insert(node, label);
    for (const QString &key : keys) {
        node->addObserver(this, key, true);
        m_watched.append({node, key});
    }
}

void Recorder::stop()
{
    for (const auto &w : m_watched)
        w.first->removeObserver(this, w.second);
    m_watched.clear();
}

void Recorder::nodeChanged(FilteredTreeNode *node, const NodeChange &change)
{
    QString line = QStringLiteral("%1 %2 %3")
                       .arg(m_labels.value(node), change.prior ? QStringLiteral("before")
                                                               : QStringLiteral("after"),
                            change.key);
    static const char *const kinds[] = {"setting", "insertion", "removal", "replacement"};
    if (change.kind != NodeChangeKind::Setting || !change.indexes.isEmpty()) {
        QStringList idx;
        for (int i : change.indexes)
            idx.append(QString::number(i));
        line += QStringLiteral(" %1 [%2]").arg(QLatin1String(kinds[int(change.kind)]),
                                               idx.join(QLatin1Char(',')));
    }
    lines.append(line);
}

} // namespace treetest

int main(int argc, char **argv)
{
    return tqtest::runTestsWithFixtureEngine(argc, argv);
}
