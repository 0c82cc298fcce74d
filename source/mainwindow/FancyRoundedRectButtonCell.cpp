#include "FancyRoundedRectButtonCell.h"

#include "ShadowPainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QColor white(qreal level, qreal alpha = 1.0)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

const QColor kDarkGrey = white(1.0 / 3.0);

// A vertical gradient from `bottom` up to `top` (an angle of 90 degrees).
QLinearGradient upwards(const QRectF &r, const QColor &bottom, const QColor &top)
{
    QLinearGradient g(r.left(), r.bottom(), r.left(), r.top());
    g.setColorAt(0, bottom);
    g.setColorAt(1, top);
    return g;
}

} // namespace

FancyRoundedRectButtonCell::FancyRoundedRectButtonCell(QWidget *parent) : QPushButton(parent) {}

QSize FancyRoundedRectButtonCell::cellSizeForBounds(const QSizeF &base)
{
    const double w = base.width(), h = base.height();
    return {int(std::ceil(w * 1.28 - 25.6)), int(std::ceil(h * 1.8 - 18.0))};
}

void FancyRoundedRectButtonCell::drawBezelWithFrame(QPainter *painter, const QRectF &f,
                                                    bool pressed)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal inset = std::floor(f.height() / 11.0);
    const QRectF r = f.adjusted(inset, inset, -inset, -inset);
    const qreal radius = r.height() / 6.0;
    if (pressed) {
        const QRectF r2 = r.adjusted(-1, -1, 1, 1);
        QPainterPath path;
        path.addRoundedRect(r2, radius + 2, radius + 2);
        painter->fillPath(path, upwards(r2, white(0.7), white(0.8)));
        painter->setClipPath(path);
        tq::drawPathShadow(painter, path, 1, Qt::black, r2.height() * 7.0 / 38.0, QPointF());
        painter->strokePath(path, QPen(kDarkGrey, 1));
    } else {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        tq::drawPathShadow(painter, path, 1, Qt::gray, r.height() / 12.0, QPointF(0, 1));
        painter->strokePath(path, QPen(kDarkGrey, 1));
        painter->fillPath(path, upwards(r, white(0.9), white(0.8)));
    }
    painter->restore();
}

QColor FancyRoundedRectButtonCell::titleColor(const QColor &foreground)
{
    const QColor black(Qt::black);
    if (foreground.rgba() == black.rgba())
        return white(0.208);
    return foreground;
}

QSize FancyRoundedRectButtonCell::sizeHint() const
{
    return cellSizeForBounds(QPushButton::sizeHint());
}

void FancyRoundedRectButtonCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool pressed = isDown() || isChecked();
    drawBezelWithFrame(&painter, QRectF(rect()), pressed);

    // The title, raised: a light edge under dark text.
    painter.setFont(font());
    const QRect titleRect = rect();
    painter.setPen(white(1.0, 0.6));
    painter.drawText(titleRect.translated(0, 1), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    painter.setPen(isEnabled() ? titleColor(palette().color(QPalette::ButtonText))
                               : palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(titleRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
