#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QThread>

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

} // namespace tqtest
