// Copy, fill and composite on plain memory, against results worked out by hand.
#include "xplugin/xplugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

extern "C" int xplugin_header_is_c(void);

namespace {

TEST(Pixels, HeaderCompilesAsC)
{
    EXPECT_EQ(xplugin_header_is_c(), -1 + 0x01010301);
}

TEST(Pixels, CopyBytesHandlesOverlapAndUpwardRows)
{
    // 4 rows of 8 bytes: 0..31.
    std::vector<uint8_t> buf(32);
    std::iota(buf.begin(), buf.end(), 0);
    // Shift every row right by 2 bytes in place (overlapping source and destination).
    xp_copy_bytes(6, 4, buf.data(), 8, buf.data() + 2, 8);
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(buf[r * 8 + 2 + i], r * 8 + i);

    // Move rows 0-2 down one row, walking upwards (negative strides) as a bottom-up blit does.
    std::iota(buf.begin(), buf.end(), 0);
    xp_copy_bytes(8, 3, buf.data() + 16, -8, buf.data() + 24, -8);
    for (int r = 1; r < 4; ++r)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(buf[r * 8 + i], (r - 1) * 8 + i);
}

TEST(Pixels, FillBytesRepeatsTheWordAndStopsAtTheWidth)
{
    std::vector<uint32_t> buf(4 * 3, 0xdeadbeef);
    xp_fill_bytes(8, 2, 0x11223344, buf.data() + 1, 16);
    const std::vector<uint32_t> want = {0xdeadbeef, 0x11223344, 0x11223344, 0xdeadbeef,
                                        0xdeadbeef, 0x11223344, 0x11223344, 0xdeadbeef,
                                        0xdeadbeef, 0xdeadbeef, 0xdeadbeef, 0xdeadbeef};
    EXPECT_EQ(buf, want);
    // A width that is not a whole number of words gets the first bytes of the word.
    std::vector<uint8_t> bytes(8, 0);
    const uint32_t v = 0x04030201;
    xp_fill_bytes(6, 1, v, bytes.data(), 8);
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{b[0], b[1], b[2], b[3], b[0], b[1], 0, 0}));
}

// x * a / 255 rounded as the software path rounds.
uint32_t mul(uint32_t x, uint32_t a)
{
    const uint32_t t = x * a + 0x80;
    return (t + (t >> 8)) >> 8;
}

uint32_t overRef(uint32_t s, uint32_t d)
{
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        uint32_t c = ((s >> sh) & 0xff) + mul((d >> sh) & 0xff, 255 - (s >> 24));
        out |= std::min(c, 255u) << sh;
    }
    return out;
}

uint32_t inRef(uint32_t s, uint32_t m)
{
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8)
        out |= mul((s >> sh) & 0xff, m) << sh;
    return out;
}

TEST(Pixels, CompositeSolidColourThroughMask)
{
    const uint32_t function = XP_COMPOSITE_FUNCTION(XP_COMPOSITE_OP_OVER,
                                                    XP_COMPOSITE_FORMAT_ARGB32,
                                                    XP_COMPOSITE_FORMAT_A8,
                                                    XP_COMPOSITE_FORMAT_ARGB32);
    ASSERT_EQ(function, 0x01010301u);
    struct Case {
        uint32_t colour, dest;
        uint8_t mask;
        uint32_t expected;
    };
    const Case cases[] = {
        {0xff102030, 0xff808080, 0x00, 0xff808080},               // no coverage: unchanged
        {0xff102030, 0xff808080, 0xff, 0xff102030},               // opaque, full: the colour
        {0x80400000, 0xff0000ff, 0xff, overRef(0x80400000, 0xff0000ff)},
        {0xff102030, 0xff808080, 0x40, overRef(inRef(0xff102030, 0x40), 0xff808080)},
        {0x80400000, 0x00000000, 0x80, overRef(inRef(0x80400000, 0x80), 0)},
    };
    for (const Case &k : cases) {
        uint32_t colour = k.colour;
        uint32_t dest[2] = {k.dest, k.dest};
        const uint8_t mask[2] = {k.mask, k.mask};
        const void *src[2] = {&colour, &colour};
        void *dst[2] = {dest, dest};
        const int dstRow[2] = {8, 8};
        ASSERT_EQ(xp_composite_pixels(2, 1, function, src, nullptr, mask, 2, dst, dstRow), 0);
        EXPECT_EQ(dest[0], k.expected) << std::hex << k.colour << " " << k.dest << " "
                                       << int(k.mask);
        EXPECT_EQ(dest[1], k.expected);
    }
}

TEST(Pixels, CompositeCopyColourKeepsDestinationAlpha)
{
    const uint32_t function = XP_COMPOSITE_FUNCTION(XP_COMPOSITE_OP_COPY_COLOUR,
                                                    XP_COMPOSITE_FORMAT_ARGB32,
                                                    XP_COMPOSITE_FORMAT_NONE,
                                                    XP_COMPOSITE_FORMAT_ARGB32);
    ASSERT_EQ(function, 0x00010001u);
    // 2 x 2 source with a row size of 12 bytes (padding), destination rows of 8.
    uint32_t source[6] = {0x11aabbcc, 0x22ddeeff, 0, 0x33010203, 0x44040506, 0};
    uint32_t dest[4] = {0xff000000, 0x80000000, 0x00ffffff, 0xffffffff};
    const void *src[2] = {source, nullptr};
    const int srcRow[2] = {12, 0};
    void *dst[2] = {dest, dest};
    const int dstRow[2] = {8, 8};
    ASSERT_EQ(xp_composite_pixels(2, 2, function, src, srcRow, nullptr, 0, dst, dstRow), 0);
    EXPECT_EQ(dest[0], 0xffaabbccu);
    EXPECT_EQ(dest[1], 0x80ddeeffu);
    EXPECT_EQ(dest[2], 0x00010203u);
    EXPECT_EQ(dest[3], 0xff040506u);
}

// One pixel as the composite defines it, written the plain way: the reference for the row
// loops below.
uint32_t pixelRef(bool copyColour, uint32_t s, uint32_t d, const uint8_t *m)
{
    if (copyColour)
        return (s & 0x00ffffff) | (d & 0xff000000);
    if (m && *m == 0)
        return d;
    if (m && *m != 0xff)
        s = inRef(s, *m);
    return (s >> 24) == 0xff ? s : overRef(s, d);
}

struct Lcg {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }
    // Bytes biased to the values the loops treat specially (0 and 255).
    uint8_t byte()
    {
        const uint32_t r = next() >> 8;
        return (r & 3) == 0 ? 0 : (r & 3) == 1 ? 0xff : uint8_t(r >> 8);
    }
    uint32_t pixel()
    {
        return uint32_t(byte()) << 24 | (next() >> 8 & 0xffffff);
    }
};

// Every operation, solid and image sources, with and without a mask, over widths around the
// vector sizes and every start alignment within a 32-byte line, against the reference.
TEST(Pixels, CompositeRowsMatchThePlainDefinition)
{
    const unsigned widths[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 64, 67};
    Lcg rng{12345};
    for (bool copyColour : {true, false})
        for (bool solid : {false, true})
            for (bool useMask : {false, true}) {
                if (copyColour && useMask)
                    continue;
                const uint32_t function = XP_COMPOSITE_FUNCTION(
                    copyColour ? XP_COMPOSITE_OP_COPY_COLOUR : XP_COMPOSITE_OP_OVER,
                    XP_COMPOSITE_FORMAT_ARGB32,
                    useMask ? XP_COMPOSITE_FORMAT_A8 : XP_COMPOSITE_FORMAT_NONE,
                    XP_COMPOSITE_FORMAT_ARGB32);
                for (unsigned width : widths)
                    for (unsigned align = 0; align < 8; ++align) {
                        const unsigned height = 3, stride = 80;  // pixels per row
                        std::vector<uint32_t> source(stride * height), dest(stride * height),
                            want;
                        std::vector<uint8_t> mask(stride * height);
                        for (auto &p : source)
                            p = rng.pixel();
                        for (auto &p : dest)
                            p = rng.pixel();
                        for (auto &b : mask)
                            b = rng.byte();
                        if (solid && (align & 1))
                            source[align] |= 0xff000000u;  // opaque colours fill
                        want = dest;
                        for (unsigned y = 0; y < height; ++y)
                            for (unsigned x = 0; x < width; ++x) {
                                const unsigned i = y * stride + align + x;
                                want[i] = pixelRef(copyColour, solid ? source[align] : source[i],
                                                   dest[i], useMask ? &mask[i] : nullptr);
                            }
                        const void *src[2] = {&source[align], nullptr};
                        const int srcRow[2] = {solid ? 0 : int(stride * 4), 0};
                        void *dst[2] = {&dest[align], &dest[align]};
                        const int dstRow[2] = {int(stride * 4), int(stride * 4)};
                        ASSERT_EQ(xp_composite_pixels(width, height, function, src, srcRow,
                                                      useMask ? &mask[align] : nullptr,
                                                      int(stride), dst, dstRow),
                                  0);
                        ASSERT_EQ(dest, want) << "copy " << copyColour << " solid " << solid
                                              << " mask " << useMask << " width " << width
                                              << " align " << align;
                    }
            }
}

// The destination read from one buffer and written to another, rows walking upwards, and a
// copy inside one buffer whose source and destination overlap in a row.
TEST(Pixels, CompositeSeparateDestinationUpwardRowsAndOverlap)
{
    Lcg rng{777};
    const uint32_t copy = XP_COMPOSITE_FUNCTION(XP_COMPOSITE_OP_COPY_COLOUR,
                                                XP_COMPOSITE_FORMAT_ARGB32,
                                                XP_COMPOSITE_FORMAT_NONE,
                                                XP_COMPOSITE_FORMAT_ARGB32);
    const uint32_t over = XP_COMPOSITE_FUNCTION(XP_COMPOSITE_OP_OVER, XP_COMPOSITE_FORMAT_ARGB32,
                                                XP_COMPOSITE_FORMAT_NONE,
                                                XP_COMPOSITE_FORMAT_ARGB32);
    const unsigned w = 21, h = 4;
    for (uint32_t function : {copy, over}) {
        const bool copyColour = function == copy;
        std::vector<uint32_t> source(w * h), behind(w * h), out(w * h, 0x5a5a5a5a);
        for (auto &p : source)
            p = rng.pixel();
        for (auto &p : behind)
            p = rng.pixel();
        // Rows walk upwards: the last row is given first with negative row sizes.
        const void *src[2] = {&source[(h - 1) * w], nullptr};
        const int srcRow[2] = {-int(w * 4), 0};
        void *dst[2] = {&out[(h - 1) * w], &behind[(h - 1) * w]};
        const int dstRow[2] = {-int(w * 4), -int(w * 4)};
        ASSERT_EQ(xp_composite_pixels(w, h, function, src, srcRow, nullptr, 0, dst, dstRow), 0);
        for (unsigned i = 0; i < w * h; ++i)
            ASSERT_EQ(out[i], pixelRef(copyColour, source[i], behind[i], nullptr)) << i;

        // In one buffer, moved 3 pixels left and then 3 right: each pixel is read before
        // anything is written over it, as a plain forward loop does.
        for (int shift : {-3, 3}) {
            std::vector<uint32_t> buf(w + 6), ref;
            for (auto &p : buf)
                p = rng.pixel();
            ref = buf;
            for (unsigned x = 0; x < w; ++x)
                ref[3 + shift + x] = pixelRef(copyColour, ref[3 + x], ref[3 + shift + x], nullptr);
            const void *s[2] = {&buf[3], nullptr};
            const int sr[2] = {int((w + 6) * 4), 0};
            void *d[2] = {&buf[3 + shift], &buf[3 + shift]};
            const int dr[2] = {int((w + 6) * 4), int((w + 6) * 4)};
            ASSERT_EQ(xp_composite_pixels(w, 1, function, s, sr, nullptr, 0, d, dr), 0);
            EXPECT_EQ(buf, ref) << "shift " << shift;
        }
    }
}

TEST(Pixels, CompositeRefusesWhatItCannotDo)
{
    uint32_t px = 0;
    const void *src[2] = {&px, &px};
    void *dst[2] = {&px, &px};
    const int rows[2] = {4, 4};
    const uint8_t mask = 0xff;
    // Unknown operator, formats, a copy through a mask, missing buffers: the caller draws.
    EXPECT_NE(xp_composite_pixels(1, 1, 0x01010701, src, rows, &mask, 1, dst, rows), 0);
    EXPECT_NE(xp_composite_pixels(1, 1, 0x01020301, src, rows, &mask, 1, dst, rows), 0);
    EXPECT_NE(xp_composite_pixels(1, 1, 0x01010001, src, rows, &mask, 1, dst, rows), 0);
    EXPECT_NE(xp_composite_pixels(1, 1, 0x01010301, src, rows, nullptr, 1, dst, rows), 0);
    EXPECT_NE(xp_composite_pixels(1, 1, 0x00010001, nullptr, rows, nullptr, 0, dst, rows), 0);
    EXPECT_EQ(px, 0u);
}

}  // namespace
