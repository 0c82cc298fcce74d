// State shared by the parts of the window plugin. Everything in State is guarded by
// State::mutex; the host mirror (host.cpp) lives on the GUI thread and reads the state only
// under the mutex, through the snapshot calls below.
#pragma once

#include "xplugin.h"

#include <QImage>
#include <QRegion>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class QObject;

namespace xplugin {

// Largest frame side the plugin accepts.
constexpr int kMaxFrameSide = 32767;

// A frame's pixels, the only copy of them in this process: the X server thread draws into
// them while it holds the frame's lock, and the host mirror puts them on the host. Where it
// can, the buffer is a shared-memory segment that the host X server reads directly (MIT-SHM).
// The segment is marked for removal at once: it goes when the last process detaches it. A
// buffer has room for a frame up to its capacity; the frame's own size is the frame's. When
// the frame outgrows it (or changes its pixel size) the buffer is replaced, and whoever still
// reads or writes the old one (a locked caller, the GUI thread, the host) holds a reference.
struct PixelBuffer {
    PixelBuffer(int width, int height, uint32_t depth);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer &) = delete;
    PixelBuffer &operator=(const PixelBuffer &) = delete;

    bool valid() const { return bits != nullptr; }
    // A view of the frame's part of the pixels (no copy), for hosts without shared memory and
    // for odd depths.
    QImage image(int width, int height) const;
    // Maps in the pages of the first rows now, which the X server is about to paint.
    void prefault(int rows) const;

    uint8_t *bits = nullptr;
    int capacityWidth = 0, capacityHeight = 0, rowBytes = 0, bytesPerPixel = 4;
    uint32_t depth = XP_DEPTH_RGB24;
    int shmid = -1;  // -1: plain memory
};

struct Frame {
    xp_window_id id = 0;
    xp_native_window_id native = 0;
    int x = 0, y = 0;
    int width = 1, height = 1;
    uint32_t depth = XP_DEPTH_RGB24;
    std::shared_ptr<PixelBuffer> buffer;  // the caller draws here while locked
    // Buffers replaced while locked: the caller's pointer stays valid until its unlock.
    std::vector<std::shared_ptr<PixelBuffer>> retired;
    int lockCount = 0;

    bool hasShape = false;                // false: the whole frame
    QRegion shape;                        // frame-relative; empty with hasShape: nothing shown
    bool mapped = false;
    bool minimized = false;               // XP_MINIMIZED: kept by the host as minimised
    int level = XP_LEVEL_NORMAL;
    xp_window_id transientFor = 0;
    std::string title;
    std::string resName, resClass;        // the program's class on the host; empty: ours
    QImage icon;                          // the program's icon on the host; null: none

    QRegion dirty;      // marked since the last flush
    QRegion held;       // flushed while updates were disabled
    QRegion present;    // flushed, not yet on the host
    // The host mirror found the frame locked when it had to read its pixels itself (hosts
    // without shared memory): it reads them again once the frame is unlocked.
    bool presentDeferred = false;

    // What the host mirror still has to apply.
    bool hostGeometry = true, hostShape = true, hostMap = true, hostStack = true,
         hostTitle = false, hostTransient = false, hostIdentity = false;
};

struct Surface {
    xp_surface_id id = 0;
    xp_window_id frame = 0;
    xp_window_changes geometry{};
    std::vector<xp_box> shape;
    bool exported = false;
    xp_client_id client = 0;
    uint32_t key[2] = {0, 0};
};

struct Event {
    unsigned int type;
    std::vector<uint32_t> words;
};

struct State {
    std::mutex mutex;
    bool initialised = false;
    std::map<xp_window_id, std::unique_ptr<Frame>> frames;
    std::unordered_map<xp_native_window_id, xp_window_id> natives;
    std::vector<xp_window_id> order;           // stacking order, bottom first
    std::map<xp_surface_id, Surface> surfaces;
    xp_window_id nextFrame = 1;
    xp_native_window_id nextNative = 0x100;
    xp_surface_id nextSurface = 1;
    int updatesDisabled = 0;

    // Frames whose host mirror needs work, and frames destroyed since the last sync.
    std::vector<xp_window_id> pending;
    std::vector<xp_window_id> destroyed;
    bool syncQueued = false;
    QObject *host = nullptr;                   // the GUI-thread mirror, once xp_init made it
    bool hostGone = false;                     // the application is quitting
    bool paintingEnded = false;                // the process ends: the toolkit's painting may be gone

    // Cursor.
    QImage cursorImage;
    int cursorHotX = 0, cursorHotY = 0;
    bool cursorVisible = true;
    bool cursorSet = false;
    bool cursorChanged = false;

    // Events: delivered on the event thread, outside the mutex.
    unsigned int eventMask = 0;
    xp_event_handler handler = nullptr;
    void *handlerData = nullptr;
    std::deque<Event> events;
    std::condition_variable eventsReady;
    std::thread eventThread;
    bool stopEvents = false;

    ~State();
};

State &state();

// Makes the end of the process (exit() from any thread, also the toolkit's own when the host
// display goes away) end the painting and the host mirror first. Called again after state the
// painting makes lazily exists, so that the handler runs before that state is destroyed.
void endPaintingAtExit();

// Helpers that expect State::mutex to be held.
Frame *findFrame(State &s, xp_window_id id);
void markPending(State &s, Frame &f);
// Hands the flushed region of a frame to the host mirror (or holds it while updates are
// disabled).
void presentLocked(State &s, Frame &f, const QRegion &region);
// Queues an event for the event thread.
void postEventLocked(State &s, unsigned int type, std::vector<uint32_t> words);
// Asks the GUI thread to sync the host mirror, unless it was asked already or has no work.
void scheduleLocked(State &s);

// Host mirror (host.cpp).
QObject *createHost();
void postEvent(unsigned int type, std::vector<uint32_t> words);

// The buffer for a frame of oldWidth x oldHeight in `current` (null: a new frame) resized to
// width x height: `current` itself while the new size fits, else a new buffer. It holds the
// part of the old contents that the gravity keeps (none for XP_GRAVITY_NONE or another pixel
// size) and zero elsewhere. Null when memory runs out; `current` is then unchanged.
std::shared_ptr<PixelBuffer> fitPixels(const std::shared_ptr<PixelBuffer> &current, int oldWidth,
                                       int oldHeight, int width, int height, uint32_t depth,
                                       uint32_t gravity);
// Where the common part (cw x ch) of an old and a new size sits in each, for a gravity.
void gravityOffsets(uint32_t gravity, int ow, int oh, int nw, int nh, int cw, int ch, int *sx,
                    int *sy, int *dx, int *dy);
// Copies a block of pixels; source and destination may be the same buffer.
void copyRect(const uint8_t *src, int srcRow, int sx, int sy, uint8_t *dst, int dstRow, int dx,
              int dy, int w, int h, int bpp);

// Pixel formats.
QImage::Format imageFormat(uint32_t depth);
int bytesPerPixelFor(uint32_t depth);
const QList<QRgb> &palette332();

}  // namespace xplugin
