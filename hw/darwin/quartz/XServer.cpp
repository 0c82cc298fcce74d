#include "XServer.h"
#include "XServerShared.h"
#include "InvisibleKeyWindow.h"
#include "Preferences.h"
#include "XApplication.h"

#include "SystemLog.h"
#include "alerts/AlertPresenter.h"
#include "keyboard/HostKeyboard.h"
#include "quartzKeyboard.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/signalfd.h>
#include <unistd.h>

XServer *XServer::oneXServer = nullptr;

namespace {

// Signals that end the process as a quit without the question to the user.
const int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The process ends by exit() while the X server still runs (the toolkit ends it so when the
// host display goes away): the server thread ends first, before the process's state is
// destroyed under it. An ordinary termination has waited for it already.
void endServerAtExit()
{
    XServer *server = XServer::oneXServer;
    if (!server || server->serverState() == XServer::NotStarted || server->isServerThread())
        return;
    quartzServerQuitting = 1;
    for (int tries = 0; tries < 10; tries++) {
        QuartzMessageServerThread(kQuartzEventQuit, 0);
        if (server->serverLock().try_lock_for(std::chrono::milliseconds(500)))
            return; // held to the end: the server never runs again
    }
    TQSystemLog("The X server did not end with the application.");
}

} // namespace

// ============================================================================= life cycle

XServer::XServer()
{
    oneXServer = this;
    m_serverState = NotStarted;
    m_havePendingClients = false;
    clientPid = 0;
    m_sendServerEvents = false;
    m_x11Active = true;
    m_serverVisible = false;
    m_rootlessMenuBarVisible = true;
    m_queueShowServer = true;
    quartzServerQuitting = 0;
    m_pendingAppQuitReply = false;
    m_mouseState = 0;
}

XServer::~XServer()
{
    clearPortMessages();
    delete m_x11FocusPlaceholder;
    delete m_rootWindow;
    delete m_modeWindow;
    delete m_helpWindow;
    delete m_switchWindow;
    delete m_trayIcon;
    delete m_trayMenu;
    delete m_trayDockMenu;
    delete m_windowMenu;
    delete m_dockMenu;
    delete m_applicationMenu;
    if (oneXServer == this)
        oneXServer = nullptr;
}

XApplication *XServer::application() const
{
    return qobject_cast<XApplication *>(QCoreApplication::instance());
}

void XServer::setSignalBlocked(int signal, bool blocked)
{
    if (signal > 32)
        return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void XServer::applicationWillFinishLaunching()
{
    setSignalBlocked(SIGALRM, true);
    // Interrupted system calls restart after a child exits or a pipe breaks.
    struct sigaction action;
    for (int sig : {SIGCHLD, SIGPIPE}) {
        if (sigaction(sig, nullptr, &action) == 0) {
            action.sa_flags |= SA_RESTART;
            sigaction(sig, &action, nullptr);
        }
    }
    watchTerminationSignals();
}

// A termination signal is a request to quit without asking: the quit decision runs as for any
// other quit, so that a server that is still starting is quit once it has started.
void XServer::watchTerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kTerminationSignals)
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        TQSystemLog("XServer: cannot watch termination signals: %s", strerror(errno));
        return;
    }
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] {
        signalfd_siginfo info;
        bool quit = false;
        while (read(fd, &info, sizeof info) == sizeof info)
            quit = true;
        if (!quit)
            return;
        m_quitWithoutQuery = true;
        if (XApplication *app = application())
            app->terminate();
        else
            QCoreApplication::quit();
    });
}

void XServer::applicationDidFinishLaunching()
{
    setSignalBlocked(SIGPIPE, true);
    // The Window and Dock menus (the tray icon's menu) exist from the start, listing the X
    // windows as soon as the window manager reports them.
    buildMenus();
    if (quartzRootless == -1) {
        if (Preferences::modeWindow()) {
            // The mode window's buttons continue the launch.
            auto *window = new QDialog;
            window->setWindowTitle(tr("Choose a display mode"));
            auto *layout = new QVBoxLayout(window);
            layout->addWidget(new QLabel(tr("Run X11 in a window of its own (full screen) or "
                                            "with its windows beside the desktop's (rootless)?")));
            auto *fullScreen = new QPushButton(tr("Full Screen"));
            auto *rootless = new QPushButton(tr("Rootless"));
            auto *showAgain = new QCheckBox(tr("Show this window at start-up"));
            showAgain->setObjectName(QStringLiteral("startupModeButton"));
            showAgain->setChecked(true);
            layout->addWidget(fullScreen);
            layout->addWidget(rootless);
            layout->addWidget(showAgain);
            (Preferences::rootless() ? rootless : fullScreen)->setDefault(true);
            connect(fullScreen, &QPushButton::clicked, this, [this] { startFullScreen(); });
            connect(rootless, &QPushButton::clicked, this, [this] { startRootless(); });
            m_modeWindow = window;
            window->show();
            window->raise();
            window->activateWindow();
            return;
        }
        quartzRootless = Preferences::rootless() ? 1 : 0;
    }
    startX();
}

void XServer::startFullScreen()
{
    if (auto *box = m_modeWindow ? m_modeWindow->findChild<QCheckBox *>(QStringLiteral("startupModeButton")) : nullptr)
        Preferences::setModeWindow(box->isChecked());
    Preferences::saveToDisk();
    quartzRootless = 0;
    startX();
}

void XServer::startRootless()
{
    if (auto *box = m_modeWindow ? m_modeWindow->findChild<QCheckBox *>(QStringLiteral("startupModeButton")) : nullptr)
        Preferences::setModeWindow(box->isChecked());
    Preferences::saveToDisk();
    quartzRootless = 1;
    startX();
}

bool XServer::loadDisplayBundle()
{
    // Without display-mode bundles the server keeps its screens in memory.
    return true;
}

void XServer::startX()
{
    if (m_modeWindow) {
        m_modeWindow->close();
        m_modeWindow->deleteLater();
    }

    if (quartzRootless == 1) {
        // The menu-bar box: the desktop's panel at the top of the first screen, if any. It
        // follows the panel, before the display mode hears of the change.
        updateMenuBarBox();
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { updateMenuBarBox(); });
            connect(screen, &QScreen::geometryChanged, this, [this] { updateMenuBarBox(); });
        }
    }

    if (!loadDisplayBundle()) {
        if (XApplication *app = application()) {
            m_quitWithoutQuery = true;
            app->terminate();
        }
        return;
    }

    if (quartzRootless == 1) {
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                [this](QWindow *window) { windowBecameKey(window); });
        for (QScreen *s : QGuiApplication::screens())
            connect(s, &QScreen::geometryChanged, this, [this] { applicationDidChangeScreenParameters(); });
    }

    // The keymap of the host layout, read before the server thread exists; layout changes
    // reported by the host are taken when keymap syncing is on.
    m_lastKeymapSeed = DarwinModeSystemKeymapSeed();
    memset(keyInfo.keyMap, 0, sizeof keyInfo.keyMap);
    if (!DarwinModeReadSystemKeymap(&keyInfo))
        TQSystemLog("Could not build a valid keymap.");
    connect(tq::HostKeyboard::shared(), &tq::HostKeyboard::layoutChanged, this,
            [this] { checkKeyboardSeed(); });

    m_serverState = Starting;
    std::thread thread([this] { run(); });
    m_serverThread = thread.native_handle();
    m_haveServerThread = true;
    thread.detach();
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(endServerAtExit); });

    if (quartzRootless == 1) {
        if (m_helpWindow) {
            m_helpWindow->close();
            m_helpWindow->deleteLater();
        }
        return;
    }

    // Full screen. Sleep and wake are not followed on this platform.
    if (!Preferences::dockSwitch())
        showSwitchPanel();
    if (Preferences::startupHelp()) {
        auto *help = new QDialog;
        help->setWindowTitle(tr("X11"));
        auto *layout = new QVBoxLayout(help);
        layout->addWidget(new QLabel(tr("X11 runs full screen. Press the switch key (%1) to "
                                        "switch between X11 and the desktop.")
                                         .arg(Preferences::switchString())));
        auto *showAgain = new QCheckBox(tr("Show this help at start-up"));
        showAgain->setObjectName(QStringLiteral("startupHelpButton"));
        showAgain->setChecked(true);
        layout->addWidget(showAgain);
        auto *ok = new QPushButton(tr("Continue"));
        ok->setDefault(true);
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, [this, ok] { closeHelpAndShow(ok); });
        m_helpWindow = help;
        help->show();
        help->raise();
        help->activateWindow();
        m_queueShowServer = false;
    } else {
        closeHelpAndShow(nullptr);
    }
}

void XServer::closeHelpAndShow(QObject *sender)
{
    if (sender && m_helpWindow) {
        if (auto *box = m_helpWindow->findChild<QCheckBox *>(QStringLiteral("startupHelpButton")))
            Preferences::setStartupHelp(box->isChecked());
        Preferences::saveToDisk();
    }
    if (m_helpWindow) {
        m_helpWindow->close();
        m_helpWindow->deleteLater();
        m_helpWindow = nullptr;
    }
    forceShowServer(true);
    if (QWidget *w = rootWindow())
        w->activateWindow();
}

void XServer::showSwitchPanel()
{
    if (!m_switchWindow) {
        auto *panel = new QWidget(nullptr, Qt::Tool);
        panel->setWindowTitle(tr("X11"));
        auto *layout = new QVBoxLayout(panel);
        auto *button = new QPushButton(tr("Show X11"));
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this] { showAction(); });
        m_switchWindow = panel;
    }
    m_switchWindow->show();
    m_switchWindow->raise();
}

void XServer::showAction()
{
    forceShowServer(true);
}

void XServer::run()
{
    setSignalBlocked(SIGALRM, false);
    {
        std::lock_guard<std::recursive_timed_mutex> lock(m_serverLock);
        QuartzRunServerMain();
        m_serverVisible = false;
    }
    QuartzMessageMainThread(kQuartzMsgServerThreadEnded, nullptr, 0);
}

void XServer::finishStartX()
{
    m_sendServerEvents = true;
    m_serverState = Running;

    if (quartzRootless == 1)
        forceShowServer(QGuiApplication::applicationState() == Qt::ApplicationActive);
    else
        forceShowServer(m_queueShowServer);

    if (quartzServerQuitting) {
        // A quit asked for while the server was starting is answered now.
        quitServer();
        if (m_pendingAppQuitReply) {
            m_pendingAppQuitReply = false;
            if (XApplication *app = application())
                app->replyToApplicationShouldTerminate(true);
        }
        return;
    }

    QuartzMessageServerThread(kQuartzEventReloadKeymap, 0);

    // A new server generation (after the last client left) starts the clients again, but never
    // a second base client beside one that still runs: it would run untracked.
    if (quartzStartClients && !isClientRunning())
        startXClients();

    if (m_havePendingClients) {
        const QStringList pending = m_pendingClients;
        m_pendingClients.clear();
        m_havePendingClients = false;
        for (const QString &path : pending)
            runClient(path);
    }
    emit serverStarted();
}

XServer::TerminateReply XServer::applicationShouldTerminate()
{
    if (m_serverLock.try_lock()) {
        // No server thread holds the lock: no X server runs. The lock stays held.
        quartzServerQuitting = 1;
        m_serverState = Ended;
        interruptClient();
        return TerminateNow;
    }

    showServer(false);
    m_sendServerEvents = false;

    if (!m_quitWithoutQuery && (isClientRunning() || !quartzStartClients)) {
        if (!runQuitAlert()) {
            if (serverState() == Running)
                m_sendServerEvents = true;
            return TerminateCancel;
        }
    }

    quartzServerQuitting = 1;
    interruptClient();

    switch (serverState()) {
    case Running:
        quitServer();
        return TerminateNow;
    case Starting:
        m_pendingAppQuitReply = true;
        return TerminateLater;
    default:
        return TerminateNow;
    }
}

bool XServer::runQuitAlert()
{
    tq::Alert alert;
    alert.messageText = tr("Quit X server?");
    alert.informativeText = tr("Quitting the X server will terminate any running X Window System programs.");
    alert.buttons = QStringList{tr("Quit"), tr("Cancel")};
    alert.escapeButton = 1;
    m_askingToQuit = true;
    const bool quit = tq::AlertPresenter::current().runModal(alert).code == tq::AlertFirstButtonReturn;
    m_askingToQuit = false;
    // What arrived meanwhile is handled once the answer has been acted on.
    QMetaObject::invokeMethod(this, &XServer::drainPortMessages, Qt::QueuedConnection);
    return quit;
}

void XServer::applicationWillTerminate()
{
    cleanupClient();
    // Wait for the server thread to leave the server's main; the process ends afterwards. A
    // quit event queued while the server was between two generations is dropped with the
    // ring's old records: ask again while waiting.
    while (!m_serverLock.try_lock_for(std::chrono::milliseconds(500))) {
        if (quartzServerQuitting)
            QuartzMessageServerThread(kQuartzEventQuit, 0);
    }
}
