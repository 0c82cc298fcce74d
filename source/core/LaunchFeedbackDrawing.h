// Where launch feedback draws its badges on the application icon. The icon's coordinates have
// their origin at the bottom left corner (y grows upwards); drawBadge turns them into an
// image's. Badges line up along the top edge for a Dock at the bottom (left to right, 5 points
// apart), down the edge away from the Dock for a side Dock, and bob by up to 6 points towards
// the Dock while the Dock animates launches.
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVariantMap>

class QPainter;

namespace launchfeedback {

// The draw information of one frame: "imageSize" (QSize), "bounce" (bool), "orientation"
// ("bottom", "left" or "right").
QVariantMap drawInfoForImageSize(const QVariantMap &dockPrefs, const QSize &imageSize);

// The badge's origin (bottom-left based) for badge position k and life counter c.
QPoint badgeOrigin(const QVariantMap &drawInfo, const QSize &badgeSize, int position, int lifeCounter);

// Draws the badge at its origin into the painter of an image of the info's size.
void drawBadge(QPainter &painter, const QImage &badge, const QVariantMap &drawInfo, int position, int lifeCounter);

} // namespace launchfeedback
