// A frame's pixel buffer on the host: contents kept across resizes, buffers replaced while
// the GUI thread or a locked caller still use the old one, and frames drawn while the host
// mirror wants to read them. The same cases run on a host with MIT-SHM and on one without.
#include "Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>
#include <vector>

using namespace harness;

namespace {

class Buffer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(xp_init(XP_INIT_EVENT_THREAD), XP_SUCCESS); }
    void TearDown() override
    {
        for (xp_window_id id : frames_)
            xp_destroy_window(id);
        settleGui();
    }
    xp_window_id frame(int x, int y, int w, int h)
    {
        const xp_window_id id = makeFrame(x, y, w, h);
        frames_.push_back(id);
        return id;
    }
    std::vector<xp_window_id> frames_;
};

xp_error resize(xp_window_id id, int w, int h, uint32_t gravity)
{
    xp_window_changes c{};
    c.width = uint32_t(w);
    c.height = uint32_t(h);
    c.bit_gravity = gravity;
    return xp_configure_window(id, XP_SIZE, &c);
}

bool hostShows(uint32_t xid, int width, int height,
               const std::vector<std::tuple<int, int, uint32_t>> &points)
{
    return waitFor([&] {
        const Image img = grab(xid);
        if (img.width != width || img.height != height)
            return false;
        for (auto [x, y, rgb] : points)
            if (img.at(x, y) != rgb)
                return false;
        return true;
    });
}

TEST_F(Buffer, HostShowsTheContentsKeptByGravityAfterAResize)
{
    // Left half red, right half blue; the part the gravity keeps moves with its corner, the
    // new area is black.
    struct Case {
        uint32_t gravity;
        int w, h;
        std::vector<std::tuple<int, int, uint32_t>> points;
    };
    const Case cases[] = {
        {XP_GRAVITY_NORTH_WEST, 90, 60, {{5, 5, 0xff0000}, {55, 35, 0x0000ff}, {85, 55, 0}}},
        {XP_GRAVITY_SOUTH_EAST, 90, 60, {{35, 25, 0xff0000}, {85, 55, 0x0000ff}, {5, 5, 0}}},
        {XP_GRAVITY_NORTH_EAST, 30, 40, {{5, 5, 0x0000ff}, {25, 35, 0x0000ff}}},
        {XP_GRAVITY_SOUTH_WEST, 30, 20, {{5, 5, 0xff0000}, {25, 15, 0xff0000}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "gravity " << k.gravity << " to " << k.w << "x" << k.h);
        const xp_window_id id = frame(500, 500, 60, 40);
        const uint32_t xid = waitHostWindow(id);
        fill(id, 0xff0000, 0, 0, 30, 40);
        fill(id, 0x0000ff, 30, 0, 30, 40);
        flushAll(id);
        ASSERT_TRUE(hostShows(xid, 60, 40, {{5, 5, 0xff0000}, {55, 35, 0x0000ff}}));
        ASSERT_EQ(resize(id, k.w, k.h, k.gravity), XP_SUCCESS);
        EXPECT_TRUE(hostShows(xid, k.w, k.h, k.points));
        xp_destroy_window(id);
        frames_.pop_back();
    }
}

TEST_F(Buffer, ResizeStepsKeepWhatTheGravityKeepsAndZeroTheRest)
{
    // A run of resizes of one frame, growing and shrinking within and beyond its buffer: after
    // each, the pixels are the kept block of a model, moved by the gravity, and zero elsewhere
    // (never what an earlier, larger frame left there).
    struct Step {
        int w, h;
        uint32_t gravity;
    };
    const Step steps[] = {
        {45, 33, XP_GRAVITY_NORTH_WEST}, {44, 36, XP_GRAVITY_NORTH_WEST},
        {41, 31, XP_GRAVITY_SOUTH_EAST}, {47, 36, XP_GRAVITY_SOUTH_EAST},
        {50, 37, XP_GRAVITY_NORTH_EAST}, {43, 34, XP_GRAVITY_SOUTH_WEST},
        {46, 35, XP_GRAVITY_NONE},       {30, 20, XP_GRAVITY_NORTH_WEST},
        {33, 22, XP_GRAVITY_SOUTH_EAST}, {90, 70, XP_GRAVITY_NORTH_EAST},
    };
    const xp_window_id id = frame(0, 0, 40, 30);
    int w = 40, h = 30;
    std::vector<uint32_t> model;
    auto paint = [&](int step) {
        void *p;
        int rb;
        ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &p, &rb, nullptr), XP_SUCCESS);
        model.assign(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                model[size_t(y) * w + x] =
                    reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(p) + size_t(y) * rb)[x] =
                        uint32_t(step + 1) << 16 | uint32_t(y) << 8 | uint32_t(x);
        ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
    };
    paint(0);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step &k = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << ": " << k.w << "x" << k.h);
        ASSERT_EQ(resize(id, k.w, k.h, k.gravity), XP_SUCCESS);
        const bool keep = k.gravity != XP_GRAVITY_NONE;
        const int cw = keep ? std::min(w, k.w) : 0, ch = keep ? std::min(h, k.h) : 0;
        const bool east = k.gravity == XP_GRAVITY_NORTH_EAST || k.gravity == XP_GRAVITY_SOUTH_EAST;
        const bool south = k.gravity == XP_GRAVITY_SOUTH_EAST || k.gravity == XP_GRAVITY_SOUTH_WEST;
        const int sx = east ? w - cw : 0, sy = south ? h - ch : 0;
        const int dx = east ? k.w - cw : 0, dy = south ? k.h - ch : 0;
        void *p;
        int rb;
        xp_box bounds{};
        ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &p, &rb, &bounds), XP_SUCCESS);
        EXPECT_EQ(bounds.x2, k.w);
        EXPECT_EQ(bounds.y2, k.h);
        int wrong = 0;
        for (int y = 0; y < k.h; ++y) {
            for (int x = 0; x < k.w; ++x) {
                const bool kept = x >= dx && x < dx + cw && y >= dy && y < dy + ch;
                const uint32_t want = kept ? model[size_t(y - dy + sy) * w + (x - dx + sx)] : 0;
                const uint32_t got =
                    reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(p) + size_t(y) * rb)[x];
                if (got != want && wrong++ < 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got
                                  << " instead of " << want;
            }
        }
        ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
        w = k.w;
        h = k.h;
        paint(int(i + 1));
    }
}

TEST_F(Buffer, ResizesWhileTheHostPutsFromTheOldBufferShowTheLastOne)
{
    // Each step replaces the buffer while the GUI thread may still be putting from the one
    // before; the host ends with the last size and colour.
    const xp_window_id id = frame(100, 600, 200, 100);
    const uint32_t xid = waitHostWindow(id);
    uint32_t colour = 0;
    int w = 200, h = 100;
    for (int step = 0; step < 60; ++step) {
        w = 200 + (step % 7) * 13;
        h = 100 + (step % 5) * 11;
        colour = (0x010203u * uint32_t(step + 1)) & 0xffffff;
        ASSERT_EQ(resize(id, w, h, step % 2 ? XP_GRAVITY_NORTH_WEST : XP_GRAVITY_NONE),
                  XP_SUCCESS);
        fill(id, colour);
        flushAll(id);
    }
    EXPECT_TRUE(hostShows(xid, w, h, {{0, 0, colour}, {w - 1, h - 1, colour}}));
}

TEST_F(Buffer, ResizeWhileLockedShowsTheNewBufferAtUnlock)
{
    const xp_window_id id = frame(400, 700, 80, 50);
    const uint32_t xid = waitHostWindow(id);
    fill(id, 0x00ff00);
    flushAll(id);
    ASSERT_TRUE(waitPixel(xid, 40, 25, 0x00ff00));

    void *old;
    int rb;
    ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &old, &rb, nullptr), XP_SUCCESS);
    ASSERT_EQ(resize(id, 120, 60, XP_GRAVITY_NORTH_WEST), XP_SUCCESS);
    // What the caller still draws into the old buffer is lost with it; the new buffer keeps
    // what the old one held before.
    for (int y = 0; y < 50; ++y)
        std::memset(static_cast<uint8_t *>(old) + size_t(y) * rb, 0xff, 80 * 4);
    const xp_box all{0, 0, 120, 60};
    ASSERT_EQ(xp_mark_window(id, 1, &all, 0, 0), XP_SUCCESS);
    ASSERT_EQ(xp_unlock_window(id, 1), XP_SUCCESS);
    EXPECT_TRUE(hostShows(xid, 120, 60, {{40, 25, 0x00ff00}, {110, 55, 0}}));

    void *now;
    ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &now, &rb, nullptr), XP_SUCCESS);
    EXPECT_EQ(*static_cast<uint32_t *>(now) & 0xffffff, 0x00ff00u);
    ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
}

TEST_F(Buffer, FlushWhileLockedReachesTheHostByTheUnlock)
{
    // A flush while the caller still draws: the host shows the pixels at the latest once the
    // lock ends, also where the host mirror has to wait for the lock to read them itself.
    const xp_window_id id = frame(700, 700, 50, 50);
    const uint32_t xid = waitHostWindow(id);
    void *p;
    int rb;
    ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &p, &rb, nullptr), XP_SUCCESS);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(p) + size_t(y) * rb)[x] =
                0xffff00;
    const xp_box all{0, 0, 50, 50};
    ASSERT_EQ(xp_mark_window(id, 1, &all, 0, 0), XP_SUCCESS);
    ASSERT_EQ(xp_flush_window(id), XP_SUCCESS);
    settleGui();
    ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
    EXPECT_TRUE(waitPixel(xid, 25, 25, 0xffff00));
}

}  // namespace
