#include "TrayIconImage.h"

#include "log/SystemLog.h"

#include <QPainter>

#include <climits>
#include <cstring>

namespace trayicons {

namespace {

quint32 unsignedField(const QByteArray &payload, int offset)
{
    quint32 value = 0;
    if (payload.size() >= offset + 4)
        memcpy(&value, payload.constData() + offset, 4);
    return value;
}

// ((n + 15) >> 3) with bit 0 cleared; false when it does not fit the payload at all.
bool rowBytes(quint64 bits, quint64 *bytes)
{
    if (bits > (quint64(1) << 40))
        return false;
    *bytes = ((bits + 15) >> 3) & ~quint64(1);
    return true;
}

} // namespace

qint32 headerField(const QByteArray &payload, int offset)
{
    return qint32(unsignedField(payload, offset));
}

QImage createIconWithData(const QByteArray &payload)
{
    if (payload.size() <= kHeaderSize)
        return {};
    const quint64 width = unsignedField(payload, 944), height = unsignedField(payload, 948);
    const quint64 planes = unsignedField(payload, 952), bpp = unsignedField(payload, 956);
    const char *p = payload.constData() + kHeaderSize;
    const char *end = payload.constData() + payload.size();
    const quint64 available = quint64(end - p);
    quint64 cbMaskBytes = 0, cbColourBytes = 0;
    const bool maskFits = rowBytes(width * height, &cbMaskBytes) && width <= 0xffff && height <= 0xffff;
    if (!maskFits || available < cbMaskBytes) {
        TQSystemLog("createIconWithData:%d: iconData is short: p = %p, end = %p, diff = %d, required = %s = %d\n", 721,
                    static_cast<const void *>(p), static_cast<const void *>(end), int(available), "cbMaskBytes",
                    int(qMin<quint64>(cbMaskBytes, INT_MAX)));
        return {};
    }
    const char *colour = p + cbMaskBytes;
    const quint64 colourAvailable = quint64(end - colour);
    const bool colourFits = planes <= 0xffff && bpp <= 0xffff &&
                            rowBytes(width * height * planes * bpp, &cbColourBytes);
    if (!colourFits || colourAvailable < cbColourBytes) {
        TQSystemLog("createIconWithData:%d: iconData is short: p = %p, end = %p, diff = %d, required = %s = %d\n", 725,
                    static_cast<const void *>(colour), static_cast<const void *>(end), int(colourAvailable),
                    "cbColourBytes", int(qMin<quint64>(cbColourBytes, INT_MAX)));
        return {};
    }
    if (planes != 1) {
        TQSystemLog("createIconWithData: can't deal with planar data (%d color planes)\n", int(planes));
        return {};
    }
    if (bpp != 24 && bpp != 32) {
        TQSystemLog("createIconWithData: can't deal with indexed color (%d bits-per-pixel)\n", int(bpp));
        return {};
    }
    if (quint64(kHeaderSize) + cbMaskBytes + cbColourBytes != quint64(payload.size()))
        TQSystemLog("createIconWithData: extra data, p = %p, end = %p\n",
                    static_cast<const void *>(colour + cbColourBytes), static_cast<const void *>(end));
    if (width == 0 || height == 0) {
        TQSystemLog("Failed to create color part:\npixelsWide: %d\npixelsHigh: %d\nbitsPerSample: %d\n"
                    "samplesPerPixel: %d\nhasAlpha: NO\nisPlanar: NO\ncolorSpaceName: %s\nbitmapFormat: %d\n"
                    "bytesPerRow: %d\nbitsPerPixel: %d\n",
                    int(width), int(height), 8, 3, "NSDeviceRGBColorSpace", 0, int(width * bpp / 8), int(bpp));
        return {};
    }
    // Colour part: blue-green-red bytes read as red-green-blue.
    const int bytesPerPixel = int(bpp / 8);
    const quint64 colourRow = width * bpp / 8;
    QImage image(int(width), int(height), QImage::Format_RGB888);
    for (quint64 y = 0; y < height; ++y) {
        const uchar *row = reinterpret_cast<const uchar *>(colour) + y * colourRow;
        uchar *out = image.scanLine(int(y));
        for (quint64 x = 0; x < width; ++x) {
            const uchar *px = row + x * bytesPerPixel;
            out[x * 3] = px[2];
            out[x * 3 + 1] = px[1];
            out[x * 3 + 2] = px[0];
        }
    }
    // Mask part: one bit per pixel, the first pixel in the highest bit.
    QImage mask(int(width), int(height), QImage::Format_Mono);
    mask.setColorCount(2);
    mask.setColor(0, qRgb(0, 0, 0));
    mask.setColor(1, qRgb(255, 255, 255));
    const quint64 maskRow = width / 8;
    for (quint64 y = 0; y < height; ++y) {
        uchar *out = mask.scanLine(int(y));
        memset(out, 0, size_t(mask.bytesPerLine()));
        if (maskRow)
            memcpy(out, p + y * maskRow, size_t(qMin<quint64>(maskRow, quint64(mask.bytesPerLine()))));
    }
    const QImage masked = applyMask(mask, image);
    return masked.isNull() ? image.copy() : masked;
}

QImage applyMask(const QImage &mask, const QImage &colour)
{
    if (colour.format() != QImage::Format_RGB888) {
        TQSystemLog("This image doesn't have 3 samples per pixel, which means we don't know what to do with it. "
                    "It has %d.\n", colour.hasAlphaChannel() ? 4 : 1);
        return {};
    }
    if (mask.format() != QImage::Format_Mono) {
        TQSystemLog("This mask doesn't have 1 sample per pixel, which means we don't know what to do with it. "
                    "It has %d.\n", mask.isGrayscale() ? 1 : 3);
        return {};
    }
    QImage result(colour.size(), QImage::Format_ARGB32);
    for (int y = 0; y < colour.height(); ++y) {
        const uchar *in = colour.constScanLine(y);
        QRgb *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < colour.width(); ++x) {
            // m / M is 0 or 1 for a one-bit mask: alpha 255 or 0; colour values kept as they are.
            const int alpha = mask.pixelIndex(x, y) ? 0 : 255;
            out[x] = qRgba(in[x * 3], in[x * 3 + 1], in[x * 3 + 2], alpha);
        }
    }
    result.setDevicePixelRatio(qMax(1.0, result.width() / 32.0));
    return result;
}

QList<QPoint> badgePositions(const QSize &base, const QList<QSize> &badges)
{
    QList<QPoint> positions;
    int x = 1;
    int rowTop = base.height() - 1, lowest = rowTop;
    for (const QSize &size : badges) {
        if (x + size.width() > base.width()) {
            x = 1;
            rowTop = lowest;
        }
        const int y = rowTop - size.height();
        positions << QPoint(x, y);
        lowest = qMin(lowest, y);
        x = x + size.width() + 2;
    }
    return positions;
}

QImage drawBadges(const QImage &base, const QList<IconRecord> &records)
{
    QImage canvas(base.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, base);
    QList<QSize> sizes;
    for (const IconRecord &r : records)
        sizes << QSize(32, 32); // every tray icon is 32 by 32 points
    const QList<QPoint> positions = badgePositions(base.size(), sizes);
    for (int i = 0; i < records.size(); ++i) {
        // Drawing coordinates run upwards from the bottom left; the image's run down from the top.
        const QRect target(positions[i].x(), canvas.height() - positions[i].y() - 32, 32, 32);
        painter.drawImage(target, records[i].icon);
    }
    painter.end();
    return canvas;
}

} // namespace trayicons
