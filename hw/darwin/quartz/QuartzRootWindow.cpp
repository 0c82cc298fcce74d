#include "QuartzRootWindow.h"

#include "quartzCommon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

QuartzRootWindow::QuartzRootWindow()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window)
{
    setObjectName(QStringLiteral("QuartzRootWindow"));
    setWindowTitle(tr("X11"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    // A few frames a second are enough for a window that only stands in for a display mode.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &QuartzRootWindow::refresh);
}

QuartzRootWindow::~QuartzRootWindow()
{
    disconnectFromServer();
}

void QuartzRootWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

// The connection stays while the window is hidden: a viewer that came and went would make
// the server start a new generation whenever it was the last client.
void QuartzRootWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void QuartzRootWindow::disconnectFromServer()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_pending = 0;
}

// Reads the X server's root window as its clients see it, without ever waiting for the server:
// one request at a time, its reply taken on a later turn.
void QuartzRootWindow::refresh()
{
    if (m_connection && xcb_connection_has_error(m_connection))
        disconnectFromServer();
    if (!m_connection) {
        const QByteArray display = QByteArray(":") + QuartzDisplayName();
        xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c)
                xcb_disconnect(c);
            return;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (!screen || screen->root_depth != 24) {
            xcb_disconnect(c);
            return;
        }
        m_connection = c;
        m_root = screen->root;
        m_width = screen->width_in_pixels;
        m_height = screen->height_in_pixels;
    }
    if (!m_pending) {
        xcb_get_image_cookie_t cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                                                      0, 0, uint16_t(m_width), uint16_t(m_height),
                                                      ~0u);
        m_pending = cookie.sequence;
        xcb_flush(m_connection);
        return;
    }
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!xcb_poll_for_reply(m_connection, m_pending, &reply, &error))
        return;
    m_pending = 0;
    free(error);
    if (!reply)
        return;
    auto *image = static_cast<xcb_get_image_reply_t *>(reply);
    const int length = xcb_get_image_data_length(image);
    if (length >= m_width * m_height * 4) {
        QImage frame(m_width, m_height, QImage::Format_RGB32);
        for (int y = 0; y < m_height; y++)
            memcpy(frame.scanLine(y), xcb_get_image_data(image) + size_t(y) * m_width * 4,
                   size_t(m_width) * 4);
        m_image = frame;
        update();
    }
    free(reply);
}

void QuartzRootWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_image.isNull())
        p.drawImage(0, 0, m_image);
}
