#include "Harness.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace harness {

Output run(const std::string &command)
{
    Output o;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return o;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        o.out.append(buf, n);
    const int st = pclose(p);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
}

bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Qt's own locks are invisible to ThreadSanitizer (Qt is not built with it), so every hand-over
// to the GUI thread also goes through a std::mutex that both sides take.
namespace {
std::mutex postMutex;
}

void postToGui(const std::function<void()> &fn)
{
    std::lock_guard lock(postMutex);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [fn] {
        { std::lock_guard lock(postMutex); }
        fn();
    }, Qt::QueuedConnection);
}

void onGui(const std::function<void()> &fn)
{
    struct Job {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto job = std::make_shared<Job>();
    postToGui([job, fn] {
        fn();
        std::lock_guard lock(job->m);
        job->done = true;
        job->cv.notify_all();
    });
    std::unique_lock lock(job->m);
    job->cv.wait(lock, [&] { return job->done; });
}

void settleGui()
{
    // Two rounds: work queued by the first round's handlers runs before the second.
    onGui([] {});
    onGui([] {});
}

uint32_t hostWindow(xp_window_id frame)
{
    xp_native_window_id native = 0;
    if (xp_get_native_window(frame, &native) != XP_SUCCESS)
        return 0;
    uint32_t xid = 0;
    onGui([&] {
        for (QWindow *w : QGuiApplication::allWindows()) {
            if (w->property(XP_NATIVE_WINDOW_PROPERTY).toUInt() == native && w->handle())
                xid = uint32_t(w->winId());
        }
    });
    return xid;
}

uint32_t waitHostWindow(xp_window_id frame)
{
    uint32_t xid = 0;
    waitFor([&] { return (xid = hostWindow(frame)) != 0; });
    return xid;
}

std::string hex(uint32_t xid)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", xid);
    return b;
}

WinInfo winInfo(uint32_t xid)
{
    WinInfo w;
    const Output o = run("xwininfo -id " + hex(xid) + " 2>/dev/null");
    if (o.status != 0)
        return w;
    w.exists = true;
    std::smatch m;
    auto num = [&](const char *label) {
        std::regex re(std::string(label) + R"(:\s+(-?\d+))");
        return std::regex_search(o.out, m, re) ? std::stoi(m[1]) : -99999;
    };
    w.x = num("Absolute upper-left X");
    w.y = num("Absolute upper-left Y");
    w.width = num("Width");
    w.height = num("Height");
    if (std::regex_search(o.out, m, std::regex(R"(Map State:\s+(\w+))")))
        w.mapState = m[1];
    if (std::regex_search(o.out, m, std::regex(R"(Window id: 0x[0-9a-f]+ "([^"]*)\")")))
        w.name = m[1];
    return w;
}

std::vector<uint32_t> rootChildren()
{
    std::vector<uint32_t> ids;
    const Output o = run("xwininfo -root -children");
    std::istringstream in(o.out);
    std::string line;
    bool inChildren = false;
    while (std::getline(in, line)) {
        if (line.find("child") != std::string::npos && line.find(':') != std::string::npos) {
            inChildren = true;
            continue;
        }
        std::smatch m;
        if (inChildren && std::regex_search(line, m, std::regex(R"(^\s+(0x[0-9a-f]+))")))
            ids.push_back(uint32_t(std::stoul(m[1], nullptr, 16)));
    }
    return ids;
}

namespace {
uint32_t be32(const std::string &s, size_t off)
{
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[off + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}
}  // namespace

Image grab(uint32_t xid)
{
    Image img;
    const Output o = run("xwd -silent -id " + hex(xid) + " 2>/dev/null");
    const std::string &d = o.out;
    if (o.status != 0 || d.size() < 100)
        return img;
    const uint32_t headerSize = be32(d, 0), depthBits = be32(d, 44), byteOrder = be32(d, 28),
                   bpp = be32(d, 44), bytesPerLine = be32(d, 48), ncolors = be32(d, 76);
    (void)depthBits;
    const int w = int(be32(d, 16)), h = int(be32(d, 20));
    const uint32_t redMask = be32(d, 56), greenMask = be32(d, 60), blueMask = be32(d, 64);
    const size_t data = headerSize + size_t(ncolors) * 12;
    if (bpp != 32 || d.size() < data + size_t(bytesPerLine) * h)
        return img;
    auto channel = [](uint32_t v, uint32_t mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return (v >> shift) & 0xff;
    };
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t p = data + size_t(y) * bytesPerLine + size_t(x) * 4;
            uint32_t v;
            if (byteOrder == 0)  // LSBFirst
                v = uint32_t(uint8_t(d[p])) | uint32_t(uint8_t(d[p + 1])) << 8 |
                    uint32_t(uint8_t(d[p + 2])) << 16 | uint32_t(uint8_t(d[p + 3])) << 24;
            else
                v = be32(d, p);
            img.pixels[size_t(y) * w + x] =
                channel(v, redMask) << 16 | channel(v, greenMask) << 8 | channel(v, blueMask);
        }
    }
    return img;
}

bool waitPixel(uint32_t xid, int x, int y, uint32_t rgb)
{
    return waitFor([&] {
        const Image img = grab(xid);
        return x < img.width && y < img.height && img.at(x, y) == rgb;
    });
}

namespace {
std::mutex eventsMutex;
std::vector<Received> eventLog;
std::vector<Press> pressLog;

void handler(unsigned type, const void *data, unsigned size, void *)
{
    Received r{type, {}};
    r.words.resize(size / 4);
    if (size)
        std::memcpy(r.words.data(), data, r.words.size() * 4);
    std::lock_guard lock(eventsMutex);
    eventLog.push_back(std::move(r));
}

class InputRecorder : public QObject {
protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::KeyPress)
            return false;
        auto *w = qobject_cast<QWindow *>(o);
        if (!w || !w->property(XP_NATIVE_WINDOW_PROPERTY).isValid())
            return false;
        const uint native = w->property(XP_NATIVE_WINDOW_PROPERTY).toUInt();
        std::lock_guard lock(eventsMutex);
        if (e->type() == QEvent::KeyPress) {
            pressLog.push_back({native, 0, 0, static_cast<QKeyEvent *>(e)->key()});
        } else {
            auto *me = static_cast<QMouseEvent *>(e);
            pressLog.push_back({native, int(me->position().x()), int(me->position().y()), 0});
        }
        return false;
    }
};
}  // namespace

void installHandler(unsigned mask)
{
    ASSERT_EQ(xp_select_events(mask, handler, nullptr), XP_SUCCESS);
}

std::vector<Received> received()
{
    std::lock_guard lock(eventsMutex);
    return eventLog;
}

void clearReceived()
{
    std::lock_guard lock(eventsMutex);
    eventLog.clear();
}

bool waitEvent(const std::function<bool(const Received &)> &pred)
{
    return waitFor([&] {
        for (const Received &r : received())
            if (pred(r))
                return true;
        return false;
    });
}

void installInputRecorder()
{
    qApp->installEventFilter(new InputRecorder);
}

std::vector<Press> presses()
{
    std::lock_guard lock(eventsMutex);
    return pressLog;
}

xp_window_id makeFrame(int x, int y, int w, int h, bool mapped, uint32_t depth)
{
    xp_window_changes c{};
    c.x = x;
    c.y = y;
    c.width = uint32_t(w);
    c.height = uint32_t(h);
    c.depth = depth;
    c.stack_mode = mapped ? XP_MAPPED_ABOVE : XP_UNMAPPED;
    xp_window_id id = 0;
    EXPECT_EQ(xp_create_window(XP_ORIGIN | XP_SIZE | XP_DEPTH | XP_STACKING, &c, &id),
              XP_SUCCESS);
    return id;
}

void fill(xp_window_id id, uint32_t value, int x, int y, int w, int h)
{
    void *pixels = nullptr;
    int rowbytes = 0;
    unsigned bpp = 0;
    xp_box bounds{};
    ASSERT_EQ(xp_lock_window(id, nullptr, &bpp, &pixels, &rowbytes, &bounds), XP_SUCCESS);
    if (w < 0)
        w = bounds.x2;
    if (h < 0)
        h = bounds.y2;
    for (int r = y; r < y + h; ++r) {
        auto *row = static_cast<uint8_t *>(pixels) + size_t(r) * rowbytes;
        for (int c = x; c < x + w; ++c) {
            if (bpp == 32)
                reinterpret_cast<uint32_t *>(row)[c] = value;
            else if (bpp == 16)
                reinterpret_cast<uint16_t *>(row)[c] = uint16_t(value);
            else
                row[c] = uint8_t(value);
        }
    }
    const xp_box box{int16_t(x), int16_t(y), int16_t(x + w), int16_t(y + h)};
    ASSERT_EQ(xp_mark_window(id, 1, &box, 0, 0), XP_SUCCESS);
    ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
}

void flushAll(xp_window_id id)
{
    ASSERT_EQ(xp_flush_window(id), XP_SUCCESS);
}

}  // namespace harness
