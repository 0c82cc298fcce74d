// Soft shadows for custom-drawn widgets: the shadow that a filled or stroked path casts, in a
// colour, with a blur radius and an offset (in the painter's coordinates, y downwards). The
// painter's clip applies, so a shadow cast by a stroke outside a clipped shape shows inside it
// as an inner shadow.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QImage;
class QPainter;

namespace tq {

// strokeWidth 0: the path's fill casts the shadow; otherwise its stroke of that width.
void drawPathShadow(QPainter *painter, const QPainterPath &path, qreal strokeWidth,
                    const QColor &color, qreal blur, const QPointF &offset);

// Blurs an ARGB32 (premultiplied) image in place, about a Gaussian of the given radius.
void blurImage(QImage &image, qreal radius);

} // namespace tq
