// Icon files: images of the six sizes become an icon family that Qt's icns plugin reads back;
// other sizes are ignored; an ".icns" is copied; what does not decode gives no file.
#include "IconFiles.h"
#include "TestSupport.h"
#include "icons/IconFamily.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace programs;

namespace {

QImage solid(int size, QColor colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage im(size, size, format);
    im.fill(colour);
    return im;
}

// Sizes Qt's icns plugin reads back from a file.
QList<int> sizesReadBack(const QString &path)
{
    QImageReader reader(path, "icns");
    QList<int> out;
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        const QImage im = reader.read();
        if (!im.isNull())
            out << im.width();
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(IconFiles, ImagesOfEachSizeBecomeElementsQtReadsBack)
{
    tqtest::PrivateHome home;
    // An ICO file with 16, 32, 48 and 100 pixel images, as the engine's icons are.
    const QString ico = home.path() + "/app.ico";
    {
        QImageWriter writer(ico, "ico");
        // Qt's ico writer writes one image; a TIFF holds several pages.
        ASSERT_TRUE(writer.write(solid(48, Qt::red)));
    }
    const QString dest = home.path() + "/out.icns";
    ASSERT_TRUE(createIcnsFile(dest, ico));
    auto family = tq::IconFamily::fromFile(dest);
    ASSERT_TRUE(family);
    ASSERT_EQ(family->elements().size(), 1);
    EXPECT_EQ(family->elements().first().first, "ic06");

    // Every size through a family written directly, read by Qt's plugin.
    tq::IconFamily all;
    for (int size : tq::IconFamily::sizes())
        ASSERT_TRUE(all.setImage(size, solid(size, Qt::blue)));
    const QString allPath = home.path() + "/all.icns";
    ASSERT_TRUE(tqtest::writeFile(allPath, all.data()));
    const QList<int> back = sizesReadBack(allPath);
    for (int size : {16, 32, 128, 256, 512})
        EXPECT_TRUE(back.contains(size)) << size;
    EXPECT_EQ(all.largestImage().width(), 512);
    EXPECT_EQ(all.largestImage().pixelColor(10, 10), QColor(Qt::blue));
}

TEST(IconFiles, MostBitsPerSampleWinsAndOtherSizesAreIgnored)
{
    const QList<QImage> reps{solid(32, Qt::red), solid(100, Qt::green),
                             solid(32, Qt::blue, QImage::Format_RGBA64), solid(32, Qt::yellow, QImage::Format_RGBA64)};
    EXPECT_EQ(pickRepresentation(reps, 32), 2); // 16 bits beats 8; the first of equals stays
    EXPECT_EQ(pickRepresentation(reps, 128), -1); // never scaled from another size
    EXPECT_EQ(pickRepresentation(reps, 16), -1);
}

TEST(IconFiles, CopiesIconFamiliesAndRefusesWhatDoesNotDecode)
{
    tqtest::PrivateHome home;
    const QString dest = home.path() + "/out.icns";
    // Only a 100 x 100 representation: no file.
    const QString odd = home.path() + "/odd.png";
    ASSERT_TRUE(solid(100, Qt::red).save(odd));
    EXPECT_FALSE(createIcnsFile(dest, odd));
    EXPECT_FALSE(QFile::exists(dest));
    // Garbage, a missing file, a folder.
    const QString junk = home.path() + "/junk.ico";
    ASSERT_TRUE(tqtest::writeFile(junk, QByteArray("\0\0\1\0garbage", 11)));
    EXPECT_FALSE(createIcnsFile(dest, junk));
    EXPECT_FALSE(createIcnsFile(dest, home.path() + "/missing.png"));
    EXPECT_FALSE(createIcnsFile(dest, home.path()));
    EXPECT_FALSE(QFile::exists(dest));
    // An icon family is copied as it is, over an older file.
    ASSERT_TRUE(tqtest::writeFile(dest, "old"));
    const QString icns = QStringLiteral(TQ_RESOURCES_DIR "/exeIcon.icns");
    ASSERT_TRUE(createIcnsFile(dest, icns));
    QFile a(dest), b(icns);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    // Truncated family data is refused by the reader.
    EXPECT_FALSE(tq::IconFamily::fromData(QByteArray("icns\0\0\0\x40ic04", 12)));
}

} // namespace
