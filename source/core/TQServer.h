// The application delegate's product-neutral core, on the X display front-end's delegate.
//
// It registers the core user defaults over the X11 preferences, owns the gate operation that
// opens once the X server has started (work deferred with performSelectorWhenXStarted waits
// for it), makes the helper server, starts the window manager and the pasteboard proxy from
// the X11 tree, sets the environment that child processes inherit (TQServerEnvironment.cpp)
// and drives did-finish-launching up to the start of the X server.
//
// Files: TQServer.cpp (life cycle, gate and deferral, launch sequence), TQServerDefaults.cpp
// (defaults tables, first run, support folders), TQServerClients.cpp (X clients and the
// window manager), TQServerEnvironment.cpp (child environment and proxy), TQServerTasks.cpp
// (commands in bottles and their launch feedback), TQServerQuit.cpp (the quit decision with
// the bottles' shutdown, X11 activation hooks, full screen, clipboard keys).
// Main thread only, unless a member says otherwise.
#pragma once

#include "ClientRestarts.h"
#include "CommandRunner.h"
#include "TQApplication.h"
#include "XServer.h"
#include "operations/Operation.h"
#include "operations/OperationQueue.h"

#include <QDateTime>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>


class HelperServer;
class HIDSystemParameters;
class ProxySettingsSource;
class ShutdownController;

class TQServer : public XServer, public CommandRunnerDelegate, public TQFullScreenDelegate
{
    Q_OBJECT
public:
    static constexpr const char *CurrentVersion = "15.1.0.29653";

    TQServer();
    ~TQServer() override;

    static bool accessInstanceVariablesDirectly() { return false; }
    // The delegate of the running program, or nullptr.
    static TQServer *shared();

    // --- Support folders ---
    static QString getAppSupportDirForProductNamed(const QString &product);
    static QString getSystemAppSupportDirForProductNamed(const QString &product);
    static QString getAppSupportDir();
    static QString getSystemAppSupportDir();
    static QString getDefaultBottleDir();
    static QString getBottleDir();
    static QString givenBottleDir();
    // The application's X11 tree.
    static QString x11Root();
    // The core defaults table (registered by the constructor over the X11 preferences').
    static QVariantMap coreDefaults();

    // --- Gate and deferral ---
    // The operation started by finishStartX (made on first use; never queued).
    std::shared_ptr<tq::Operation> startXOp();
    // What deferred work waits for (startXOp here; the bottle update in the product class).
    virtual std::shared_ptr<tq::Operation> startedXGateOp();
    // Calls the target's method named by the selector ("runClient:inBottle:" or its C++ name
    // "runClientInBottle") with up to three arguments once start-up has passed the gate. False
    // when the server quits or has ended (the work is dropped). Throws std::invalid_argument
    // when more objects are given (not null) than the method takes.
    bool performSelectorWhenXStarted(const QString &selector, QObject *target, const QVariant &object = {});
    bool performSelectorWhenXStarted(const QString &selector, QObject *target, const QVariant &object1,
                                     const QVariant &object2);
    bool performSelectorWhenXStarted(const QString &selector, QObject *target, const QVariant &object1,
                                     const QVariant &object2, const QVariant &object3);
    // Runs the work on the main queue behind startedXGateOp; false at server states 3 and 4.
    bool performWhenXStarted(std::function<void()> work);
    // Queues an invocation on the main queue behind startedXGateOp; false at server states 3 and 4.
    bool performInvocationWhenXStarted(const std::shared_ptr<tq::InvocationOperation> &invocation);

    // --- Launch ---
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    // Without a document or URL at start: the main window (the product class queues it).
    bool applicationOpenUntitledFile(QObject *sender) override;
    bool applicationShouldOpenUntitledFile() const override { return true; }
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    bool gotLaunchEvent() const { return m_gotLaunchEvent; }
    // Set by every open-document, get-URL and open-untitled event.
    void setGotLaunchEvent() { m_gotLaunchEvent = true; }
    // firstRunBefore: an older version had run before.
    virtual void processFirstRun(bool firstRunBefore);
    bool ensureLibXplugin();
    bool alertShowHelp();
    // Opens "license.txt" of the product root with the desktop's application for it.
    void showLicense(QObject *sender = nullptr);
    bool loadDisplayBundle() override;
    // The product's display mode, the window plugin (TQ_DISPLAY_MODE=memory: screens in memory).
    static bool loadWindowPluginDisplayMode();
    bool translateEvent(const XInputEvent &event) override;
    void sendXEvent(DarwinEventRecord event) override;
    unsigned xKeyboardModifiers() const { return m_xKeyboardModifiers; }
    bool menusEnabled() const { return m_menusEnabled; }
    void setMenusEnabled(bool enabled) { m_menusEnabled = enabled; }
    bool validateMenuItem(QAction *item) override;
    tq::OperationQueue &backgroundQueue() { return *m_backgroundQueue; }

    // --- X clients (TQServerClients.cpp) ---
    bool startXClients() override;
    void finishStartX() override;
    // A process for an X client of the X11 tree: this process's environment plus
    // X11_PREFS_DOMAIN (the main bundle's identifier); made a process-group leader.
    QProcess *taskForWindowManager(const QString &path);
    void interruptClient() override;
    bool isClientRunning() override;
    void cleanupClient() override;
    QProcess *windowManagerTask() const { return m_windowManagerTask; }

    // --- Commands in bottles (TQServerTasks.cpp) ---
    void forkExecCommandWithArgs(const QString &commandLine, const QVariantMap &args);
    void forkExecCommand(const QString &commandLine) { forkExecCommandWithArgs(commandLine, {}); }
    QMap<QString, QString> environmentForCommands() override;
    QImage applicationIcon() override;
    void setApplicationIconImage(const QImage &image) override;
    // The Run Command window (programs menu, application menu).
    void runCommand(QObject *sender = nullptr);

    // --- Quit and activation hooks (TQServerQuit.cpp) ---
    TerminateReply applicationShouldTerminate() override;
    // During a bottle shutdown: the shutdown window again.
    void applicationShouldTerminateAgain() override;
    // The bottle collection's answer to the shutdown of all bottles.
    void replyToApplicationShouldTerminateTrampoline(bool result);
    void applicationWillTerminate() override;
    void restoreScreenConfiguration(QObject *sender = nullptr);
    void x11DidBecomeActive() override;
    void x11DidResignActive() override;
    void applicationWillBecomeActive() override;
    void applicationWillResignActive() override;
    void applicationDidHide() override;
    void applicationDidUnhide() override;
    bool respondsToApplicationShouldEnterFullscreenMode() const override { return true; }
    bool applicationShouldEnterFullscreenMode() override;
    void applicationDidEnterFullscreenMode() override;
    void applicationDidExitFullscreenMode() override;
    void cut() override;
    void copy() override;
    void paste() override;
    // Control and the key (front-end key numbering) to X, the Command keys released.
    void sendControlKeyToX(unsigned keyCode);
    bool quitting() const { return m_quitting; }
    ShutdownController *shutdownController();
    // The scroll acceleration's settings (made on first use; nullptr while none can be had).
    HIDSystemParameters *hidSystemParameters();
    // Tests: the clock of the full-screen cool-off.
    void setLastRestoreScreen(const QDateTime &when) { m_lastRestoreScreen = when; }

    // --- Child environment (TQServerEnvironment.cpp) ---
    void setEnvValueForKey(const QString &value, const QString &key);
    void unsetEnvValueForKey(const QString &key);
    void setEnvironmentVariables();
    QString managedBottlePath() const; // null when none
    void beginMonitoringSystemConfigurationProxy();
    void setHttpProxyEnvironmentVariableFromSystemConfiguration();
    // The source of the desktop's proxy settings (tests give a fake before did-finish-launching).
    void setProxySettingsSource(ProxySettingsSource *source);
    // Tests: whether the variables are treated as set already.
    static void resetEnvironmentForTesting();

protected:
    // The desktop's proxy setting changed.
    void observeProxyChange();
    // did-finish-launching's continue step: starts the X server.
    virtual void continueLaunching();
    void xClientTerminated();
    void startWindowManager();
    void startPasteboardProxy();
    void pasteboardProxyTerminated();
    // The bundle of the window plugin, checked by ensureLibXplugin.
    virtual QString windowPluginPath() const;

    std::shared_ptr<tq::OperationQueue> m_backgroundQueue;
    bool m_gotLaunchEvent = false;
    bool m_menusEnabled = false;
    bool m_finishedLaunching = false;
    bool m_quitting = false;
    bool m_inCleanupClientRunLoop = false;
    unsigned m_xKeyboardModifiers = 0;
    QDateTime m_lastRestoreScreen;
    QPointer<QProcess> m_windowManagerTask;
    QPointer<ShutdownController> m_shutdownController;
    HIDSystemParameters *m_hidSystemParameters = nullptr;
    QImage m_applicationIcon;
    QPointer<QProcess> m_pasteboardProxy; // started again when it ends abnormally
    ClientRestarts m_windowManagerRestarts;
    ClientRestarts m_pasteboardProxyRestarts;
    ProxySettingsSource *m_proxySource = nullptr;

private:
    std::mutex m_startXOpMutex;
    std::shared_ptr<tq::Operation> m_startXOp;
};
