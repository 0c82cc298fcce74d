#include "TrayIconImage.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <cstring>
#include <unistd.h>

using namespace trayicons;

namespace {

// A payload as the program side writes it: header, mask (all opaque but the first pixel),
// colour bits of one colour.
QByteArray payload(quint32 size, quint32 bpp, quint32 planes, QRgb colour, int extra = 0)
{
    QByteArray data(kHeaderSize, '\0');
    const qint32 fields[] = {7, 3, 0, 0x401};
    memcpy(data.data(), fields, sizeof fields); // hwnd, id, (unread), callbackmessage
    const quint32 geometry[] = {size, size, planes, bpp};
    memcpy(data.data() + 944, geometry, sizeof geometry);
    const quint64 maskBytes = ((quint64(size) * size + 15) >> 3) & ~quint64(1);
    const quint64 colourBytes = ((quint64(size) * size * planes * bpp + 15) >> 3) & ~quint64(1);
    QByteArray mask(int(maskBytes), '\0');
    if (!mask.isEmpty())
        mask[0] = char(0x80);
    QByteArray colourBits;
    const int step = int(bpp / 8);
    for (quint64 i = 0; colourBits.size() < qsizetype(colourBytes); ++i) {
        const char px[4] = {char(qBlue(colour)), char(qGreen(colour)), char(qRed(colour)), 0};
        colourBits.append(px, qMax(step, 1));
    }
    colourBits.truncate(qsizetype(colourBytes));
    return data + mask + colourBits + QByteArray(extra, 'x');
}

// What the call wrote to the system log's standard-error copy.
template <typename F>
std::string logOf(F &&call)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    fflush(stderr);
    const int saved = dup(2);
    dup2(file.handle(), 2);
    call();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    file.seek(0);
    return file.readAll().toStdString();
}

} // namespace

TEST(TrayIcons, DecodesOrRefusesIconsAsTheirHeadersSay)
{
    struct Case
    {
        const char *name;
        QByteArray data;
        bool icon;
        const char *log; // part of the only line expected, or "" for none
    };
    const Case cases[] = {
        {"32-bit, exact", payload(32, 32, 1, qRgb(10, 20, 30)), true, ""},
        {"24-bit, exact", payload(16, 24, 1, qRgb(10, 20, 30)), true, ""},
        {"one extra byte", payload(32, 32, 1, qRgb(10, 20, 30), 1), true, "createIconWithData: extra data"},
        {"header only", QByteArray(kHeaderSize, '\0'), false, ""},
        {"16 bits per pixel", payload(32, 16, 1, 0), false, "can't deal with indexed color (16 bits-per-pixel)"},
        {"two planes", payload(32, 32, 2, 0), false, "can't deal with planar data (2 color planes)"},
        {"mask cut short", payload(32, 32, 1, 0).left(kHeaderSize + 100), false, "createIconWithData:721:"},
        {"colour cut short", payload(32, 32, 1, 0).left(kHeaderSize + 128 + 4000), false, "createIconWithData:725:"},
    };
    for (const Case &c : cases) {
        QImage icon;
        const std::string log = logOf([&] { icon = createIconWithData(c.data); });
        EXPECT_EQ(!icon.isNull(), c.icon) << c.name;
        if (*c.log)
            EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
        else
            EXPECT_EQ(log, "") << c.name;
    }
}

TEST(TrayIcons, HugeDimensionsAreShortNotOverflowing)
{
    QByteArray data = payload(32, 32, 1, 0);
    const quint32 huge[] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    memcpy(data.data() + 944, huge, sizeof huge);
    QImage icon;
    const std::string log = logOf([&] { icon = createIconWithData(data); });
    EXPECT_TRUE(icon.isNull());
    EXPECT_NE(log.find("createIconWithData:721:"), std::string::npos) << log;
}

TEST(TrayIcons, ColoursAreSwappedAndTheMaskBecomesAlpha)
{
    const QImage icon = createIconWithData(payload(32, 32, 1, qRgb(200, 100, 50)));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0); // the mask's first bit is set: transparent
    EXPECT_EQ(icon.pixel(1, 0), qRgba(200, 100, 50, 255));
    EXPECT_EQ(icon.pixel(31, 31), qRgba(200, 100, 50, 255));
    EXPECT_EQ(headerField(payload(32, 32, 1, 0), 0), 7);
    EXPECT_EQ(headerField(payload(32, 32, 1, 0), 4), 3);
}

TEST(TrayIcons, BadgesFillRowsDownFromTheTop)
{
    const QList<QSize> four(4, QSize(32, 32));
    const QList<QPoint> places = badgePositions(QSize(128, 128), four);
    ASSERT_EQ(places.size(), 4);
    EXPECT_EQ(places[0], QPoint(1, 95));
    EXPECT_EQ(places[1], QPoint(35, 95));
    EXPECT_EQ(places[2], QPoint(69, 95));
    EXPECT_EQ(places[3], QPoint(1, 63));
    EXPECT_TRUE(badgePositions(QSize(128, 128), {}).isEmpty());

    QImage base(128, 128, QImage::Format_ARGB32);
    base.fill(qRgb(255, 255, 255));
    IconRecord red, green;
    red.icon = createIconWithData(payload(32, 32, 1, qRgb(255, 0, 0)));
    green.icon = createIconWithData(payload(32, 32, 1, qRgb(0, 255, 0)));
    const QImage drawn = drawBadges(base, {red, green});
    EXPECT_EQ(drawn.pixel(16, 16), qRgb(255, 0, 0));   // first badge, top row
    EXPECT_EQ(drawn.pixel(50, 16), qRgb(0, 255, 0));   // second badge beside it
    EXPECT_EQ(drawn.pixel(84, 16), qRgb(255, 255, 255)); // nothing third
    EXPECT_EQ(drawn.pixel(16, 64), qRgb(255, 255, 255)); // nothing in the second row
}
