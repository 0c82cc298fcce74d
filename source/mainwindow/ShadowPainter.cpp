#include "ShadowPainter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>
#include <vector>

namespace tq {

namespace {

// One pass of a box blur of half-width r along rows (horizontal) or columns.
void boxBlur(QImage &image, int r, bool horizontal)
{
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w, length = horizontal ? w : h;
    std::vector<quint32> line(length);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> quint32 & {
            return horizontal ? reinterpret_cast<quint32 *>(image.scanLine(l))[i]
                              : reinterpret_cast<quint32 *>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const quint32 p = line[i];
            for (int c = 0; c < 4; ++c)
                sum[c] += sign * int((p >> (8 * c)) & 0xff);
        };
        for (int i = -r; i <= r; ++i)
            add(i, 1);
        const int n = 2 * r + 1;
        for (int i = 0; i < length; ++i) {
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= quint32(sum[c] / n) << (8 * c);
            at(i) = out;
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

} // namespace

void blurImage(QImage &image, qreal radius)
{
    // Three box passes approximate a Gaussian whose standard deviation is half the radius.
    const int r = int(std::lround(radius / 2.0));
    if (r <= 0)
        return;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(image, r, true);
        boxBlur(image, r, false);
    }
}

void drawPathShadow(QPainter *painter, const QPainterPath &path, qreal strokeWidth,
                    const QColor &color, qreal blur, const QPointF &offset)
{
    QPainterPath shape = path;
    if (strokeWidth > 0) {
        QPainterPathStroker stroker;
        stroker.setWidth(strokeWidth);
        shape = stroker.createStroke(path);
    }
    const int margin = int(std::ceil(blur)) + 2;
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    const QRect area = bounds.toAlignedRect();
    if (area.isEmpty())
        return;
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QImage image(area.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        p.fillPath(shape, color);
    }
    blurImage(image, blur * scale);
    painter->drawImage(QPointF(area.topLeft()) + offset, image);
}

} // namespace tq
