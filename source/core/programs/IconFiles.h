// `createIcnsFile:fromImageFile:`: an icon family file (".icns") from any image file that Qt
// reads (an ".icns" is copied as it is).
#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace programs {

// Writes dest atomically. For each of 16, 32, 48, 128, 256 and 512 pixels, the representation of
// exactly that size with the most bits per sample (the first of equals) becomes one element;
// other sizes are ignored. False (and a log line) when the image cannot be read or has no
// representation of those sizes, or when dest cannot be written.
bool createIcnsFile(const QString &dest, const QString &imageFile);

// The representation chosen for one size among the images of a file, or -1.
int pickRepresentation(const QList<QImage> &images, int size);
int bitsPerSample(const QImage &image);

} // namespace programs
