// Icon families: the ".icns" container of an application's icon in several sizes.
//
// A family is the four bytes "icns", its total length (32 bits, big-endian) and a sequence of
// elements, each a four-byte type, its length including that eight-byte header, and its data.
// The families written here hold PNG images (straight alpha) under the types 'ic04', 'ic05',
// 'ic06', 'ic07', 'ic08' and 'ic09' for 16, 32, 48, 128, 256 and 512 pixels; Qt's icns image
// plugin and the desktop read them back.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tq {

class IconFamily
{
public:
    using Element = QPair<QByteArray, QByteArray>; // type, data

    // The element type for an edge of that many pixels, or empty for sizes without one.
    static QByteArray elementTypeForSize(int pixels);
    static const QList<int> &sizes(); // 16, 32, 48, 128, 256, 512

    // Replaces an element of the same type, else appends.
    void setElement(const QByteArray &type, const QByteArray &data);
    // Stores the image (made exactly size x size pixels first, when it is not) as PNG.
    bool setImage(int size, const QImage &image);
    bool isEmpty() const { return m_elements.isEmpty(); }
    const QList<Element> &elements() const { return m_elements; }

    QByteArray data() const;
    // Nothing when the data is not a well-formed family (bad magic, lengths past the end).
    static std::optional<IconFamily> fromData(const QByteArray &data);
    static std::optional<IconFamily> fromFile(const QString &path);
    static bool isIconFamilyData(const QByteArray &head);

    // The largest element that decodes as an image (PNG or any format Qt reads), or a null
    // image.
    QImage largestImage() const;
    // Writes the largest image as a PNG file (a PNG element as it is); false when none decodes.
    bool writeLargestAsPNG(const QString &path) const;

private:
    QList<Element> m_elements;
};

} // namespace tq
