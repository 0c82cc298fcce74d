#include "XServer.h"
#include "InvisibleKeyWindow.h"
#include "Preferences.h"
#include "QuartzRootWindow.h"
#include "XApplication.h"
#include "darwinChild.h"

#include "SystemLog.h"
#include "alerts/AlertPresenter.h"
#include "keyboard/HostKeyboard.h"
#include "pasteboard/Pasteboard.h"
#include "quartzKeyboard.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

XServer *XServer::oneXServer = nullptr;

// The window manager's selection of Apple-WM notifications (1 controller, 4 pasteboard); none
// until the extension is part of the server.
extern "C" __attribute__((weak)) unsigned int AppleWMSelectedEvents(void)
{
    return 0;
}

namespace {

// Messages from the X server thread wait here until the main thread takes them. The queue is
// bounded: a message that finds it full is lost, as the sender never waits.
struct PortMessage {
    unsigned msgid;
    QByteArray data;
};
constexpr size_t kPortQueueCapacity = 256;
std::mutex portMutex;
std::deque<PortMessage> portQueue;

// Signals that end the process as a quit without the question to the user.
const int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

using WindowList = QList<QStringList>;

void releaseWindowList(const QByteArray &data)
{
    WindowList *list = nullptr;
    if (data.size() == sizeof list) {
        memcpy(&list, data.constData(), sizeof list);
        delete list;
    }
}

// The one X client of the base class, and the self-pipe through which its exit reaches the
// main loop: the signal handler only writes a byte there.
pid_t clientPid = 0;
int childPipe[2] = {-1, -1};
struct sigaction previousChildAction;

void childDone(int sig, siginfo_t *info, void *context)
{
    int saved = errno;
    if (childPipe[1] >= 0) {
        char byte = 0;
        ssize_t ignored = write(childPipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
    // Whoever watched children before keeps seeing them.
    if (previousChildAction.sa_flags & SA_SIGINFO) {
        if (previousChildAction.sa_sigaction)
            previousChildAction.sa_sigaction(sig, info, context);
    } else if (previousChildAction.sa_handler != SIG_DFL &&
               previousChildAction.sa_handler != SIG_IGN) {
        previousChildAction.sa_handler(sig);
    }
}

// The menu-bar box: the strip at the top of the first screen where the pointer belongs to the
// desktop's menu bar or panel instead of X11.
QRect aquaMenuBarBoxRect;
// Read on the X server thread too (the screens' strip at the top of the origin display).
std::atomic<int> aquaMenuBarHeight = 0;
int origAquaMenuBarHeight = 0;
bool useAquaMenuBarInfoFlag = true;

// The login shells that read their start-up files only when interactive.
const char *const shellList[] = {"csh", "tcsh", "sh", "zsh", "bash"};

// Writes a decimal number without the allocating formatters (after fork).
void writeNumber(int fd, const char *prefix, int n, const char *suffix)
{
    char buf[64];
    size_t len = 0;
    for (const char *p = prefix; *p && len < sizeof buf; p++)
        buf[len++] = *p;
    char digits[16];
    int nd = 0;
    unsigned v = n < 0 ? unsigned(-n) : unsigned(n);
    do {
        digits[nd++] = char('0' + v % 10);
        v /= 10;
    } while (v && nd < 15);
    if (n < 0 && len < sizeof buf)
        buf[len++] = '-';
    while (nd && len < sizeof buf)
        buf[len++] = digits[--nd];
    for (const char *p = suffix; *p && len < sizeof buf; p++)
        buf[len++] = *p;
    ssize_t ignored = write(fd, buf, len);
    (void)ignored;
}

void writeText(int fd, const char *text)
{
    ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
}

// The environment of a child: ours with some variables replaced (built before fork).
struct ChildEnvironment {
    std::vector<QByteArray> entries;
    std::vector<char *> pointers;

    explicit ChildEnvironment(const std::vector<std::pair<QByteArray, QByteArray>> &set)
    {
        for (char **e = environ; e && *e; e++) {
            QByteArray entry(*e);
            bool replaced = false;
            for (const auto &[name, value] : set)
                if (entry.startsWith(name + '='))
                    replaced = true;
            if (!replaced)
                entries.push_back(entry);
        }
        for (const auto &[name, value] : set)
            entries.push_back(name + '=' + value);
        for (QByteArray &e : entries)
            pointers.push_back(e.data());
        pointers.push_back(nullptr);
    }
    char **envp() { return pointers.data(); }
};

unsigned modifierFlagsOfKeyboard()
{
    if (auto *app = qobject_cast<XApplication *>(QCoreApplication::instance()))
        return app->currentModifierFlags();
    return 0;
}

} // namespace

extern "C" void QuartzMessageMainThread(unsigned msgid, const void *data, size_t length)
{
    PortMessage message{msgid, length ? QByteArray(static_cast<const char *>(data), qsizetype(length))
                                      : QByteArray()};
    bool wake;
    {
        std::lock_guard<std::mutex> lock(portMutex);
        if (portQueue.size() >= kPortQueueCapacity || !XServer::oneXServer) {
            if (msgid == kQuartzMsgSetWindowMenu)
                releaseWindowList(message.data);
            return;
        }
        wake = portQueue.empty();
        portQueue.push_back(std::move(message));
    }
    if (wake)
        QMetaObject::invokeMethod(XServer::oneXServer, &XServer::drainPortMessages, Qt::QueuedConnection);
}

extern "C" void QuartzSetWindowMenu(int count, const char **titles, const char *shortcuts)
{
    auto *list = new WindowList;
    for (int i = 0; i < count; i++) {
        unsigned char key = static_cast<unsigned char>(shortcuts[i]);
        list->append(QStringList{QString::fromUtf8(titles[i]), key ? QString::number(key) : QString()});
    }
    // The message carries the list's address; the handler takes ownership.
    QuartzMessageMainThread(kQuartzMsgSetWindowMenu, &list, sizeof list);
}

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
    std::lock_guard<std::mutex> lock(portMutex);
    for (const PortMessage &m : portQueue)
        if (m.msgid == kQuartzMsgSetWindowMenu)
            releaseWindowList(m.data);
    portQueue.clear();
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

// ============================================================================= X clients

pid_t XServer::clientPID()
{
    return clientPid;
}

void XServer::watchChildren()
{
    if (m_childNotifier)
        return;
    if (pipe2(childPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        TQSystemLog("XServer: cannot watch X clients: %s", strerror(errno));
        return;
    }
    m_childNotifier = new QSocketNotifier(childPipe[0], QSocketNotifier::Read, this);
    connect(m_childNotifier, &QSocketNotifier::activated, this, [this] {
        char buf[64];
        while (read(childPipe[0], buf, sizeof buf) > 0) {
        }
        reapClient();
    });
    struct sigaction action = {};
    action.sa_sigaction = childDone;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &previousChildAction);
}

// The main loop's part of the child handling: reap the client if it has ended.
void XServer::reapClient()
{
    if (!clientPid)
        return;
    int status = 0;
    pid_t pid = waitpid(clientPid, &status, WNOHANG);
    if (pid == clientPid && (WIFEXITED(status) || WIFSIGNALED(status))) {
        clientPid = 0;
        clientProcessDone(status);
    } else if (pid < 0 && errno == ECHILD) {
        clientPid = 0;
    }
}

bool XServer::startXClients()
{
    watchChildren();

    // The clients share the application's home folder (that of the user database when the
    // environment names none).
    const struct passwd *pw = getpwuid(getuid());
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty() && pw && pw->pw_dir)
        home = pw->pw_dir;
    const QByteArray user = pw && pw->pw_name ? QByteArray(pw->pw_name) : QByteArray();
    QByteArray shell = Preferences::useDefaultShell()
                           ? (pw && pw->pw_shell ? QByteArray(pw->pw_shell) : QByteArray())
                           : Preferences::shellString().toLocal8Bit();
    if (shell.isEmpty() || access(shell.constData(), X_OK) != 0) {
        TQSystemLog("Shell %s is not valid!", shell.constData());
        return false;
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        TQSystemLog("Could not create new pipe.");
        return false;
    }
    int out = open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0)
        out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out < 0) {
        TQSystemLog("Could not open shell output.");
        close(fds[0]);
        close(fds[1]);
        return false;
    }

    // A login shell: argument 0 is "-" and the shell's name; some read their files only when
    // interactive.
    const QByteArray name = QFileInfo(QString::fromLocal8Bit(shell)).fileName().toLocal8Bit();
    const QByteArray arg0 = "-" + name;
    bool interactive = false;
    for (const char *s : shellList)
        if (name == s && (!strcmp(s, "sh") || !strcmp(s, "zsh") || !strcmp(s, "bash")))
            interactive = true;
    QByteArray optionI("-i");
    std::vector<char *> argv{const_cast<char *>(arg0.constData())};
    if (interactive)
        argv.push_back(optionI.data());
    argv.push_back(nullptr);
    ChildEnvironment env({{"HOME", home}, {"SHELL", shell}, {"LOGNAME", user}, {"USER", user},
                          {"TERM", "unknown"}});

    pid_t pid = fork();
    if (pid == 0) {
        DarwinResetChildSignals();
        // The child leads a process group of its own, so that its clients can be ended with it.
        setpgid(0, 0);
        dup2(fds[0], 0);
        dup2(out, 1);
        dup2(out, 2);
        close_range(3, ~0U, 0);
        if (home.isEmpty() || chdir(home.constData()) != 0)
            writeText(2, "Could not change to user's home directory.\n");
        execve(shell.constData(), argv.data(), env.envp());
        writeNumber(2, "Could not start X client process with errno = ", errno, ".\n");
        _exit(127);
    }
    close(fds[0]);
    close(out);
    if (pid < 0) {
        TQSystemLog("Could not start X client process with errno = %i.", errno);
        close(fds[1]);
        return false;
    }
    setpgid(pid, pid);
    clientPid = pid;

    const QString script = QDir(QCoreApplication::applicationDirPath())
                               .absoluteFilePath(QStringLiteral("../Resources/startXClients"));
    if (!QFileInfo::exists(script)) {
        TQSystemLog("Could not find startXClients in application bundle!");
        close(fds[1]);
        return false;
    }
    // The display the server took (the preference only asks for one).
    const QString display = QString::fromLatin1(QuartzDisplayName());
    QString line = Preferences::addToPath()
                       ? QStringLiteral("%1 :%2 %3\n").arg(makeSafePath(QDir::cleanPath(script)), display,
                                                         makeSafePath(Preferences::addToPathString()))
                       : QStringLiteral("%1 :%2\n").arg(makeSafePath(QDir::cleanPath(script)), display);
    const QByteArray bytes = line.toLocal8Bit();
    qsizetype written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fds[1], bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    close(fds[1]);
    if (written != bytes.size()) {
        TQSystemLog("Write to X client process failed.");
        return false;
    }
    return true;
}

void XServer::runClient(const QString &path)
{
    const QByteArray command = makeSafePath(path).toLocal8Bit();
    QByteArray shell = qgetenv("SHELL");
    if (shell.isEmpty())
        shell = "/bin/bash";
    QByteArray optionI("-i"), optionC("-c");
    std::vector<char *> argv{shell.data(), optionI.data(), optionC.data(),
                             const_cast<char *>(command.constData()), nullptr};
    const QByteArray path0 = qgetenv("PATH");
    const QByteArray newPath = path0.isEmpty() ? QByteArray("/bin:/usr/bin:/usr/X11R6/bin")
                                               : path0 + ":/usr/X11R6/bin";
    ChildEnvironment env({{"DISPLAY", QByteArray(":") + QuartzDisplayName()}, {"PATH", newPath}});
    const QByteArray home = qgetenv("HOME");

    pid_t child = fork();
    if (child == 0) {
        // Detached through a second fork: the intermediate child ends at once.
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        DarwinResetChildSignals();
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0 && null != 0) {
            dup2(null, 0);
            close(null);
        }
        close_range(3, ~0U, 0);
        if (!home.isEmpty() && chdir(home.constData()) != 0) {
        }
        execve(shell.constData(), argv.data(), env.envp());
        _exit(2);
    }
    if (child > 0) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void XServer::interruptClient()
{
    if (clientPid)
        kill(clientPid, SIGINT);
}

bool XServer::isClientRunning()
{
    return clientPid != 0;
}

void XServer::cleanupClient()
{
    if (!clientPid)
        return;
    TQSystemLog("Waiting on client process...");
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    while (waited.elapsed() < 2000) {
        pid_t pid = waitpid(clientPid, &status, WNOHANG);
        if (pid == clientPid || (pid < 0 && errno == ECHILD)) {
            clientPid = 0;
            return;
        }
        QThread::msleep(50);
    }
    TQSystemLog("Killing client process...");
    // Only a client that leads its own group is ended with its group: never our own group.
    if (getpgid(clientPid) == clientPid)
        kill(-clientPid, SIGKILL);
    else
        kill(clientPid, SIGKILL);
    while (waitpid(clientPid, &status, 0) < 0 && errno == EINTR) {
    }
    clientPid = 0;
}

void XServer::clientProcessDone(int status)
{
    if (WIFSIGNALED(status)) {
        TQSystemLog("X client process terminated abnormally.");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        if (WEXITSTATUS(status) == 1 && quartzServerQuitting)
            return;
        TQSystemLog("X client process terminated with status %i.", WEXITSTATUS(status));
    }
    if (!quartzServerQuitting) {
        if (XApplication *app = application())
            app->terminate();
    }
}

bool XServer::applicationOpenFile(const QString &path)
{
    switch (serverState()) {
    case NotStarted:
    case Starting:
        if (path.startsWith(QLatin1Char(':')))
            return false;
        m_pendingClients.append(path);
        m_havePendingClients = true;
        return true;
    case Running:
        runClient(path);
        return true;
    default:
        return false;
    }
}

QString XServer::makeSafePath(const QString &path)
{
    QString quoted = path;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// ============================================================================= events for the server

void XServer::setRootClip(bool enable)
{
    QuartzMessageServerThread(kQuartzEventSetRootClip, 1, int(enable));
}

void XServer::readPasteboard()
{
    // The server thread reads the host clipboard's mirror: bring it up to date first.
    tq::pasteboard::refresh();
    QuartzMessageServerThread(kQuartzEventReadPasteboard, 0);
}

void XServer::writePasteboard()
{
    QuartzMessageServerThread(kQuartzEventWritePasteboard, 0);
}

void XServer::quitServer()
{
    QuartzMessageServerThread(kQuartzEventQuit, 0);
    if (m_rootWindow)
        m_rootWindow->setCursor(Qt::ArrowCursor);
    m_serverState = Quitting;
}

void XServer::sendXEvent(DarwinEventRecord event)
{
    DarwinEventSet32(&event, DARWIN_EVENT_TIME, DarwinServerTime());
    DarwinEQEnqueue(&event);
}

void XServer::drainPortMessages()
{
    // The quit question runs a modal loop of its own. Messages of the server wait for the
    // answer, as they would in a run loop busy with a modal panel: a new server generation
    // reporting its start must not send keys meant for the question to X in the meantime.
    if (m_askingToQuit)
        return;
    for (;;) {
        PortMessage message;
        {
            std::lock_guard<std::mutex> lock(portMutex);
            if (portQueue.empty())
                return;
            message = std::move(portQueue.front());
            portQueue.pop_front();
        }
        handlePortMessage(message.msgid, message.data);
    }
}

void XServer::handlePortMessage(unsigned msgid, const QByteArray &data)
{
    switch (msgid) {
    case kQuartzMsgServerHidden:
        if (quartzRootless != 1 && !m_serverVisible) {
            if (!QuartzModeReleaseScreens())
                showRootWindow(false);
        }
        break;
    case kQuartzMsgServerStarted:
        finishStartX();
        break;
    case kQuartzMsgServerThreadEnded:
        m_sendServerEvents = false;
        m_serverState = Ended;
        emit serverEnded();
        if (!quartzServerQuitting) {
            if (XApplication *app = application())
                app->terminate();
        }
        break;
    case kQuartzMsgCursorUpdate:
        QuartzModeCursorUpdate();
        break;
    case kQuartzMsgPostEvent:
        if (data.size() >= int(sizeof(DarwinEventRecord))) {
            DarwinEventRecord event;
            memcpy(&event, data.constData(), sizeof event);
            DarwinEQEnqueue(&event);
        }
        break;
    case kQuartzMsgSetWindowMenu: {
        WindowList *list = nullptr;
        if (data.size() == sizeof list) {
            memcpy(&list, data.constData(), sizeof list);
            setX11WindowList(*list);
            delete list;
        }
        break;
    }
    case kQuartzMsgSetWindowMenuCheck:
        if (data.size() >= int(sizeof(int))) {
            int index;
            memcpy(&index, data.constData(), sizeof index);
            setX11WindowCheck(index);
        }
        break;
    case kQuartzMsgSetFrontProcess:
        if (XApplication *app = application())
            app->activateIgnoringOtherApps();
        break;
    case kQuartzMsgSetCanQuit: {
        if (data.isEmpty())
            break;
        bool canQuit = data.at(0) != 0;
        bool was = m_quitWithoutQuery;
        m_quitWithoutQuery = canQuit;
        if (was == canQuit || !application())
            break;
        InvisibleKeyWindow *placeholder = x11FocusPlaceholder();
        if (was && !canQuit) {
            if (!m_x11Active) {
                activateX11(true);
            } else if (placeholder) {
                placeholder->cancelPendingRequests();
                placeholder->orderBack();
                placeholder->makeMainAndKey();
            }
        } else if (placeholder) {
            placeholder->cancelPendingRequests();
            placeholder->orderOut();
        }
        break;
    }
    default:
        TQSystemLog("Unknown message from server thread.");
        break;
    }
}

// ============================================================================= menus

bool XServer::wmTakesControllerEvents()
{
    return (AppleWMSelectedEvents() & 1) != 0;
}

bool XServer::wmTakesPasteboardEvents()
{
    return (AppleWMSelectedEvents() & 4) != 0;
}

namespace {

// The fixed tags of the Window menu are kept apart from the tags of the X window list.
const char *const kFixedTag = "tqFixedTag";

QAction *addItem(QMenu *menu, const QString &title, const QKeySequence &key, int fixedTag = 0)
{
    QAction *a = menu->addAction(title);
    a->setShortcut(key);
    a->setShortcutContext(Qt::ApplicationShortcut);
    if (fixedTag)
        a->setProperty(kFixedTag, fixedTag);
    return a;
}

// The shortcut of a window-list entry: the window manager sends the key's character code in
// decimal ("49" for the key 1), taken with the Command key (Super here).
QKeySequence windowListShortcut(const QString &code)
{
    bool ok = false;
    const int c = code.toInt(&ok);
    if (!ok || c <= 0x20 || c > 0x7e)
        return QKeySequence();
    return QKeySequence(Qt::META | Qt::Key(QChar(c).toUpper().unicode()));
}

} // namespace

void XServer::buildMenus()
{
    if (m_windowMenu || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Command is the Super key here: window and application shortcuts take it.
    m_windowMenu = new QMenu(tr("Window"));
    connect(addItem(m_windowMenu, tr("Minimize"), QKeySequence(Qt::META | Qt::Key_M)),
            &QAction::triggered, this, [this] { performMiniaturize(); });
    connect(addItem(m_windowMenu, tr("Zoom"), QKeySequence()), &QAction::triggered, this,
            [this] { performZoom(); });
    connect(addItem(m_windowMenu, tr("Close"), QKeySequence(Qt::META | Qt::Key_W)),
            &QAction::triggered, this, [this] { performClose(); });
    m_windowMenu->addSeparator();
    connect(addItem(m_windowMenu, tr("Cycle Through Windows"), QKeySequence(Qt::META | Qt::Key_QuoteLeft)),
            &QAction::triggered, this, [this] { nextWindow(); });
    connect(addItem(m_windowMenu, tr("Reverse Cycle Through Windows"),
                    QKeySequence(Qt::META | Qt::Key_AsciiTilde)),
            &QAction::triggered, this, [this] { previousWindow(); });
    m_windowMenu->addSeparator();
    connect(addItem(m_windowMenu, tr("Show X11"), QKeySequence(), kShowX11Tag), &QAction::triggered,
            this, [this] { showAction(); });
    connect(addItem(m_windowMenu, tr("Bring All to Front"), QKeySequence(), kBringAllToFrontTag),
            &QAction::triggered, this, [this] { bringAllToFront(); });
    connect(m_windowMenu, &QMenu::aboutToShow, this, [this] { validateMenu(m_windowMenu); });

    m_dockMenu = new QMenu(tr("X11 Windows"));
    connect(m_dockMenu, &QMenu::aboutToShow, this, [this] { validateMenu(m_dockMenu); });

    m_applicationMenu = new QMenu(QCoreApplication::applicationName());
    // The X11 preferences panel: one controller for the life of the application, which also
    // captures the switch key while the panel waits for one.
    if (XApplication *app = application(); app && !app->preferences())
        app->setPreferences(new Preferences(app));
    auto *x11Preferences = addItem(m_applicationMenu, tr("X11 Preferences…"), QKeySequence());
    x11Preferences->setObjectName(QStringLiteral("x11Preferences:"));
    connect(x11Preferences, &QAction::triggered, this, [this] {
        XApplication *app = application();
        if (Preferences *prefs = app ? app->preferences() : nullptr) {
            prefs->window()->show();
            prefs->window()->raise();
            prefs->window()->activateWindow();
        }
    });
    connect(addItem(m_applicationMenu, tr("Quit %1").arg(QCoreApplication::applicationName()),
                    QKeySequence(Qt::META | Qt::Key_Q)),
            &QAction::triggered, this, [this] {
                if (XApplication *app = application())
                    app->terminate();
            });

    m_editMenu = new QMenu(tr("Edit"));
    connect(addItem(m_editMenu, tr("Cut"), QKeySequence(Qt::META | Qt::Key_X)), &QAction::triggered, this,
            [this] { cut(); });
    connect(addItem(m_editMenu, tr("Copy"), QKeySequence(Qt::META | Qt::Key_C)), &QAction::triggered, this,
            [this] { copy(); });
    connect(addItem(m_editMenu, tr("Paste"), QKeySequence(Qt::META | Qt::Key_V)), &QAction::triggered, this,
            [this] { paste(); });

    // The Dock menu is the menu of the tray icon, where the desktop has a tray. The desktop has
    // no menu bar of its own: the Window menu is shown from the tray too.
    m_trayMenu = new QMenu;
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        validateMenu(m_dockMenu);
        validateMenu(m_windowMenu);
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayIcon = new QSystemTrayIcon(QApplication::windowIcon());
        m_trayIcon->setContextMenu(m_trayMenu);
        m_trayIcon->setToolTip(QCoreApplication::applicationName());
        connect(m_trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        applicationShouldHandleReopen(false);
                });
        m_trayIcon->show();
    }
    updateWindowListMenus();
}

QMenu *XServer::windowMenu()
{
    buildMenus();
    return m_windowMenu;
}

QMenu *XServer::dockMenu()
{
    buildMenus();
    return m_dockMenu;
}

QMenu *XServer::applicationMenu()
{
    buildMenus();
    return m_applicationMenu;
}

QMenu *XServer::editMenu()
{
    buildMenus();
    return m_editMenu;
}

void XServer::setDockIconImage(const QImage &image)
{
    const QIcon icon(QPixmap::fromImage(image));
    QApplication::setWindowIcon(icon);
    if (m_trayIcon)
        m_trayIcon->setIcon(icon);
}

void XServer::validateMenu(QMenu *menu)
{
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            a->setEnabled(validateMenuItem(a));
}

bool XServer::validateMenuItem(QAction *item)
{
    if (!item)
        return false;
    bool inWindowMenu = m_windowMenu && m_windowMenu->actions().contains(item);
    bool inDockMenu = m_dockMenu && m_dockMenu->actions().contains(item);
    if (inWindowMenu) {
        int tag = item->property(kFixedTag).toInt();
        if (tag == kShowX11Tag)
            return quartzRootless != 1;
        if (tag == kBringAllToFrontTag)
            return true;
        return wmTakesControllerEvents();
    }
    if (inDockMenu)
        return wmTakesControllerEvents();
    return true;
}

void XServer::setX11WindowList(const QList<QStringList> &list)
{
    m_windowList = list;
    updateWindowListMenus();
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 10, 0);
}

void XServer::updateWindowListMenus()
{
    if (!m_windowMenu || !m_dockMenu)
        return;
    // The separator after which the list starts; everything after it is the old list.
    if (!m_windowSeparator || !m_windowMenu->actions().contains(m_windowSeparator)) {
        m_windowSeparator = m_windowMenu->addSeparator();
    } else {
        const QList<QAction *> actions = m_windowMenu->actions();
        for (qsizetype i = actions.indexOf(m_windowSeparator) + 1; i < actions.size(); i++) {
            m_windowMenu->removeAction(actions[i]);
            actions[i]->deleteLater();
        }
    }
    for (QAction *a : m_dockMenu->actions()) {
        m_dockMenu->removeAction(a);
        a->deleteLater();
    }
    for (int i = 0; i < m_windowList.size(); i++) {
        const QStringList &entry = m_windowList[i];
        const QString title = entry.value(0);
        const QString key = entry.value(1);
        for (QMenu *menu : {m_windowMenu.data(), m_dockMenu.data()}) {
            auto *item = new QAction(title, menu);
            if (const QKeySequence shortcut = windowListShortcut(key); !shortcut.isEmpty())
                item->setShortcut(shortcut);
            item->setData(i);
            item->setCheckable(true);
            item->setChecked(i == m_checkedWindowItem);
            item->setEnabled(true);
            connect(item, &QAction::triggered, this, [this, item] { itemSelected(item); });
            if (menu == m_dockMenu) {
                QList<QAction *> existing = menu->actions();
                menu->insertAction(i < existing.size() ? existing[i] : nullptr, item);
            } else {
                menu->addAction(item);
            }
        }
    }
    updateTrayMenu();
}

QMenu *XServer::trayMenu()
{
    buildMenus();
    return m_trayMenu;
}

void XServer::updateTrayMenu()
{
    if (!m_trayMenu || !m_dockMenu)
        return;
    // The items stay those of their own menus (one action in several menus), so that they
    // are enabled, checked and triggered as there; the menu only arranges them.
    m_trayMenu->clear();
    delete m_trayDockMenu;
    m_trayDockMenu = applicationDockMenu();
    const QList<QAction *> items = m_trayDockMenu ? m_trayDockMenu->actions() : m_dockMenu->actions();
    m_trayMenu->addActions(items);
    if (!items.isEmpty())
        m_trayMenu->addSeparator();
    m_trayMenu->addMenu(m_windowMenu);
    // The desktop shows no menu bar of the application's own: its menu is reached here too.
    m_trayMenu->addMenu(m_applicationMenu);
}

void XServer::setX11WindowCheck(int index)
{
    int count = int(m_windowList.size());
    auto itemAt = [this](QMenu *menu, int i) -> QAction * {
        if (!menu)
            return nullptr;
        const QList<QAction *> actions = menu->actions();
        qsizetype first = menu == m_windowMenu ? actions.indexOf(m_windowSeparator) + 1 : 0;
        return first + i < actions.size() ? actions[first + i] : nullptr;
    };
    if (m_checkedWindowItem >= 0 && m_checkedWindowItem < count) {
        for (QMenu *menu : {m_windowMenu.data(), m_dockMenu.data()})
            if (QAction *a = itemAt(menu, m_checkedWindowItem))
                a->setChecked(false);
    }
    if (index >= 0 && index < count) {
        for (QMenu *menu : {m_windowMenu.data(), m_dockMenu.data()})
            if (QAction *a = itemAt(menu, index))
                a->setChecked(true);
    }
    m_checkedWindowItem = index;
}

void XServer::itemSelected(QAction *sender)
{
    if (XApplication *app = application())
        app->activateIgnoringOtherApps();
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 9, sender ? sender->data().toInt() : 0);
}

void XServer::nextWindow()
{
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 11, 0);
}

void XServer::previousWindow()
{
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 12, 0);
}

void XServer::performClose()
{
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 2, 0);
}

void XServer::performMiniaturize()
{
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 0, 0);
}

void XServer::performZoom()
{
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 1, 0);
}

void XServer::bringAllToFront()
{
    if (wmTakesControllerEvents())
        QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 3, 0);
    else if (XApplication *app = application())
        app->arrangeInFront();
}

void XServer::bringTaggedWindowsToFront(long tag)
{
    if (wmTakesControllerEvents())
        QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 13, int(tag));
    else if (XApplication *app = application())
        app->arrangeInFront();
}

void XServer::copy()
{
    QuartzMessageServerThread(kQuartzEventPasteboardNotify, 2, 0, 0);
}

// ============================================================================= event translation

unsigned XServer::completedFlags(unsigned flags)
{
    if ((flags & 0x100000) && !(flags & (0x8 | 0x10)))
        flags |= 0x8;
    if ((flags & 0x20000) && !(flags & (0x2 | 0x4)))
        flags |= 0x2;
    if ((flags & 0x40000) && !(flags & (0x1 | 0x2000)))
        flags |= 0x1;
    if ((flags & 0x80000) && !(flags & (0x20 | 0x40)))
        flags |= 0x20;
    return flags;
}

unsigned XServer::flagsForServer(unsigned flags)
{
    flags = completedFlags(flags);
    if (darwinCommandSendsControl && (flags & 0x100000)) {
        flags |= 0x40000;
        if (flags & 0x8)
            flags |= 0x1;
        if (flags & 0x10)
            flags |= 0x2000;
        flags &= ~(0x100000u | 0x8u | 0x10u);
    }
    return flags;
}

bool XServer::getMousePosition(DarwinEventRecord *record, const XInputEvent *event, bool forceAsMouse)
{
    QPointF point;
    if (event && event->window) {
        point = event->locationInWindow + event->windowOrigin;
        m_lastPoint = point;
    } else if (event) {
        switch (event->type) {
        case XInputEvent::MouseMoved:
        case XInputEvent::LeftMouseDragged:
        case XInputEvent::RightMouseDragged:
        case XInputEvent::OtherMouseDragged:
        case XInputEvent::ScrollWheel:
            point = m_lastPoint + QPointF(event->deltaX, event->deltaY);
            break;
        default:
            point = event->location;
            break;
        }
        m_lastPoint = event->location;
    } else {
        point = QCursor::pos();
        if (forceAsMouse)
            m_lastPoint = point;
    }

    DarwinEventSet16(record, DARWIN_EVENT_ROOTX, int16_t(point.x()));
    if (quartzRootless == 1 && useAquaMenuBarInfoFlag && aquaMenuBarBoxRect.contains(point.toPoint())) {
        DarwinEventSet16(record, DARWIN_EVENT_ROOTY, int16_t(aquaMenuBarHeight));
        return false;
    }
    // Host coordinates already run downwards from the top of the first screen.
    QScreen *screen = QGuiApplication::primaryScreen();
    int top = screen ? screen->geometry().top() : 0;
    DarwinEventSet16(record, DARWIN_EVENT_ROOTY, int16_t(int(point.y()) - top));
    return true;
}

bool XServer::isSymbolicHotKeyEvent(const XInputEvent &event)
{
    // The desktop keeps no list of symbolic hot keys to ask: the set stays empty.
    m_haveSymbolicHotKeys = true;
    return m_symbolicHotKeys.contains({event.keyCode, event.modifierFlags & 0x1E0000});
}

int XServer::windowNumberOf(QWindow *window)
{
    // The window plugin marks the host window of each frame with its native number.
    const QVariant number = window ? window->property("xpNativeWindow") : QVariant();
    return number.isValid() ? int(number.toUInt()) : 0;
}

bool XServer::performKeyEquivalent(const XInputEvent &event)
{
    if (event.keyCombination.key() == Qt::Key_unknown || !event.keyCombination.toCombined())
        return false;
    const QKeySequence key(event.keyCombination);
    for (QMenu *menu : {applicationMenu(), editMenu(), windowMenu()}) {
        if (!menu)
            continue;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator() || a->shortcut().isEmpty() || a->shortcut() != key)
                continue;
            if (!validateMenuItem(a))
                continue;
            a->trigger();
            return true;
        }
    }
    return false;
}

void XServer::checkKeyboardSeed()
{
    if (!darwinSyncKeymap)
        return;
    int seed = DarwinModeSystemKeymapSeed();
    if (seed == m_lastKeymapSeed)
        return;
    m_lastKeymapSeed = seed;
    pthread_mutex_lock(&keyInfo_mutex);
    memset(keyInfo.keyMap, 0, sizeof keyInfo.keyMap);
    if (!DarwinModeReadSystemKeymap(&keyInfo))
        TQSystemLog("Could not build a valid keymap.");
    pthread_mutex_unlock(&keyInfo_mutex);
    QuartzMessageServerThread(kQuartzEventReloadKeymap, 0);
}

bool XServer::translateEvent(const XInputEvent &e)
{
    if (!m_sendServerEvents)
        return false;

    const bool rootless = quartzRootless == 1;
    if (!rootless) {
        if (e.type == XInputEvent::KeyDown && !e.isRepeat && e.keyCode == int(Preferences::keyCode())) {
            // The switch key: its modifiers and no other modifier than Caps Lock (the side of
            // a modifier key does not count).
            unsigned flags = completedFlags(e.modifierFlags);
            unsigned want = Preferences::modifiers();
            if ((flags & want) == want && ((flags & 0xffff0000u) & ~(want | 0x10000u)) == 0) {
                toggle();
                return true;
            }
        }
        if (!m_serverVisible)
            return false;
    }

    // While an X client grabs the pointer, the host pointer is grabbed for it: events outside
    // the X windows go to X too.
    auto isX11Window = [&] {
        return !rootless || m_hostPointerGrabbed || QuartzModeIsX11Window(e.window, e.windowNumber);
    };

    DarwinEventRecord r;
    memset(&r, 0, sizeof r);
    bool answer = true;

    switch (e.type) {
    case XInputEvent::LeftMouseDown:
        if (!isX11Window())
            return false;
        if (rootless && !m_x11Active)
            activateX11(true);
        r.bytes[0] = 4;
        r.bytes[1] = 1;
        getMousePosition(&r, &e);
        m_leftPressSent = true;
        break;
    case XInputEvent::LeftMouseUp:
        if (rootless && !m_leftPressSent)
            return false;
        r.bytes[0] = 5;
        r.bytes[1] = 1;
        getMousePosition(&r, &e);
        m_leftPressSent = false;
        break;
    case XInputEvent::RightMouseDown:
        if (!isX11Window())
            return false;
        r.bytes[0] = 4;
        r.bytes[1] = 3;
        getMousePosition(&r, &e);
        m_rightPressSent = true;
        break;
    case XInputEvent::RightMouseUp:
        if (rootless && !m_rightPressSent)
            return false;
        r.bytes[0] = 5;
        r.bytes[1] = 3;
        getMousePosition(&r, &e);
        m_rightPressSent = false;
        break;
    case XInputEvent::OtherMouseDown:
    case XInputEvent::OtherMouseUp: {
        int button = e.buttonNumber == 2 ? 2 : e.buttonNumber + 1;
        if (button >= 4)
            button += 2;
        r.bytes[0] = e.type == XInputEvent::OtherMouseDown ? 4 : 5;
        r.bytes[1] = uint8_t(button);
        getMousePosition(&r, &e);
        break;
    }
    case XInputEvent::MouseMoved:
    case XInputEvent::LeftMouseDragged:
    case XInputEvent::RightMouseDragged:
    case XInputEvent::OtherMouseDragged:
        if (!isX11Window())
            return false;
        r.bytes[0] = 6;
        getMousePosition(&r, &e);
        answer = false;
        break;
    case XInputEvent::KeyDown:
    case XInputEvent::KeyUp:
        if (!m_x11Active) {
            m_swallowedKey = 0;
            return false;
        }
        if (e.type == XInputEvent::KeyDown) {
            if (!getMousePosition(&r, nullptr)) {
                // Over the menu bar the key belongs to the desktop, and so does its release.
                m_swallowedKey = uint16_t(e.keyCode);
                return false;
            }
            if (quartzEnableKeyEquivalents) {
                if (isSymbolicHotKeyEvent(e)) {
                    m_swallowedKey = uint16_t(e.keyCode);
                    return false;
                }
                if (shouldPerformKeyEquivalent(e) && performKeyEquivalent(e)) {
                    m_swallowedKey = uint16_t(e.keyCode);
                    return true;
                }
            }
        } else {
            if (m_swallowedKey && m_swallowedKey == e.keyCode) {
                m_swallowedKey = 0;
                return false;
            }
            getMousePosition(&r, nullptr);
        }
        checkKeyboardSeed();
        r.bytes[0] = e.type == XInputEvent::KeyDown ? 2 : 3;
        r.bytes[1] = uint8_t(e.keyCode);
        break;
    case XInputEvent::FlagsChanged:
        if (!m_x11Active)
            return false;
        checkKeyboardSeed();
        r.bytes[0] = kQuartzEventUpdateModifiers;
        DarwinEventSet32(&r, 8, kQuartzEventUpdateModifiers);
        DarwinEventSet32(&r, DARWIN_EVENT_ARG(0), flagsForServer(e.modifierFlags));
        break;
    case XInputEvent::ScrollWheel: {
        if (!isX11Window())
            return false;
        // Up and left are positive; the horizontal notch goes second (buttons 6 and 7).
        int notch = e.deltaY > 0.001 ? 1 : e.deltaY < -0.001 ? -1 : 0;
        int sideways = e.deltaX > 0.001 ? 1 : e.deltaX < -0.001 ? -1 : 0;
        if (!notch && !sideways)
            return true;
        r.bytes[0] = kQuartzEventScrollWheel;
        DarwinEventSet32(&r, 8, kQuartzEventScrollWheel);
        DarwinEventSet32(&r, DARWIN_EVENT_ARG(0), uint32_t(notch));
        DarwinEventSet32(&r, DARWIN_EVENT_ARG(1), uint32_t(sideways));
        getMousePosition(&r, &e);
        break;
    }
    default:
        return false;
    }

    sendXEvent(r);

    // A single click on a window also goes to the desktop, which activates and moves windows.
    if (rootless && (e.type == XInputEvent::LeftMouseDown || e.type == XInputEvent::LeftMouseUp) &&
        e.clickCount == 1 && e.window)
        return false;
    return answer;
}

// ============================================================================= activation

InvisibleKeyWindow *XServer::x11FocusPlaceholder()
{
    if (!m_x11FocusPlaceholder && qobject_cast<QApplication *>(QCoreApplication::instance()))
        m_x11FocusPlaceholder = new InvisibleKeyWindow(nullptr);
    return m_x11FocusPlaceholder;
}

void XServer::activateX11(bool active)
{
    m_x11Active = active;
    if (active) {
        if (!m_quitWithoutQuery) {
            if (InvisibleKeyWindow *p = x11FocusPlaceholder()) {
                p->cancelPendingRequests();
                p->makeKeyAndOrderFront();
            }
        }
        QuartzMessageServerThread(kQuartzEventShow, 0);
        x11DidBecomeActive();
    } else {
        QuartzMessageServerThread(kQuartzEventHide, 0);
        x11DidResignActive();
    }
}

void XServer::x11DidBecomeActive()
{
    QuartzMessageServerThread(kQuartzEventGammaOn, 0);
}

void XServer::x11DidResignActive()
{
    QuartzMessageServerThread(kQuartzEventGammaOff, 0);
}

void XServer::windowBecameKey(QWindow *window)
{
    if (quartzRootless != 1 || !window)
        return;
    InvisibleKeyWindow *placeholder = x11FocusPlaceholder();
    if (QuartzModeIsX11Window(window, windowNumberOf(window))) {
        if (!m_x11Active)
            activateX11(true);
        if (placeholder) {
            placeholder->cancelPendingRequests();
            placeholder->makeKeyAndOrderFront();
        }
    } else if (placeholder && window == placeholder->windowHandle()) {
        if (!m_x11Active && m_sendServerEvents)
            activateX11(true);
    } else if (m_x11Active) {
        activateX11(false);
        if (!m_quitWithoutQuery && placeholder) {
            placeholder->cancelPendingRequests();
            placeholder->orderBelowWindowNumberLater(quintptr(window->winId()));
        }
    }
}

void XServer::showServer(bool show)
{
    if (show == m_serverVisible)
        return;
    if (m_sendServerEvents)
        sendShowHide(show);
    else if (serverState() == Starting)
        m_queueShowServer = show;
}

void XServer::forceShowServer(bool show)
{
    m_serverVisible = !show;
    showServer(show);
    if (show && !m_x11Active)
        activateX11(true);
}

void XServer::toggle()
{
    if (quartzRootless == 0)
        showServer(!m_serverVisible);
}

void XServer::sendShowHide(bool show)
{
    DarwinEventRecord r;
    memset(&r, 0, sizeof r);
    getMousePosition(&r, nullptr, true);

    if (show) {
        if (quartzRootless != 1) {
            if (!QuartzModeCaptureScreens())
                showRootWindow(true);
        }
        r.bytes[0] = 6;
        sendXEvent(r);

        DarwinEventRecord flags;
        memset(&flags, 0, sizeof flags);
        flags.bytes[0] = kQuartzEventUpdateModifiers;
        DarwinEventSet32(&flags, 8, kQuartzEventUpdateModifiers);
        DarwinEventSet32(&flags, DARWIN_EVENT_ARG(0), modifierFlagsOfKeyboard());
        sendXEvent(flags);

        if (!wmTakesPasteboardEvents())
            readPasteboard();
    } else {
        if (!wmTakesPasteboardEvents())
            writePasteboard();
        if (m_x11Active)
            activateX11(false);
    }
    m_serverVisible = show;
}

bool XServer::useAquaMenuBarInfo() const
{
    return useAquaMenuBarInfoFlag;
}

void XServer::setUseAquaMenuBarInfo(bool use)
{
    useAquaMenuBarInfoFlag = use;
    aquaMenuBarHeight = use ? origAquaMenuBarHeight : 0;
}

void XServer::updateMenuBarBox()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const int height = std::max(0, screen->availableGeometry().top() - screen->geometry().top());
    setMenuBarBox(QRect(screen->geometry().topLeft(), QSize(screen->geometry().width(), height)),
                  height);
}

extern "C" void QuartzSetHostPointerGrab(int grabbed)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [grabbed] {
        if (XServer::oneXServer)
            XServer::oneXServer->setHostPointerGrab(grabbed != 0);
    }, Qt::QueuedConnection);
}

void XServer::setHostPointerGrab(bool grabbed)
{
    // Full screen, the root window already takes every event.
    if (quartzRootless != 1 || grabbed == m_hostPointerGrabbed)
        return;
    InvisibleKeyWindow *p = x11FocusPlaceholder();
    if (!p)
        return;
    m_hostPointerGrabbed = grabbed;
    p->grabHostPointer(grabbed);
}

extern "C" int QuartzMenuBarHeight(void)
{
    return aquaMenuBarHeight;
}

void XServer::setMenuBarBox(const QRect &box, int height)
{
    origAquaMenuBarHeight = height;
    aquaMenuBarBoxRect = box;
    aquaMenuBarHeight = useAquaMenuBarInfoFlag ? height : 0;
}

QRect XServer::aquaMenuBarBox() const
{
    return aquaMenuBarBoxRect;
}

QWidget *XServer::rootWindow() const
{
    return m_rootWindow;
}

void XServer::showRootWindow(bool show)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (show) {
        if (!m_rootWindow)
            m_rootWindow = new QuartzRootWindow;
        m_rootWindow->show();
        m_rootWindow->raise();
        m_rootWindow->activateWindow();
    } else if (m_rootWindow) {
        m_rootWindow->hide();
    }
}

// ============================================================================= application notifications

void XServer::applicationDidChangeScreenParameters()
{
    QuartzModeScreenChanged();
}

void XServer::applicationWillHide()
{
    if (m_x11Active && !m_quitWithoutQuery) {
        if (InvisibleKeyWindow *p = x11FocusPlaceholder()) {
            p->cancelPendingRequests();
            p->makeKeyAndOrderFront();
        }
    }
}

void XServer::applicationDidHide()
{
    if (wmTakesControllerEvents())
        QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 5, 0);
    else
        QuartzModeHideWindows(1);
}

void XServer::applicationDidUnhide()
{
    if (wmTakesControllerEvents())
        QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 6, 0);
    else
        QuartzModeHideWindows(0);
}

bool XServer::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    (void)hasVisibleWindows;
    if (Preferences::dockSwitch() && quartzRootless == 0)
        showServer(true);
    return false;
}

void XServer::applicationWillResignActive()
{
    m_x11WasActive = m_x11Active;
    showServer(false);
}

void XServer::applicationDidResignActive()
{
    if (!m_x11WasActive || m_quitWithoutQuery)
        return;
    InvisibleKeyWindow *p = x11FocusPlaceholder();
    if (!p)
        return;
    p->cancelPendingRequests();
    XApplication *app = application();
    if (app && app->isHidden())
        p->makeMainAndKey();
    else
        p->makeKeyAndOrderFront();
}

void XServer::applicationWillBecomeActive()
{
    if (quartzRootless != 1)
        return;
    showServer(true);
    if (!wmTakesControllerEvents()) {
        if (XApplication *app = application())
            app->arrangeInFront();
    }
}
