#include "LauncherTreeNodes.h"

#include "TQLog.h"
#include "thread/MainThread.h"

#include <QDesktopServices>
#include <QThreadPool>

namespace {

RunCommandWindowFactory &runCommandFactory()
{
    static RunCommandWindowFactory factory;
    return factory;
}

// Queue position of launches on the shared worker pool: ahead of ordinary work.
constexpr int HighPriority = 10;

} // namespace

// ---------------------------------------------------------------------------------------------

void LauncherDiskFolderTreeNode::setLauncherFolder(const std::shared_ptr<LauncherDiskFolder> &folder)
{
    willChangeValue(QStringLiteral("launcherFolder"));
    m_folder = folder;
    didChangeValue(QStringLiteral("launcherFolder"));
}

QUrl LauncherDiskFolderTreeNode::url() const
{
    return m_folder ? m_folder->url() : QUrl();
}

void LauncherDiskFolderTreeNode::openWithErrorHandler(const LauncherErrorHandler &)
{
    const QUrl folder = url();
    if (folder.isValid())
        QDesktopServices::openUrl(folder);
}

// ---------------------------------------------------------------------------------------------

void LauncherAppTreeNode::setLauncher(const std::shared_ptr<LauncherApp> &launcher)
{
    willChangeValue(QStringLiteral("launcher"));
    m_launcher = launcher;
    didChangeValue(QStringLiteral("launcher"));
}

bool LauncherAppTreeNode::isOpenable() const
{
    return !bottle() || bottle()->canRunCommands();
}

QUrl LauncherAppTreeNode::url() const
{
    return m_launcher ? m_launcher->url() : QUrl();
}

QString LauncherAppTreeNode::persistentID() const
{
    if (!m_persistentID.isEmpty())
        return m_persistentID;
    const QString bundleID = m_launcher ? m_launcher->bundleID() : QString();
    if (bundleID.isEmpty())
        return {};
    m_persistentID = QStringLiteral("ProgramLauncherID/%1").arg(bundleID);
    return m_persistentID;
}

void LauncherAppTreeNode::openWithErrorHandler(const LauncherErrorHandler &handler)
{
    if (!m_launcher)
        return;
    // The queued work keeps the node (and so its launcher) and the handler alive until it ran;
    // the node is then let go on the main thread, where its tree lives.
    auto self = std::static_pointer_cast<LauncherAppTreeNode>(shared_from_this());
    QThreadPool::globalInstance()->start(
        [self, handler]() mutable {
            try {
                self->m_launcher->launchWithErrorHandler(handler);
            } catch (const std::exception &e) {
                TQLog("Launching %s failed: %s\n", qPrintable(self->name()), e.what());
            }
            tq::runOnMainThread([node = std::move(self)] {}, false);
        },
        HighPriority);
}

// ---------------------------------------------------------------------------------------------

void RunCommandLauncherTreeNode::setWindowFactory(const RunCommandWindowFactory &factory)
{
    runCommandFactory() = factory;
}

void RunCommandLauncherTreeNode::openWithErrorHandler(const LauncherErrorHandler &)
{
    if (!runCommandFactory()) {
        TQLog("Run Command is not available in this program\n");
        return;
    }
    const std::shared_ptr<RunCommandWindow> window = runCommandFactory()();
    if (!window)
        return;
    window->loadWindow();
    if (m_configureBlock)
        m_configureBlock(window.get());
    window->showWindow();
    window->setOwnsSelf(true);
}

// ---------------------------------------------------------------------------------------------

bool ControlPanelLauncherTreeNode::isOpenable() const
{
    return !bottle() || bottle()->canRunCommands();
}

QString ControlPanelLauncherTreeNode::persistentID() const
{
    if (m_persistentID.isEmpty()) {
        const QString bottle = bottleName();
        const QString exe = m_controlPanel.value(QStringLiteral("exe")).toString();
        if (!bottle.isEmpty() && !exe.isEmpty())
            m_persistentID = QStringLiteral("ControlPanelLauncherID/%1/%2").arg(bottle, exe);
    }
    return m_persistentID;
}

void ControlPanelLauncherTreeNode::openWithErrorHandler(const LauncherErrorHandler &handler)
{
    LauncherControlPanel::launcherWithControlPanel(m_controlPanel, bottle())
        ->launchWithErrorHandler(handler);
}

QString ControlPanelLauncherTreeNode::bottleNameFromPersistentID(const QString &persistentID)
{
    static const QString prefix = QStringLiteral("ControlPanelLauncherID/");
    if (!persistentID.startsWith(prefix, Qt::CaseInsensitive))
        return {};
    const QString rest = persistentID.mid(prefix.size());
    const QString name = rest.left(rest.indexOf(QLatin1Char('/')));
    return name.isEmpty() ? QString() : name;
}
