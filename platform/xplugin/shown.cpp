// The buffer a frame's host window shows: a shared-memory segment where the system has them,
// else plain memory.
#include "internal.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

namespace xplugin {

ShownBuffer::ShownBuffer(int w, int h, uint32_t d)
    : width(w), height(h), bytesPerPixel(bytesPerPixelFor(d)), depth(d)
{
    rowBytes = (width * bytesPerPixel + 3) & ~3;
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
                bits = static_cast<uint8_t *>(p);  // zero-filled by the system
                return;
            }
            shmid = -1;
        }
    }
    bits = static_cast<uint8_t *>(std::calloc(1, size));
}

ShownBuffer::~ShownBuffer()
{
    if (shmid >= 0)
        shmdt(bits);
    else
        std::free(bits);
}

QImage ShownBuffer::image() const
{
    if (!bits)
        return QImage();
    QImage img(bits, width, height, rowBytes, imageFormat(depth));
    if (img.format() == QImage::Format_Indexed8)
        img.setColorTable(palette332());
    return img;
}

}  // namespace xplugin
