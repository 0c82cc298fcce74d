#include "XServer.h"
#include "XApplication.h"

#include "SystemLog.h"
#include "quartzKeyboard.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <cstring>
#include <deque>
#include <thread>

#include <sys/signalfd.h>
#include <unistd.h>

XServer *XServer::oneXServer = nullptr;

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

// Signals that end the process: delivered to the X server thread while it runs, so that the
// server shuts down in order and removes its lock; seen by the main thread otherwise.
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

XServer::XServer()
{
    oneXServer = this;
}

XServer::~XServer()
{
    std::lock_guard<std::mutex> lock(portMutex);
    for (const PortMessage &m : portQueue)
        if (m.msgid == kQuartzMsgSetWindowMenu)
            releaseWindowList(m.data);
    portQueue.clear();
    if (oneXServer == this)
        oneXServer = nullptr;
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
        while (read(fd, &info, sizeof info) == sizeof info) {
            if (m_haveServerThread && (serverState() == Starting || serverState() == Running ||
                                       serverState() == Quitting)) {
                // The server thread shuts the server down and reports that it ended.
                pthread_kill(m_serverThread, int(info.ssi_signo));
            } else if (auto *app = qobject_cast<XApplication *>(QCoreApplication::instance())) {
                m_quitWithoutQuery = true;
                app->terminate();
            } else {
                QCoreApplication::quit();
            }
        }
    });
}

void XServer::applicationDidFinishLaunching()
{
    setSignalBlocked(SIGPIPE, true);
    if (quartzRootless == -1)
        quartzRootless = 1;
    startX();
}

bool XServer::loadDisplayBundle()
{
    // The server keeps its screen in memory until a display mode of the host is loaded.
    return true;
}

void XServer::startX()
{
    if (!loadDisplayBundle()) {
        if (auto *app = qobject_cast<XApplication *>(QCoreApplication::instance())) {
            m_quitWithoutQuery = true;
            app->terminate();
        }
        return;
    }
    // The keymap of the host layout, read before the server thread exists.
    DarwinModeSystemKeymapSeed();
    memset(keyInfo.keyMap, 0, sizeof keyInfo.keyMap);
    if (!DarwinModeReadSystemKeymap(&keyInfo))
        TQSystemLog("Could not build a valid keymap.");
    m_serverState = Starting;
    std::thread thread([this] { run(); });
    m_serverThread = thread.native_handle();
    m_haveServerThread = true;
    thread.detach();
}

void XServer::run()
{
    setSignalBlocked(SIGALRM, false);
    for (int sig : kTerminationSignals)
        setSignalBlocked(sig, false);

    {
        std::lock_guard<std::recursive_mutex> lock(m_serverLock);
        QuartzRunServerMain();
        m_serverVisible = false;
    }
    QuartzMessageMainThread(kQuartzMsgServerThreadEnded, nullptr, 0);
}

void XServer::finishStartX()
{
    m_sendServerEvents = true;
    m_serverState = Running;
    QuartzMessageServerThread(kQuartzEventReloadKeymap, 0);
    if (quartzStartClients)
        startXClients();
    if (m_pendingAppQuitReply) {
        // A quit asked for while the server was starting is answered now.
        m_pendingAppQuitReply = false;
        quitServer();
        if (auto *app = qobject_cast<XApplication *>(QCoreApplication::instance()))
            app->replyToApplicationShouldTerminate(true);
    }
    emit serverStarted();
}

void XServer::startXClients()
{
    // The application core starts the product's X clients.
}

void XServer::quitServer()
{
    quartzServerQuitting = 1;
    m_serverState = Quitting;
    QuartzMessageServerThread(kQuartzEventQuit, 0);
}

void XServer::sendXEvent(DarwinEventRecord event)
{
    DarwinEventSet32(&event, DARWIN_EVENT_TIME, DarwinServerTime());
    DarwinEQEnqueue(&event);
}

XServer::TerminateReply XServer::applicationShouldTerminate()
{
    if (serverState() == Starting) {
        // Answered once the server has started.
        m_pendingAppQuitReply = true;
        return TerminateLater;
    }
    if (m_serverLock.try_lock()) {
        // No server thread holds the lock: nothing runs.
        m_serverState = Ended;
        return TerminateNow;
    }
    quitServer();
    return TerminateNow;
}

void XServer::applicationWillTerminate()
{
    if (serverState() == Running || serverState() == Starting)
        quitServer();
    // Wait for the server thread to leave the server's main; the process ends afterwards.
    m_serverLock.lock();
}

void XServer::setX11WindowList(const QList<QStringList> &list)
{
    m_windowList = list;
}

void XServer::setX11WindowCheck(int index)
{
    m_checkedWindowItem = index;
}

void XServer::drainPortMessages()
{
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
        // Only a full-screen display mode has screens to release.
        break;
    case kQuartzMsgServerStarted:
        finishStartX();
        break;
    case kQuartzMsgServerThreadEnded:
        m_sendServerEvents = false;
        m_serverState = Ended;
        emit serverEnded();
        if (!quartzServerQuitting) {
            if (auto *app = qobject_cast<XApplication *>(QCoreApplication::instance())) {
                m_quitWithoutQuery = true;
                app->terminate();
            }
        }
        break;
    case kQuartzMsgCursorUpdate:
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
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
            if (QWidget *w = app->activeWindow())
                w->activateWindow();
        }
        break;
    case kQuartzMsgSetCanQuit:
        if (!data.isEmpty())
            m_quitWithoutQuery = data.at(0) != 0;
        break;
    default:
        TQSystemLog("Unknown message from server thread.");
        break;
    }
}
