// Window plugin benchmarks, run by hand on a host X display ($DISPLAY):
//   bench_xplugin
// The main thread runs the QGuiApplication; a second thread calls the plugin as the X server
// thread does and measures:
//   1. frame create + destroy per second (200 x 150, shown): the calls alone, and each frame
//      waited for until the host shows its window before it is destroyed;
//   2. lock, draw, unlock with flush of a 500 x 500 frame per second;
//   3. frame push: lock, fill a 1920 x 1080 frame, unlock with flush, until the host window
//      shows the new colour (median of 30), against a plain memcpy of the same bytes.
#include "xplugin/xplugin.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

std::mutex postMutex;

void onGui(const std::function<void()> &fn)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    {
        std::lock_guard lock(postMutex);
        QMetaObject::invokeMethod(qApp, [&] {
            { std::lock_guard l(postMutex); }
            fn();
            std::lock_guard l(m);
            done = true;
            cv.notify_all();
        }, Qt::QueuedConnection);
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

int hostFrames()
{
    int n = 0;
    onGui([&] {
        for (QWindow *w : QGuiApplication::allWindows())
            if (w->property(XP_NATIVE_WINDOW_PROPERTY).isValid())
                ++n;
    });
    return n;
}

uint32_t hostWindow(xp_window_id id)
{
    xp_native_window_id native = 0;
    xp_get_native_window(id, &native);
    uint32_t xid = 0;
    onGui([&] {
        for (QWindow *w : QGuiApplication::allWindows())
            if (w->property(XP_NATIVE_WINDOW_PROPERTY).toUInt() == native && w->handle() &&
                w->isExposed())
                xid = uint32_t(w->winId());
    });
    return xid;
}

xp_window_id makeFrame(int w, int h)
{
    xp_window_changes c{};
    c.x = 10;
    c.y = 10;
    c.width = uint32_t(w);
    c.height = uint32_t(h);
    c.stack_mode = XP_MAPPED_ABOVE;
    xp_window_id id = 0;
    xp_create_window(XP_ORIGIN | XP_SIZE | XP_STACKING, &c, &id);
    return id;
}

void fillFrame(xp_window_id id, int w, int h, uint32_t value, bool flush)
{
    void *pixels;
    int rowbytes;
    xp_lock_window(id, nullptr, nullptr, &pixels, &rowbytes, nullptr);
    for (int y = 0; y < h; ++y)
        std::fill_n(reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + size_t(y) * rowbytes),
                    w, value);
    const xp_box box{0, 0, int16_t(w), int16_t(h)};
    xp_mark_window(id, 1, &box, 0, 0);
    xp_unlock_window(id, flush);
}

void waitUntilNoHostFrames()
{
    while (hostFrames() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void createDestroy()
{
    // The calls alone: the GUI thread makes and removes the host windows later (or never
    // makes one for a frame that is gone before it gets to it).
    const int n = 3000;
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        xp_destroy_window(makeFrame(200, 150));
    const auto t1 = Clock::now();
    waitUntilNoHostFrames();
    std::printf("frame create+destroy: %.0f per second (calls only)\n", n / seconds(t0, t1));

    // Each frame shown by the host before it is destroyed, and the host window gone at the end.
    const int shown = 200;
    const auto t2 = Clock::now();
    for (int i = 0; i < shown; ++i) {
        const xp_window_id id = makeFrame(200, 150);
        while (hostWindow(id) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        xp_destroy_window(id);
    }
    waitUntilNoHostFrames();
    const auto t3 = Clock::now();
    std::printf("frame create, shown by the host, destroy: %.0f per second (%.2f ms each)\n",
                shown / seconds(t2, t3), 1e3 * seconds(t2, t3) / shown);
}

void drawFlush()
{
    const xp_window_id id = makeFrame(500, 500);
    const int n = 2000;
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        fillFrame(id, 500, 500, 0xff000000u | uint32_t(i * 2654435761u >> 8), true);
    const auto t1 = Clock::now();
    std::printf("lock/draw/flush 500x500: %.0f per second (%.1f us each)\n", n / seconds(t0, t1),
                1e6 * seconds(t0, t1) / n);
    xp_destroy_window(id);
}

uint32_t hostPixel(xcb_connection_t *c, uint32_t xid, int x, int y)
{
    auto *r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xid, int16_t(x), int16_t(y), 1, 1, ~0u),
        nullptr);
    uint32_t v = 0;
    if (r && xcb_get_image_data_length(r) >= 4)
        std::memcpy(&v, xcb_get_image_data(r), 4);
    free(r);
    return v & 0xffffff;
}

void framePush()
{
    const int w = 1920, h = 1080;
    const xp_window_id id = makeFrame(w, h);
    uint32_t xid = 0;
    while ((xid = hostWindow(id)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // The last pixel of the frame that the host screen shows (the frame is at 10, 10).
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int px = std::min(w, int(screen->width_in_pixels) - 10) - 1;
    const int py = std::min(h, int(screen->height_in_pixels) - 10) - 1;
    std::vector<double> push, copy, side;
    std::vector<uint8_t> a(size_t(w) * h * 4, 1), b(size_t(w) * h * 4, 2);
    for (int i = 0; i < 31; ++i) {
        const uint32_t colour = (i % 2) ? 0x00ff8040u : 0x002080c0u;
        const auto t0 = Clock::now();
        fillFrame(id, w, h, colour, true);
        const auto tf = Clock::now();
        while (hostPixel(c, xid, px, py) != colour) {
            if (seconds(t0, Clock::now()) > 10) {
                std::printf("frame push: the host did not show the frame\n");
                xcb_disconnect(c);
                return;
            }
        }
        const auto t1 = Clock::now();
        std::memcpy(b.data(), a.data(), a.size());
        const auto t2 = Clock::now();
        a[size_t(i)] ^= b[size_t(i) + 7];  // keep the copy from being optimised away
        if (i > 0) {  // the first push includes mapping the window
            push.push_back(seconds(t0, t1));
            side.push_back(seconds(t0, tf));
            copy.push_back(seconds(t1, t2));
        }
    }
    xcb_disconnect(c);
    std::sort(push.begin(), push.end());
    std::sort(copy.begin(), copy.end());
    std::sort(side.begin(), side.end());
    const double mp = push[push.size() / 2], mc = copy[copy.size() / 2],
                 ms = side[side.size() / 2];
    std::printf("frame push 1920x1080 (fill, flush, until the host shows it): median %.2f ms "
                "(of which lock/fill/unlock-with-flush on the calling thread %.2f ms); "
                "memcpy of the same bytes: median %.2f ms; ratio %.1f\n",
                mp * 1e3, ms * 1e3, mc * 1e3, mp / mc);
    xp_destroy_window(id);
}

}  // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QGuiApplication app(argc, argv);
    if (xp_init(XP_INIT_EVENT_THREAD) != XP_SUCCESS) {
        std::fprintf(stderr, "xp_init failed\n");
        return 1;
    }
    std::thread server([] {
        createDestroy();
        drawFlush();
        framePush();
        std::lock_guard lock(postMutex);
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    const int status = app.exec();
    server.join();
    return status;
}
