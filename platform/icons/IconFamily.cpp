#include "icons/IconFamily.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QtEndian>

namespace tq {

namespace {
constexpr qint64 kMaxFamilyBytes = 64 * 1024 * 1024;

void appendBigEndian32(QByteArray &out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}
} // namespace

const QList<int> &IconFamily::sizes()
{
    static const QList<int> s{16, 32, 48, 128, 256, 512};
    return s;
}

QByteArray IconFamily::elementTypeForSize(int pixels)
{
    switch (pixels) {
    case 16: return QByteArrayLiteral("ic04");
    case 32: return QByteArrayLiteral("ic05");
    case 48: return QByteArrayLiteral("ic06");
    case 128: return QByteArrayLiteral("ic07");
    case 256: return QByteArrayLiteral("ic08");
    case 512: return QByteArrayLiteral("ic09");
    default: return {};
    }
}

void IconFamily::setElement(const QByteArray &type, const QByteArray &data)
{
    for (Element &e : m_elements)
        if (e.first == type) {
            e.second = data;
            return;
        }
    m_elements.append({type, data});
}

bool IconFamily::setImage(int size, const QImage &imageIn)
{
    const QByteArray type = elementTypeForSize(size);
    if (type.isEmpty() || imageIn.isNull())
        return false;
    QImage image = imageIn;
    if (image.width() != size || image.height() != size)
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // PNG keeps straight (not premultiplied) alpha, 8 bits a channel.
    image = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return false;
    setElement(type, png);
    return true;
}

QByteArray IconFamily::data() const
{
    QByteArray body;
    for (const Element &e : m_elements) {
        body += e.first.left(4).leftJustified(4, ' ');
        appendBigEndian32(body, quint32(e.second.size() + 8));
        body += e.second;
    }
    QByteArray out("icns");
    appendBigEndian32(out, quint32(body.size() + 8));
    return out + body;
}

bool IconFamily::isIconFamilyData(const QByteArray &head)
{
    return head.startsWith("icns");
}

std::optional<IconFamily> IconFamily::fromData(const QByteArray &data)
{
    if (data.size() < 8 || !isIconFamilyData(data))
        return std::nullopt;
    const quint32 total = qFromBigEndian<quint32>(data.constData() + 4);
    if (total < 8 || total > quint32(data.size()))
        return std::nullopt;
    IconFamily family;
    qsizetype at = 8;
    while (at + 8 <= qsizetype(total)) {
        const QByteArray type = data.mid(at, 4);
        const quint32 len = qFromBigEndian<quint32>(data.constData() + at + 4);
        if (len < 8 || at + qsizetype(len) > qsizetype(total))
            return std::nullopt;
        family.m_elements.append({type, data.mid(at + 8, len - 8)});
        at += len;
    }
    if (at != qsizetype(total))
        return std::nullopt;
    return family;
}

std::optional<IconFamily> IconFamily::fromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFamilyBytes)
        return std::nullopt;
    return fromData(f.readAll());
}

QImage IconFamily::largestImage() const
{
    QImage best;
    for (const Element &e : m_elements) {
        QByteArray bytes = e.second;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QImage image = reader.read();
        if (!image.isNull() && (best.isNull() || image.width() * image.height() > best.width() * best.height()))
            best = image;
    }
    return best;
}

bool IconFamily::writeLargestAsPNG(const QString &path) const
{
    // The elements of known sizes, largest first, when one holds PNG data.
    const QList<int> &all = sizes();
    for (auto size = all.crbegin(); size != all.crend(); ++size)
        for (const Element &e : m_elements)
            if (e.first == elementTypeForSize(*size) && e.second.startsWith("\x89PNG\r\n\x1a\n")) {
                QSaveFile out(path);
                return out.open(QIODevice::WriteOnly) && out.write(e.second) == e.second.size() && out.commit();
            }
    const QImage image = largestImage();
    return !image.isNull() && image.save(path, "PNG");
}

} // namespace tq
