// The rootless layer end to end: a real X server runs in this process over a recording back
// end, and a real X client (xcb) drives it. The checks read the back end's record of frame
// operations, its model of the host (which frames are shown, in which order, with which
// pixels) and the server's own state through probes run on the server thread.
#include <gtest/gtest.h>

#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rl_harness.h"

namespace {

// One server per process, ended when the tests are done.
class ServerEnvironment : public ::testing::Environment {
public:
    void TearDown() override { rlh_stop(); }
};
::testing::Environment *const serverEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

using Clock = std::chrono::steady_clock;

// Polls until cond holds or the (generous) time runs out.
bool waitFor(const std::function<bool()> &cond, int seconds = 10)
{
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

std::vector<RlhEvent> eventLog()
{
    int n = rlh_log_copy(nullptr, 0);
    std::vector<RlhEvent> events(n + 64);
    n = rlh_log_copy(events.data(), (int) events.size());
    events.resize(std::min<size_t>(n, events.size()));
    return events;
}

std::vector<RlhEvent> eventsOf(uint32_t window)
{
    std::vector<RlhEvent> out;
    for (const RlhEvent &e : eventLog())
        if (e.window == window)
            out.push_back(e);
    return out;
}

int countOps(const std::vector<RlhEvent> &events, RlhOp op)
{
    return (int) std::count_if(events.begin(), events.end(),
                               [op](const RlhEvent &e) { return e.op == op; });
}

// Index of the first event of op at or after from, or -1.
int findOp(const std::vector<RlhEvent> &events, RlhOp op, size_t from = 0)
{
    for (size_t i = from; i < events.size(); i++)
        if (events[i].op == op)
            return (int) i;
    return -1;
}

constexpr uint32_t kRGB = 0x00FFFFFF;

// The log as text, for failure messages.
std::string describeLog()
{
    static const char *names[] = { "?", "Create", "Destroy", "Move", "Resize", "Restack",
                                   "Reshape", "Unmap", "Start", "Stop", "Update", "Damage",
                                   "Switch", "CopyWindow", "LockFailed" };
    std::string text;
    for (const RlhEvent &e : eventLog()) {
        char line[160];
        snprintf(line, sizeof line, "%s frame %u window 0x%x (%d %d %d %d %d) other %u\n",
                 names[e.op], e.frame, e.window, e.a, e.b, e.c, e.d, e.e, e.other);
        text += line;
    }
    return text;
}

class Rootless : public ::testing::Test {
protected:
    virtual bool noReset() const { return true; }

    void SetUp() override
    {
        ASSERT_EQ(rlh_start(noReset()), 0) << "the in-process server did not start";
        rlh_reset_records();
        connect();
    }

    void TearDown() override
    {
        disconnect();
        // The client's windows go with it, and their frames with them.
        EXPECT_TRUE(waitFor([] { return rlh_live_frames() == 0; })) << describeLog();
        rlh_reposition(0, 0);
        char text[4096];
        EXPECT_EQ(rlh_violations(text, sizeof text), 0) << text;
    }

    void connect()
    {
        int fd = rlh_connect();
        ASSERT_GE(fd, 0);
        c = xcb_connect_to_fd(fd, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
    }

    void disconnect()
    {
        if (c)
            xcb_disconnect(c);
        c = nullptr;
    }

    // A round trip: the server has handled every request sent before.
    void sync()
    {
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    xcb_window_t window(int x, int y, int w, int h, int border = 0, uint32_t background = 0xFF0000,
                        xcb_window_t parent = 0, uint32_t events = 0,
                        uint16_t cls = XCB_WINDOW_CLASS_INPUT_OUTPUT)
    {
        xcb_window_t id = xcb_generate_id(c);
        uint32_t mask = 0, values[3];
        int n = 0;
        if (cls == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            mask |= XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL;
            values[n++] = background;
            values[n++] = 0x0000FF;
        }
        mask |= XCB_CW_EVENT_MASK;
        values[n++] = events;
        xcb_create_window(c, cls == XCB_WINDOW_CLASS_INPUT_OUTPUT ? XCB_COPY_FROM_PARENT : 0, id,
                          parent ? parent : root, x, y, w, h,
                          cls == XCB_WINDOW_CLASS_INPUT_OUTPUT ? border : 0, cls,
                          XCB_COPY_FROM_PARENT, mask, values);
        return id;
    }

    void map(xcb_window_t w) { xcb_map_window(c, w); }
    void unmap(xcb_window_t w) { xcb_unmap_window(c, w); }

    void stackMode(xcb_window_t w, uint32_t mode)
    {
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    }

    void moveTo(xcb_window_t w, int x, int y)
    {
        uint32_t values[2] = { (uint32_t) x, (uint32_t) y };
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    }

    void resizeTo(xcb_window_t w, int width, int height)
    {
        uint32_t values[2] = { (uint32_t) width, (uint32_t) height };
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    }

    RlhFrameInfo frameOf(xcb_window_t w)
    {
        RlhFrameInfo info{};
        rlh_frame_for_window(w, &info);
        return info;
    }

    bool hasFrame(xcb_window_t w) { return rlh_frame_for_window(w, nullptr) != 0; }

    bool waitShown(xcb_window_t w)
    {
        sync();
        bool ok = waitFor([&] {
            RlhFrameInfo f{};
            return rlh_frame_for_window(w, &f) && f.visible;
        });
        if (!ok)
            ADD_FAILURE() << "window 0x" << std::hex << w << " not shown; log:\n" << describeLog();
        return ok;
    }

    // Waits until the frame has been flushed and is no longer lent for drawing. Damage that
    // came while earlier drawing was still being batched is flushed a moment later: that
    // flush is waited for too.
    bool waitIdle(xcb_window_t w)
    {
        sync();
        return waitFor([&] {
            RlhFrameInfo f{};
            RlhWindowState s{};
            return rlh_frame_for_window(w, &f) && !f.locked && !f.pendingDamage &&
                   rlh_window_state(w, &s) && !s.drawing && !s.reorderPending;
        });
    }

    RlhWindowState state(xcb_window_t w)
    {
        RlhWindowState s{};
        rlh_window_state(w, &s);
        return s;
    }

    std::vector<uint32_t> shown(xcb_window_t w, int x, int y, int width, int height)
    {
        std::vector<uint32_t> px((size_t) width * height);
        EXPECT_TRUE(rlh_frame_shown(w, x, y, width, height, px.data()));
        return px;
    }

    // ZPixmap read of a window (32 bits per pixel on this screen).
    std::vector<uint32_t> getImage(xcb_window_t w, int x, int y, int width, int height,
                                   xcb_generic_error_t **error = nullptr)
    {
        xcb_generic_error_t *err = nullptr;
        auto *reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, x, y, width, height, ~0u), &err);
        std::vector<uint32_t> px;
        if (reply) {
            const uint32_t *data = (const uint32_t *) xcb_get_image_data(reply);
            px.assign(data, data + (size_t) width * height);
            free(reply);
        }
        if (error)
            *error = err;
        else
            free(err);
        return px;
    }

    // RENDER: a solid opaque rectangle composited Over the window.
    xcb_render_picture_t picture(xcb_window_t w)
    {
        if (!format) {
            auto *formats = xcb_render_query_pict_formats_reply(
                c, xcb_render_query_pict_formats(c), nullptr);
            auto screens = xcb_render_query_pict_formats_screens_iterator(formats);
            for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem;
                 xcb_render_pictdepth_next(&depths)) {
                auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data);
                for (; visuals.rem; xcb_render_pictvisual_next(&visuals))
                    if (visuals.data->visual == screen->root_visual)
                        format = visuals.data->format;
            }
            free(formats);
        }
        xcb_render_picture_t pict = xcb_generate_id(c);
        xcb_render_create_picture(c, pict, w, format, 0, nullptr);
        return pict;
    }

    void fillRect(xcb_render_picture_t pict, uint32_t rgb, int x, int y, int w, int h)
    {
        xcb_render_color_t color = { (uint16_t) (((rgb >> 16) & 0xFF) * 257),
                                     (uint16_t) (((rgb >> 8) & 0xFF) * 257),
                                     (uint16_t) ((rgb & 0xFF) * 257), 0xFFFF };
        xcb_rectangle_t r = { (int16_t) x, (int16_t) y, (uint16_t) w, (uint16_t) h };
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_OVER, pict, color, 1, &r);
    }

    // Drains pending events; answers the Expose events per window.
    int exposesOf(xcb_window_t w)
    {
        sync();
        xcb_generic_event_t *ev;
        while ((ev = xcb_poll_for_event(c))) {
            if ((ev->response_type & 0x7F) == XCB_EXPOSE)
                exposes.push_back(((xcb_expose_event_t *) ev)->window);
            free(ev);
        }
        return (int) std::count(exposes.begin(), exposes.end(), w);
    }

    std::vector<uint32_t> stack()
    {
        std::vector<uint32_t> windows(512);
        int n = rlh_stack(windows.data(), (int) windows.size());
        windows.resize(std::min<size_t>(n, windows.size()));
        return windows;
    }

    xcb_connection_t *c = nullptr;
    xcb_screen_t *screen = nullptr;
    xcb_window_t root = 0;
    xcb_render_pictformat_t format = 0;
    std::vector<xcb_window_t> exposes;
};

// ---------------------------------------------------------------------------- frames

TEST_F(Rootless, FirstMapCreatesHiddenFrameShownAtFirstFlushWithItsContents)
{
    xcb_window_t w = window(100, 80, 200, 150, 5, 0x3366CC);
    sync();
    EXPECT_FALSE(hasFrame(w)) << "a frame before the window was mapped";

    map(w);
    ASSERT_TRUE(waitShown(w));
    ASSERT_TRUE(waitIdle(w));

    // The frame covers the outer rectangle, border included.
    RlhFrameInfo f = frameOf(w);
    EXPECT_EQ(f.x, 100);
    EXPECT_EQ(f.y, 80);
    EXPECT_EQ(f.width, 210u);
    EXPECT_EQ(f.height, 160u);
    EXPECT_TRUE(f.everFlushedBeforeShown) << "shown before its first contents were flushed";

    // Create, then drawing, then the flush from the block handler, then the placement.
    auto ev = eventsOf(w);
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[0].op, RLH_CREATE);
    EXPECT_EQ(ev[0].e, -1) << "unshaped window created with a shape";
    int start = findOp(ev, RLH_START), damage = findOp(ev, RLH_DAMAGE);
    int stop = findOp(ev, RLH_STOP), restack = findOp(ev, RLH_RESTACK);
    ASSERT_GT(start, 0);
    ASSERT_GT(damage, 0);
    ASSERT_GT(stop, std::max(start, damage));
    ASSERT_GT(restack, stop);
    EXPECT_EQ(ev[stop].a, 1) << "first stop was not a flush";
    EXPECT_EQ(ev[stop].e, 1) << "first flush did not come from the block handler";
    EXPECT_EQ(ev[restack].other, 0u) << "the only window is not at the top";
    EXPECT_EQ(countOps(ev, RLH_CREATE), 1);

    // What the host shows is what the window holds: background inside, border around it.
    auto px = shown(w, 0, 0, 210, 160);
    EXPECT_EQ(px[0] & kRGB, 0x0000FFu) << "border";
    EXPECT_EQ(px[80 * 210 + 105] & kRGB, 0x3366CCu) << "background";
    auto img = getImage(w, 0, 0, 200, 150);
    ASSERT_EQ(img.size(), 200u * 150u);
    for (int y = 0; y < 150; y += 7)
        for (int x = 0; x < 200; x += 7)
            ASSERT_EQ(img[y * 200 + x] & kRGB, px[(y + 5) * 210 + x + 5] & kRGB)
                << "at " << x << "," << y;
}

TEST_F(Rootless, OnlyTopLevelInputOutputWindowsGetFrames)
{
    xcb_window_t top = window(10, 10, 100, 100);
    xcb_window_t child = window(5, 5, 20, 20, 0, 0x00FF00, top);
    xcb_window_t inputOnly = window(200, 10, 50, 50, 0, 0, 0, 0, XCB_WINDOW_CLASS_INPUT_ONLY);
    map(child);
    map(top);
    map(inputOnly);
    ASSERT_TRUE(waitShown(top));
    sync();

    EXPECT_EQ(rlh_live_frames(), 1);
    EXPECT_FALSE(hasFrame(child));
    EXPECT_FALSE(hasFrame(inputOnly));

    // Asking for a frame: a child gets its top-level's, InputOnly and the root none.
    EXPECT_EQ(rlh_frame_for(child, 1), frameOf(top).id);
    EXPECT_EQ(rlh_frame_for(inputOnly, 1), 0u);
    EXPECT_EQ(rlh_frame_for(root, 1), 0u);
    EXPECT_EQ(rlh_live_frames(), 1);

    // Without create an unmapped top-level window gets none; with create it gets one.
    xcb_window_t later = window(300, 300, 40, 40);
    sync();
    EXPECT_EQ(rlh_frame_for(later, 0), 0u);
    EXPECT_FALSE(hasFrame(later));
    EXPECT_NE(rlh_frame_for(later, 1), 0u);
    EXPECT_TRUE(hasFrame(later));
    EXPECT_FALSE(frameOf(later).visible) << "a frame made on request is shown before its map";
}

TEST_F(Rootless, NativeCallOrderForUnmapRemapAndDestroy)
{
    xcb_window_t w = window(50, 50, 120, 90);
    map(w);
    ASSERT_TRUE(waitShown(w));
    ASSERT_TRUE(waitIdle(w));
    uint32_t frame = frameOf(w).id;

    struct Step {
        const char *what;
        std::function<void()> act;
        std::vector<RlhOp> expected;   // operations on the frame, in order (drawing aside)
    };
    std::vector<Step> steps = {
        { "unmap", [&] { unmap(w); }, { RLH_UNMAP } },
        { "map again", [&] { map(w); }, { RLH_RESTACK } },
        { "destroy", [&] { xcb_destroy_window(c, w); }, { RLH_UNMAP, RLH_DESTROY } },
    };
    for (const Step &step : steps) {
        rlh_log_clear();
        step.act();
        sync();
        if (step.expected.back() == RLH_RESTACK)
            ASSERT_TRUE(waitShown(w)) << step.what;
        std::vector<RlhOp> got;
        for (const RlhEvent &e : eventLog())
            if (e.frame == frame && e.op != RLH_START && e.op != RLH_STOP &&
                e.op != RLH_DAMAGE && e.op != RLH_UPDATE)
                got.push_back(e.op);
        EXPECT_EQ(got, step.expected) << step.what;
        EXPECT_EQ(countOps(eventLog(), RLH_CREATE), 0) << step.what << ": frame made again";
    }
    EXPECT_EQ(rlh_live_frames(), 0);
}

TEST_F(Rootless, WindowMappedUnmappedAndMappedBeforeAFlushIsPlacedOnce)
{
    // The three requests arrive together, but a loaded server may end its turn for this client
    // between them and flush in between: such a run places the window twice by right and is
    // tried again. A window placed at its map rather than at a flush fails every time.
    std::string failures;
    for (int attempt = 0; attempt < 5; attempt++) {
        xcb_window_t w = window(20, 20, 60, 60);
        map(w);
        unmap(w);
        map(w);
        ASSERT_TRUE(waitShown(w));
        ASSERT_TRUE(waitIdle(w));
        sync();
        auto ev = eventsOf(w);
        EXPECT_EQ(countOps(ev, RLH_CREATE), 1);
        int unmapAt = findOp(ev, RLH_UNMAP), restackAt = findOp(ev, RLH_RESTACK);
        if (countOps(ev, RLH_RESTACK) == 1 && restackAt > unmapAt)
            return;
        failures += "attempt " + std::to_string(attempt) + ":\n" + describeLog();
        xcb_destroy_window(c, w);
        sync();
    }
    ADD_FAILURE() << "placed before the second map in every attempt\n" << failures;
}

TEST_F(Rootless, NativeStackFollowsTheXStack)
{
    // Three windows mapped in one server turn are placed in X stacking order.
    xcb_window_t a = window(10, 10, 100, 100), b = window(30, 30, 100, 100),
                 w3 = window(50, 50, 100, 100);
    map(a);
    map(b);
    map(w3);
    ASSERT_TRUE(waitShown(a) && waitShown(b) && waitShown(w3));
    EXPECT_EQ(stack(), (std::vector<uint32_t>{ w3, b, a }));

    struct Case {
        const char *what;
        xcb_window_t window;
        uint32_t mode;
        std::vector<uint32_t> expected;
    } cases[] = {
        { "raise the bottom one", a, XCB_STACK_MODE_ABOVE, { a, w3, b } },
        { "lower the middle one", w3, XCB_STACK_MODE_BELOW, { a, b, w3 } },
        { "raise the top one (no X change)", a, XCB_STACK_MODE_ABOVE, { a, b, w3 } },
        { "lower the top one", a, XCB_STACK_MODE_BELOW, { b, w3, a } },
    };
    for (const Case &cs : cases) {
        rlh_log_clear();
        stackMode(cs.window, cs.mode);
        sync();
        EXPECT_EQ(stack(), cs.expected) << cs.what;
        // Restacking always reaches the host, even when X's order does not change.
        EXPECT_GE(countOps(eventsOf(cs.window), RLH_RESTACK), 1) << cs.what;
    }

    // The X server's own order (bottom to top) agrees.
    auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    ASSERT_NE(tree, nullptr);
    std::vector<uint32_t> xorder(xcb_query_tree_children(tree),
                                 xcb_query_tree_children(tree) +
                                     xcb_query_tree_children_length(tree));
    free(tree);
    std::reverse(xorder.begin(), xorder.end());
    EXPECT_EQ(xorder, stack());
}

TEST_F(Rootless, RestackOfAWindowAwaitingItsFirstPlacementWaitsForTheFlush)
{
    xcb_window_t other = window(0, 0, 50, 50);
    map(other);
    ASSERT_TRUE(waitShown(other));
    ASSERT_TRUE(waitIdle(other));

    rlh_log_clear();
    xcb_window_t w = window(10, 10, 50, 50);
    map(w);
    stackMode(w, XCB_STACK_MODE_BELOW);
    ASSERT_TRUE(waitShown(w));
    auto ev = eventsOf(w);
    int restack = findOp(ev, RLH_RESTACK), flush = findOp(ev, RLH_STOP);
    ASSERT_GE(restack, 0);
    ASSERT_GE(flush, 0);
    EXPECT_LT(flush, restack) << "placed before its first flush";
    EXPECT_EQ(countOps(ev, RLH_RESTACK), 1);
    // Placed by the stacking order of its flush: below the other window.
    EXPECT_EQ(stack(), (std::vector<uint32_t>{ other, w }));
}

TEST_F(Rootless, ShapeReachesTheFrameMovedByTheBorderWidth)
{
    xcb_window_t w = window(100, 100, 80, 60, 3);
    xcb_rectangle_t rects[2] = { { 0, 0, 10, 10 }, { 20, 20, 30, 10 } };
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         w, 0, 0, 2, rects);
    map(w);
    ASSERT_TRUE(waitShown(w));
    auto ev = eventsOf(w);
    ASSERT_EQ(ev[0].op, RLH_CREATE);
    EXPECT_EQ(ev[0].e, 2) << "frame created without the window's shape";

    rlh_log_clear();
    xcb_rectangle_t one = { -3, -3, 20, 10 };
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         w, 0, 0, 1, &one);
    sync();
    ev = eventsOf(w);
    int at = findOp(ev, RLH_RESHAPE);
    ASSERT_GE(at, 0);
    EXPECT_EQ(ev[at].e, 1);
    EXPECT_EQ(ev[at].a, 0);
    EXPECT_EQ(ev[at].b, 0);
    EXPECT_EQ(ev[at].c, 20);
    EXPECT_EQ(ev[at].d, 10);

    rlh_log_clear();
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, XCB_NONE);
    sync();
    ev = eventsOf(w);
    at = findOp(ev, RLH_RESHAPE);
    ASSERT_GE(at, 0);
    EXPECT_EQ(ev[at].e, -1) << "removing the shape must pass no shape";
}

TEST_F(Rootless, ManyWindowsMappedAndDestroyedLeaveNoFrameBehind)
{
    for (int round = 0; round < 4; round++) {
        std::vector<xcb_window_t> windows;
        for (int i = 0; i < 50; i++) {
            windows.push_back(window(i * 3, i * 2, 20, 20, 1, 0x112233 * (i + 1)));
            map(windows.back());
        }
        sync();
        for (xcb_window_t w : windows)
            xcb_destroy_window(c, w);
        sync();
    }
    EXPECT_TRUE(waitFor([] { return rlh_live_frames() == 0; }));
    EXPECT_TRUE(stack().empty());
    auto ev = eventLog();
    EXPECT_EQ(countOps(ev, RLH_CREATE), countOps(ev, RLH_DESTROY));
}

TEST_F(Rootless, ReparentingHandsTheFrameOverOrDestroysIt)
{
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 17, "_NATIVE_WINDOW_ID"), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_atom_t nativeId = atom->atom;
    free(atom);
    auto hasNativeId = [&](xcb_window_t w) {
        auto *r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, nativeId, XCB_ATOM_ANY, 0, 1), nullptr);
        bool present = r && r->type != XCB_NONE;
        free(r);
        return present;
    };
    uint32_t number = 42;

    // A mapped top-level window moves into an unmapped, unframed top-level window.
    xcb_window_t w = window(10, 10, 60, 60);
    xcb_window_t owner = window(200, 200, 100, 80, 2);
    map(w);
    ASSERT_TRUE(waitShown(w));
    ASSERT_TRUE(waitIdle(w));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, nativeId, XCB_ATOM_INTEGER, 32, 1, &number);
    uint32_t frame = frameOf(w).id;
    rlh_log_clear();
    xcb_reparent_window(c, w, owner, 5, 5);
    sync();

    EXPECT_FALSE(hasNativeId(w));
    EXPECT_FALSE(hasFrame(w));
    ASSERT_TRUE(hasFrame(owner)) << "the frame was not handed over";
    RlhFrameInfo f = frameOf(owner);
    EXPECT_EQ(f.id, frame);
    EXPECT_FALSE(f.visible) << "the frame shows for an unmapped owner";
    EXPECT_EQ(f.x, 200);
    EXPECT_EQ(f.width, 104u);
    std::vector<RlhOp> got;
    for (const RlhEvent &e : eventLog())
        if (e.frame == frame && e.op != RLH_START && e.op != RLH_STOP && e.op != RLH_DAMAGE &&
            e.op != RLH_UPDATE)
            got.push_back(e.op);
    EXPECT_EQ(got, (std::vector<RlhOp>{ RLH_UNMAP, RLH_RESHAPE, RLH_RESIZE, RLH_SWITCH }));
    auto ev = eventLog();
    int sw = findOp(ev, RLH_SWITCH);
    ASSERT_GE(sw, 0);
    EXPECT_EQ(ev[sw].other, w);
    EXPECT_EQ(ev[findOp(ev, RLH_RESIZE)].e, 0) << "hand-over resize with a gravity";

    // Mapping the new owner shows the frame at its next flush; no new frame is made.
    map(owner);
    ASSERT_TRUE(waitShown(owner));
    EXPECT_EQ(frameOf(owner).id, frame);
    EXPECT_EQ(countOps(eventLog(), RLH_CREATE), 0);

    // A framed window moved into a framed window loses its frame.
    xcb_window_t v = window(400, 10, 30, 30);
    map(v);
    ASSERT_TRUE(waitShown(v));
    uint32_t vFrame = frameOf(v).id;
    rlh_log_clear();
    xcb_reparent_window(c, v, owner, 20, 20);
    sync();
    EXPECT_FALSE(hasFrame(v));
    ev = eventLog();
    int destroy = findOp(ev, RLH_DESTROY);
    ASSERT_GE(destroy, 0);
    EXPECT_EQ(ev[destroy].frame, vFrame);
    // It now draws into its new top-level's frame.
    EXPECT_EQ(rlh_frame_for(v, 0), frame);

    // Back to the root: a window that becomes top-level is framed at its next map.
    xcb_reparent_window(c, v, root, 900, 700);
    sync();
    ASSERT_TRUE(waitShown(v));
    RlhWindowState s = state(v);
    EXPECT_EQ(s.clipX2 - s.clipX1, 30) << "a window partly off the screen lost its clip";
}

// ---------------------------------------------------------------------------- clipping

TEST_F(Rootless, TopLevelWindowsNeitherClipEachOtherNorGetCutAtTheScreenEdge)
{
    xcb_window_t lower = window(100, 100, 200, 150, 0, 0x0000FF, 0, XCB_EVENT_MASK_EXPOSURE);
    xcb_window_t upper = window(150, 120, 200, 150, 0, 0xFF0000, 0, XCB_EVENT_MASK_EXPOSURE);
    xcb_window_t edge = window(950, 700, 200, 150, 0, 0x00FF00);
    map(lower);
    map(upper);
    map(edge);
    ASSERT_TRUE(waitShown(lower) && waitShown(upper) && waitShown(edge));

    struct Case {
        xcb_window_t window;
        int x1, y1, x2, y2;
    } cases[] = {
        { lower, 100, 100, 300, 250 },
        { upper, 150, 120, 350, 270 },
        { edge, 950, 700, 1150, 850 },   // past the 1024x768 screen
    };
    for (const Case &cs : cases) {
        RlhWindowState s = state(cs.window);
        EXPECT_EQ(s.clipRects, 1) << cs.window;
        EXPECT_EQ(s.clipX1, cs.x1);
        EXPECT_EQ(s.clipY1, cs.y1);
        EXPECT_EQ(s.clipX2, cs.x2);
        EXPECT_EQ(s.clipY2, cs.y2);
        EXPECT_EQ(s.visibility, XCB_VISIBILITY_UNOBSCURED);
    }

    // The lower window is drawn where the upper one covers it (the host composes them).
    xcb_clear_area(c, 0, lower, 0, 0, 0, 0);
    ASSERT_TRUE(waitIdle(lower));
    EXPECT_EQ(shown(lower, 150, 100, 1, 1)[0] & kRGB, 0x0000FFu);

    // Moving the upper window over the lower one, back and forth, exposes nothing below.
    int before = exposesOf(lower);
    int paintsBefore = rlh_window_paints(lower);
    EXPECT_GE(before, 1);
    rlh_log_clear();
    for (int i = 0; i < 20; i++)
        moveTo(upper, 60 + i * 7, 90 + i * 3);
    sync();
    ASSERT_TRUE(waitIdle(upper));
    EXPECT_EQ(exposesOf(lower), before) << "the lower window was exposed";
    EXPECT_EQ(countOps(eventsOf(lower), RLH_DAMAGE), 0) << "the lower window was repainted";
    EXPECT_EQ(rlh_window_paints(lower), paintsBefore);

    // A plain move moves the frame and copies nothing.
    auto ev = eventsOf(upper);
    EXPECT_EQ(countOps(ev, RLH_MOVE), 20);
    EXPECT_EQ(countOps(ev, RLH_RESIZE), 0);
    EXPECT_EQ(countOps(ev, RLH_DAMAGE), 0);
    RlhFrameInfo f = frameOf(upper);
    EXPECT_EQ(f.x, 60 + 19 * 7);
    EXPECT_EQ(f.y, 90 + 19 * 3);
    RlhWindowState s = state(upper);
    EXPECT_EQ(s.clipX1, 60 + 19 * 7);
    EXPECT_EQ(s.clipX2 - s.clipX1, 200);

    // The root is never painted and never exposed.
    EXPECT_EQ(rlh_root_paints(), 0);
    EXPECT_EQ(exposesOf(root), 0);
}

TEST_F(Rootless, UnmappingEmptiesTheClipsAndChildrenInsideAFrameStillClip)
{
    xcb_window_t top = window(10, 10, 300, 200);
    xcb_window_t below = window(10, 10, 100, 100, 0, 0x00FF00, top);
    xcb_window_t above = window(60, 60, 100, 100, 0, 0x0000FF, top);
    map(below);
    map(above);
    map(top);
    ASSERT_TRUE(waitShown(top));
    ASSERT_TRUE(waitIdle(top));

    // Inside the frame the core's clipping holds: the upper child takes its area.
    RlhWindowState s = state(below);
    EXPECT_GT(s.clipRects, 1);
    EXPECT_EQ(s.visibility, XCB_VISIBILITY_PARTIALLY_OBSCURED);
    auto px = shown(top, 70 + 5, 70 + 5, 1, 1);
    EXPECT_EQ(px[0] & kRGB, 0x0000FFu) << "overlap shows the lower child";

    unmap(top);
    sync();
    s = state(top);
    EXPECT_EQ(s.clipRects, 0);
    EXPECT_EQ(s.borderX2 - s.borderX1, 0);
    EXPECT_FALSE(frameOf(top).visible);
}

// ---------------------------------------------------------------------------- drawing

TEST_F(Rootless, DrawingIsBatchedIntoFlushesFromTheBlockHandler)
{
    xcb_window_t w = window(0, 0, 300, 300, 0, 0);
    map(w);
    ASSERT_TRUE(waitShown(w));
    ASSERT_TRUE(waitIdle(w));
    xcb_render_picture_t pict = picture(w);
    sync();

    rlh_log_clear();
    const int requests = 300;
    for (int i = 0; i < requests; i++)
        fillRect(pict, 0x010203 * (i % 80), (i * 13) % 280, (i * 7) % 280, 20, 20);
    fillRect(pict, 0xABCDEF, 100, 100, 50, 50);
    ASSERT_TRUE(waitIdle(w));

    auto ev = eventsOf(w);
    int flushes = 0, damages = countOps(ev, RLH_DAMAGE), starts = countOps(ev, RLH_START);
    for (const RlhEvent &e : ev) {
        if ((e.op == RLH_STOP && e.a) || e.op == RLH_UPDATE) {
            flushes++;
            EXPECT_EQ(e.e, 1) << "a flush outside the block handler";
        }
    }
    EXPECT_EQ(damages, requests + 1) << "every drawing request reports its damage";
    EXPECT_GE(flushes, 1);
    EXPECT_LT(flushes, requests / 10) << "drawing was not batched";
    EXPECT_LE(starts, flushes + 1) << "the frame was locked per request";

    auto px = shown(w, 100, 100, 50, 50);
    for (uint32_t p : px)
        ASSERT_EQ(p & kRGB, 0xABCDEFu) << "the last drawing did not reach the host";
    xcb_render_free_picture(c, pict);
}

// While another client keeps drawing into its window, a window drawn after a pause is flushed
// at the next block handler on its own instead of waiting for the other window's batch.
TEST_F(Rootless, AQuietWindowIsNotHeldBackByAnotherClientsDrawing)
{
    xcb_window_t busyWin = window(0, 0, 200, 200, 0, 0);
    xcb_window_t w = window(300, 0, 64, 64, 0, 0);
    map(busyWin);
    map(w);
    ASSERT_TRUE(waitShown(busyWin));
    ASSERT_TRUE(waitShown(w));
    ASSERT_TRUE(waitIdle(w));
    xcb_render_picture_t pict = picture(w);
    sync();

    int fd = rlh_connect();
    ASSERT_GE(fd, 0);
    xcb_connection_t *other = xcb_connect_to_fd(fd, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        xcb_gcontext_t gc = xcb_generate_id(other);
        xcb_create_gc(other, gc, busyWin, 0, nullptr);
        uint32_t colour = 0;
        xcb_rectangle_t r = {0, 0, 200, 200};
        while (!stop) {
            colour += 0x030507;
            xcb_change_gc(other, gc, XCB_GC_FOREGROUND, &colour);
            xcb_poly_fill_rectangle(other, busyWin, gc, 1, &r);
            free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        }
        xcb_free_gc(other, gc);
        xcb_disconnect(other);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rlh_log_clear();
    for (int i = 0; i < 20; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fillRect(pict, 0x010203 * (i + 1), 0, 0, 64, 64);
        sync();
    }
    stop = true;
    busy.join();
    ASSERT_TRUE(waitIdle(w));

    // The block handlers that flushed each window.
    std::vector<int> quietFlushes, busyFlushes;
    for (const RlhEvent &e : eventsOf(w))
        if ((e.op == RLH_STOP && e.a) || e.op == RLH_UPDATE)
            quietFlushes.push_back(e.d);
    for (const RlhEvent &e : eventsOf(busyWin))
        if ((e.op == RLH_STOP && e.a) || e.op == RLH_UPDATE)
            busyFlushes.push_back(e.d);
    ASSERT_FALSE(busyFlushes.empty()) << "the other client's drawing was never flushed";
    int alone = 0;
    for (int handler : quietFlushes)
        alone += std::find(busyFlushes.begin(), busyFlushes.end(), handler) == busyFlushes.end();
    EXPECT_GT(alone, 0) << "every flush of the quiet window waited for the busy one's batch\n"
                        << describeLog();

    auto px = shown(w, 0, 0, 64, 64);
    for (uint32_t p : px)
        ASSERT_EQ(p & kRGB, 0x010203u * 20) << "the last drawing did not reach the host";
    xcb_render_free_picture(c, pict);
}

TEST_F(Rootless, RenderTrapezoidsTrianglesAndGlyphsReachTheHost)
{
    xcb_window_t w = window(300, 100, 200, 200, 0, 0);
    map(w);
    ASSERT_TRUE(waitShown(w));
    ASSERT_TRUE(waitIdle(w));
    xcb_render_picture_t dst = picture(w);

    // The 8-bit alpha format for masks and glyphs.
    xcb_render_pictformat_t a8 = 0;
    auto *formats =
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
    ASSERT_NE(formats, nullptr);
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats); it.rem;
         xcb_render_pictforminfo_next(&it))
        if (it.data->type == XCB_RENDER_PICT_TYPE_DIRECT && it.data->depth == 8 &&
            it.data->direct.alpha_mask == 0xFF)
            a8 = it.data->id;
    free(formats);
    ASSERT_NE(a8, 0u);

    auto solid = [&](uint16_t r, uint16_t g, uint16_t b) {
        xcb_render_picture_t p = xcb_generate_id(c);
        xcb_render_create_solid_fill(c, p, { r, g, b, 0xFFFF });
        return p;
    };
    xcb_render_picture_t red = solid(0xFFFF, 0, 0), green = solid(0, 0xFFFF, 0),
                         blue = solid(0, 0, 0xFFFF);
    auto fx = [](int v) { return (xcb_render_fixed_t) (v << 16); };

    rlh_log_clear();
    xcb_render_trapezoid_t trap = { fx(10), fx(50), { { fx(10), fx(10) }, { fx(10), fx(50) } },
                                    { { fx(60), fx(10) }, { fx(60), fx(50) } } };
    xcb_render_trapezoids(c, XCB_RENDER_PICT_OP_OVER, red, dst, a8, 0, 0, 1, &trap);
    xcb_render_triangle_t tri = { { fx(100), fx(10) }, { fx(180), fx(10) }, { fx(100), fx(90) } };
    xcb_render_triangles(c, XCB_RENDER_PICT_OP_OVER, green, dst, a8, 0, 0, 1, &tri);

    xcb_render_glyphset_t glyphs = xcb_generate_id(c);
    xcb_render_create_glyph_set(c, glyphs, a8);
    uint32_t id = 1;
    xcb_render_glyphinfo_t info = { 8, 8, 0, 0, 10, 0 };
    std::vector<uint8_t> bitmap(8 * 8, 0xFF);
    xcb_render_add_glyphs(c, glyphs, 1, &id, &info, (uint32_t) bitmap.size(), bitmap.data());
    const uint8_t cmds[] = { 2, 0, 0, 0, 20, 0, 150, 0, 1, 1, 0, 0 };
    xcb_render_composite_glyphs_8(c, XCB_RENDER_PICT_OP_OVER, blue, dst, a8, glyphs, 0, 0,
                                  sizeof cmds, cmds);
    ASSERT_TRUE(waitIdle(w));

    EXPECT_GE(countOps(eventsOf(w), RLH_DAMAGE), 3);
    struct Probe {
        const char *what;
        int x, y;
        uint32_t rgb;
    } probes[] = {
        { "trapezoid", 35, 30, 0xFF0000 },
        { "triangle", 115, 25, 0x00FF00 },
        { "first glyph", 23, 153, 0x0000FF },
        { "second glyph", 33, 156, 0x0000FF },
        { "untouched", 150, 150, 0x000000 },
    };
    for (const Probe &p : probes)
        EXPECT_EQ(shown(w, p.x, p.y, 1, 1)[0] & kRGB, p.rgb) << p.what;
    auto img = getImage(w, 0, 0, 200, 200);
    auto host = shown(w, 0, 0, 200, 200);
    for (size_t i = 0; i < img.size(); i++)
        ASSERT_EQ(img[i] & kRGB, host[i] & kRGB) << "at " << i % 200 << "," << i / 200;

    xcb_render_free_glyph_set(c, glyphs);
    for (xcb_render_picture_t p : { red, green, blue, dst })
        xcb_render_free_picture(c, p);
}

TEST_F(Rootless, DamageIsClippedToTheWindowAndRejectedOutsideIt)
{
    xcb_window_t w = window(100, 100, 200, 100, 2);
    map(w);
    ASSERT_TRUE(waitShown(w));
    ASSERT_TRUE(waitIdle(w));

    struct Case {
        const char *what;
        int x1, y1, x2, y2;
        int calls;
        int queued;
        int ux1, uy1, ux2, uy2;   // frame-relative union of what was reported
    } cases[] = {
        { "outside", 400, 400, 450, 450, 0, 0 },
        { "beside the extents", 0, 0, 98, 98, 0, 0 },
        { "inside", 110, 110, 120, 130, 1, 1, 10, 10, 20, 30 },
        { "on the border", 100, 100, 102, 102, 1, 1, 0, 0, 2, 2 },
        { "partly outside", 250, 150, 400, 400, 1, 1, 150, 50, 204, 104 },
        { "empty", 120, 120, 120, 130, 0, 0 },
    };
    for (const Case &cs : cases) {
        rlh_log_clear();
        int queued = -1;
        EXPECT_EQ(rlh_damage_box(w, cs.x1, cs.y1, cs.x2, cs.y2, &queued), cs.calls) << cs.what;
        EXPECT_EQ(queued, cs.queued) << cs.what;
        if (cs.calls) {
            auto ev = eventsOf(w);
            int at = findOp(ev, RLH_DAMAGE);
            ASSERT_GE(at, 0);
            EXPECT_EQ(ev[at].a, cs.ux1) << cs.what;
            EXPECT_EQ(ev[at].b, cs.uy1) << cs.what;
            EXPECT_EQ(ev[at].c, cs.ux2) << cs.what;
            EXPECT_EQ(ev[at].d, cs.uy2) << cs.what;
        }
    }
}

TEST_F(Rootless, StoppingGivesEveryWindowItsPixmapBack)
{
    xcb_window_t top = window(10, 10, 200, 200, 0, 0x404040);
    xcb_window_t mid = window(10, 10, 150, 150, 0, 0x00FF00, top);
    xcb_window_t leaf = xcb_generate_id(c);
    uint32_t parentRelative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, leaf, mid, 20, 20, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP,
                      &parentRelative);
    xcb_window_t sibling = window(100, 100, 20, 20, 0, 0x0000FF, top);
    map(leaf);
    map(mid);
    map(sibling);
    map(top);
    ASSERT_TRUE(waitShown(top));
    ASSERT_TRUE(waitIdle(top));

    // Painting the ParentRelative leaf draws it and its ancestor from the frame.
    const uint32_t watched[2] = { leaf, mid };
    RlhWindowState during[2];
    rlh_paint_and_state(leaf, watched, 2, during);
    ASSERT_TRUE(during[0].drawing);
    EXPECT_FALSE(during[0].pixmapIsScreenPixmap);
    EXPECT_TRUE(during[0].oldPixmapSet);
    EXPECT_FALSE(during[1].pixmapIsScreenPixmap) << "ParentRelative ancestor not redirected";
    EXPECT_TRUE(during[1].oldPixmapSet);

    rlh_stop_drawing(leaf, 1);
    for (xcb_window_t w : { top, mid, leaf, sibling }) {
        RlhWindowState s = state(w);
        EXPECT_TRUE(s.pixmapIsScreenPixmap) << w;
        EXPECT_FALSE(s.oldPixmapSet) << w;
        EXPECT_FALSE(s.drawing) << w;
    }
    // The leaf shows its parent's background.
    ASSERT_TRUE(waitIdle(top));
    EXPECT_EQ(shown(top, 10 + 20 + 5, 10 + 20 + 5, 1, 1)[0] & kRGB, 0x00FF00u);

    // Stopping with a flush while nothing is drawn flushes through UpdateRegion (the block
    // handler's own redisplays aside).
    rlh_log_clear();
    rlh_stop_drawing(top, 1);
    int updates = 0;
    for (const RlhEvent &e : eventsOf(top))
        updates += e.op == RLH_UPDATE && !e.e;
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(countOps(eventsOf(top), RLH_STOP), 0);
}

TEST_F(Rootless, ClippedReadsOfAWindowAreNotSkewed)
{
    // A child sticking out of its top-level window by 40 columns: only 60 are in the frame.
    xcb_window_t top = window(100, 100, 160, 100, 0, 0);
    xcb_window_t child = window(100, 20, 100, 40, 0, 0, top);
    map(child);
    map(top);
    ASSERT_TRUE(waitShown(top));
    xcb_render_picture_t pict = picture(child);
    for (int x = 0; x < 100; x += 10)
        fillRect(pict, 0x100000 * (x / 10 + 1) + 0x000100 * x + 7, x, 0, 10, 40);
    ASSERT_TRUE(waitIdle(top));

    xcb_generic_error_t *error = nullptr;
    auto img = getImage(child, 0, 0, 100, 40, &error);
    ASSERT_EQ(error, nullptr);
    ASSERT_EQ(img.size(), 100u * 40u);
    for (int y = 0; y < 40; y++) {
        for (int x = 0; x < 100; x++) {
            uint32_t expected = x < 60 ? 0x100000u * (x / 10 + 1) + 0x000100u * (x / 10 * 10) + 7 : 0;
            ASSERT_EQ(img[y * 100 + x] & kRGB, expected) << "row " << y << " column " << x;
        }
    }
    // The same read plane by plane (XYPixmap): no bit row is shifted either. (The core
    // checks a read against the window's pixmap: while the frame is lent for drawing, as the
    // first read left it, that is the frame, and this child reaches past it; so the frame is
    // given back first.)
    rlh_stop_drawing(top, 0);
    const uint32_t planes[] = { 1u << 20, 1u };
    auto *xy = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, child, 0, 0, 100, 40, planes[0] | planes[1]),
        nullptr);
    ASSERT_NE(xy, nullptr);
    const uint8_t *bits = xcb_get_image_data(xy);
    const int stride = 16;   // 100 bits padded to 32-bit units
    ASSERT_EQ(xcb_get_image_data_length(xy), 2 * stride * 40);
    for (int p = 0; p < 2; p++) {
        for (int y = 0; y < 40; y++) {
            for (int x = 0; x < 100; x++) {
                uint32_t pixel = x < 60 ? 0x100000u * (x / 10 + 1) + 0x000100u * (x / 10 * 10) + 7 : 0;
                int expected = (pixel & planes[p]) != 0;
                int bit = (bits[p * stride * 40 + y * stride + x / 8] >> (x % 8)) & 1;
                ASSERT_EQ(bit, expected) << "plane " << p << " row " << y << " column " << x;
            }
        }
    }
    free(xy);

    // A fully covered read is what the host shows.
    auto inner = getImage(child, 10, 5, 30, 10);
    auto host = shown(top, 100 + 10, 20 + 5, 30, 10);
    for (size_t i = 0; i < inner.size(); i++)
        ASSERT_EQ(inner[i] & kRGB, host[i] & kRGB) << i;
    xcb_render_free_picture(c, pict);
}

// PutImage onto a window: rows land at their place inside the GC's clip (children clip unless
// the GC includes inferiors), only the plane mask's planes change, the frame's alpha byte is
// never written, and damage listeners hear of exactly the part drawn.
TEST_F(Rootless, PutImageDrawsInsideTheClipUnderThePlaneMaskAndReportsDamage)
{
    const int W = 120, H = 80;
    const int cx1 = 20, cy1 = 10, cx2 = 50, cy2 = 30;   // the child, in the window
    xcb_window_t top = window(40, 40, W, H, 0, 0x203040);
    xcb_window_t child = window(cx1, cy1, cx2 - cx1, cy2 - cy1, 0, 0x00FF00, top);
    map(child);
    map(top);
    ASSERT_TRUE(waitShown(top));

    auto *dv = xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr);
    ASSERT_NE(dv, nullptr) << "no DAMAGE extension";
    free(dv);
    const uint8_t damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
    xcb_damage_damage_t damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, top, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);

    xcb_gcontext_t reset = xcb_generate_id(c);
    uint32_t resetValues[] = { 0x5A5A5A, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS };
    xcb_create_gc(c, reset, top, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, resetValues);

    struct Case {
        const char *what;
        int x, y, w, h;
        uint32_t planemask;
        bool inferiors;
    } cases[] = {
        { "inside", 60, 40, 30, 20, ~0u, false },
        { "partly outside the window", -10, 70, 40, 30, ~0u, false },
        { "over the child, clipped by it", 10, 5, 50, 30, ~0u, false },
        { "over the child, including it", 10, 5, 50, 30, ~0u, true },
        { "some planes only", 70, 10, 40, 40, 0x00F0F00F, false },
        { "one column", 119, 0, 1, 80, ~0u, false },
    };
    for (const Case &cs : cases) {
        xcb_rectangle_t all = { 0, 0, (uint16_t) W, (uint16_t) H };
        xcb_poly_fill_rectangle(c, top, reset, 1, &all);
        ASSERT_TRUE(waitIdle(top)) << cs.what;
        exposesOf(top);   // drains the reset's damage events
        auto before = shown(top, 0, 0, W, H);

        std::vector<uint32_t> image((size_t) cs.w * cs.h);
        for (int j = 0; j < cs.h; j++)
            for (int i = 0; i < cs.w; i++)
                image[(size_t) j * cs.w + i] =
                    0xAB000000u | (((uint32_t) (i * 37 + j * 101) * 2654435761u >> 8) & kRGB);
        xcb_gcontext_t gc = xcb_generate_id(c);
        uint32_t values[] = { cs.planemask, cs.inferiors ? XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS
                                                         : XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN };
        xcb_create_gc(c, gc, top, XCB_GC_PLANE_MASK | XCB_GC_SUBWINDOW_MODE, values);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, top, gc, cs.w, cs.h, cs.x, cs.y, 0, 24,
                      (uint32_t) image.size() * 4, (const uint8_t *) image.data());
        xcb_free_gc(c, gc);
        ASSERT_TRUE(waitIdle(top)) << cs.what;

        auto inChild = [&](int x, int y) { return x >= cx1 && x < cx2 && y >= cy1 && y < cy2; };
        auto after = shown(top, 0, 0, W, H);
        const uint32_t planes = cs.planemask & kRGB;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const size_t at = (size_t) y * W + x;
                uint32_t expected = before[at];
                const int i = x - cs.x, j = y - cs.y;
                if (i >= 0 && i < cs.w && j >= 0 && j < cs.h && (cs.inferiors || !inChild(x, y)))
                    expected = (before[at] & ~planes) | (image[(size_t) j * cs.w + i] & planes);
                ASSERT_EQ(after[at], expected) << cs.what << ": row " << y << " column " << x;
            }
        }

        // Damage: the union of the reported rectangles is the drawn box, never inside the
        // child when children clip.
        int ux1 = W, uy1 = H, ux2 = 0, uy2 = 0;
        sync();
        xcb_generic_event_t *ev;
        while ((ev = xcb_poll_for_event(c))) {
            if ((ev->response_type & 0x7F) == damageEvent + XCB_DAMAGE_NOTIFY) {
                auto *dn = (xcb_damage_notify_event_t *) ev;
                const int x1 = dn->area.x, y1 = dn->area.y;
                const int x2 = x1 + dn->area.width, y2 = y1 + dn->area.height;
                ux1 = std::min(ux1, x1);
                uy1 = std::min(uy1, y1);
                ux2 = std::max(ux2, x2);
                uy2 = std::max(uy2, y2);
                if (!cs.inferiors)
                    EXPECT_FALSE(x1 >= cx1 && x2 <= cx2 && y1 >= cy1 && y2 <= cy2)
                        << cs.what << ": damage inside the child";
            }
            free(ev);
        }
        EXPECT_EQ(ux1, std::max(cs.x, 0)) << cs.what;
        EXPECT_EQ(uy1, std::max(cs.y, 0)) << cs.what;
        EXPECT_EQ(ux2, std::min(cs.x + cs.w, W)) << cs.what;
        EXPECT_EQ(uy2, std::min(cs.y + cs.h, H)) << cs.what;
    }
    xcb_damage_destroy(c, damage);
    xcb_free_gc(c, reset);
}

// Solid fills go to the back end only above its thresholds: an amount equal to the threshold
// stays in software, one word more is handed over. Copies into pixmaps, which have no frame,
// never go to the back end: they are the core's own, whatever their size and plane mask.
TEST_F(Rootless, FillsAndCopiesGoToTheBackEndAboveTheirThresholds)
{
    rlh_set_accel_thresholds(4096, 4096, 64);
    struct Case {
        const char *what;
        uint8_t depth;
        bool copy;            // CopyArea from a second pixmap, else PolyFillRect
        uint32_t planemask;
        int w, h;
        int copyBytes, fillBytes, composite;   // back-end calls expected
    } cases[] = {
        { "fill at the threshold", 24, false, ~0u, 32, 32, 0, 0, 0 },
        { "fill one word above", 24, false, ~0u, 1025, 1, 0, 1, 0 },
        { "copy at the threshold", 24, true, ~0u, 32, 32, 0, 0, 0 },
        { "copy into a pixmap one word above", 24, true, ~0u, 1025, 1, 0, 0, 0 },
        { "copy of the colour planes into a pixmap", 32, true, 0x00FFFFFF, 1025, 1, 0, 0, 0 },
        { "fill under a plane mask", 24, false, 0x00FF00FF, 1025, 1, 0, 0, 0 },
    };
    for (const Case &cs : cases) {
        auto pixmap = [&] {
            xcb_pixmap_t p = xcb_generate_id(c);
            xcb_create_pixmap(c, cs.depth, p, root, (uint16_t) cs.w, (uint16_t) cs.h);
            return p;
        };
        xcb_pixmap_t dst = pixmap(), src = pixmap();
        const uint32_t before = 0x11223344, colour = 0x00A1B2C3;
        auto paint = [&](xcb_pixmap_t p, uint32_t pixel, uint32_t pm) {
            xcb_gcontext_t gc = xcb_generate_id(c);
            uint32_t values[] = { pm, pixel };
            xcb_create_gc(c, gc, p, XCB_GC_PLANE_MASK | XCB_GC_FOREGROUND, values);
            xcb_rectangle_t r = { 0, 0, (uint16_t) cs.w, (uint16_t) cs.h };
            xcb_poly_fill_rectangle(c, p, gc, 1, &r);
            xcb_free_gc(c, gc);
        };
        rlh_set_accel_thresholds(~0u, ~0u, ~0u);
        paint(dst, before, ~0u);
        paint(src, colour, ~0u);
        sync();
        rlh_set_accel_thresholds(4096, 4096, 64);
        int ignored[3];
        rlh_accel_calls(&ignored[0], &ignored[1], &ignored[2]);

        if (cs.copy) {
            xcb_gcontext_t gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, dst, XCB_GC_PLANE_MASK, &cs.planemask);
            xcb_copy_area(c, src, dst, gc, 0, 0, 0, 0, (uint16_t) cs.w, (uint16_t) cs.h);
            xcb_free_gc(c, gc);
        } else {
            paint(dst, colour, cs.planemask);
        }
        sync();
        int copyBytes, fillBytes, composite;
        rlh_accel_calls(&copyBytes, &fillBytes, &composite);
        EXPECT_EQ(copyBytes, cs.copyBytes) << cs.what;
        EXPECT_EQ(fillBytes, cs.fillBytes) << cs.what;
        EXPECT_EQ(composite, cs.composite) << cs.what;

        auto px = getImage(dst, 0, 0, cs.w, cs.h);
        ASSERT_EQ(px.size(), (size_t) cs.w * cs.h) << cs.what;
        const uint32_t depthMask = cs.depth == 32 ? ~0u : 0x00FFFFFFu;
        const uint32_t expected =
            ((before & ~cs.planemask) | (colour & cs.planemask)) & depthMask;
        for (size_t i = 0; i < px.size(); i++)
            ASSERT_EQ(px[i] & depthMask, expected) << cs.what << ": pixel " << i;
        xcb_free_pixmap(c, dst);
        xcb_free_pixmap(c, src);
    }
    rlh_set_accel_thresholds(64, 64, 64);
}

// Every way of drawing into a window of depth 24 leaves its frame pixels opaque (alpha byte
// 0xFF), whatever the frame held before and whatever the top byte of the source pixels.
TEST_F(Rootless, DrawingIntoADepth24WindowLeavesOpaquePixels)
{
    const int W = 240, H = 60;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 20, 20, W, H, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    map(w);
    ASSERT_TRUE(waitShown(w));

    xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, 5, "fixed");
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t values[] = { 0x00336699, 0x00FFEEDD, font };
    xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, values);

    // A pixmap whose pixels carry a zero top byte, copied in.
    xcb_pixmap_t pix = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, pix, root, 40, 20);
    std::vector<uint32_t> image(40 * 20, 0x00102030);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pix, gc, 40, 20, 0, 0, 0, 24,
                  (uint32_t) image.size() * 4, (const uint8_t *) image.data());

    struct Area {
        const char *what;
        int x, y, w, h;
    };
    std::vector<Area> areas;
    xcb_rectangle_t small = { 0, 0, 10, 10 };
    xcb_poly_fill_rectangle(c, w, gc, 1, &small);
    areas.push_back({ "small fill", 0, 0, 10, 10 });
    xcb_rectangle_t large = { 10, 0, 100, 20 };
    xcb_poly_fill_rectangle(c, w, gc, 1, &large);
    areas.push_back({ "large fill", 10, 0, 100, 20 });
    xcb_image_text_8(c, 8, w, gc, 0, 40, "Tamarack");
    areas.push_back({ "image text", 0, 30, 40, 12 });
    xcb_poly_text_8(c, w, gc, 120, 40, 6, (const uint8_t *) "\x04\x00" "abcd");
    xcb_point_t line[] = { { 120, 45 }, { 200, 45 } };
    xcb_poly_line(c, XCB_COORD_MODE_ORIGIN, w, gc, 2, line);
    areas.push_back({ "line", 120, 45, 81, 1 });
    xcb_copy_area(c, pix, w, gc, 0, 0, 110, 0, 40, 20);
    areas.push_back({ "copy from a pixmap", 110, 0, 40, 20 });
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, 40, 20, 150, 0, 0, 24,
                  (uint32_t) image.size() * 4, (const uint8_t *) image.data());
    areas.push_back({ "put image", 150, 0, 40, 20 });
    xcb_render_picture_t pict = picture(w);
    xcb_render_color_t half = { 0x8000, 0x4000, 0x2000, 0x8000 };
    xcb_rectangle_t r = { 190, 0, 50, 20 };
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, pict, half, 1, &r);
    areas.push_back({ "RENDER source of half alpha", 190, 0, 50, 20 });
    xcb_rectangle_t r2 = { 190, 20, 50, 20 };
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_OVER, pict, half, 1, &r2);
    areas.push_back({ "RENDER over", 190, 20, 50, 20 });
    ASSERT_TRUE(waitIdle(w));

    for (const Area &a : areas) {
        auto px = shown(w, a.x, a.y, a.w, a.h);
        for (size_t i = 0; i < px.size(); i++)
            ASSERT_EQ(px[i] >> 24, 0xFFu) << a.what << ": pixel " << i << " = " << std::hex << px[i];
    }
    auto copied = shown(w, 110, 0, 40, 20);
    EXPECT_EQ(copied[0], 0xFF102030u);
    auto filled = shown(w, 10, 0, 1, 1);
    EXPECT_EQ(filled[0], 0xFF336699u);

    xcb_render_free_picture(c, pict);
    xcb_free_pixmap(c, pix);
    xcb_free_gc(c, gc);
    xcb_close_font(c, font);
}

// The vectorised row loops (PutImage, copies inside a window both ways, RENDER's alpha pass)
// must get every width right: the pixels up to the edge exact and opaque, the next one untouched.
TEST_F(Rootless, PixelRowsOfEveryWidthAreDrawnExactlyAndOpaque)
{
    const int widths[] = { 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 65 };
    const int W = 160, H = 4 * (int) (sizeof widths / sizeof widths[0]);
    const uint32_t back = 0xFF203040u;
    xcb_window_t w = window(30, 30, W, H, 0, back & 0xFFFFFF);
    map(w);
    ASSERT_TRUE(waitShown(w));
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, nullptr);
    xcb_render_picture_t pict = picture(w);
    auto pattern = [](int x, int row) { return (uint32_t) ((x * 0x010305 + row * 0x0B) & 0xFFFFFF); };
    auto put = [&](int x, int y, int n, int row) {
        std::vector<uint32_t> img(n);
        for (int i = 0; i < n; i++)
            img[i] = pattern(i, row);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, n, 1, x, y, 0, 24, n * 4,
                      (const uint8_t *) img.data());
    };

    for (size_t k = 0; k < sizeof widths / sizeof widths[0]; k++) {
        const int n = widths[k], y = 4 * (int) k;
        put(0, y, n, y);                                  // PutImage
        put(0, y + 1, n, y + 1);
        xcb_copy_area(c, w, w, gc, 0, y + 1, 1, y + 1, n, 1);   // overlapping, to the right
        xcb_copy_area(c, w, w, gc, 0, y, 80, y + 2, n, 1);      // apart
        xcb_render_color_t half = { 0x8000, 0x4000, 0x2000, 0x8000 };
        xcb_rectangle_t r = { 0, (int16_t) (y + 3), (uint16_t) n, 1 };
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, pict, half, 1, &r);
    }
    ASSERT_TRUE(waitIdle(w));

    for (size_t k = 0; k < sizeof widths / sizeof widths[0]; k++) {
        const int n = widths[k], y = 4 * (int) k;
        auto put0 = shown(w, 0, y, n + 1, 1);
        auto shifted = shown(w, 0, y + 1, n + 2, 1);
        auto apart = shown(w, 80, y + 2, n + 1, 1);
        auto render = shown(w, 0, y + 3, n + 1, 1);
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(put0[i], pattern(i, y) | 0xFF000000u) << "PutImage, width " << n << " x " << i;
            ASSERT_EQ(shifted[i + 1], pattern(i, y + 1) | 0xFF000000u)
                << "copy to the right, width " << n << " x " << i + 1;
            ASSERT_EQ(apart[i], pattern(i, y) | 0xFF000000u) << "copy, width " << n << " x " << i;
            ASSERT_EQ(render[i] >> 24, 0xFFu) << "RENDER, width " << n << " x " << i;
        }
        EXPECT_EQ(shifted[0], pattern(0, y + 1) | 0xFF000000u) << "width " << n;
        EXPECT_EQ(put0[n], back) << "PutImage, width " << n;
        EXPECT_EQ(shifted[n + 1], back) << "copy to the right, width " << n;
        EXPECT_EQ(apart[n], back) << "copy, width " << n;
        EXPECT_EQ(render[n], back) << "RENDER, width " << n;
    }
    xcb_render_free_picture(c, pict);
    xcb_free_gc(c, gc);
}

TEST_F(Rootless, TheRootIsNeverDrawnAndReadsAllOnes)
{
    xcb_window_t w = window(10, 10, 50, 50);
    map(w);
    ASSERT_TRUE(waitShown(w));
    uint32_t gray = 0x808080;
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &gray);
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    xcb_render_picture_t pict = picture(root);
    fillRect(pict, 0x123456, 0, 0, 100, 100);
    sync();
    EXPECT_EQ(rlh_root_paints(), 0);
    EXPECT_EQ(rlh_screen_pixel(), 0xFFFFFFFFu);
    auto img = getImage(root, 0, 0, 4, 4);
    ASSERT_EQ(img.size(), 16u);
    for (uint32_t p : img)
        EXPECT_EQ(p & kRGB, kRGB);
    xcb_render_free_picture(c, pict);
}

TEST_F(Rootless, ParentRelativeTopLevelWindowGetsPixelZero)
{
    xcb_window_t w = xcb_generate_id(c);
    uint32_t parentRelative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 10, 10, 40, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP,
                      &parentRelative);
    map(w);
    ASSERT_TRUE(waitShown(w));
    ASSERT_TRUE(waitIdle(w));
    EXPECT_EQ(shown(w, 20, 20, 1, 1)[0] & kRGB, 0u);

    // Set again once framed: pixel 0 again, painted on the next clear.
    uint32_t red = 0xFF0000;
    xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXEL, &red);
    xcb_clear_area(c, 0, w, 0, 0, 0, 0);
    ASSERT_TRUE(waitIdle(w));
    EXPECT_EQ(shown(w, 20, 20, 1, 1)[0] & kRGB, 0xFF0000u);
    xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXMAP, &parentRelative);
    xcb_clear_area(c, 0, w, 0, 0, 0, 0);
    ASSERT_TRUE(waitIdle(w));
    EXPECT_EQ(shown(w, 20, 20, 1, 1)[0] & kRGB, 0u);
}

TEST_F(Rootless, AFrameThatCannotBeLockedIsSkippedAndTheServerCarriesOn)
{
    rlh_fail_next_locks(1000000);
    xcb_window_t w = window(10, 10, 80, 80, 0, 0x00FF00);
    map(w);
    ASSERT_TRUE(waitShown(w)) << "placement must not depend on drawing";
    xcb_clear_area(c, 0, w, 0, 0, 0, 0);
    auto img = getImage(w, 0, 0, 8, 8);
    EXPECT_EQ(img.size(), 64u) << "reading a window whose frame is not lockable failed";
    EXPECT_GE(countOps(eventsOf(w), RLH_LOCK_FAILED), 1);
    EXPECT_EQ(countOps(eventsOf(w), RLH_START), 0);

    rlh_fail_next_locks(0);
    xcb_clear_area(c, 0, w, 0, 0, 0, 0);
    ASSERT_TRUE(waitIdle(w));
    EXPECT_EQ(shown(w, 40, 40, 1, 1)[0] & kRGB, 0x00FF00u);
}

// A client that watched a framed window with DAMAGE and went away leaves no record behind on
// the pixmaps its window drew into, whether it left the window mapped or unmapped it first:
// drawing that later lands in those pixmaps (a window whose frame cannot be locked draws into
// its own pixmap) reports to no freed record and the server carries on.
TEST_F(Rootless, DamageOfAClientThatWentAwayIsNeverReportedToAfterwards)
{
    for (bool unmapFirst : { false, true }) {
        SCOPED_TRACE(unmapFirst ? "unmapped before leaving" : "left mapped");
        for (int round = 0; round < 3; round++) {
            xcb_connection_t *mine = c;
            connect();
            xcb_window_t watched = window(20, 20, 60, 60, 0, 0x808080);
            map(watched);
            ASSERT_TRUE(waitShown(watched));
            ASSERT_TRUE(waitIdle(watched));
            auto *dv = xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1),
                                                      nullptr);
            ASSERT_NE(dv, nullptr) << "no DAMAGE extension";
            free(dv);
            xcb_damage_create(c, xcb_generate_id(c), watched,
                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_clear_area(c, 0, watched, 0, 0, 0, 0);
            ASSERT_TRUE(waitIdle(watched));
            if (unmapFirst)
                unmap(watched);
            sync();
            disconnect();
            c = mine;
            ASSERT_TRUE(waitFor([] { return rlh_live_frames() == 0; }));

            rlh_fail_next_locks(1000000);
            xcb_window_t w = window(30, 30, 50, 50, 0, 0x00FF00);
            map(w);
            ASSERT_TRUE(waitShown(w));
            xcb_clear_area(c, 0, w, 0, 0, 0, 0);
            xcb_gcontext_t gc = xcb_generate_id(c);
            uint32_t fg = 0x0000FF;
            xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND, &fg);
            xcb_rectangle_t box = { 5, 5, 20, 20 };
            xcb_poly_fill_rectangle(c, w, gc, 1, &box);
            xcb_free_gc(c, gc);
            EXPECT_EQ(getImage(w, 0, 0, 4, 4).size(), 16u) << "the server did not answer";
            rlh_fail_next_locks(0);
            xcb_destroy_window(c, w);
            sync();
        }
    }
}

TEST_F(Rootless, AFrameThatCannotBeCreatedLeavesTheWindowUnframedUntilItsNextMap)
{
    rlh_fail_next_creates(1);
    xcb_window_t w = window(10, 10, 80, 80);
    map(w);
    sync();
    EXPECT_FALSE(hasFrame(w));
    EXPECT_EQ(rlh_frame_for(w, 0), 0u);
    RlhWindowState s = state(w);
    EXPECT_TRUE(s.realized) << "the core realizes the window anyway";
    xcb_clear_area(c, 0, w, 0, 0, 0, 0);
    getImage(w, 0, 0, 4, 4);

    unmap(w);
    map(w);
    ASSERT_TRUE(waitShown(w));
}

// ---------------------------------------------------------------------------- geometry

TEST_F(Rootless, DisplayChangesMoveEveryFrameByTheGlobalOffset)
{
    xcb_window_t a = window(10, 20, 50, 50), b = window(300, 200, 50, 50, 4);
    xcb_window_t unmapped = window(500, 500, 50, 50);
    map(a);
    map(b);
    ASSERT_TRUE(waitShown(a) && waitShown(b));
    ASSERT_TRUE(waitIdle(a) && waitIdle(b));
    sync();

    rlh_log_clear();
    rlh_reposition(100, -30);
    EXPECT_EQ(frameOf(a).x, 110);
    EXPECT_EQ(frameOf(a).y, -10);
    EXPECT_EQ(frameOf(b).x, 400);
    EXPECT_EQ(frameOf(b).y, 170);
    for (xcb_window_t w : { a, b }) {
        auto ev = eventsOf(w);
        int move = findOp(ev, RLH_MOVE), restack = findOp(ev, RLH_RESTACK);
        ASSERT_GE(move, 0);
        EXPECT_GT(restack, move);
    }
    EXPECT_EQ(stack(), (std::vector<uint32_t>{ b, a }));
    EXPECT_FALSE(hasFrame(unmapped));

    // New frames are made at the offset position too.
    xcb_window_t later = window(5, 5, 10, 10);
    map(later);
    ASSERT_TRUE(waitShown(later));
    EXPECT_EQ(frameOf(later).x, 105);
}

TEST_F(Rootless, ResizingKeepsTheContentsTheBitGravityKeeps)
{
    xcb_window_t w = window(100, 100, 200, 100, 0, 0);
    uint32_t gravity = XCB_GRAVITY_NORTH_WEST;
    xcb_change_window_attributes(c, w, XCB_CW_BIT_GRAVITY, &gravity);
    map(w);
    ASSERT_TRUE(waitShown(w));
    xcb_render_picture_t pict = picture(w);
    fillRect(pict, 0xFF0000, 0, 0, 100, 50);
    fillRect(pict, 0x00FF00, 100, 0, 100, 50);
    fillRect(pict, 0x0000FF, 0, 50, 200, 50);
    ASSERT_TRUE(waitIdle(w));

    struct Case {
        const char *what;
        int width, height;
        bool resizeAfterCore;   // the frame keeps its memory until the core has copied
    } cases[] = {
        { "grow both", 260, 140, false },
        { "shrink both", 150, 80, true },
        { "narrower and taller", 120, 120, false },
        { "wider and shorter", 180, 60, false },
    };
    for (const Case &cs : cases) {
        rlh_log_clear();
        resizeTo(w, cs.width, cs.height);
        ASSERT_TRUE(waitIdle(w)) << cs.what;
        auto ev = eventsOf(w);
        int resize = findOp(ev, RLH_RESIZE);
        ASSERT_GE(resize, 0) << cs.what;
        EXPECT_EQ(countOps(ev, RLH_RESIZE), 1) << cs.what;
        EXPECT_EQ(ev[resize].e, 1) << cs.what << ": top-left corner kept";
        EXPECT_EQ(ev[resize].c, cs.width);
        EXPECT_EQ(ev[resize].d, cs.height);
        // With a resize after the core, no drawing comes between the flush and the resize.
        int lastStartBefore = -1;
        for (int i = 0; i < resize; i++)
            if (ev[i].op == RLH_START)
                lastStartBefore = i;
        if (cs.resizeAfterCore)
            EXPECT_GT(lastStartBefore, 0) << cs.what << ": resized before the core's copy";

        // The kept contents, shown on the host, match the X window.
        int kw = std::min(cs.width, 100), kh = std::min(cs.height, 50);
        auto px = shown(w, 0, 0, kw, kh);
        for (uint32_t p : px)
            ASSERT_EQ(p & kRGB, 0xFF0000u) << cs.what;
        auto img = getImage(w, 0, 0, cs.width, cs.height);
        auto all = shown(w, 0, 0, cs.width, cs.height);
        for (size_t i = 0; i < img.size(); i++)
            ASSERT_EQ(img[i] & kRGB, all[i] & kRGB) << cs.what << " at " << i;
    }

    // A move with a border change resizes with no kept contents and damages everything.
    rlh_log_clear();
    uint32_t values[3] = { 50, 60, 3 };
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                   XCB_CONFIG_WINDOW_BORDER_WIDTH, values);
    ASSERT_TRUE(waitIdle(w));
    auto ev = eventsOf(w);
    int resize = findOp(ev, RLH_RESIZE);
    ASSERT_GE(resize, 0);
    EXPECT_EQ(ev[resize].e, 0);
    EXPECT_EQ(ev[resize].a, 50);
    EXPECT_EQ(ev[resize].b, 60);
    EXPECT_EQ(countOps(ev, RLH_MOVE), 0);
    int damage = findOp(ev, RLH_DAMAGE, resize);
    ASSERT_GE(damage, 0);
    EXPECT_EQ(ev[damage].a, 0);
    EXPECT_EQ(ev[damage].b, 0);
    EXPECT_EQ(ev[damage].c, 180 + 6);
    EXPECT_EQ(ev[damage].d, 60 + 6);
    xcb_render_free_picture(c, pict);
}

TEST_F(Rootless, TheFrameAlwaysCoversWhatTheWindowDraws)
{
    const uint32_t kBackground = 0x123456;
    xcb_window_t w = window(100, 100, 200, 150, 0, kBackground);
    map(w);
    ASSERT_TRUE(waitShown(w));

    // Size and border in one request: the frame takes the new outer size before the background
    // is painted into it.
    uint32_t grow[3] = { 300, 300, 10 };
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                                   XCB_CONFIG_WINDOW_BORDER_WIDTH, grow);
    ASSERT_TRUE(waitIdle(w));
    RlhFrameInfo f = frameOf(w);
    EXPECT_EQ(f.width, 320u);
    EXPECT_EQ(f.height, 320u);
    for (uint32_t p : shown(w, 10, 10, 300, 300))
        ASSERT_EQ(p & kRGB, kBackground);

    // A frame that cannot grow keeps its size, and the window draws only into what it covers.
    rlh_log_clear();
    rlh_fail_next_resizes(1);
    resizeTo(w, 500, 400);
    ASSERT_TRUE(waitIdle(w));
    EXPECT_GE(findOp(eventsOf(w), RLH_RESIZE_FAILED), 0);
    f = frameOf(w);
    EXPECT_EQ(f.width, 320u);
    EXPECT_EQ(f.height, 320u);
    RlhWindowState st{};
    ASSERT_TRUE(rlh_window_state(w, &st));
    EXPECT_LE(st.clipX2, st.frameX + st.frameW);
    EXPECT_LE(st.clipY2, st.frameY + st.frameH);
    xcb_render_picture_t pict = picture(w);
    fillRect(pict, 0x00FF00, -10, -10, 520, 420);
    ASSERT_TRUE(waitIdle(w));
    for (uint32_t p : shown(w, 10, 10, 300, 300))
        ASSERT_EQ(p & kRGB, 0x00FF00u);

    // The next resize that succeeds gives the frame the window's whole size again.
    resizeTo(w, 510, 410);
    ASSERT_TRUE(waitIdle(w));
    f = frameOf(w);
    EXPECT_EQ(f.width, 530u);
    EXPECT_EQ(f.height, 430u);
    xcb_render_free_picture(c, pict);

    // Windows reaching past the coordinate range or beyond any sensible size keep frames that
    // end at the range's edge and at the largest frame.
    struct Case {
        int x, y, width, height, border;
        unsigned frameWidth, frameHeight;
    } cases[] = {
        { 32700, 32700, 200, 200, 20, 32767 - 32700, 32767 - 32700 },
        { -32768, 10, 300, 100, 30, 300 + 2 * 30 - 1, 160 },  // one column cut at -32767
    };
    for (const Case &cs : cases) {
        xcb_window_t e = window(cs.x, cs.y, cs.width, cs.height, cs.border, kBackground);
        map(e);
        ASSERT_TRUE(waitShown(e));
        EXPECT_EQ(frameOf(e).width, cs.frameWidth) << cs.x;
        EXPECT_EQ(frameOf(e).height, cs.frameHeight) << cs.x;
        xcb_clear_area(c, 0, e, 0, 0, 0, 0);
        ASSERT_TRUE(waitIdle(e));
    }
    xcb_window_t huge = window(0, 0, 32767, 32767, 0, kBackground);
    map(huge);
    ASSERT_TRUE(waitShown(huge));
    unsigned limit = std::max(2048u, 2u * screen->width_in_pixels);
    EXPECT_EQ(frameOf(huge).width, std::min(limit, 8192u));
    EXPECT_LE(frameOf(huge).height, 8192u);
    xcb_clear_area(c, 0, huge, 0, 0, 0, 0);
    ASSERT_TRUE(waitIdle(huge));
}

TEST_F(Rootless, ChildWindowsMovingInsideAFrameCopyInSoftwareOrThroughTheBackEnd)
{
    xcb_window_t top = window(0, 0, 300, 300, 0, 0);
    xcb_window_t child = window(10, 10, 100, 100, 0, 0, top);
    map(child);
    map(top);
    ASSERT_TRUE(waitShown(top));
    xcb_render_picture_t pict = picture(child);
    fillRect(pict, 0x00FFFF, 0, 0, 100, 100);
    ASSERT_TRUE(waitIdle(top));

    struct Case {
        const char *what;
        unsigned int threshold;
        bool viaBackEnd;
        int x;
    } cases[] = {
        { "below the threshold", 0xFFFFFFFFu, false, 40 },
        { "above the threshold", 100, true, 80 },
    };
    for (const Case &cs : cases) {
        rlh_set_copywindow_threshold(cs.threshold);
        rlh_log_clear();
        moveTo(child, cs.x, 10);
        ASSERT_TRUE(waitIdle(top)) << cs.what;
        auto ev = eventsOf(top);
        EXPECT_EQ(countOps(ev, RLH_COPYWINDOW), cs.viaBackEnd ? 1 : 0) << cs.what;
        EXPECT_EQ(countOps(ev, RLH_MOVE) + countOps(ev, RLH_RESIZE), 0) << cs.what;
        auto px = shown(top, cs.x + 50, 60, 1, 1);
        EXPECT_EQ(px[0] & kRGB, 0x00FFFFu) << cs.what;
        auto img = getImage(top, 0, 0, 300, 300);
        auto host = shown(top, 0, 0, 300, 300);
        for (size_t i = 0; i < img.size(); i++)
            ASSERT_EQ(img[i] & kRGB, host[i] & kRGB) << cs.what << " at " << i;
    }
    xcb_render_free_picture(c, pict);
}

// ---------------------------------------------------------------------------- stock clients

// A stock X client run against the in-process server, ended when it goes out of scope.
class Client {
public:
    explicit Client(const std::vector<std::string> &args)
    {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        char home[] = "/tmp/rootless-client-XXXXXX";
        if (mkdtemp(home))
            ownHome = homeDir = home;
        std::vector<std::string> env = { "DISPLAY=:" + std::to_string(rlh_display()),
                                         "PATH=/usr/bin:/bin", "HOME=" + homeDir, "LANG=C" };
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
    }
    ~Client()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!ownHome.empty())
            std::filesystem::remove_all(ownHome);   // only the folder made above
    }
    pid_t pid = -1;
    std::string homeDir = "/tmp";
    std::string ownHome;
};

TEST_F(Rootless, StockClientsShowWhatTheyDraw)
{
    struct App {
        std::vector<std::string> args;
        int x, y;
        bool shaped;
    } apps[] = {
        { { "/usr/bin/xlogo", "-geometry", "200x150+100+80" }, 100, 80, false },
        { { "/usr/bin/xeyes", "-geometry", "150x100+400+80" }, 400, 80, true },
        { { "/usr/bin/xterm", "-geometry", "40x10+100+300", "-e", "/bin/sh", "-c",
            "echo hello; sleep 60" }, 100, 300, false },
    };
    int ran = 0;
    for (const App &app : apps) {
        if (access(app.args[0].c_str(), X_OK) != 0)
            continue;
        ran++;
        std::vector<uint32_t> before = stack();
        Client client(app.args);
        ASSERT_GT(client.pid, 0) << app.args[0];

        // Its top-level window appears as a new shown frame.
        uint32_t w = 0;
        ASSERT_TRUE(waitFor([&] {
            for (uint32_t s : stack())
                if (std::find(before.begin(), before.end(), s) == before.end())
                    w = s;
            return w != 0;
        }, 30)) << app.args[0] << " never showed a window";
        RlhFrameInfo f = frameOf(w);
        EXPECT_EQ(f.x, app.x) << app.args[0];
        EXPECT_EQ(f.y, app.y) << app.args[0];
        if (app.shaped)
            EXPECT_GT(f.shapeBoxes, 0) << app.args[0] << " lost its shape";

        auto *geom = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        ASSERT_NE(geom, nullptr);
        int bw = geom->border_width, width = geom->width, height = geom->height;
        free(geom);
        EXPECT_EQ((int) f.width, width + 2 * bw);
        EXPECT_EQ((int) f.height, height + 2 * bw);

        // Once the client has drawn, what the host shows equals what the window holds. The
        // client may still be drawing: compare until both agree.
        bool same = waitFor([&] {
            auto img = getImage(w, 0, 0, width, height);
            auto host = std::vector<uint32_t>((size_t) width * height);
            if (img.size() != host.size() ||
                !rlh_frame_shown(w, bw, bw, width, height, host.data()))
                return false;
            size_t nonBlank = 0;
            for (size_t i = 0; i < img.size(); i++) {
                if ((img[i] & kRGB) != (host[i] & kRGB))
                    return false;
                nonBlank += (img[i] & kRGB) != (img[0] & kRGB);
            }
            return nonBlank > 0;
        }, 30);
        EXPECT_TRUE(same) << app.args[0] << ": the host does not show what the window holds";
    }
    if (!ran)
        GTEST_SKIP() << "no stock X clients installed";
}

// ---------------------------------------------------------------------------- generations

class RootlessWithResets : public Rootless {
protected:
    bool noReset() const override { return false; }
};

TEST_F(RootlessWithResets, EveryServerGenerationGetsItsOwnFrames)
{
    for (int round = 0; round < 3; round++) {
        unsigned long generation = rlh_generation();
        xcb_window_t w = window(10 + round, 10, 40, 40);
        map(w);
        ASSERT_TRUE(waitShown(w)) << "round " << round;
        ASSERT_TRUE(waitIdle(w));
        disconnect();
        // The last client left: the server resets, and its windows' frames go with it.
        ASSERT_TRUE(waitFor([&] { return rlh_generation() > generation; })) << round;
        EXPECT_TRUE(waitFor([] { return rlh_live_frames() == 0; }));
        connect();
    }
}

} // namespace
