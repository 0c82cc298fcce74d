#include "IconFiles.h"

#include "LauncherIdentifiers.h"
#include "TQLog.h"
#include "icons/IconFamily.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace programs {

int bitsPerSample(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return 1;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16: return 16;
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied: return 16;
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied: return 32;
    case QImage::Format_RGB16:
    case QImage::Format_RGB555:
    case QImage::Format_RGB444:
    case QImage::Format_ARGB4444_Premultiplied: return 5;
    default: return 8;
    }
}

int pickRepresentation(const QList<QImage> &images, int size)
{
    int best = -1;
    for (int i = 0; i < images.size(); ++i) {
        const QImage &im = images.at(i);
        if (im.width() != size || im.height() != size)
            continue;
        if (best < 0 || bitsPerSample(im) > bitsPerSample(images.at(best)))
            best = i;
    }
    return best;
}

bool createIcnsFile(const QString &dest, const QString &imageFile)
{
    QFile source(imageFile);
    if (imageFile.isEmpty() || !QFileInfo(imageFile).isFile() || !source.open(QIODevice::ReadOnly))
        return false;
    if (tq::IconFamily::isIconFamilyData(source.peek(4))) {
        source.close();
        const QFileInfo old(dest);
        if (old.exists() && !old.isDir() && !QFile::remove(dest))
            logLine(QStringLiteral("Failed to remove old icns file '%1'").arg(dest));
        if (!QFile::copy(imageFile, dest)) {
            logLine(QStringLiteral("Failed to copy icns file '%1' to final location '%2'").arg(imageFile, dest));
            return false;
        }
        QFile::setPermissions(dest, QFile::permissions(dest) | QFile::WriteOwner);
        return true;
    }
    QImageReader reader(&source);
    QList<QImage> images;
    // A file holds at most a few dozen sizes; a bound keeps a hostile file from taking long.
    for (int i = 0; i < 64; ++i) {
        QImage image = reader.read();
        if (image.isNull())
            break;
        images << image;
        if (!reader.jumpToNextImage())
            break;
    }
    if (images.isEmpty()) {
        logLine(QStringLiteral("Couldn't load image from %1").arg(imageFile));
        return false;
    }
    tq::IconFamily family;
    for (int size : tq::IconFamily::sizes()) {
        const int i = pickRepresentation(images, size);
        if (i >= 0)
            family.setImage(size, images.at(i));
    }
    if (family.isEmpty()) {
        TQLog("No ICNS data for %s\n", qPrintable(imageFile));
        return false;
    }
    QSaveFile out(dest);
    const QByteArray data = family.data();
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        logLine(QStringLiteral("Failed to write ICNS file %1: %2").arg(dest, out.errorString()));
        return false;
    }
    return true;
}

} // namespace programs
