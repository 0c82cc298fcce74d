// Rectangle copy, fill and composite on caller memory. These run on the calling thread and
// touch no plugin state.
#include "xplugin.h"

#include <cstddef>
#include <cstring>
#include <cwchar>

static_assert(sizeof(wchar_t) == 4, "the fill stores 32-bit words as wide characters");

namespace {

// The row loops below are built for the vector units: with AVX2 where the processor has it
// (chosen once at load time), else with the baseline SSE2.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define XP_ROW_LOOP __attribute__((optimize("O3"), target_clones("avx2", "default")))
#elif defined(__GNUC__) && !defined(__clang__)
#define XP_ROW_LOOP __attribute__((optimize("O3")))
#else
#define XP_ROW_LOOP
#endif

// Each byte of p scaled by a (0-255), x * a / 255 rounded as the X server's framebuffer layer
// rounds: two bytes at a time in 16-bit lanes, which never carry into each other.
inline uint32_t scale(uint32_t p, uint32_t a)
{
    uint32_t rb = (p & 0x00ff00ffu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    uint32_t ag = ((p >> 8) & 0x00ff00ffu) * a + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return rb | ag;
}

// Premultiplied s over d, each channel saturated at 255.
inline uint32_t over(uint32_t s, uint32_t d)
{
    const uint32_t t = scale(d, 255 - (s >> 24));
    uint32_t rb = (s & 0x00ff00ffu) + (t & 0x00ff00ffu);
    uint32_t ag = ((s >> 8) & 0x00ff00ffu) + ((t >> 8) & 0x00ff00ffu);
    rb = (rb | (0x01000100u - ((rb >> 8) & 0x00010001u))) & 0x00ff00ffu;
    ag = (ag | (0x01000100u - ((ag >> 8) & 0x00010001u))) & 0x00ff00ffu;
    return rb | (ag << 8);
}

inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(uint8_t *p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// One row in place: d is the destination row, read and written; the source and mask rows do
// not overlap it (the caller checks). Each kind below is this body with its choices fixed, so
// that its loop has no test in it.
template <bool CopyColour, bool Solid, bool Mask>
__attribute__((always_inline)) inline void compositeRow(uint8_t *__restrict d,
                                                        const uint8_t *__restrict s,
                                                        const uint8_t *__restrict m,
                                                        uint32_t colour, unsigned int n)
{
    for (unsigned int x = 0; x < n; ++x) {
        const uint32_t sp = Solid ? colour : load32(s + 4 * size_t(x));
        const uint32_t dp = load32(d + 4 * size_t(x));
        store32(d + 4 * size_t(x), CopyColour ? (sp & 0x00ffffffu) | (dp & 0xff000000u)
                                              : over(Mask ? scale(sp, m[x]) : sp, dp));
    }
}

#define XP_ROW_KIND(name, copyColour, solid, mask)                                          \
    XP_ROW_LOOP void name(uint8_t *d, const uint8_t *s, const uint8_t *m, uint32_t colour,  \
                          unsigned int n)                                                   \
    {                                                                                       \
        compositeRow<copyColour, solid, mask>(d, s, m, colour, n);                          \
    }
XP_ROW_KIND(copyColourRow, true, false, false)
XP_ROW_KIND(copyColourSolidRow, true, true, false)
XP_ROW_KIND(overRow, false, false, false)
XP_ROW_KIND(overMaskRow, false, false, true)
XP_ROW_KIND(overSolidRow, false, true, false)
XP_ROW_KIND(overSolidMaskRow, false, true, true)
#undef XP_ROW_KIND

void fillRow(uint8_t *d, const uint8_t *, const uint8_t *, uint32_t colour, unsigned int n)
{
    xp_fill_bytes(4 * n, 1, colour, d, 0);
}

using RowFn = void (*)(uint8_t *, const uint8_t *, const uint8_t *, uint32_t, unsigned int);

// A row whose source or mask overlaps the destination (a copy inside one buffer), one pixel at
// a time, each read before it is written. s is null for a solid colour.
void overlappingRow(uint8_t *out, const uint8_t *in, const uint8_t *s, const uint8_t *m,
                    uint32_t colour, bool copyColour, unsigned int n)
{
    for (unsigned int x = 0; x < n; ++x) {
        const uint32_t sp = s ? load32(s + 4 * size_t(x)) : colour;
        const uint32_t dp = load32(in + 4 * size_t(x));
        store32(out + 4 * size_t(x), copyColour ? (sp & 0x00ffffffu) | (dp & 0xff000000u)
                                                : over(m ? scale(sp, m[x]) : sp, dp));
    }
}

// True when the byte ranges [a, a + n) and [b, b + n) share a byte.
inline bool overlaps(const void *a, const void *b, size_t n)
{
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + n && y < x + n;
}

}  // namespace

extern "C" {

void xp_copy_bytes(unsigned int width_bytes, unsigned int height, const void *src,
                   int src_rowbytes, void *dst, int dst_rowbytes)
{
    if (!src || !dst || width_bytes == 0)
        return;
    const auto *s = static_cast<const uint8_t *>(src);
    auto *d = static_cast<uint8_t *>(dst);
    for (unsigned int y = 0; y < height; ++y)
        std::memmove(d + ptrdiff_t(y) * dst_rowbytes, s + ptrdiff_t(y) * src_rowbytes,
                     width_bytes);
}

void xp_fill_bytes(unsigned int width_bytes, unsigned int height, uint32_t value, void *dst,
                   int dst_rowbytes)
{
    if (!dst || width_bytes == 0)
        return;
    uint8_t pattern[4];
    std::memcpy(pattern, &value, 4);
    auto *d = static_cast<uint8_t *>(dst);
    const unsigned int words = width_bytes / 4, rest = width_bytes % 4;
    for (unsigned int y = 0; y < height; ++y) {
        uint8_t *row = d + ptrdiff_t(y) * dst_rowbytes;
        if ((reinterpret_cast<uintptr_t>(row) & 3) == 0) {
            // wchar_t is 32 bits here: the C library's wide fill stores whole vectors.
            std::wmemset(reinterpret_cast<wchar_t *>(row), static_cast<wchar_t>(value), words);
        } else {
            for (unsigned int i = 0; i < words; ++i)
                std::memcpy(row + 4 * i, pattern, 4);
        }
        std::memcpy(row + 4 * words, pattern, rest);
    }
}

int xp_composite_pixels(unsigned int width, unsigned int height, uint32_t function,
                        const void *src[2], const int src_rowbytes[2], const void *mask,
                        int mask_rowbytes, void *dst[2], const int dst_rowbytes[2])
{
    const uint32_t dstFormat = function & 0xff, op = (function >> 8) & 0xff,
                   srcFormat = (function >> 16) & 0xff, maskFormat = function >> 24;
    if (dstFormat != XP_COMPOSITE_FORMAT_ARGB32 || srcFormat != XP_COMPOSITE_FORMAT_ARGB32)
        return 1;
    if (op != XP_COMPOSITE_OP_OVER && op != XP_COMPOSITE_OP_COPY_COLOUR)
        return 1;
    if (maskFormat != XP_COMPOSITE_FORMAT_NONE && maskFormat != XP_COMPOSITE_FORMAT_A8)
        return 1;
    const bool useMask = maskFormat == XP_COMPOSITE_FORMAT_A8;
    if (!src || !src[0] || !dst || !dst[0] || !dst_rowbytes || (useMask && !mask))
        return 1;
    if (op == XP_COMPOSITE_OP_COPY_COLOUR && useMask)
        return 1;
    if (width == 0 || height == 0)
        return 0;

    const int srcRow = src_rowbytes ? src_rowbytes[0] : 0;
    const bool solid = srcRow == 0;
    const auto *s0 = static_cast<const uint8_t *>(src[0]);
    const auto *m0 = static_cast<const uint8_t *>(mask);
    auto *out0 = static_cast<uint8_t *>(dst[0]);
    const uint8_t *in0 = dst[1] ? static_cast<const uint8_t *>(dst[1]) : out0;
    const int outRow = dst_rowbytes[0];
    const int inRow = dst[1] ? dst_rowbytes[1] : outRow;
    const uint32_t colour = solid ? load32(s0) : 0;

    // The operation is chosen once; each row then runs as one loop.
    const bool copyColour = op == XP_COMPOSITE_OP_COPY_COLOUR;
    RowFn row;
    if (copyColour)
        row = solid ? copyColourSolidRow : copyColourRow;
    else if (solid && !useMask && (colour >> 24) == 0xff)
        row = fillRow;
    else if (solid)
        row = useMask ? overSolidMaskRow : overSolidRow;
    else
        row = useMask ? overMaskRow : overRow;

    const size_t rowBytes = 4 * size_t(width);
    for (unsigned int y = 0; y < height; ++y) {
        const uint8_t *s = solid ? s0 : s0 + ptrdiff_t(y) * srcRow;
        const uint8_t *m = useMask ? m0 + ptrdiff_t(y) * mask_rowbytes : nullptr;
        const uint8_t *in = in0 + ptrdiff_t(y) * inRow;
        uint8_t *out = out0 + ptrdiff_t(y) * outRow;
        if ((!solid && overlaps(s, out, rowBytes)) || (m && overlaps(m, out, rowBytes)) ||
            (in != out && overlaps(in, out, rowBytes))) {
            overlappingRow(out, in, solid ? nullptr : s, m, colour, copyColour, width);
            continue;
        }
        if (in != out)
            std::memcpy(out, in, rowBytes);
        row(out, s, m, colour, width);
    }
    return 0;
}

}  // extern "C"
