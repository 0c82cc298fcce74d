// A frame's pixels: a shared-memory segment where the system has them (the host X server then
// reads the pixels straight from it), else plain memory. Both come zero-filled from the kernel,
// page by page as they are first touched, so a new frame costs no clearing.
#include "internal.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

namespace xplugin {

PixelBuffer::PixelBuffer(int w, int h, uint32_t d)
    : width(w), height(h), bytesPerPixel(bytesPerPixelFor(d)), depth(d)
{
    // Rows start on 16-byte boundaries, which the drawing code's vector loops like.
    rowBytes = (width * bytesPerPixel + 15) & ~15;
    const size_t size = size_t(rowBytes) * size_t(height);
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

QImage PixelBuffer::image() const
{
    if (!bits)
        return QImage();
    QImage img(bits, width, height, rowBytes, imageFormat(depth));
    if (img.format() == QImage::Format_Indexed8)
        img.setColorTable(palette332());
    return img;
}

}  // namespace xplugin
