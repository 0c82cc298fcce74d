// TQServer: the X clients of the product (the pasteboard proxy and the window manager from the
// X11 tree), started once the X server runs and started again when they crash (ClientRestarts
// bounds how often in a row), and the window manager as the one client whose exit the
// front-end follows.
#include "TQServer.h"
#include "process/ChildProcess.h"

#include "HelperServer.h"
#include "TQApplication.h"
#include "TQBundle.h"
#include "XApplication.h"

#include "SystemLog.h"
#include "defaults/UserDefaults.h"
#include "environment/Environment.h"
#include "pasteboard/Pasteboard.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <unistd.h>

extern "C" const char *QuartzDisplayName(void);

namespace {

QString mainBundleIdentifier()
{
    auto bundle = TQBundle::bundleWithPath(TQApplication::mainBundlePath());
    const QString id = bundle ? bundle->bundleIdentifier() : QString();
    return id.isEmpty() ? QStringLiteral("com.pelbrook.Tamarack") : id;
}

// A client that is not in the X11 tree is skipped with a line in the log.
bool clientExists(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.isExecutable())
        return true;
    TQSystemLog("startXClients: %s is not installed; it is not started.\n", qPrintable(path));
    return false;
}

} // namespace

bool TQServer::startXClients()
{
    // The display the server took; children started from now on reach it.
    const QString display = QString::fromLatin1(QuartzDisplayName());
    setEnvValueForKey(QLatin1Char(':') + display, QStringLiteral("DISPLAY"));
    tq::UserDefaults::standardUserDefaults()->setIntegerForKey(display.toLongLong(), QStringLiteral("Display"));
    HelperServer::defaultHelperServer()->setIsReady();

    startPasteboardProxy();
    startWindowManager();
    return true;
}

void TQServer::startPasteboardProxy()
{
    const QString proxyPath = x11Root() + QStringLiteral("/bin/xpbproxy");
    if (!clientExists(proxyPath))
        return;
    m_pasteboardProxy = taskForWindowManager(proxyPath);
    // The proxy keeps the X server's selections in step with the clipboard of the host
    // display this application runs on.
    QStringList environment = m_pasteboardProxy->environment();
    environment << QStringLiteral("TQ_HOST_DISPLAY=") + QString::fromLocal8Bit(TQPasteboardHostDisplay());
    m_pasteboardProxy->setEnvironment(environment);
    connect(m_pasteboardProxy, &QProcess::finished, this, &TQServer::pasteboardProxyTerminated);
    m_pasteboardProxyRestarts.started();
    m_pasteboardProxy->start();
}

void TQServer::pasteboardProxyTerminated()
{
    QProcess *task = qobject_cast<QProcess *>(sender());
    if (!task)
        return;
    const bool crashed = task->exitStatus() == QProcess::CrashExit || task->exitCode() >= 128;
    task->disconnect(this);
    task->deleteLater();
    if (task != m_pasteboardProxy)
        return; // one of an earlier server generation
    m_pasteboardProxy = nullptr;
    // A proxy that crashed or was killed is started again, as the window manager is; one that
    // ended by itself (its X server went) is not.
    if (!crashed || quartzServerQuitting || serverState() != Running || m_inCleanupClientRunLoop)
        return;
    if (!m_pasteboardProxyRestarts.mayRestart()) {
        TQSystemLog("The pasteboard proxy ended abnormally %d times in a row; it is not started again.\n",
                    m_pasteboardProxyRestarts.inARow());
        return;
    }
    TQSystemLog("The pasteboard proxy ended abnormally; starting it again.\n");
    QTimer::singleShot(1000, this, [this] {
        if (!quartzServerQuitting && serverState() == Running && !m_pasteboardProxy)
            startPasteboardProxy();
    });
}

void TQServer::startWindowManager()
{
    const QString wmPath = x11Root() + QStringLiteral("/bin/quartz-wm");
    if (!clientExists(wmPath))
        return;
    m_windowManagerTask = taskForWindowManager(wmPath);
    m_windowManagerRestarts.started();
    connect(m_windowManagerTask, &QProcess::finished, this, &TQServer::xClientTerminated);
    connect(m_windowManagerTask, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && m_windowManagerTask) {
            TQSystemLog("startXClients: the window manager did not start: %s\n",
                        qPrintable(m_windowManagerTask->errorString()));
            m_windowManagerTask->deleteLater();
            m_windowManagerTask = nullptr;
        }
    });
    m_windowManagerTask->start();
}

void TQServer::finishStartX()
{
    XServer::finishStartX();
    startXOp()->start();
}

QProcess *TQServer::taskForWindowManager(const QString &path)
{
    auto *task = new QProcess(this);
    task->setProgram(path);
    task->setEnvironment(tq::env::childEnvironment({{QStringLiteral("X11_PREFS_DOMAIN"), mainBundleIdentifier()}}));
    task->setStandardInputFile(QProcess::nullDevice());
    task->setProcessChannelMode(QProcess::ForwardedChannels);
    // A group of its own, so that killing the group at quit ends the client and its children
    // and never this process.
    tq::prepareChildProcess(*task, [] { setpgid(0, 0); });
    return task;
}

bool TQServer::isClientRunning()
{
    return m_windowManagerTask && m_windowManagerTask->state() != QProcess::NotRunning;
}

void TQServer::interruptClient()
{
    if (isClientRunning())
        kill(pid_t(m_windowManagerTask->processId()), SIGINT);
}

void TQServer::cleanupClient()
{
    QDeadlineTimer deadline(2000);
    m_inCleanupClientRunLoop = true;
    while (isClientRunning() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(deadline.remainingTime(), &loop, &QEventLoop::quit);
        connect(m_windowManagerTask, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_inCleanupClientRunLoop = false;
    if (isClientRunning()) {
        const pid_t pid = pid_t(m_windowManagerTask->processId());
        kill(-pid, SIGKILL);
        m_windowManagerTask->waitForFinished(-1);
    }
}

void TQServer::xClientTerminated()
{
    QProcess *task = m_windowManagerTask;
    if (!task)
        return;
    const bool crashed = task->exitStatus() == QProcess::CrashExit || task->exitCode() >= 128;
    const int status = task->exitStatus() == QProcess::CrashExit ? SIGKILL : (task->exitCode() & 0xff) << 8;
    task->disconnect(this);
    m_windowManagerTask = nullptr;
    task->deleteLater();
    // A window manager that crashed or was killed is started again and takes the windows
    // over; one that ended by itself ends the application (unless it is quitting anyway).
    // After too many abnormal ends in a row it is given up: its end then ends the application.
    if (crashed && !quartzServerQuitting && serverState() == Running && !m_inCleanupClientRunLoop) {
        if (m_windowManagerRestarts.mayRestart()) {
            TQSystemLog("The window manager ended abnormally; starting it again.\n");
            QTimer::singleShot(1000, this, [this] {
                if (!quartzServerQuitting && serverState() == Running && !m_windowManagerTask)
                    startWindowManager();
            });
            return;
        }
        TQSystemLog("The window manager ended abnormally %d times in a row; it is not started again.\n",
                    m_windowManagerRestarts.inARow());
    }
    clientProcessDone(status);
}
