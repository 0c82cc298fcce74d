#include "GradientGutterView.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

constexpr double kShadowBlur = 11.5;
constexpr double kShadowAlpha = 0.4;
constexpr double kShadowOffsetY = 1; // the shadow falls one point down

// A blurred edge seen from inside: half the shadow's strength at the edge, none a blur's
// length further in.
void drawEdgeShadow(QPainter &painter, const QRectF &band, const QPointF &edge, const QPointF &inside)
{
    QLinearGradient gradient(edge, inside);
    gradient.setColorAt(0, QColor::fromRgbF(0.33, 0.33, 0.33, kShadowAlpha * 0.5));
    gradient.setColorAt(1, QColor::fromRgbF(0.33, 0.33, 0.33, 0));
    painter.fillRect(band, gradient);
}

} // namespace

GradientGutterView::GradientGutterView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GradientGutterView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(0.95, 0.95, 0.95));
    const QRectF r = rect();
    const double b = kShadowBlur;
    const double top = r.top() + kShadowOffsetY, bottom = r.bottom() + 1 + kShadowOffsetY;
    drawEdgeShadow(painter, QRectF(r.left(), r.top(), r.width(), top + b - r.top()), {0, top}, {0, top + b});
    drawEdgeShadow(painter, QRectF(r.left(), bottom - b, r.width(), b), {0, bottom}, {0, bottom - b});
    drawEdgeShadow(painter, QRectF(r.left(), r.top(), b, r.height()), {r.left(), 0}, {r.left() + b, 0});
    drawEdgeShadow(painter, QRectF(r.right() + 1 - b, r.top(), b, r.height()), {r.right() + 1, 0},
                   {r.right() + 1 - b, 0});
}
