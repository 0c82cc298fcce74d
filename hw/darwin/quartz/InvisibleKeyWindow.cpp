#include "InvisibleKeyWindow.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstring>

namespace {

// The host's X connection, when the windows are on an X display.
xcb_connection_t *hostConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

InvisibleKeyWindow::InvisibleKeyWindow(QWidget *window)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::NoDropShadowWindowHint)
{
    (void)window;
    setObjectName(QStringLiteral("InvisibleKeyWindow"));
    setWindowTitle(QStringLiteral("X11 focus"));
    setGeometry(50, 50, 100, 100);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(false);
    setWindowOpacity(0.0);
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, [this] { orderBelowWindowNumber(m_pendingNumber); });
}

void InvisibleKeyWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    hideOnHost();
}

void InvisibleKeyWindow::hideOnHost()
{
    // Without a compositing manager a transparent window still shows its pixels. An empty
    // bounding shape leaves none to show, while the window stays mapped and can hold the
    // keyboard focus.
    xcb_connection_t *c = hostConnection();
    if (!c || !windowHandle())
        return;
    const xcb_window_t window = xcb_window_t(winId());
    for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                             0, nullptr);
    xcb_flush(c);
}

bool InvisibleKeyWindow::respondsToAction(const char *action)
{
    for (const char *a : {"performClose", "performMiniaturize", "performZoom", "redo", "undo"})
        if (!std::strcmp(action, a))
            return false;
    return true;
}

void InvisibleKeyWindow::orderBelowWindowNumber(quintptr number)
{
    if (!isVisible())
        show();
    xcb_connection_t *c = hostConnection();
    if (!c || !windowHandle()) {
        lower();
        return;
    }
    // Restack on the host directly below the sibling.
    const uint32_t values[] = {uint32_t(number), XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, xcb_window_t(winId()),
                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
}

void InvisibleKeyWindow::orderBelowWindowNumberLater(quintptr number)
{
    m_pendingNumber = number;
    m_pending.start();
}

void InvisibleKeyWindow::cancelPendingRequests()
{
    m_pending.stop();
}

void InvisibleKeyWindow::grabHostPointer(bool grab)
{
    xcb_connection_t *c = hostConnection();
    if (!c)
        return;
    if (grab) {
        if (!isVisible())
            show();
        // Owner events: the application's own windows still get theirs.
        const uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                              XCB_EVENT_MASK_POINTER_MOTION;
        xcb_grab_pointer(c, 1, xcb_window_t(winId()), mask, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    } else {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    }
    xcb_flush(c);
}

void InvisibleKeyWindow::makeKeyAndOrderFront()
{
    show();
    raise();
    activateWindow();
}

void InvisibleKeyWindow::makeMainAndKey()
{
    if (!isVisible())
        show();
    activateWindow();
}

void InvisibleKeyWindow::orderBack()
{
    if (!isVisible())
        show();
    lower();
}

void InvisibleKeyWindow::orderOut()
{
    hide();
}
