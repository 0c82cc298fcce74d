// The icons that a Windows program puts into the system tray, as its tray messages carry them,
// and the badges drawn from them over the launcher's icon.
//
// A tray message's payload starts with the 960-byte notify_data header (hwnd at 0, id at 4,
// callbackmessage at 12, width, height, colour planes and bits per pixel at 944, 948, 952,
// 956), followed by the mask bits (one bit per pixel, 1 transparent, rows of width / 8 bytes)
// and the colour bits (blue, green, red and, at 32 bits per pixel, one unused byte per pixel),
// first row at the top, no row padding. Integers in this machine's byte order.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>

namespace trayicons {

constexpr int kHeaderSize = 960;

struct IconRecord
{
    QImage icon;
    qint32 id = 0;
    qint32 hwnd = 0;
    qint32 callbackmessage = 0;
};

qint32 headerField(const QByteArray &payload, int offset);

// The icon of an add or modify payload, 32 by 32 (device-independent) points; a null image
// when the payload gives none (the reason in the system log, as the checks below say).
QImage createIconWithData(const QByteArray &payload);
// A colour image (3 samples per pixel) with the mask's alpha: mask 0 opaque, 1 transparent.
QImage applyMask(const QImage &mask, const QImage &colour);

// The places of the badges over a base icon of that size, in drawing coordinates whose origin is
// the bottom left corner: rows run down from the top edge, three 32-point badges to a row of 128.
QList<QPoint> badgePositions(const QSize &base, const QList<QSize> &badges);
// The base icon with every record's icon drawn at its place.
QImage drawBadges(const QImage &base, const QList<IconRecord> &records);

} // namespace trayicons
