// Helpers shared by the platform tests.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace tqtest {

// A private home for one test: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_STATE_HOME point into a fresh temporary folder (XDG_DATA_DIRS to an empty one) until the
// object is destroyed.
class PrivateHome
{
public:
    PrivateHome();
    ~PrivateHome();
    QString path() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString config() const { return m_dir.path() + QStringLiteral("/home/.config"); }
    QString data() const { return m_dir.path() + QStringLiteral("/home/.local/share"); }
    QString systemData() const { return m_dir.path() + QStringLiteral("/usr/share"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[7];
};

// Runs the event loop until pred() is true or timeoutMs passes; answers pred().
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 20000);

// Writes a file (creating parent folders); answers success.
bool writeFile(const QString &path, const QByteArray &data);

// The environment of a test process that runs the real engine and Wine, set before the engine
// starts: a private home below `dir`, no published bottles, the Wine template cache of
// TQ_TEMPLATE_CACHE (else one below `dir`), Wine quiet and without its .NET and HTML set-ups.
void useEngineTestEnvironment(const QString &dir);

// Ends the Wine servers (and so every Wine process) of the bottles in a bottle folder, so that
// none outlives the test.
void endWineServers(const QString &bottleFolder);

// Ends (SIGTERM, then waits up to a minute) the processes whose command line names `path` and,
// unless `alsoInside`, whose executable does not lie below it: a launcher wakes Tamarack by
// opening its own bundle with it, and the Tamarack so started must not outlive the test.
// Answers whether none is left.
bool endProcessesNaming(const QString &path, bool alsoInside = false);

// A session bus of this process's own over its current home, as a desktop session has: it starts
// the services that home registers (XDG_DATA_HOME/dbus-1/services), so that what a test opens
// wakes the applications registered there and never those of another test or of the user.
// DBUS_SESSION_BUS_ADDRESS names it from construction on (before the first use of the bus);
// the destructor ends what the bus started, then the bus.
class PrivateSessionBus
{
public:
    explicit PrivateSessionBus(const QString &dir);
    ~PrivateSessionBus();
    bool isRunning() const { return m_bus.state() == QProcess::Running; }
    // Ends (SIGTERM, then SIGKILL after a minute) the services the bus started; answers whether
    // none was left running.
    bool endStartedServices();
    // The bus of this process, while one is made.
    static PrivateSessionBus *current();

private:
    QProcess m_bus;
    QByteArray m_address;
};

// Whether a process whose executable lies below `path` runs.
bool processRunsFrom(const QString &path);

} // namespace tqtest
