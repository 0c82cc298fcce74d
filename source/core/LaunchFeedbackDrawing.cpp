#include "LaunchFeedbackDrawing.h"

#include <QPainter>

#include <cmath>

namespace launchfeedback {

QVariantMap drawInfoForImageSize(const QVariantMap &dockPrefs, const QSize &imageSize)
{
    const QVariant animate = dockPrefs.value(QStringLiteral("launchanim"));
    const QString orientation = dockPrefs.value(QStringLiteral("orientation")).toString();
    return {
        {QStringLiteral("imageSize"), imageSize},
        {QStringLiteral("bounce"), animate.isValid() ? animate.toBool() : true},
        {QStringLiteral("orientation"), orientation.isEmpty() ? QStringLiteral("bottom") : orientation},
    };
}

QPoint badgeOrigin(const QVariantMap &drawInfo, const QSize &badgeSize, int position, int lifeCounter)
{
    const QSize image = drawInfo.value(QStringLiteral("imageSize")).toSize();
    const bool bounce = drawInfo.value(QStringLiteral("bounce")).toBool();
    const QString orientation = drawInfo.value(QStringLiteral("orientation")).toString();
    const int W = image.width(), H = image.height();
    const int bw = badgeSize.width(), bh = badgeSize.height();
    const bool bottom = orientation == QLatin1String("bottom");
    const bool left = orientation == QLatin1String("left");
    const bool right = orientation == QLatin1String("right");

    const int x0 = bottom ? position * (5 + bw) : 0;
    const int y0 = bottom ? H : H - position * (5 + bh);

    if (bounce) {
        // The bob: c / 3 in single precision, the sine and the product in double precision,
        // truncated toward zero; 0 to 6 points.
        const float third = float(lifeCounter) / 3.0f;
        const double t = std::trunc(std::sin(double(third)) * 6.0);
        const int d = int(6.0 - std::fabs(t));
        if (right)
            return {d, y0 - bh};
        if (left)
            return {(W - bw) - d, y0 - bh};
        return {x0, (H - bh) - d};
    }
    if (bottom)
        return {x0, H - bh};
    if (left)
        return {W - bw, y0 - bh};
    return {0, y0 - bh};
}

void drawBadge(QPainter &painter, const QImage &badge, const QVariantMap &drawInfo, int position, int lifeCounter)
{
    if (badge.isNull())
        return;
    const QSize image = drawInfo.value(QStringLiteral("imageSize")).toSize();
    const QPoint origin = badgeOrigin(drawInfo, badge.size(), position, lifeCounter);
    // From the icon's bottom-left based coordinates to the image's top-left based ones.
    const QPoint topLeft(origin.x(), image.height() - origin.y() - badge.height());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(topLeft, badge);
}

} // namespace launchfeedback
