#include "XServer.h"
#include "XServerShared.h"
#include "InvisibleKeyWindow.h"
#include "QuartzRootWindow.h"
#include "XApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstring>

QRect xserver_shared::aquaMenuBarBoxRect;
std::atomic<int> xserver_shared::aquaMenuBarHeight = 0;
int xserver_shared::origAquaMenuBarHeight = 0;
bool xserver_shared::useAquaMenuBarInfoFlag = true;

namespace {

unsigned modifierFlagsOfKeyboard()
{
    if (auto *app = qobject_cast<XApplication *>(QCoreApplication::instance()))
        return app->currentModifierFlags();
    return 0;
}

} // namespace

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
