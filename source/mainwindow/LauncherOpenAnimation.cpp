#include "LauncherOpenAnimation.h"

#include <QPainter>
#include <QPropertyAnimation>

LauncherOpenAnimation::LauncherOpenAnimation(const QIcon &icon, const QRect &screenRect)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint
                           | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
    , m_icon(icon)
{
    setObjectName(QStringLiteral("LauncherOpenAnimation"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(screenRect);
    setWindowOpacity(0.8);
    show();
    repaint();
}

QList<QAbstractAnimation *> LauncherOpenAnimation::makeAnimations()
{
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(DurationMs);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    const QRect from = geometry();
    auto *grow = new QPropertyAnimation(this, "geometry", this);
    grow->setDuration(DurationMs);
    grow->setStartValue(from);
    grow->setEndValue(from.adjusted(-2 * from.width(), -2 * from.height(), 2 * from.width(), 2 * from.height()));
    return {fade, grow};
}

void LauncherOpenAnimation::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize available = size();
    QSize largest = m_icon.actualSize(QSize(512, 512));
    if (largest.isEmpty())
        return;
    const QSize scaled = largest.scaled(available, Qt::KeepAspectRatio);
    const QRect target(QPoint((available.width() - scaled.width()) / 2, (available.height() - scaled.height()) / 2),
                       scaled);
    painter.drawPixmap(target, m_icon.pixmap(largest));
}
