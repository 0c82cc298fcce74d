#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

namespace tqtest {

static const char *const kVars[7] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                     "XDG_STATE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"};

PrivateHome::PrivateHome()
{
    for (int i = 0; i < 7; ++i)
        m_saved[i] = qgetenv(kVars[i]);
    const QString root = m_dir.path();
    const QString values[7] = {home(), config(), data(), root + "/home/.cache",
                               root + "/home/.local/state", systemData(), root + "/etc/xdg"};
    for (int i = 0; i < 7; ++i) {
        QDir().mkpath(values[i]);
        qputenv(kVars[i], values[i].toUtf8());
    }
}

PrivateHome::~PrivateHome()
{
    for (int i = 0; i < 7; ++i) {
        if (m_saved[i].isNull())
            qunsetenv(kVars[i]);
        else
            qputenv(kVars[i], m_saved[i]);
    }
}

bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

void useEngineTestEnvironment(const QString &dir)
{
    const QString home = dir + "/home";
    QDir().mkpath(home);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    qunsetenv("TQ_MANAGED_BOTTLE_PATH");
    if (qEnvironmentVariableIsEmpty("TQ_TEMPLATE_CACHE"))
        qputenv("TQ_TEMPLATE_CACHE", (dir + "/templates").toUtf8());
    qputenv("WINEDEBUG", "-all");
    qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
}

void endWineServers(const QString &bottleFolder)
{
    for (const QString &name : QDir(bottleFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), bottleFolder + QLatin1Char('/') + name);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("wineserver"), {QStringLiteral("-k")});
        p.waitForFinished(60000);
    }
}

namespace {
QList<qint64> processesNaming(const QString &path, bool inside, bool outside)
{
    QList<qint64> pids;
    const QByteArray name = path.toUtf8();
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (pid.toLongLong() <= 0 || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray args = cmdline.readAll();
        if (!args.contains(name))
            continue;
        const bool isInside = args.startsWith(name + '/');
        if ((isInside && inside) || (!isInside && outside))
            pids << pid.toLongLong();
    }
    return pids;
}
} // namespace

bool endProcessesNaming(const QString &path, bool alsoInside)
{
    for (qint64 pid : processesNaming(path, alsoInside, true))
        ::kill(pid_t(pid), SIGTERM);
    return waitFor([&] { return processesNaming(path, alsoInside, true).isEmpty(); }, 60000);
}

bool processRunsFrom(const QString &path)
{
    return !processesNaming(path, true, false).isEmpty();
}

namespace {
// The processes a bus started (their environment names it as their starter's): they are
// detached from it once they own their name, so they are found by what they were given.
QList<qint64> startedBy(const QByteArray &address)
{
    QList<qint64> pids;
    const QByteArray wanted = QByteArrayLiteral("DBUS_STARTER_ADDRESS=") + address;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environ(QStringLiteral("/proc/") + pid + QStringLiteral("/environ"));
        if (pid.toLongLong() <= 0 || !environ.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &entry : environ.readAll().split('\0'))
            if (entry == wanted)
                pids << pid.toLongLong();
    }
    return pids;
}

// Whether one of `pids` is still there and not only waiting to be reaped.
bool anyRuns(const QList<qint64> &pids)
{
    for (qint64 pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        if (line.mid(line.lastIndexOf(')') + 2, 1) != "Z")
            return true;
    }
    return false;
}
} // namespace

namespace {
PrivateSessionBus *s_current = nullptr;
} // namespace

PrivateSessionBus::PrivateSessionBus(const QString &dir)
{
    s_current = this;
    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                 QStringLiteral("--address=unix:path=") + dir + QStringLiteral("/bus"),
                 QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(10000))
        return;
    QByteArray address;
    while (!address.endsWith('\n') && m_bus.waitForReadyRead(10000))
        address += m_bus.readAll();
    m_address = address.trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
}

PrivateSessionBus *PrivateSessionBus::current()
{
    return s_current;
}

bool PrivateSessionBus::endStartedServices()
{
    const QList<qint64> started = startedBy(m_address);
    for (qint64 pid : started)
        ::kill(pid_t(pid), SIGTERM);
    if (waitFor([&] { return !anyRuns(started); }, 60000))
        return true;
    for (qint64 pid : started)
        ::kill(pid_t(pid), SIGKILL);
    return false;
}

PrivateSessionBus::~PrivateSessionBus()
{
    s_current = nullptr;
    if (!isRunning())
        return;
    endStartedServices();
    m_bus.terminate();
    m_bus.waitForFinished(10000);
}

} // namespace tqtest
