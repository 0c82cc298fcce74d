// Rectangle copy, fill and composite on caller memory. These run on the calling thread and
// touch no plugin state.
#include "xplugin.h"

#include <cstddef>
#include <cstring>
#include <cwchar>

static_assert(sizeof(wchar_t) == 4, "the fill stores 32-bit words as wide characters");

namespace {

// x * a / 255, rounded as the X server's framebuffer layer rounds.
inline uint32_t mul255(uint32_t x, uint32_t a)
{
    const uint32_t t = x * a + 0x80;
    return (t + (t >> 8)) >> 8;
}

// Each byte of p scaled by a.
inline uint32_t scale(uint32_t p, uint32_t a)
{
    return (mul255(p >> 24, a) << 24) | (mul255((p >> 16) & 0xff, a) << 16) |
           (mul255((p >> 8) & 0xff, a) << 8) | mul255(p & 0xff, a);
}

// Premultiplied s over d, each channel saturated.
inline uint32_t over(uint32_t s, uint32_t d)
{
    const uint32_t inv = 255 - (s >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t c = ((s >> shift) & 0xff) + mul255((d >> shift) & 0xff, inv);
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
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

    for (unsigned int y = 0; y < height; ++y) {
        const uint8_t *s = s0 + ptrdiff_t(y) * srcRow;
        const uint8_t *m = useMask ? m0 + ptrdiff_t(y) * mask_rowbytes : nullptr;
        const uint8_t *in = in0 + ptrdiff_t(y) * inRow;
        uint8_t *out = out0 + ptrdiff_t(y) * outRow;
        for (unsigned int x = 0; x < width; ++x) {
            const uint32_t sp = solid ? colour : load32(s + 4 * size_t(x));
            const uint32_t dp = load32(in + 4 * size_t(x));
            uint32_t result;
            if (op == XP_COMPOSITE_OP_COPY_COLOUR) {
                result = (sp & 0x00ffffff) | (dp & 0xff000000);
            } else if (useMask) {
                const uint32_t coverage = m[x];
                if (coverage == 0)
                    result = dp;
                else if (coverage == 0xff)
                    result = (sp >> 24) == 0xff ? sp : over(sp, dp);
                else
                    result = over(scale(sp, coverage), dp);
            } else {
                result = (sp >> 24) == 0xff ? sp : over(sp, dp);
            }
            store32(out + 4 * size_t(x), result);
        }
    }
    return 0;
}

}  // extern "C"
