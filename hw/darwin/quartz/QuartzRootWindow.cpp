#include "QuartzRootWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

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
}

void QuartzRootWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}
