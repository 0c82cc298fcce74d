#include "InvisibleKeyWindow.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstring>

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
    // Without a compositing manager a transparent window still shows: keep one pixel of it.
    setMask(QRegion(0, 0, 1, 1));
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, [this] { orderBelowWindowNumber(m_pendingNumber); });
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
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !windowHandle()) {
        lower();
        return;
    }
    // Restack on the host directly below the sibling.
    xcb_connection_t *c = x11->connection();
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
