// The window plugin's state and its entry points for set-up, frames, surfaces, the cursor and
// update holds. Every entry point takes State::mutex for a short, bounded time and never waits
// for the GUI thread: what the host has to show is recorded here and picked up by the host
// mirror (host.cpp) through a queued call.
#include "internal.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace xplugin {

namespace {

constexpr int kMaxBoxes = 1 << 20;
constexpr int kMaxOrigin = 1 << 20;  // far beyond any display; keeps geometry sums in range
constexpr unsigned kKnownMask = XP_ORIGIN | XP_SIZE | XP_SHAPE | XP_STACKING | XP_DEPTH |
                                XP_LEVEL | XP_TRANSIENT;
constexpr unsigned kSurfaceMask = XP_ORIGIN | XP_SIZE | XP_SHAPE | XP_STACKING | XP_DEPTH;

bool validDepth(uint32_t d)
{
    return d == XP_DEPTH_OTHER || d == XP_DEPTH_RGB24 || d == XP_DEPTH_RGB15 ||
           d == XP_DEPTH_INDEX8;
}

// Stacking band of a level: the desktop level lies below every other.
long long rank(int level)
{
    return level == XP_LEVEL_DESKTOP ? LLONG_MIN : level;
}

QRegion regionFromBoxes(int count, const xp_box *boxes, int shiftX, int shiftY)
{
    // Unions taken pairwise, so that many boxes cost n log n rather than n squared.
    std::vector<QRegion> parts;
    parts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const xp_box &b = boxes[i];
        if (b.x2 > b.x1 && b.y2 > b.y1)
            parts.emplace_back(b.x1 + shiftX, b.y1 + shiftY, b.x2 - b.x1, b.y2 - b.y1);
    }
    if (parts.empty())
        return QRegion();
    while (parts.size() > 1) {
        size_t out = 0;
        for (size_t i = 0; i < parts.size(); i += 2)
            parts[out++] = i + 1 < parts.size() ? parts[i].united(parts[i + 1]) : parts[i];
        parts.resize(out);
    }
    return parts.front();
}

void removeFromOrder(State &s, xp_window_id id)
{
    s.order.erase(std::remove(s.order.begin(), s.order.end(), id), s.order.end());
}

// Top of the frame's level band.
void placeTop(State &s, Frame &f)
{
    removeFromOrder(s, f.id);
    const long long r = rank(f.level);
    auto it = s.order.end();
    while (it != s.order.begin()) {
        Frame *g = findFrame(s, *(it - 1));
        if (g && rank(g->level) <= r)
            break;
        --it;
    }
    s.order.insert(it, f.id);
}

// Directly below the sibling when both share a level band; otherwise the nearest place in the
// frame's own band.
void placeBelow(State &s, Frame &f, Frame &sibling)
{
    const long long r = rank(f.level), sr = rank(sibling.level);
    if (sr > r) {
        placeTop(s, f);
        return;
    }
    removeFromOrder(s, f.id);
    if (sr == r) {
        auto it = std::find(s.order.begin(), s.order.end(), sibling.id);
        s.order.insert(it, f.id);
        return;
    }
    auto it = s.order.begin();
    while (it != s.order.end()) {
        Frame *g = findFrame(s, *it);
        if (g && rank(g->level) >= r)
            break;
        ++it;
    }
    s.order.insert(it, f.id);
}

void postSurfaceEvents(State &s, xp_window_id frame, unsigned type, bool remove)
{
    for (auto it = s.surfaces.begin(); it != s.surfaces.end();) {
        if (it->second.frame == frame) {
            postEventLocked(s, type, {it->first});
            if (remove) {
                it = s.surfaces.erase(it);
                continue;
            }
        }
        ++it;
    }
}

xp_error validateChanges(State &s, const Frame *f, unsigned mask,
                         const xp_window_changes *c)
{
    if (mask & ~kKnownMask)
        return XP_ERR_BAD_VALUE;
    if (mask && !c)
        return XP_ERR_BAD_VALUE;
    if ((mask & XP_ORIGIN) && (c->x < -kMaxOrigin || c->x > kMaxOrigin || c->y < -kMaxOrigin ||
                               c->y > kMaxOrigin))
        return XP_ERR_BAD_VALUE;
    if (mask & XP_SIZE) {
        if (c->width < 1 || c->width > unsigned(kMaxFrameSide) || c->height < 1 ||
            c->height > unsigned(kMaxFrameSide) || c->bit_gravity > XP_GRAVITY_SOUTH_WEST)
            return XP_ERR_BAD_VALUE;
    }
    if (mask & XP_SHAPE) {
        if (c->shape_nboxes < -1 || c->shape_nboxes > kMaxBoxes ||
            (c->shape_nboxes > 0 && !c->shape_boxes))
            return XP_ERR_BAD_VALUE;
    }
    if (mask & XP_STACKING) {
        if (c->stack_mode > XP_MINIMIZED)
            return XP_ERR_BAD_VALUE;
        if (c->stack_mode == XP_MAPPED_BELOW) {
            if (!findFrame(s, c->sibling))
                return XP_ERR_BAD_ID;
            if (f && c->sibling == f->id)
                return XP_ERR_BAD_VALUE;
        }
    }
    if ((mask & XP_DEPTH) && !validDepth(c->depth))
        return XP_ERR_BAD_VALUE;
    if ((mask & XP_TRANSIENT) && c->transient_for) {
        if (!findFrame(s, c->transient_for))
            return XP_ERR_BAD_ID;
        if (f && c->transient_for == f->id)
            return XP_ERR_BAD_VALUE;
    }
    return XP_SUCCESS;
}

// Gives the frame its new size and depth, keeping the old pixels by gravity when the pixel
// size stays. Only the part of the old contents that the new frame keeps is copied.
xp_error reallocate(State &s, Frame &f, int width, int height, uint32_t depth, uint32_t gravity)
{
    std::shared_ptr<PixelBuffer> buffer =
        fitPixels(f.buffer, f.width, f.height, width, height, depth, gravity);
    if (!buffer)
        return XP_ERR_NO_MEMORY;
    // A caller that holds the lock keeps drawing into a replaced buffer until its unlock.
    if (f.buffer && f.buffer != buffer && f.lockCount > 0)
        f.retired.push_back(std::move(f.buffer));
    f.buffer = std::move(buffer);
    f.depth = depth;
    f.width = width;
    f.height = height;
    const QRect all(0, 0, width, height);
    f.dirty &= all;
    f.held &= all;
    f.present = QRegion();
    presentLocked(s, f, all);
    postSurfaceEvents(s, f.id, XP_EVENT_SURFACE_CHANGED, false);
    return XP_SUCCESS;
}

xp_error applyChanges(State &s, Frame &f, unsigned mask, const xp_window_changes *c)
{
    if (mask & (XP_SIZE | XP_DEPTH)) {
        const int w = (mask & XP_SIZE) ? int(c->width) : f.width;
        const int h = (mask & XP_SIZE) ? int(c->height) : f.height;
        const uint32_t d = (mask & XP_DEPTH) ? c->depth : f.depth;
        const bool depthChange = !f.buffer || bytesPerPixelFor(d) != f.buffer->bytesPerPixel;
        if (w != f.width || h != f.height || depthChange) {
            const uint32_t g = depthChange ? XP_GRAVITY_NONE
                                           : ((mask & XP_SIZE) ? c->bit_gravity
                                                               : XP_GRAVITY_NORTH_WEST);
            if (xp_error e = reallocate(s, f, w, h, d, g))
                return e;
            f.hostGeometry = true;
        } else {
            f.depth = d;
        }
    }
    if (mask & XP_ORIGIN) {
        f.x = c->x;
        f.y = c->y;
        f.hostGeometry = true;
    }
    if (mask & XP_SHAPE) {
        if (c->shape_nboxes < 0) {
            f.hasShape = false;
            f.shape = QRegion();
        } else {
            f.hasShape = true;
            f.shape = regionFromBoxes(c->shape_nboxes, c->shape_boxes, c->shape_dx, c->shape_dy);
        }
        f.hostShape = true;
    }
    if ((mask & XP_LEVEL) && c->level != f.level) {
        f.level = c->level;
        placeTop(s, f);
        f.hostStack = true;
    }
    if (mask & XP_STACKING) {
        f.minimized = c->stack_mode == XP_MINIMIZED;
        if (c->stack_mode == XP_UNMAPPED || c->stack_mode == XP_MINIMIZED) {
            f.mapped = false;
        } else if (c->stack_mode == XP_MAPPED_ABOVE) {
            f.mapped = true;
            placeTop(s, f);
        } else {
            f.mapped = true;
            placeBelow(s, f, *findFrame(s, c->sibling));
        }
        f.hostMap = f.hostStack = true;
    }
    if (mask & XP_TRANSIENT) {
        f.transientFor = c->transient_for;
        f.hostTransient = true;
    }
    markPending(s, f);
    return XP_SUCCESS;
}

void eventLoop()
{
    State &s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.eventsReady.wait(lock, [&] { return s.stopEvents || !s.events.empty(); });
        if (s.events.empty())
            return;
        Event e = std::move(s.events.front());
        s.events.pop_front();
        const xp_event_handler handler = s.handler;
        void *data = s.handlerData;
        const unsigned mask = s.eventMask;
        lock.unlock();
        if (handler && (mask & e.type))
            handler(e.type, e.words.empty() ? nullptr : e.words.data(),
                    unsigned(e.words.size() * sizeof(uint32_t)), data);
        lock.lock();
    }
}

}  // namespace

State::~State()
{
    {
        std::lock_guard lock(mutex);
        stopEvents = true;
    }
    eventsReady.notify_all();
    if (eventThread.joinable())
        eventThread.join();
}

State &state()
{
    // Never destroyed: when the toolkit ends the process with exit() (the host display went
    // away) the X server thread still ends its windows through here while the process's
    // static objects go.
    static State *s = new State;
    return *s;
}

namespace {

void paintingEnds()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.paintingEnded = true;
    s.hostGone = true;
}

} // namespace

void endPaintingAtExit()
{
    std::atexit(paintingEnds);
}

Frame *findFrame(State &s, xp_window_id id)
{
    auto it = s.frames.find(id);
    return it == s.frames.end() ? nullptr : it->second.get();
}

void markPending(State &s, Frame &f)
{
    if (std::find(s.pending.begin(), s.pending.end(), f.id) == s.pending.end())
        s.pending.push_back(f.id);
}

void presentLocked(State &s, Frame &f, const QRegion &region)
{
    QRegion r = region & QRect(0, 0, f.width, f.height);
    if (s.updatesDisabled > 0) {
        f.held += r;
        return;
    }
    r += f.held;
    f.held = QRegion();
    if (r.isEmpty())
        return;
    f.present += r;
    markPending(s, f);
}

void postEventLocked(State &s, unsigned int type, std::vector<uint32_t> words)
{
    s.events.push_back(Event{type, std::move(words)});
    s.eventsReady.notify_one();
}

void postEvent(unsigned int type, std::vector<uint32_t> words)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    postEventLocked(s, type, std::move(words));
}

void scheduleLocked(State &s)
{
    if (s.syncQueued || !s.host || s.hostGone ||
        (s.pending.empty() && s.destroyed.empty() && !s.cursorChanged))
        return;
    s.syncQueued = true;
    // Posted under the mutex that the sync takes first: the queued call then happens-before
    // the sync also for tools that do not see inside Qt's own locks (ThreadSanitizer).
    QMetaObject::invokeMethod(s.host, "sync", Qt::QueuedConnection);
}

int bytesPerPixelFor(uint32_t depth)
{
    switch (depth) {
    case XP_DEPTH_RGB15:
        return 2;
    case XP_DEPTH_INDEX8:
        return 1;
    default:
        return 4;
    }
}

QImage::Format imageFormat(uint32_t depth)
{
    switch (depth) {
    case XP_DEPTH_RGB15:
        return QImage::Format_RGB555;
    case XP_DEPTH_INDEX8:
        return QImage::Format_Indexed8;
    default:
        return QImage::Format_RGB32;
    }
}

const QList<QRgb> &palette332()
{
    static const QList<QRgb> table = [] {
        QList<QRgb> t;
        for (int i = 0; i < 256; ++i) {
            const int r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
            t.append(qRgb(r * 255 / 7, g * 255 / 7, b * 255 / 3));
        }
        return t;
    }();
    return table;
}

}  // namespace xplugin

using namespace xplugin;

namespace {

// Runs fn under the mutex and queues the host mirror when it has work.
template <typename Fn>
xp_error withState(Fn fn)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.initialised)
        return XP_ERR_NOT_READY;
    const xp_error e = fn(s);
    scheduleLocked(s);
    return e;
}

}  // namespace

extern "C" {

XP_EXPORT unsigned int xp_copy_bytes_threshold = 4096;
XP_EXPORT unsigned int xp_fill_bytes_threshold = 4096;
XP_EXPORT unsigned int xp_composite_area_threshold = 1024;
XP_EXPORT unsigned int xp_scroll_area_threshold = 4096;

xp_error xp_init(unsigned int flags)
{
    if (flags & ~XP_INIT_EVENT_THREAD)
        return XP_ERR_BAD_VALUE;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return XP_ERR_NOT_READY;
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.host)
        s.host = createHost();
    if (!s.eventThread.joinable())
        s.eventThread = std::thread(eventLoop);
    if (!s.initialised)
        endPaintingAtExit();
    s.initialised = true;
    return XP_SUCCESS;
}

xp_error xp_select_events(unsigned int mask, xp_event_handler handler, void *user_data)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.handler = handler;
    s.eventMask = handler ? mask : 0;
    s.handlerData = user_data;
    return XP_SUCCESS;
}

xp_error xp_create_window(unsigned int mask, const xp_window_changes *changes, xp_window_id *id)
{
    if (!id)
        return XP_ERR_BAD_VALUE;
    return withState([&](State &s) -> xp_error {
        if (xp_error e = validateChanges(s, nullptr, mask, changes))
            return e;
        auto f = std::make_unique<Frame>();
        f->id = s.nextFrame;
        f->native = s.nextNative;
        const uint32_t depth = (mask & XP_DEPTH) ? changes->depth : XP_DEPTH_RGB24;
        const int w = (mask & XP_SIZE) ? int(changes->width) : 1;
        const int h = (mask & XP_SIZE) ? int(changes->height) : 1;
        if (xp_error e = reallocate(s, *f, w, h, depth, XP_GRAVITY_NONE))
            return e;
        Frame &frame = *f;
        s.frames.emplace(frame.id, std::move(f));
        s.natives.emplace(frame.native, frame.id);
        placeTop(s, frame);
        ++s.nextFrame;
        ++s.nextNative;
        applyChanges(s, frame, mask & ~(XP_SIZE | XP_DEPTH), changes);
        *id = frame.id;
        return XP_SUCCESS;
    });
}

xp_error xp_configure_window(xp_window_id id, unsigned int mask, const xp_window_changes *changes)
{
    return withState([&](State &s) -> xp_error {
        Frame *f = findFrame(s, id);
        if (!f)
            return XP_ERR_BAD_ID;
        if (xp_error e = validateChanges(s, f, mask, changes))
            return e;
        return applyChanges(s, *f, mask, changes);
    });
}

xp_error xp_destroy_window(xp_window_id id)
{
    return withState([&](State &s) -> xp_error {
        auto it = s.frames.find(id);
        if (it == s.frames.end())
            return XP_ERR_BAD_ID;
        std::unique_ptr<Frame> f = std::move(it->second);
        s.frames.erase(it);
        s.natives.erase(f->native);
        removeFromOrder(s, id);
        s.pending.erase(std::remove(s.pending.begin(), s.pending.end(), id), s.pending.end());
        s.destroyed.push_back(id);
        postSurfaceEvents(s, id, XP_EVENT_SURFACE_DESTROYED, true);
        for (auto &[other, g] : s.frames) {
            if (g->transientFor == id) {
                g->transientFor = 0;
                g->hostTransient = true;
                markPending(s, *g);
            }
        }
        return XP_SUCCESS;
    });
}

xp_error xp_get_native_window(xp_window_id id, xp_native_window_id *number)
{
    if (!number)
        return XP_ERR_BAD_VALUE;
    return withState([&](State &s) -> xp_error {
        Frame *f = findFrame(s, id);
        if (!f)
            return XP_ERR_BAD_ID;
        *number = f->native;
        return XP_SUCCESS;
    });
}

int xp_lookup_native_window(xp_native_window_id number, xp_window_id *id)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.natives.find(number);
    if (it == s.natives.end())
        return 0;
    if (id)
        *id = it->second;
    return 1;
}

xp_error xp_lock_window(xp_window_id id, const xp_box *, unsigned int *bits_per_pixel,
                        void **pixels, int *rowbytes, xp_box *bounds)
{
    if (!pixels || !rowbytes)
        return XP_ERR_BAD_VALUE;
    return withState([&](State &s) -> xp_error {
        Frame *f = findFrame(s, id);
        if (!f)
            return XP_ERR_BAD_ID;
        ++f->lockCount;
        *pixels = f->buffer->bits;
        *rowbytes = f->buffer->rowBytes;
        if (bits_per_pixel)
            *bits_per_pixel = unsigned(f->buffer->bytesPerPixel * 8);
        if (bounds)
            *bounds = xp_box{0, 0, int16_t(f->width), int16_t(f->height)};
        return XP_SUCCESS;
    });
}

xp_error xp_unlock_window(xp_window_id id, int flush)
{
    return withState([&](State &s) -> xp_error {
        Frame *f = findFrame(s, id);
        if (!f)
            return XP_ERR_BAD_ID;
        if (f->lockCount == 0)
            return XP_ERR_BAD_STATE;
        if (--f->lockCount == 0) {
            f->retired.clear();
            if (f->presentDeferred) {
                // The host mirror waited for the caller to finish drawing.
                f->presentDeferred = false;
                markPending(s, *f);
            }
        }
        if (flush) {
            presentLocked(s, *f, f->dirty);
            f->dirty = QRegion();
        }
        return XP_SUCCESS;
    });
}

xp_error xp_flush_window(xp_window_id id)
{
    return withState([&](State &s) -> xp_error {
        Frame *f = findFrame(s, id);
        if (!f)
            return XP_ERR_BAD_ID;
        presentLocked(s, *f, f->dirty);
        f->dirty = QRegion();
        return XP_SUCCESS;
    });
}

xp_error xp_mark_window(xp_window_id id, int count, const xp_box *boxes, int shift_x,
                        int shift_y)
{
    if (count < 0 || count > kMaxBoxes || (count > 0 && !boxes))
        return XP_ERR_BAD_VALUE;
    return withState([&](State &s) -> xp_error {
        Frame *f = findFrame(s, id);
        if (!f)
            return XP_ERR_BAD_ID;
        const QRect frame(0, 0, f->width, f->height);
        if (count == 1) {
            // The common case, one box: no region is built for it.
            const xp_box &b = boxes[0];
            if (b.x2 <= b.x1 || b.y2 <= b.y1)
                return XP_SUCCESS;
            const QRect r = QRect(b.x1 + shift_x, b.y1 + shift_y, b.x2 - b.x1, b.y2 - b.y1) &
                            frame;
            if (!r.isEmpty())
                f->dirty += r;
        } else {
            f->dirty += regionFromBoxes(count, boxes, shift_x, shift_y) & frame;
        }
        return XP_SUCCESS;
    });
}

xp_error xp_copy_window(xp_window_id src, xp_window_id dst, int count, const xp_box *boxes,
                        int dx, int dy)
{
    if (count < 0 || count > kMaxBoxes || (count > 0 && !boxes))
        return XP_ERR_BAD_VALUE;
    return withState([&](State &s) -> xp_error {
        Frame *from = findFrame(s, src);
        Frame *to = findFrame(s, dst);
        if (!from || !to)
            return XP_ERR_BAD_ID;
        const PixelBuffer &fromPixels = *from->buffer, &toPixels = *to->buffer;
        if (fromPixels.bytesPerPixel != toPixels.bytesPerPixel)
            return XP_ERR_BAD_VALUE;
        const int bpp = toPixels.bytesPerPixel;
        // Every source area is read before anything is written, so boxes of one frame may
        // overlap each other's sources in any order.
        struct Piece {
            QRect target;
            std::vector<uint8_t> bytes;
        };
        std::vector<Piece> pieces;
        QRegion copied;
        const QRect srcBounds(0, 0, from->width, from->height);
        const QRect dstBounds(0, 0, to->width, to->height);
        for (int i = 0; i < count; ++i) {
            const xp_box &b = boxes[i];
            if (b.x2 <= b.x1 || b.y2 <= b.y1)
                continue;
            QRect t = QRect(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1) & dstBounds;
            t = t & srcBounds.translated(-dx, -dy);
            if (t.isEmpty())
                continue;
            Piece p{t, std::vector<uint8_t>(size_t(t.width()) * bpp * t.height())};
            copyRect(fromPixels.bits, fromPixels.rowBytes, t.x() + dx, t.y() + dy, p.bytes.data(),
                     t.width() * bpp, 0, 0, t.width(), t.height(), bpp);
            pieces.push_back(std::move(p));
        }
        for (const Piece &p : pieces) {
            copyRect(p.bytes.data(), p.target.width() * bpp, 0, 0, toPixels.bits, toPixels.rowBytes,
                     p.target.x(), p.target.y(), p.target.width(), p.target.height(), bpp);
            copied += p.target;
        }
        presentLocked(s, *to, copied);
        return XP_SUCCESS;
    });
}

xp_error xp_create_surface(xp_window_id frame, xp_surface_id *surface)
{
    if (!surface)
        return XP_ERR_BAD_VALUE;
    return withState([&](State &s) -> xp_error {
        if (frame && !findFrame(s, frame))
            return XP_ERR_BAD_ID;
        Surface sf;
        sf.id = s.nextSurface++;
        sf.frame = frame;
        sf.geometry.shape_nboxes = -1;
        s.surfaces.emplace(sf.id, sf);
        *surface = sf.id;
        return XP_SUCCESS;
    });
}

xp_error xp_configure_surface(xp_surface_id surface, unsigned int mask,
                              const xp_window_changes *changes)
{
    return withState([&](State &s) -> xp_error {
        auto it = s.surfaces.find(surface);
        if (it == s.surfaces.end())
            return XP_ERR_BAD_ID;
        if ((mask & ~kSurfaceMask) || (mask && !changes))
            return XP_ERR_BAD_VALUE;
        const xp_window_changes *c = changes;
        if ((mask & XP_ORIGIN) && (c->x < -kMaxOrigin || c->x > kMaxOrigin ||
                                   c->y < -kMaxOrigin || c->y > kMaxOrigin))
            return XP_ERR_BAD_VALUE;
        if ((mask & XP_SIZE) && (c->width > unsigned(kMaxFrameSide) || c->height > unsigned(kMaxFrameSide)))
            return XP_ERR_BAD_VALUE;
        if ((mask & XP_SHAPE) && (c->shape_nboxes < -1 || c->shape_nboxes > kMaxBoxes ||
                                  (c->shape_nboxes > 0 && !c->shape_boxes)))
            return XP_ERR_BAD_VALUE;
        if ((mask & XP_STACKING) && c->stack_mode > XP_MAPPED_BELOW)
            return XP_ERR_BAD_VALUE;
        if ((mask & XP_DEPTH) && !validDepth(c->depth))
            return XP_ERR_BAD_VALUE;
        Surface &sf = it->second;
        if (mask & XP_ORIGIN) {
            sf.geometry.x = c->x;
            sf.geometry.y = c->y;
        }
        if (mask & XP_SIZE) {
            sf.geometry.width = c->width;
            sf.geometry.height = c->height;
            sf.geometry.bit_gravity = c->bit_gravity;
        }
        if (mask & XP_SHAPE) {
            sf.geometry.shape_nboxes = c->shape_nboxes;
            sf.geometry.shape_dx = c->shape_dx;
            sf.geometry.shape_dy = c->shape_dy;
            sf.shape.assign(c->shape_boxes, c->shape_boxes + std::max(0, c->shape_nboxes));
        }
        if (mask & XP_STACKING) {
            sf.geometry.stack_mode = c->stack_mode;
            sf.geometry.sibling = c->sibling;
        }
        if (mask & XP_DEPTH)
            sf.geometry.depth = c->depth;
        return XP_SUCCESS;
    });
}

xp_error xp_destroy_surface(xp_surface_id surface)
{
    return withState([&](State &s) -> xp_error {
        return s.surfaces.erase(surface) ? XP_SUCCESS : XP_ERR_BAD_ID;
    });
}

xp_error xp_export_surface(xp_window_id frame, xp_surface_id surface, xp_client_id client,
                           uint32_t key[2])
{
    if (!key)
        return XP_ERR_BAD_VALUE;
    return withState([&](State &s) -> xp_error {
        auto it = s.surfaces.find(surface);
        if (it == s.surfaces.end())
            return XP_ERR_BAD_ID;
        if (it->second.frame != frame)
            return XP_ERR_BAD_VALUE;
        uint32_t k[2] = {0, 0};
        while (k[0] == 0 && k[1] == 0) {
            if (getrandom(k, sizeof k, 0) != ssize_t(sizeof k))
                return XP_ERR_UNSUPPORTED;
        }
        it->second.exported = true;
        it->second.client = client;
        it->second.key[0] = key[0] = k[0];
        it->second.key[1] = key[1] = k[1];
        return XP_SUCCESS;
    });
}

xp_error xp_set_cursor(unsigned int width, unsigned int height, int hot_x, int hot_y,
                       const void *argb, int rowbytes)
{
    if (width < 1 || width > 256 || height < 1 || height > 256 || !argb ||
        rowbytes < int(width * 4) || hot_x < 0 || hot_y < 0 || hot_x >= int(width) ||
        hot_y >= int(height))
        return XP_ERR_BAD_VALUE;
    QImage img(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return XP_ERR_NO_MEMORY;
    const auto *src = static_cast<const uint8_t *>(argb);
    for (unsigned y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<uint32_t *>(img.scanLine(int(y)));
        const uint8_t *p = src + size_t(y) * size_t(rowbytes);
        for (unsigned x = 0; x < width; ++x, p += 4) {
            // Colour above alpha is not valid premultiplied data; clamp it.
            const uint32_t a = p[0];
            const uint32_t r = std::min<uint32_t>(p[1], a), g = std::min<uint32_t>(p[2], a),
                           b = std::min<uint32_t>(p[3], a);
            line[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return withState([&](State &s) -> xp_error {
        s.cursorImage = img;
        s.cursorHotX = hot_x;
        s.cursorHotY = hot_y;
        s.cursorSet = true;
        s.cursorChanged = true;
        return XP_SUCCESS;
    });
}

xp_error xp_show_cursor(void)
{
    return withState([](State &s) -> xp_error {
        s.cursorVisible = true;
        s.cursorChanged = true;
        return XP_SUCCESS;
    });
}

xp_error xp_hide_cursor(void)
{
    return withState([](State &s) -> xp_error {
        s.cursorVisible = false;
        s.cursorChanged = true;
        return XP_SUCCESS;
    });
}

xp_error xp_warp_cursor(int x, int y)
{
    if (x < -kMaxOrigin || x > kMaxOrigin || y < -kMaxOrigin || y > kMaxOrigin)
        return XP_ERR_BAD_VALUE;
    return withState([&](State &s) -> xp_error {
        if (!s.host || s.hostGone)
            return XP_ERR_NOT_READY;
        QMetaObject::invokeMethod(
            s.host, [x, y] { QCursor::setPos(x, y); }, Qt::QueuedConnection);
        return XP_SUCCESS;
    });
}

xp_error xp_disable_update(void)
{
    return withState([](State &s) -> xp_error {
        ++s.updatesDisabled;
        return XP_SUCCESS;
    });
}

xp_error xp_reenable_update(void)
{
    return withState([](State &s) -> xp_error {
        if (s.updatesDisabled == 0)
            return XP_ERR_BAD_STATE;
        if (--s.updatesDisabled == 0) {
            // A frame that is being drawn keeps its held pixels until its next flush: its
            // buffer may be changing right now.
            for (auto &[id, f] : s.frames) {
                markPending(s, *f);
                if (f->lockCount == 0)
                    presentLocked(s, *f, QRegion());
            }
        }
        return XP_SUCCESS;
    });
}

}  // extern "C"

extern "C" {

xp_error xp_set_window_class(xp_window_id id, const char *res_name, const char *res_class)
{
    const std::string name = res_name ? std::string(res_name).substr(0, 1024) : std::string();
    const std::string cls = res_class ? std::string(res_class).substr(0, 1024) : std::string();
    return withState([&](State &s) -> xp_error {
        Frame *f = findFrame(s, id);
        if (!f)
            return XP_ERR_BAD_ID;
        if (f->resName != name || f->resClass != cls) {
            f->resName = name;
            f->resClass = cls;
            f->hostIdentity = true;
            markPending(s, *f);
        }
        return XP_SUCCESS;
    });
}

xp_error xp_set_window_icon(xp_window_id id, unsigned int width, unsigned int height,
                            const uint32_t *argb)
{
    QImage icon;
    if (argb) {
        if (width < 1 || width > 1024 || height < 1 || height > 1024)
            return XP_ERR_BAD_VALUE;
        icon = QImage(int(width), int(height), QImage::Format_ARGB32);
        if (icon.isNull())
            return XP_ERR_NO_MEMORY;
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(icon.scanLine(int(y)), argb + size_t(y) * width, size_t(width) * 4);
    }
    return withState([&](State &s) -> xp_error {
        Frame *f = findFrame(s, id);
        if (!f)
            return XP_ERR_BAD_ID;
        if (f->icon != icon) {
            f->icon = icon;
            f->hostIdentity = true;
            markPending(s, *f);
        }
        return XP_SUCCESS;
    });
}

}  // extern "C"
