// A frame's pixels: a shared-memory segment where the system has them (the host X server then
// reads the pixels straight from it), else plain memory. Both come zero-filled from the kernel,
// page by page as they are first touched, so a new frame costs no clearing. A resized frame
// keeps its buffer while the new size fits, so that interactive resizing neither allocates nor
// faults in fresh pages at every step.
#include "internal.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace xplugin {

PixelBuffer::PixelBuffer(int w, int h, uint32_t d)
    : capacityWidth(w), capacityHeight(h), bytesPerPixel(bytesPerPixelFor(d)), depth(d)
{
    // Rows start on 16-byte boundaries, which the drawing code's vector loops like.
    rowBytes = (capacityWidth * bytesPerPixel + 15) & ~15;
    capacityWidth = rowBytes / bytesPerPixel;
    const size_t size = size_t(rowBytes) * size_t(capacityHeight);
    if (size == 0)
        return;
    // Only 32-bit pixels are handed to the host as they are; other depths are converted.
    if (bytesPerPixel == 4) {
        shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shmid >= 0) {
            void *p = shmat(shmid, nullptr, 0);
            // Removed at once: the segment lives while this process or the host has it attached.
            shmctl(shmid, IPC_RMID, nullptr);
            if (p != reinterpret_cast<void *>(-1)) {
                bits = static_cast<uint8_t *>(p);
                return;
            }
            shmid = -1;
        }
    }
    // Large blocks come from fresh mappings, which the allocator does not clear again.
    bits = static_cast<uint8_t *>(std::calloc(1, size));
}

PixelBuffer::~PixelBuffer()
{
    if (shmid >= 0)
        shmdt(bits);
    else
        std::free(bits);
}

void PixelBuffer::prefault(int rows) const
{
    // One call maps the pages in, where first touches one by one would take a page fault each
    // (dear on virtual machines). Only advice: where the system cannot, the pages come on use.
    const size_t bytes = size_t(rowBytes) * size_t(std::min(rows, capacityHeight));
    if (shmid >= 0 && bytes > 0)
        madvise(bits, bytes, MADV_POPULATE_WRITE);
}

QImage PixelBuffer::image(int width, int height) const
{
    if (!bits)
        return QImage();
    QImage img(bits, std::min(width, capacityWidth), std::min(height, capacityHeight), rowBytes,
               imageFormat(depth));
    if (img.format() == QImage::Format_Indexed8)
        img.setColorTable(palette332());
    return img;
}

void gravityOffsets(uint32_t gravity, int ow, int oh, int nw, int nh, int cw, int ch, int *sx,
                    int *sy, int *dx, int *dy)
{
    *sx = *sy = *dx = *dy = 0;
    if (gravity == XP_GRAVITY_NORTH_EAST || gravity == XP_GRAVITY_SOUTH_EAST) {
        *sx = ow - cw;
        *dx = nw - cw;
    }
    if (gravity == XP_GRAVITY_SOUTH_EAST || gravity == XP_GRAVITY_SOUTH_WEST) {
        *sy = oh - ch;
        *dy = nh - ch;
    }
}

void copyRect(const uint8_t *src, int srcRow, int sx, int sy, uint8_t *dst, int dstRow, int dx,
              int dy, int w, int h, int bpp)
{
    const size_t bytes = size_t(w) * bpp;
    // Within one buffer a block moving down is copied from its last row up, so that no row is
    // overwritten before it is read.
    if (src == dst && dy > sy) {
        for (int r = h - 1; r >= 0; --r)
            std::memmove(dst + size_t(dy + r) * dstRow + size_t(dx) * bpp,
                         src + size_t(sy + r) * srcRow + size_t(sx) * bpp, bytes);
        return;
    }
    for (int r = 0; r < h; ++r)
        std::memmove(dst + size_t(dy + r) * dstRow + size_t(dx) * bpp,
                     src + size_t(sy + r) * srcRow + size_t(sx) * bpp, bytes);
}

namespace {

void clearRect(PixelBuffer &b, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    for (int r = 0; r < h; ++r)
        std::memset(b.bits + size_t(y + r) * b.rowBytes + size_t(x) * b.bytesPerPixel, 0,
                    size_t(w) * b.bytesPerPixel);
}

// Zero over all of width x height but the block kept at (x, y, w, h).
void clearAround(PixelBuffer &b, int width, int height, int x, int y, int w, int h)
{
    clearRect(b, 0, 0, width, y);
    clearRect(b, 0, y + h, width, height - y - h);
    clearRect(b, 0, y, x, h);
    clearRect(b, x + w, y, width - x - w, h);
}

}  // namespace

std::shared_ptr<PixelBuffer> fitPixels(const std::shared_ptr<PixelBuffer> &current, int oldWidth,
                                       int oldHeight, int width, int height, uint32_t depth,
                                       uint32_t gravity)
{
    const int bpp = bytesPerPixelFor(depth);
    const bool sameFormat = current && current->bytesPerPixel == bpp;
    const size_t capacity =
        current ? size_t(current->capacityWidth) * size_t(current->capacityHeight) : 0;
    // The buffer stays while the new size fits and uses at least half of it; a frame that
    // shrank far gives the memory back.
    const bool inPlace = sameFormat && width <= current->capacityWidth &&
                         height <= current->capacityHeight &&
                         size_t(width) * size_t(height) * 2 >= capacity;
    const bool keep = sameFormat && gravity != XP_GRAVITY_NONE;
    const int cw = keep ? std::min(oldWidth, width) : 0, ch = keep ? std::min(oldHeight, height) : 0;
    int sx = 0, sy = 0, dx = 0, dy = 0;
    if (keep)
        gravityOffsets(gravity, oldWidth, oldHeight, width, height, cw, ch, &sx, &sy, &dx, &dy);

    if (inPlace) {
        PixelBuffer &b = *current;
        b.depth = depth;
        copyRect(b.bits, b.rowBytes, sx, sy, b.bits, b.rowBytes, dx, dy, cw, ch, bpp);
        clearAround(b, width, height, dx, dy, cw, ch);
        return current;
    }

    // A frame that is being resized gets room to grow by an eighth before the next new buffer;
    // a new frame gets its size (its memory is what a window at rest costs).
    int capWidth = width, capHeight = height;
    if (current) {
        capWidth = std::min(width + width / 8, kMaxFrameSide);
        capHeight = std::min(height + height / 8, kMaxFrameSide);
    }
    std::shared_ptr<PixelBuffer> buffer;
    try {
        buffer = std::make_shared<PixelBuffer>(capWidth, capHeight, depth);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (!buffer->valid())
        return nullptr;
    // The X server paints a new frame's background and the new parts of a resized one at
    // once; the spare rows stay unmapped until the frame grows into them.
    buffer->prefault(height);
    if (keep)
        copyRect(current->bits, current->rowBytes, sx, sy, buffer->bits, buffer->rowBytes, dx, dy,
                 cw, ch, bpp);
    return buffer;
}

}  // namespace xplugin
