#include "XServer.h"
#include "XServerShared.h"
#include "InvisibleKeyWindow.h"
#include "XApplication.h"

#include "SystemLog.h"
#include "pasteboard/Pasteboard.h"

#include <QMetaObject>

#include <cstring>
#include <deque>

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

void xserver_shared::clearPortMessages()
{
    std::lock_guard<std::mutex> lock(portMutex);
    for (const PortMessage &m : portQueue)
        if (m.msgid == kQuartzMsgSetWindowMenu)
            releaseWindowList(m.data);
    portQueue.clear();
}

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
