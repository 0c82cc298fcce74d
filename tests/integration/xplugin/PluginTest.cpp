// End-to-end tests of the window plugin against the host display.
#include "Harness.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <latch>
#include <regex>
#include <thread>

using namespace harness;

namespace {

class Plugin : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(xp_init(XP_INIT_EVENT_THREAD), XP_SUCCESS);
        installHandler(XP_EVENT_DISPLAY_CHANGED | XP_EVENT_WINDOW_STATE |
                       XP_EVENT_SURFACE_DESTROYED | XP_EVENT_SURFACE_CHANGED |
                       XP_EVENT_WINDOW_CLOSE | XP_EVENT_WINDOW_GEOMETRY);
    }
    void TearDown() override
    {
        for (xp_window_id id : frames_)
            xp_destroy_window(id);
        settleGui();
    }
    xp_window_id frame(int x, int y, int w, int h, bool mapped = true,
                       uint32_t depth = XP_DEPTH_RGB24)
    {
        const xp_window_id id = makeFrame(x, y, w, h, mapped, depth);
        frames_.push_back(id);
        return id;
    }
    std::vector<xp_window_id> frames_;
};

xp_error configure(xp_window_id id, unsigned mask, xp_window_changes c)
{
    return xp_configure_window(id, mask, &c);
}

xp_window_changes stacking(uint32_t mode, xp_window_id sibling = 0)
{
    xp_window_changes c{};
    c.stack_mode = mode;
    c.sibling = sibling;
    return c;
}

// The display mode opens the library from the bundle and looks its entry points up by name.
TEST(Library, ResolvesEveryEntryPointFromTheBundle)
{
    void *lib = dlopen(XPLUGIN_PATH, RTLD_LOCAL | RTLD_LAZY);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name :
         {"xp_composite_area_threshold", "xp_composite_pixels", "xp_configure_surface",
          "xp_configure_window", "xp_copy_bytes", "xp_copy_bytes_threshold", "xp_copy_window",
          "xp_create_surface", "xp_create_window", "xp_destroy_surface", "xp_destroy_window",
          "xp_disable_update", "xp_export_surface", "xp_fill_bytes", "xp_fill_bytes_threshold",
          "xp_flush_window", "xp_frame_draw", "xp_frame_get_rect", "xp_frame_hit_test",
          "xp_get_native_window", "xp_hide_cursor", "xp_init", "xp_lock_window",
          "xp_lookup_native_window", "xp_mark_window", "xp_reenable_update",
          "xp_scroll_area_threshold", "xp_select_events", "xp_set_cursor", "xp_show_cursor",
          "xp_unlock_window", "xp_warp_cursor"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // No Dock proxy on this system, and no built-in icon to blank.
    EXPECT_EQ(dlsym(lib, "xp_set_dock_proxy"), nullptr);
    EXPECT_EQ(dlsym(lib, "_x11_icon"), nullptr);
    auto *threshold = static_cast<unsigned *>(dlsym(lib, "xp_copy_bytes_threshold"));
    ASSERT_NE(threshold, nullptr);
    EXPECT_EQ(*threshold, xp_copy_bytes_threshold);
    dlclose(lib);
}

TEST_F(Plugin, FrameIsShownOnlyOnceStackedAndFollowsItsGeometry)
{
    const xp_window_id id = frame(100, 120, 200, 150, false);
    const uint32_t xid = waitHostWindow(id);
    ASSERT_NE(xid, 0u);
    settleGui();
    EXPECT_EQ(winInfo(xid).mapState, "IsUnMapped");

    ASSERT_EQ(configure(id, XP_STACKING, stacking(XP_MAPPED_ABOVE)), XP_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).mapState == "IsViewable"; }));
    // The tree of the host root lists it with its size and place.
    ASSERT_TRUE(waitFor([&] {
        return std::regex_search(run("xwininfo -root -tree").out,
                                 std::regex(hex(xid) + R"( .*  200x150\+100\+120  \+100\+120)"));
    })) << run("xwininfo -root -tree").out;

    xp_window_changes c{};
    c.x = 300;
    c.y = 50;
    c.width = 120;
    c.height = 90;
    c.bit_gravity = XP_GRAVITY_NORTH_WEST;
    ASSERT_EQ(configure(id, XP_ORIGIN | XP_SIZE, c), XP_SUCCESS);
    ASSERT_TRUE(waitFor([&] {
        const WinInfo w = winInfo(xid);
        return w.x == 300 && w.y == 50 && w.width == 120 && w.height == 90;
    }));

    ASSERT_EQ(configure(id, XP_STACKING, stacking(XP_UNMAPPED)), XP_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).mapState == "IsUnMapped"; }));

    ASSERT_EQ(xp_destroy_window(id), XP_SUCCESS);
    frames_.clear();
    ASSERT_TRUE(waitFor([&] { return !winInfo(xid).exists; }));
    EXPECT_EQ(xp_destroy_window(id), XP_ERR_BAD_ID);
}

TEST_F(Plugin, StackingFollowsModesSiblingsAndLevels)
{
    const xp_window_id a = frame(10, 10, 50, 50), b = frame(20, 20, 50, 50),
                       c = frame(30, 30, 50, 50);
    const uint32_t xa = waitHostWindow(a), xb = waitHostWindow(b), xc = waitHostWindow(c);
    auto order = [&] {
        std::vector<uint32_t> o;
        for (uint32_t id : rootChildren())
            if (id == xa || id == xb || id == xc)
                o.push_back(id);
        return o;
    };
    auto expectOrder = [&](std::vector<uint32_t> want) {
        EXPECT_TRUE(waitFor([&] { return order() == want; }))
            << run("xwininfo -root -children").out;
    };
    // Each frame was created above all, in turn: the last is on top.
    expectOrder({xc, xb, xa});

    struct Step {
        xp_window_id frame;
        unsigned mask;
        xp_window_changes changes;
        std::vector<uint32_t> expected;  // topmost first
    };
    xp_window_changes floating{};
    floating.level = XP_LEVEL_FLOATING;
    xp_window_changes normal{};
    normal.level = XP_LEVEL_NORMAL;
    const Step steps[] = {
        {a, XP_STACKING, stacking(XP_MAPPED_ABOVE), {xa, xc, xb}},
        {b, XP_STACKING, stacking(XP_MAPPED_BELOW, a), {xa, xb, xc}},
        {c, XP_STACKING, stacking(XP_MAPPED_BELOW, a), {xa, xc, xb}},
        // A floating frame stays above normal frames that are raised later.
        {b, XP_LEVEL, floating, {xb, xa, xc}},
        {c, XP_STACKING, stacking(XP_MAPPED_ABOVE), {xb, xc, xa}},
        // Below a frame of a higher level: the top of its own level.
        {a, XP_STACKING, stacking(XP_MAPPED_BELOW, b), {xb, xa, xc}},
        {b, XP_LEVEL, normal, {xb, xa, xc}},
        {c, XP_STACKING, stacking(XP_MAPPED_ABOVE), {xc, xb, xa}},
    };
    for (const Step &s : steps) {
        ASSERT_EQ(configure(s.frame, s.mask, s.changes), XP_SUCCESS);
        expectOrder(s.expected);
    }

    // A frame that is hidden and shown again below a sibling goes back into place.
    ASSERT_EQ(configure(b, XP_STACKING, stacking(XP_UNMAPPED)), XP_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return winInfo(xb).mapState == "IsUnMapped"; }));
    ASSERT_EQ(configure(b, XP_STACKING, stacking(XP_MAPPED_BELOW, a)), XP_SUCCESS);
    expectOrder({xc, xa, xb});
}

TEST_F(Plugin, ShapeIsTheHostWindowsBoundingShape)
{
    const xp_window_id id = frame(400, 400, 100, 80);
    const uint32_t xid = waitHostWindow(id);
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).mapState == "IsViewable"; }));

    const xp_box boxes[] = {{0, 0, 40, 30}, {50, 40, 90, 70}};
    xp_window_changes c{};
    c.shape_nboxes = 2;
    c.shape_boxes = boxes;
    c.shape_dx = 5;
    c.shape_dy = 2;
    ASSERT_EQ(configure(id, XP_SHAPE, c), XP_SUCCESS);
    // Extents of the two boxes moved by the offset: (5, 2) to (95, 72).
    ASSERT_TRUE(waitFor([&] {
        const std::string o = run("xwininfo -shape -id " + hex(xid)).out;
        return o.find("Window shape extents:  90x70+5+2") != std::string::npos;
    })) << run("xwininfo -shape -id " + hex(xid)).out;

    c.shape_nboxes = -1;
    ASSERT_EQ(configure(id, XP_SHAPE, c), XP_SUCCESS);
    ASSERT_TRUE(waitFor([&] {
        return run("xwininfo -shape -id " + hex(xid)).out.find("No window shape defined") !=
               std::string::npos;
    }));

    // An empty shape shows nothing; removing it shows the frame again.
    c.shape_nboxes = 0;
    ASSERT_EQ(configure(id, XP_SHAPE, c), XP_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).mapState == "IsUnMapped"; }));
    c.shape_nboxes = -1;
    ASSERT_EQ(configure(id, XP_SHAPE, c), XP_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).mapState == "IsViewable"; }));
}

TEST_F(Plugin, DrawnPixelsReachTheHostOnlyWhenMarkedAndFlushed)
{
    const xp_window_id id = frame(600, 100, 120, 80);
    const uint32_t xid = waitHostWindow(id);
    fill(id, 0x00ff0000, 0, 0, 60, 80);
    fill(id, 0x000000ff, 60, 0, 60, 80);
    flushAll(id);
    ASSERT_TRUE(waitPixel(xid, 10, 10, 0xff0000));
    ASSERT_TRUE(waitPixel(xid, 100, 70, 0x0000ff));

    // Paint everything green but mark only the top-left corner.
    void *pixels;
    int rowbytes;
    ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &pixels, &rowbytes, nullptr), XP_SUCCESS);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + y * rowbytes)[x] =
                0x0000ff00;
    // Boxes come in screen coordinates with a shift, as the rootless layer sends them.
    const xp_box box{610, 110, 620, 120};
    ASSERT_EQ(xp_mark_window(id, 1, &box, -600, -100), XP_SUCCESS);
    ASSERT_EQ(xp_unlock_window(id, 1), XP_SUCCESS);
    ASSERT_TRUE(waitPixel(xid, 15, 15, 0x00ff00));
    const Image img = grab(xid);
    ASSERT_EQ(img.width, 120);
    EXPECT_EQ(img.at(5, 5), 0xff0000u);
    EXPECT_EQ(img.at(100, 70), 0x0000ffu);

    // Unlocking without flush shows nothing new; a later flush shows what was marked.
    fill(id, 0x00ffff00, 0, 40, 120, 40);
    settleGui();
    EXPECT_EQ(grab(xid).at(100, 70), 0x0000ffu);
    flushAll(id);
    ASSERT_TRUE(waitPixel(xid, 100, 70, 0xffff00));
}

TEST_F(Plugin, FifteenBitFramesAreShownInColour)
{
    const xp_window_id id = frame(600, 300, 40, 40, true, XP_DEPTH_RGB15);
    const uint32_t xid = waitHostWindow(id);
    unsigned bpp = 0;
    void *pixels;
    int rowbytes;
    ASSERT_EQ(xp_lock_window(id, nullptr, &bpp, &pixels, &rowbytes, nullptr), XP_SUCCESS);
    EXPECT_EQ(bpp, 16u);
    EXPECT_EQ(rowbytes % 4, 0);
    ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
    fill(id, 0x7c00);  // red
    flushAll(id);
    ASSERT_TRUE(waitPixel(xid, 20, 20, 0xff0000));
}

TEST_F(Plugin, BitGravityKeepsPixelsAtItsCorner)
{
    // A 4 x 4 frame with a distinct value in every pixel, grown to 6 x 5 or shrunk to 2 x 3.
    struct Case {
        uint32_t gravity;
        int w, h;
        int sx, sy, dx, dy;  // where the kept block starts in the old and in the new frame
    };
    const Case cases[] = {
        {XP_GRAVITY_NORTH_WEST, 6, 5, 0, 0, 0, 0}, {XP_GRAVITY_NORTH_EAST, 6, 5, 0, 0, 2, 0},
        {XP_GRAVITY_SOUTH_EAST, 6, 5, 0, 0, 2, 1}, {XP_GRAVITY_SOUTH_WEST, 6, 5, 0, 0, 0, 1},
        {XP_GRAVITY_NORTH_WEST, 2, 3, 0, 0, 0, 0}, {XP_GRAVITY_SOUTH_EAST, 2, 3, 2, 1, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "gravity " << k.gravity << " to " << k.w << "x" << k.h);
        const xp_window_id id = frame(0, 0, 4, 4, false);
        void *p;
        int rb;
        ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &p, &rb, nullptr), XP_SUCCESS);
        auto at = [&](int x, int y) -> uint32_t & {
            return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(p) + y * rb)[x];
        };
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                at(x, y) = 0x100u + uint32_t(y * 4 + x);
        ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
        xp_window_changes c{};
        c.width = uint32_t(k.w);
        c.height = uint32_t(k.h);
        c.bit_gravity = k.gravity;
        ASSERT_EQ(configure(id, XP_SIZE, c), XP_SUCCESS);
        ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &p, &rb, nullptr), XP_SUCCESS);
        const int cw = std::min(4, k.w), ch = std::min(4, k.h);
        for (int y = 0; y < k.h; ++y) {
            for (int x = 0; x < k.w; ++x) {
                const bool kept = x >= k.dx && x < k.dx + cw && y >= k.dy && y < k.dy + ch;
                const uint32_t want =
                    kept ? 0x100u + uint32_t((y - k.dy + k.sy) * 4 + (x - k.dx + k.sx)) : 0u;
                EXPECT_EQ(at(x, y), want) << x << "," << y;
            }
        }
        ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
    }
    // Without gravity nothing is kept.
    const xp_window_id id = frame(0, 0, 4, 4, false);
    fill(id, 0x123456);
    xp_window_changes c{};
    c.width = 8;
    c.height = 8;
    c.bit_gravity = XP_GRAVITY_NONE;
    ASSERT_EQ(configure(id, XP_SIZE, c), XP_SUCCESS);
    void *p;
    int rb;
    ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &p, &rb, nullptr), XP_SUCCESS);
    EXPECT_EQ(*static_cast<uint32_t *>(p), 0u);
    ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
}

TEST_F(Plugin, ResizeWhileLockedKeepsTheLentPixelsValid)
{
    const xp_window_id id = frame(0, 0, 64, 64, false);
    void *p;
    int rb;
    ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &p, &rb, nullptr), XP_SUCCESS);
    xp_window_changes c{};
    c.width = 32;
    c.height = 32;
    c.bit_gravity = XP_GRAVITY_NORTH_WEST;
    ASSERT_EQ(configure(id, XP_SIZE, c), XP_SUCCESS);
    // The old buffer stays usable until the lock ends (AddressSanitizer/valgrind would see it).
    std::memset(p, 0xab, size_t(rb) * 64);
    ASSERT_EQ(xp_unlock_window(id, 1), XP_SUCCESS);
}

TEST_F(Plugin, CopyWindowScrollsInsideTheFrameAndShowsIt)
{
    const xp_window_id id = frame(800, 100, 50, 60);
    const uint32_t xid = waitHostWindow(id);
    // Rows 0-29 red, 30-59 blue.
    fill(id, 0xff0000, 0, 0, 50, 30);
    fill(id, 0x0000ff, 0, 30, 50, 30);
    flushAll(id);
    ASSERT_TRUE(waitPixel(xid, 25, 45, 0x0000ff));
    // Scroll up by 20: destination rows 0-39 come from rows 20-59.
    const xp_box box{0, 0, 50, 40};
    ASSERT_EQ(xp_copy_window(id, id, 1, &box, 0, 20), XP_SUCCESS);
    ASSERT_TRUE(waitPixel(xid, 25, 5, 0xff0000));   // from row 25
    ASSERT_TRUE(waitPixel(xid, 25, 15, 0x0000ff));  // from row 35
    EXPECT_EQ(grab(xid).at(25, 55), 0x0000ffu);
    void *p;
    int rb;
    ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &p, &rb, nullptr), XP_SUCCESS);
    auto row = [&](int y) { return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(p) + y * rb)[0]; };
    EXPECT_EQ(row(9), 0xff0000u);
    EXPECT_EQ(row(10), 0x0000ffu);
    ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
}

TEST_F(Plugin, DisabledUpdatesHoldTheHostUntilReenabled)
{
    const xp_window_id id = frame(800, 300, 40, 40);
    const uint32_t xid = waitHostWindow(id);
    fill(id, 0xff0000);
    flushAll(id);
    ASSERT_TRUE(waitPixel(xid, 20, 20, 0xff0000));
    ASSERT_EQ(xp_disable_update(), XP_SUCCESS);
    ASSERT_EQ(xp_disable_update(), XP_SUCCESS);
    fill(id, 0x00ff00);
    flushAll(id);
    xp_window_changes c{};
    c.x = 820;
    c.y = 320;
    ASSERT_EQ(configure(id, XP_ORIGIN, c), XP_SUCCESS);
    ASSERT_EQ(xp_reenable_update(), XP_SUCCESS);
    settleGui();
    EXPECT_EQ(grab(xid).at(20, 20), 0xff0000u);
    EXPECT_EQ(winInfo(xid).x, 800);
    ASSERT_EQ(xp_reenable_update(), XP_SUCCESS);
    ASSERT_TRUE(waitPixel(xid, 20, 20, 0x00ff00));
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).x == 820; }));
    EXPECT_EQ(xp_reenable_update(), XP_ERR_BAD_STATE);
}

TEST_F(Plugin, NativeNumbersNameFramesUntilDestroyed)
{
    const xp_window_id a = frame(0, 0, 10, 10, false), b = frame(0, 0, 10, 10, false);
    xp_native_window_id na = 0, nb = 0;
    ASSERT_EQ(xp_get_native_window(a, &na), XP_SUCCESS);
    ASSERT_EQ(xp_get_native_window(b, &nb), XP_SUCCESS);
    EXPECT_NE(na, nb);
    xp_window_id found = 0;
    EXPECT_NE(xp_lookup_native_window(na, &found), 0);
    EXPECT_EQ(found, a);
    EXPECT_NE(xp_lookup_native_window(nb, nullptr), 0);
    // The host window carries the number.
    ASSERT_NE(waitHostWindow(a), 0u);
    ASSERT_EQ(xp_destroy_window(a), XP_SUCCESS);
    EXPECT_EQ(xp_lookup_native_window(na, &found), 0);
    EXPECT_EQ(xp_get_native_window(a, &na), XP_ERR_BAD_ID);
}

TEST_F(Plugin, HostClickActivatesTheFrameAndReachesTheApplication)
{
    const xp_window_id id = frame(200, 600, 100, 100);
    const uint32_t xid = waitHostWindow(id);
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).mapState == "IsViewable"; }));
    xp_native_window_id native = 0;
    ASSERT_EQ(xp_get_native_window(id, &native), XP_SUCCESS);
    clearReceived();
    ASSERT_EQ(run("xdotool mousemove 230 640 click 1").status, 0);
    // The press arrives on the main thread over the frame's host window, at its local place,
    // and the number leads back to the frame.
    ASSERT_TRUE(waitFor([&] {
        for (const Press &p : presses())
            if (p.native == native && p.key == 0 && p.x == 30 && p.y == 40)
                return true;
        return false;
    }));
    xp_window_id found = 0;
    ASSERT_NE(xp_lookup_native_window(native, &found), 0);
    EXPECT_EQ(found, id);
    // The click made it the active window: the handler hears of it on the event thread.
    EXPECT_TRUE(waitEvent([&](const Received &r) {
        return r.type == XP_EVENT_WINDOW_STATE && r.words.size() == 2 && r.words[0] == native &&
               (r.words[1] & (XP_STATE_VISIBLE | XP_STATE_ACTIVE)) ==
                   (XP_STATE_VISIBLE | XP_STATE_ACTIVE);
    }));
    // Keys typed now go to the active frame's host window.
    ASSERT_EQ(run("xdotool key k").status, 0);
    EXPECT_TRUE(waitFor([&] {
        for (const Press &p : presses())
            if (p.native == native && p.key == Qt::Key_K)
                return true;
        return false;
    }));
}

TEST_F(Plugin, HostCloseRequestIsReportedAndTheFrameStays)
{
    const xp_window_id id = frame(400, 600, 60, 60);
    const uint32_t xid = waitHostWindow(id);
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).mapState == "IsViewable"; }));
    xp_native_window_id native = 0;
    ASSERT_EQ(xp_get_native_window(id, &native), XP_SUCCESS);
    // What a window manager sends when the user closes a window.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    auto atom = [&](const char *name) {
        auto *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xid;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, xid, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    // A round trip, so that the server has handled the request before the connection ends.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    EXPECT_TRUE(waitEvent([&](const Received &r) {
        return r.type == XP_EVENT_WINDOW_CLOSE && r.words == std::vector<uint32_t>{native};
    }));
    settleGui();
    EXPECT_EQ(winInfo(xid).mapState, "IsViewable");
}

TEST_F(Plugin, HostMoveAndResizeAreReportedButTheFramesOwnAreNot)
{
    const xp_window_id id = frame(200, 200, 120, 90);
    const uint32_t xid = waitHostWindow(id);
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).mapState == "IsViewable"; }));
    xp_native_window_id native = 0;
    ASSERT_EQ(xp_get_native_window(id, &native), XP_SUCCESS);
    // The frame's own moves and resizes, however quick, are no host change (one change of
    // both position and size reaches the host window as a move and a resize).
    const struct {
        const char *what;
        unsigned mask;
    } kinds[] = {
        { "moves", XP_ORIGIN },
        { "moves with resizes", XP_ORIGIN | XP_SIZE },
    };
    for (const auto &kind : kinds) {
        clearReceived();
        for (int i = 1; i <= 5; i++) {
            xp_window_changes c{};
            c.x = 200 + 10 * i;
            c.y = 210;
            c.width = 120 + 7 * i;
            c.height = 90 + 3 * i;
            ASSERT_EQ(xp_configure_window(id, kind.mask, &c), XP_SUCCESS);
        }
        ASSERT_TRUE(waitFor([&] { return winInfo(xid).x == 250; })) << kind.what;
        settleGui();
        for (const Received &r : received())
            EXPECT_NE(r.type, XP_EVENT_WINDOW_GEOMETRY) << kind.what;
        xp_window_changes back{};
        back.x = 200;
        back.y = 200;
        ASSERT_EQ(xp_configure_window(id, XP_ORIGIN, &back), XP_SUCCESS);
        ASSERT_TRUE(waitFor([&] { return winInfo(xid).x == 200; })) << kind.what;
        settleGui();
    }
    // Something on the host moves and resizes it: reported, and the frame keeps its geometry
    // until the caller configures it.
    run("xdotool windowmove " + hex(xid) + " 420 330 windowsize " + hex(xid) + " 150 100");
    EXPECT_TRUE(waitEvent([&](const Received &r) {
        return r.type == XP_EVENT_WINDOW_GEOMETRY &&
               r.words == std::vector<uint32_t>{native, 420, 330, 150, 100};
    }));
}

TEST_F(Plugin, ProgramsClassAndIconNameTheHostWindow)
{
    const xp_window_id id = frame(300, 100, 80, 60);
    const uint32_t xid = waitHostWindow(id);
    ASSERT_EQ(xp_set_window_class(id, "xterm", "Hx"), XP_SUCCESS);
    std::vector<uint32_t> icon(16 * 16, 0xffff0000u);
    ASSERT_EQ(xp_set_window_icon(id, 16, 16, icon.data()), XP_SUCCESS);
    EXPECT_TRUE(waitFor([&] {
        return run("xprop -id " + hex(xid) + " WM_CLASS").out.find("\"xterm\", \"Hx\"") !=
               std::string::npos;
    }));
    EXPECT_TRUE(waitFor([&] {
        return run("xprop -id " + hex(xid) + " _NET_WM_ICON").out.find("Icon (16 x 16)") !=
               std::string::npos;
    }));
    // Without a class the host window is the application's again; bad sizes are refused.
    ASSERT_EQ(xp_set_window_class(id, nullptr, nullptr), XP_SUCCESS);
    EXPECT_TRUE(waitFor([&] {
        return run("xprop -id " + hex(xid) + " WM_CLASS").out.find("\"xterm\"") ==
               std::string::npos;
    }));
    EXPECT_EQ(xp_set_window_icon(id, 0, 16, icon.data()), XP_ERR_BAD_VALUE);
    EXPECT_EQ(xp_set_window_icon(id, 4096, 16, icon.data()), XP_ERR_BAD_VALUE);
    EXPECT_EQ(xp_set_window_class(0xfffffff, "a", "b"), XP_ERR_BAD_ID);
}

TEST_F(Plugin, HostWorkAreaChangeIsADisplayChange)
{
    clearReceived();
    // The host's usable area changes (a panel appears or grows): the display changed.
    static int panel = 20;
    panel += 4;
    ASSERT_EQ(run("xprop -root -f _NET_SUPPORTED 32a -set _NET_SUPPORTED _NET_WORKAREA && "
                  "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,0,1280," +
                  std::to_string(1024 - panel))
                  .status,
              0);
    EXPECT_TRUE(waitEvent([](const Received &r) {
        return r.type == XP_EVENT_DISPLAY_CHANGED && r.words.empty();
    }));
}

TEST_F(Plugin, SurfacesFollowTheirFrame)
{
    const xp_window_id id = frame(0, 0, 30, 30, false);
    xp_surface_id s1 = 0, s2 = 0, loose = 0;
    ASSERT_EQ(xp_create_surface(id, &s1), XP_SUCCESS);
    ASSERT_EQ(xp_create_surface(id, &s2), XP_SUCCESS);
    ASSERT_EQ(xp_create_surface(0, &loose), XP_SUCCESS);
    EXPECT_NE(s1, s2);
    xp_window_changes c{};
    c.stack_mode = XP_MAPPED_ABOVE;
    ASSERT_EQ(xp_configure_surface(s1, XP_STACKING, &c), XP_SUCCESS);
    const xp_box shape{0, 0, 5, 5};
    c.x = 2;
    c.y = 3;
    c.width = 10;
    c.height = 12;
    c.shape_nboxes = 1;
    c.shape_boxes = &shape;
    c.depth = XP_DEPTH_RGB24;
    ASSERT_EQ(xp_configure_surface(s1, XP_ORIGIN | XP_SIZE | XP_SHAPE | XP_DEPTH, &c),
              XP_SUCCESS);
    EXPECT_EQ(xp_configure_surface(s1, XP_LEVEL, &c), XP_ERR_BAD_VALUE);

    uint32_t k1[2], k2[2];
    ASSERT_EQ(xp_export_surface(id, s1, 7, k1), XP_SUCCESS);
    ASSERT_EQ(xp_export_surface(id, s2, 7, k2), XP_SUCCESS);
    EXPECT_TRUE(k1[0] || k1[1]);
    EXPECT_FALSE(k1[0] == k2[0] && k1[1] == k2[1]);
    EXPECT_EQ(xp_export_surface(0, s1, 7, k1), XP_ERR_BAD_VALUE);  // not its frame
    EXPECT_EQ(xp_export_surface(0, loose, 7, k1), XP_SUCCESS);

    // Resizing the frame changes its surfaces; destroying it destroys them.
    clearReceived();
    xp_window_changes size{};
    size.width = 40;
    size.height = 40;
    ASSERT_EQ(configure(id, XP_SIZE, size), XP_SUCCESS);
    EXPECT_TRUE(waitEvent([&](const Received &r) {
        return r.type == XP_EVENT_SURFACE_CHANGED && r.words == std::vector<uint32_t>{s2};
    }));
    ASSERT_EQ(xp_destroy_surface(s2), XP_SUCCESS);
    ASSERT_EQ(xp_destroy_window(id), XP_SUCCESS);
    frames_.clear();
    EXPECT_TRUE(waitEvent([&](const Received &r) {
        return r.type == XP_EVENT_SURFACE_DESTROYED && r.words == std::vector<uint32_t>{s1};
    }));
    EXPECT_EQ(xp_destroy_surface(s1), XP_ERR_BAD_ID);
    EXPECT_EQ(xp_destroy_surface(s2), XP_ERR_BAD_ID);
    EXPECT_EQ(xp_destroy_surface(loose), XP_SUCCESS);
    for (const Received &r : received())
        EXPECT_FALSE(r.type == XP_EVENT_SURFACE_DESTROYED && r.words[0] == s2);
}

// The cursor image the host shows, through XFixes.
struct CursorImage {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<uint32_t> pixels;
};
CursorImage hostCursor()
{
    CursorImage out;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return out;
    }
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    auto *r = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (r) {
        out.width = r->width;
        out.height = r->height;
        out.xhot = r->xhot;
        out.yhot = r->yhot;
        const uint32_t *px = xcb_xfixes_get_cursor_image_cursor_image(r);
        out.pixels.assign(px, px + r->width * r->height);
        free(r);
    }
    xcb_disconnect(c);
    return out;
}

TEST_F(Plugin, CursorIsShownOverFramesAndHidden)
{
    const xp_window_id id = frame(900, 600, 120, 120);
    const uint32_t xid = waitHostWindow(id);
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).mapState == "IsViewable"; }));
    ASSERT_EQ(run("xdotool mousemove 960 660").status, 0);
    // 16 x 16, opaque red, bytes alpha, red, green, blue; hot spot (3, 4).
    std::vector<uint8_t> argb(16 * 16 * 4);
    for (size_t i = 0; i < argb.size(); i += 4) {
        argb[i] = 0xff;
        argb[i + 1] = 0xff;
    }
    ASSERT_EQ(xp_set_cursor(16, 16, 3, 4, argb.data(), 64), XP_SUCCESS);
    ASSERT_EQ(xp_show_cursor(), XP_SUCCESS);
    ASSERT_TRUE(waitFor([] {
        const CursorImage c = hostCursor();
        return c.width == 16 && c.height == 16 && c.xhot == 3 && c.yhot == 4 &&
               c.pixels[0] == 0xffff0000u;
    }));
    ASSERT_EQ(xp_hide_cursor(), XP_SUCCESS);
    ASSERT_TRUE(waitFor([] {
        const CursorImage c = hostCursor();
        return !c.pixels.empty() && std::all_of(c.pixels.begin(), c.pixels.end(),
                                                [](uint32_t p) { return (p >> 24) == 0; });
    }));
    ASSERT_EQ(xp_show_cursor(), XP_SUCCESS);
    ASSERT_TRUE(waitFor([] { return hostCursor().width == 16; }));
    EXPECT_EQ(xp_set_cursor(0, 16, 0, 0, argb.data(), 64), XP_ERR_BAD_VALUE);
    EXPECT_EQ(xp_set_cursor(16, 16, 16, 0, argb.data(), 64), XP_ERR_BAD_VALUE);
    EXPECT_EQ(xp_set_cursor(16, 16, 0, 0, argb.data(), 60), XP_ERR_BAD_VALUE);
}

TEST_F(Plugin, DecorationIsDrawnIntoTheFrameAndNamesTheHostWindow)
{
    const xp_window_id id = frame(100, 300, 300, 200);
    const uint32_t xid = waitHostWindow(id);
    fill(id, 0x0000ff);
    flushAll(id);
    ASSERT_TRUE(waitPixel(xid, 150, 100, 0x0000ff));
    const xp_box outer{0, 0, 300, 200}, inner{0, 22, 300, 200};
    xp_box close{};
    ASSERT_EQ(xp_frame_get_rect(XP_FRAME_PART_CLOSE, XP_FRAME_CLASS_DOCUMENT, &outer, &inner,
                                &close),
              XP_SUCCESS);
    const std::string title = "Ledger – 2024";
    ASSERT_EQ(xp_frame_draw(id, XP_FRAME_CLASS_DOCUMENT, XP_FRAME_ATTR_ACTIVE, &outer, &inner,
                            unsigned(title.size()),
                            reinterpret_cast<const unsigned char *>(title.data())),
              XP_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return winInfo(xid).name == title; }));
    const int cx = (close.x1 + close.x2) / 2, cy = (close.y1 + close.y2) / 2;
    ASSERT_TRUE(waitFor([&] {
        const Image img = grab(xid);
        if (img.width != 300)
            return false;
        const uint32_t p = img.at(cx, cy);
        return ((p >> 16) & 0xff) > 0xc0 && ((p >> 8) & 0xff) < 0x80;  // the red close button
    }));
    const Image img = grab(xid);
    EXPECT_NE(img.at(150, 2), 0x0000ffu);    // title bar drawn
    EXPECT_EQ(img.at(150, 100), 0x0000ffu);  // client area untouched
    EXPECT_EQ(img.at(150, 22), 0x0000ffu);
}

TEST(Decoration, RectanglesAndHitTestsAgree)
{
    const xp_box outer{10, 20, 310, 220}, inner{10, 42, 310, 220};
    xp_box r{};
    ASSERT_EQ(xp_frame_get_rect(XP_FRAME_RECT_FRAME, XP_FRAME_CLASS_DOCUMENT, &outer, &inner, &r),
              XP_SUCCESS);
    EXPECT_EQ((std::vector<int>{r.x1, r.y1, r.x2, r.y2}), (std::vector<int>{10, 20, 310, 220}));
    ASSERT_EQ(xp_frame_get_rect(XP_FRAME_RECT_FRAME, XP_FRAME_CLASS_NONE, &outer, &inner, &r),
              XP_SUCCESS);
    EXPECT_EQ(r.y1, 42);

    struct Case {
        int frameClass, part;
        bool exists;
    };
    const Case cases[] = {
        {XP_FRAME_CLASS_DOCUMENT, XP_FRAME_PART_TITLEBAR, true},
        {XP_FRAME_CLASS_DOCUMENT, XP_FRAME_PART_CLOSE, true},
        {XP_FRAME_CLASS_DOCUMENT, XP_FRAME_PART_MINIMIZE, true},
        {XP_FRAME_CLASS_DOCUMENT, XP_FRAME_PART_ZOOM, true},
        {XP_FRAME_CLASS_DOCUMENT, XP_FRAME_PART_GROWBOX, true},
        {XP_FRAME_CLASS_UTILITY, XP_FRAME_PART_CLOSE, true},
        {XP_FRAME_CLASS_UTILITY, XP_FRAME_PART_ZOOM, false},
        {XP_FRAME_CLASS_NONE, XP_FRAME_PART_TITLEBAR, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "class " << k.frameClass << " part " << k.part);
        const xp_error e = xp_frame_get_rect(k.part, k.frameClass, &outer, &inner, &r);
        if (!k.exists) {
            EXPECT_EQ(e, XP_ERR_BAD_VALUE);
            continue;
        }
        ASSERT_EQ(e, XP_SUCCESS);
        EXPECT_LT(r.x1, r.x2);
        EXPECT_LT(r.y1, r.y2);
        EXPECT_GE(r.x1, outer.x1);
        EXPECT_LE(r.x2, outer.x2);
        int hit = -1;
        ASSERT_EQ(xp_frame_hit_test(k.frameClass, (r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2, &outer,
                                    &inner, &hit),
                  XP_SUCCESS);
        EXPECT_EQ(hit, k.part);
    }
    int hit = -1;
    ASSERT_EQ(xp_frame_hit_test(XP_FRAME_CLASS_DOCUMENT, 100, 100, &outer, &inner, &hit),
              XP_SUCCESS);
    EXPECT_EQ(hit, XP_FRAME_PART_NONE);  // client area
    ASSERT_EQ(xp_frame_hit_test(XP_FRAME_CLASS_DOCUMENT, 5, 25, &outer, &inner, &hit),
              XP_SUCCESS);
    EXPECT_EQ(hit, XP_FRAME_PART_NONE);  // outside
    EXPECT_EQ(xp_frame_hit_test(9, 0, 0, &outer, &inner, &hit), XP_ERR_BAD_VALUE);
    EXPECT_EQ(xp_frame_get_rect(XP_FRAME_PART_CLOSE, 9, &outer, &inner, &r), XP_ERR_BAD_VALUE);
}

TEST_F(Plugin, TransientParentIsTheHostsTransientFor)
{
    const xp_window_id parent = frame(500, 500, 80, 80), child = frame(520, 520, 40, 40);
    const uint32_t xp = waitHostWindow(parent), xc = waitHostWindow(child);
    xp_window_changes c{};
    c.transient_for = parent;
    ASSERT_EQ(configure(child, XP_TRANSIENT, c), XP_SUCCESS);
    ASSERT_TRUE(waitFor([&] {
        return run("xprop -id " + hex(xc) + " WM_TRANSIENT_FOR").out.find(hex(xp)) !=
               std::string::npos;
    }));
    // Destroying the parent detaches the child.
    ASSERT_EQ(xp_destroy_window(parent), XP_SUCCESS);
    ASSERT_TRUE(waitFor([&] {
        return run("xprop -id " + hex(xc) + " WM_TRANSIENT_FOR").out.find(hex(xp)) ==
               std::string::npos;
    }));
}

TEST_F(Plugin, BadRequestsAreRefusedWithoutEffect)
{
    const xp_window_id id = frame(0, 0, 10, 10, false);
    xp_window_changes c{};
    xp_window_id out = 0;
    void *p;
    int rb;
    struct Case {
        const char *what;
        std::function<xp_error()> call;
        xp_error expected;
    };
    const xp_box box{0, 0, 1, 1};
    const Case cases[] = {
        {"unknown frame", [&] { return xp_configure_window(9999, 0, &c); }, XP_ERR_BAD_ID},
        {"unknown mask bit", [&] { return xp_configure_window(id, 32, &c); }, XP_ERR_BAD_VALUE},
        {"no changes", [&] { return xp_configure_window(id, XP_ORIGIN, nullptr); },
         XP_ERR_BAD_VALUE},
        {"origin far out", [&] { c = {}; c.x = 1 << 30; return xp_configure_window(id, XP_ORIGIN, &c); },
         XP_ERR_BAD_VALUE},
        {"zero size", [&] { c = {}; return xp_configure_window(id, XP_SIZE, &c); },
         XP_ERR_BAD_VALUE},
        {"huge size", [&] { c = {}; c.width = 40000; c.height = 10;
                            return xp_configure_window(id, XP_SIZE, &c); }, XP_ERR_BAD_VALUE},
        {"bad gravity", [&] { c = {}; c.width = c.height = 5; c.bit_gravity = 9;
                              return xp_configure_window(id, XP_SIZE, &c); }, XP_ERR_BAD_VALUE},
        {"bad depth", [&] { c = {}; c.depth = 3; return xp_configure_window(id, XP_DEPTH, &c); },
         XP_ERR_BAD_VALUE},
        {"bad stack mode", [&] { c = {}; c.stack_mode = 4;
                                 return xp_configure_window(id, XP_STACKING, &c); },
         XP_ERR_BAD_VALUE},
        {"below itself", [&] { c = stacking(XP_MAPPED_BELOW, id);
                               return xp_configure_window(id, XP_STACKING, &c); },
         XP_ERR_BAD_VALUE},
        {"below nothing", [&] { c = stacking(XP_MAPPED_BELOW, 9999);
                                return xp_configure_window(id, XP_STACKING, &c); },
         XP_ERR_BAD_ID},
        {"shape without boxes", [&] { c = {}; c.shape_nboxes = 2;
                                      return xp_configure_window(id, XP_SHAPE, &c); },
         XP_ERR_BAD_VALUE},
        {"transient of itself", [&] { c = {}; c.transient_for = id;
                                      return xp_configure_window(id, XP_TRANSIENT, &c); },
         XP_ERR_BAD_VALUE},
        {"create without id", [&] { return xp_create_window(0, nullptr, nullptr); },
         XP_ERR_BAD_VALUE},
        {"unlock unlocked", [&] { return xp_unlock_window(id, 1); }, XP_ERR_BAD_STATE},
        {"lock unknown", [&] { return xp_lock_window(9999, nullptr, nullptr, &p, &rb, nullptr); },
         XP_ERR_BAD_ID},
        {"lock without out", [&] { return xp_lock_window(id, nullptr, nullptr, nullptr, &rb, nullptr); },
         XP_ERR_BAD_VALUE},
        {"mark negative", [&] { return xp_mark_window(id, -1, &box, 0, 0); }, XP_ERR_BAD_VALUE},
        {"copy unknown", [&] { return xp_copy_window(id, 9999, 1, &box, 0, 0); }, XP_ERR_BAD_ID},
        {"surface on unknown", [&] { xp_surface_id s; return xp_create_surface(9999, &s); },
         XP_ERR_BAD_ID},
        {"init flag", [&] { return xp_init(1); }, XP_ERR_BAD_VALUE},
        {"draw on unknown", [&] { return xp_frame_draw(9999, 1, 0, &box, &box, 0, nullptr); },
         XP_ERR_BAD_ID},
        {"title without bytes", [&] { return xp_frame_draw(id, 1, 0, &box, &box, 4, nullptr); },
         XP_ERR_BAD_VALUE},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.call(), k.expected) << k.what;
    (void)out;
    // The frame is as it was: 10 x 10, 32-bit, unlocked.
    unsigned bpp = 0;
    xp_box bounds{};
    ASSERT_EQ(xp_lock_window(id, nullptr, &bpp, &p, &rb, &bounds), XP_SUCCESS);
    EXPECT_EQ(bpp, 32u);
    EXPECT_EQ(bounds.x2, 10);
    EXPECT_EQ(bounds.y2, 10);
    ASSERT_EQ(xp_unlock_window(id, 0), XP_SUCCESS);
    EXPECT_EQ(xp_unlock_window(id, 0), XP_ERR_BAD_STATE);
}

// The X server thread must never wait for the GUI thread: with the GUI thread held, every call
// still returns, and the host catches up once the GUI thread runs again.
TEST_F(Plugin, CallsDoNotWaitForTheGuiThread)
{
    std::latch release(1);
    std::atomic<bool> guiHeld{false};
    postToGui([&] {
        guiHeld = true;
        release.wait();
    });
    ASSERT_TRUE(waitFor([&] { return guiHeld.load(); }));

    const xp_window_id id = frame(700, 700, 50, 50);
    xp_window_changes c{};
    c.x = 710;
    c.y = 705;
    c.width = 60;
    c.height = 40;
    c.bit_gravity = XP_GRAVITY_NORTH_WEST;
    EXPECT_EQ(configure(id, XP_ORIGIN | XP_SIZE, c), XP_SUCCESS);
    fill(id, 0x00ff00);
    flushAll(id);
    xp_surface_id s;
    EXPECT_EQ(xp_create_surface(id, &s), XP_SUCCESS);
    EXPECT_EQ(xp_set_cursor(1, 1, 0, 0, "\xff\xff\xff\xff", 4), XP_SUCCESS);
    const xp_window_id gone = makeFrame(0, 0, 5, 5);
    EXPECT_EQ(xp_destroy_window(gone), XP_SUCCESS);
    release.count_down();

    const uint32_t xid = waitHostWindow(id);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(waitFor([&] {
        const WinInfo w = winInfo(xid);
        return w.x == 710 && w.y == 705 && w.width == 60 && w.height == 40;
    }));
    ASSERT_TRUE(waitPixel(xid, 30, 20, 0x00ff00));
    EXPECT_EQ(hostWindow(gone), 0u);
}

// Several threads drive frames while the GUI thread mirrors them (run under ThreadSanitizer
// in the TSan build).
TEST_F(Plugin, ConcurrentCallersLeaveAConsistentState)
{
    std::atomic<bool> stop{false};
    std::thread looker([&] {
        while (!stop) {
            for (xp_native_window_id n = 0x100; n < 0x400; n += 7)
                xp_lookup_native_window(n, nullptr);
        }
    });
    auto worker = [](int seed) {
        for (int round = 0; round < 15; ++round) {
            const xp_window_id id = makeFrame(50 + seed * 20, 50 + round * 5, 40, 30);
            xp_surface_id s;
            xp_create_surface(id, &s);
            for (int i = 0; i < 4; ++i) {
                fill(id, uint32_t(0x010101 * (seed * 40 + i)));
                xp_flush_window(id);
                xp_window_changes c{};
                c.x = 60 + i;
                c.y = 60 + seed;
                c.width = uint32_t(30 + i * 3);
                c.height = 30;
                c.bit_gravity = XP_GRAVITY_SOUTH_EAST;
                c.stack_mode = i % 2 ? XP_MAPPED_ABOVE : XP_UNMAPPED;
                xp_configure_window(id, XP_ORIGIN | XP_SIZE | XP_STACKING, &c);
            }
            xp_disable_update();
            xp_reenable_update();
            xp_destroy_window(id);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back(worker, i);
    for (std::thread &t : workers)
        t.join();
    stop = true;
    looker.join();
    // Every host window of those frames goes away.
    ASSERT_TRUE(waitFor([] {
        int count = 0;
        onGui([&] {
            for (QWindow *w : QGuiApplication::allWindows())
                if (w->property(XP_NATIVE_WINDOW_PROPERTY).isValid())
                    ++count;
        });
        return count == 0;
    }));
}

}  // namespace
