// Translation of the application's input events into X events: mouse buttons and their click
// counts, motion, scrolling, keys with the menu-bar box and key equivalents, modifier changes,
// and the full-screen switch key.
#include "DelegateTestSupport.h"
#include "QuartzEventState.h"
#include "quartzKeyboard.h"

#include "keyboard/MacKeyCodes.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using T = XInputEvent::Type;

struct Sent {
    int type;
    int detail;
    int x, y;
    uint32_t arg0;
    bool operator==(const Sent &o) const
    {
        return type == o.type && detail == o.detail && x == o.x && y == o.y && arg0 == o.arg0;
    }
};

std::ostream &operator<<(std::ostream &os, const Sent &s)
{
    return os << "{" << s.type << "," << s.detail << ",(" << s.x << "," << s.y << ")," << s.arg0 << "}";
}

class Translate : public ::testing::Test {
protected:
    QWindow x11Window, nativeWindow;
    TestServer server;

    void SetUp() override
    {
        quartzRootless = 1;
        quartzEnableKeyEquivalents = 1;
        darwinCommandSendsControl = 0;
        server.m_sendServerEvents = true;
        server.m_x11Active = true;
        server.m_serverVisible = true;
        TestServer::setMenuBarBox(QRect(), 0);
        probe_set_x11_window(&x11Window);
        probe_reset_ring();
    }
    void TearDown() override
    {
        probe_set_x11_window(nullptr);
        probe_reset_ring();
        quartzRootless = 1;
    }

    XInputEvent mouse(T type, QWindow *window, int clickCount = 1, QPointF at = {30, 40})
    {
        XInputEvent e;
        e.type = type;
        e.window = window;
        e.windowNumber = 7;
        e.windowOrigin = QPointF(100, 200);
        e.locationInWindow = at;
        e.location = at + e.windowOrigin;
        e.clickCount = clickCount;
        return e;
    }
    XInputEvent key(T type, int code, unsigned flags = 0, QKeyCombination combination = {})
    {
        XInputEvent e;
        e.type = type;
        e.keyCode = code;
        e.modifierFlags = flags;
        e.keyCombination = combination;
        return e;
    }
    std::vector<Sent> takeSent()
    {
        std::vector<Sent> out;
        for (const DarwinEventRecord &r : server.sent)
            out.push_back({r.bytes[0], r.bytes[1], DarwinEventGet16(&r, DARWIN_EVENT_ROOTX),
                           DarwinEventGet16(&r, DARWIN_EVENT_ROOTY), DarwinEventGet32(&r, DARWIN_EVENT_ARG(0))});
        server.sent.clear();
        return out;
    }
};

TEST_F(Translate, RootlessMouseButtons)
{
    struct Step {
        const char *what;
        XInputEvent event;
        bool answer;
        std::vector<Sent> sent;
    };
    const Step steps[] = {
        {"click on a native window", mouse(T::LeftMouseDown, &nativeWindow), false, {}},
        {"its release owes nothing", mouse(T::LeftMouseUp, &nativeWindow), false, {}},
        {"single click on an X window: sent and passed on", mouse(T::LeftMouseDown, &x11Window),
         false, {{4, 1, 130, 240, 0}}},
        {"its release", mouse(T::LeftMouseUp, &x11Window), false, {{5, 1, 130, 240, 0}}},
        {"double click: consumed", mouse(T::LeftMouseDown, &x11Window, 2), true, {{4, 1, 130, 240, 0}}},
        {"double click release", mouse(T::LeftMouseUp, &x11Window, 2), true, {{5, 1, 130, 240, 0}}},
        {"release without a press sent", mouse(T::LeftMouseUp, &x11Window, 2), false, {}},
        {"right button", mouse(T::RightMouseDown, &x11Window), true, {{4, 3, 130, 240, 0}}},
        {"right release", mouse(T::RightMouseUp, &x11Window), true, {{5, 3, 130, 240, 0}}},
        {"right release not owed", mouse(T::RightMouseUp, &x11Window), false, {}},
        {"right click on a native window", mouse(T::RightMouseDown, &nativeWindow), false, {}},
        {"motion over an X window: sent, passed on", mouse(T::MouseMoved, &x11Window, 0, {1, 2}),
         false, {{6, 0, 101, 202, 0}}},
        {"drag over an X window", mouse(T::LeftMouseDragged, &x11Window, 0, {3, 4}), false,
         {{6, 0, 103, 204, 0}}},
        {"motion over a native window", mouse(T::MouseMoved, &nativeWindow), false, {}},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(server.translateEvent(s.event), s.answer) << s.what;
        EXPECT_EQ(takeSent(), s.sent) << s.what;
    }
}

TEST_F(Translate, OtherButtonsAndScrolling)
{
    const std::pair<int, int> buttons[] = {{2, 2}, {3, 6}, {4, 7}, {5, 8}};
    for (auto [number, x] : buttons) {
        XInputEvent down = mouse(T::OtherMouseDown, &nativeWindow);   // no window test
        down.buttonNumber = number;
        XInputEvent up = down;
        up.type = T::OtherMouseUp;
        EXPECT_TRUE(server.translateEvent(down));
        EXPECT_TRUE(server.translateEvent(up));
        EXPECT_EQ(takeSent(), (std::vector<Sent>{{4, x, 130, 240, 0}, {5, x, 130, 240, 0}})) << number;
    }
    const std::pair<double, int> scrolls[] = {{1.0, 1}, {-3.0, -1}, {0.0005, 0}, {-0.0005, 0}, {0.002, 1}};
    for (auto [delta, notch] : scrolls) {
        XInputEvent e = mouse(T::ScrollWheel, &x11Window);
        e.deltaY = delta;
        EXPECT_TRUE(server.translateEvent(e)) << delta;
        std::vector<Sent> expected;
        if (notch)
            expected.push_back({38, 0, 130, 240, uint32_t(notch)});
        EXPECT_EQ(takeSent(), expected) << delta;
    }
    XInputEvent native = mouse(T::ScrollWheel, &nativeWindow);
    native.deltaY = 1;
    EXPECT_FALSE(server.translateEvent(native));
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(Translate, KeysAndTheMenuBarBox)
{
    QCursor::setPos(300, 300);
    EXPECT_TRUE(server.translateEvent(key(T::KeyDown, 12)));
    EXPECT_TRUE(server.translateEvent(key(T::KeyUp, 12)));
    std::vector<Sent> sent = takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, 2);
    EXPECT_EQ(sent[0].detail, 12);
    EXPECT_EQ(sent[1].type, 3);

    // The desktop's panel under the pointer takes no keys: they follow the keyboard focus.
    TestServer::setMenuBarBox(QRect(0, 0, 2000, 400), 400);
    EXPECT_TRUE(server.translateEvent(key(T::KeyDown, 13)));
    EXPECT_EQ(server.swallowedKey(), 0u);
    EXPECT_TRUE(server.translateEvent(key(T::KeyUp, 13)));
    TestServer::setMenuBarBox(QRect(), 0);
    sent = takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, 2);
    EXPECT_EQ(sent[0].detail, 13);
    EXPECT_EQ(sent[1].type, 3);

    // X11 not active: keys and flags stay with the desktop.
    server.m_x11Active = false;
    EXPECT_FALSE(server.translateEvent(key(T::KeyDown, 14)));
    EXPECT_FALSE(server.translateEvent(key(T::FlagsChanged, -1, 0x20002)));
    server.m_x11Active = true;
    // No events while the server does not take them.
    server.m_sendServerEvents = false;
    EXPECT_FALSE(server.translateEvent(key(T::KeyDown, 14)));
    EXPECT_FALSE(server.translateEvent(mouse(T::LeftMouseDown, &x11Window)));
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(Translate, KeyEquivalentsAreConsumedWithTheirRelease)
{
    int triggered = 0;
    QAction *item = server.applicationMenu()->addAction("Test item");
    // Made with Control for the application's windows; taken with Super in X11 windows.
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    QObject::connect(item, &QAction::triggered, [&] { triggered++; });
    const QKeyCombination metaK(Qt::MetaModifier, Qt::Key_K);

    QCursor::setPos(300, 300);
    EXPECT_TRUE(server.translateEvent(key(T::KeyDown, 40, 0x100008, metaK)));
    EXPECT_EQ(triggered, 1);
    EXPECT_FALSE(server.translateEvent(key(T::KeyUp, 40, 0x100008, metaK)));
    EXPECT_TRUE(takeSent().empty());

    // A key no menu item takes goes to X, and so does Control with a menu's key: Control
    // belongs to the X programs.
    EXPECT_TRUE(server.translateEvent(key(T::KeyDown, 41, 0x100008,
                                          QKeyCombination(Qt::MetaModifier, Qt::Key_Semicolon))));
    EXPECT_EQ(takeSent().size(), 1u);
    EXPECT_TRUE(server.translateEvent(key(T::KeyDown, 40, 0x40001, QKeyCombination(Qt::ControlModifier, Qt::Key_K))));
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(takeSent().size(), 1u);
    // Items the menus disable are not performed: Minimize needs a window manager.
    EXPECT_TRUE(server.translateEvent(key(T::KeyDown, 46, 0x100008, QKeyCombination(Qt::MetaModifier, Qt::Key_M))));
    EXPECT_EQ(takeSent().size(), 1u);
    // With key equivalents off, the menus never see the key.
    quartzEnableKeyEquivalents = 0;
    EXPECT_TRUE(server.translateEvent(key(T::KeyDown, 40, 0x100008, metaK)));
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(takeSent().size(), 1u);
    quartzEnableKeyEquivalents = 1;
    delete item;
}

TEST_F(Translate, ModifierFlags)
{
    struct Case {
        unsigned flags;
        int commandSendsControl;
        unsigned sent;
    };
    const Case cases[] = {
        {0x20000, 0, 0x20002},                 // Shift without a side: left
        {0x20004, 0, 0x20004},
        {0x100000, 0, 0x100008},
        {0x80000 | 0x40000, 0, 0x80000 | 0x20 | 0x40000 | 0x1},
        {0x10000, 0, 0x10000},
        {0x100010, 1, 0x42000},                // right Command as right Control
        {0x100008 | 0x20002, 1, 0x40001 | 0x20002},
        {0x100000, 1, 0x40001},
        {0x40001, 1, 0x40001},
    };
    for (const Case &c : cases) {
        darwinCommandSendsControl = c.commandSendsControl;
        EXPECT_TRUE(server.translateEvent(key(T::FlagsChanged, -1, c.flags)));
        std::vector<Sent> sent = takeSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, kQuartzEventUpdateModifiers);
        EXPECT_EQ(sent[0].arg0, c.sent) << std::hex << c.flags;
    }
    darwinCommandSendsControl = 0;
}

TEST_F(Translate, FullScreenSwitchKeyAndVisibility)
{
    quartzRootless = 0;
    // Preferences: switch key code 0 with Command+Option.
    XInputEvent switchKey = key(T::KeyDown, 0, 0x180000 | 0x8 | 0x20);
    XInputEvent withShift = key(T::KeyDown, 0, 0x1A0000 | 0x8 | 0x20 | 0x2);
    XInputEvent withCaps = key(T::KeyDown, 0, 0x190000);

    EXPECT_TRUE(server.translateEvent(withShift));          // not the switch key: a key for X
    EXPECT_EQ(takeSent().size(), 1u);
    EXPECT_TRUE(server.translateEvent(switchKey));
    EXPECT_FALSE(server.serverVisible());                   // hidden
    // Hidden: nothing reaches X, except the switch key, which shows the server again.
    EXPECT_FALSE(server.translateEvent(mouse(T::LeftMouseDown, nullptr)));
    takeSent();
    XInputEvent repeat = withCaps;
    repeat.isRepeat = true;
    EXPECT_FALSE(server.translateEvent(repeat));
    EXPECT_TRUE(server.translateEvent(withCaps));
    EXPECT_TRUE(server.serverVisible());
    takeSent();
    // Full screen has no window test and no pass-through of single clicks.
    EXPECT_TRUE(server.translateEvent(mouse(T::LeftMouseDown, &nativeWindow)));
    EXPECT_TRUE(server.translateEvent(mouse(T::LeftMouseUp, &nativeWindow)));
    EXPECT_EQ(takeSent().size(), 2u);
}

TEST_F(Translate, ActivationAndShowingQueueTheirEvents)
{
    (void)queuedTypes();
    server.activateX11(false);
    EXPECT_FALSE(server.x11Active());
    EXPECT_EQ(queuedTypes(), (std::vector<int>{kQuartzEventHide, kQuartzEventGammaOff}));
    server.activateX11(true);
    EXPECT_TRUE(server.x11Active());
    EXPECT_EQ(queuedTypes(), (std::vector<int>{kQuartzEventShow, kQuartzEventGammaOn}));

    // Hiding writes the pasteboard and deactivates X11; showing sends the pointer and the
    // modifier keys held, and reads the pasteboard.
    server.showServer(false);
    EXPECT_FALSE(server.serverVisible());
    EXPECT_EQ(queuedTypes(), (std::vector<int>{kQuartzEventWritePasteboard, kQuartzEventHide,
                                               kQuartzEventGammaOff}));
    server.showServer(false);                      // no change: nothing
    EXPECT_TRUE(queuedTypes().empty());
    takeSent();
    server.showServer(true);
    EXPECT_TRUE(server.serverVisible());
    EXPECT_EQ(queuedTypes(), (std::vector<int>{kQuartzEventReadPasteboard}));
    std::vector<Sent> sent = takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, 6);
    EXPECT_EQ(sent[1].type, kQuartzEventUpdateModifiers);

    // Events stopped (the server is quitting): showing is not sent.
    server.m_sendServerEvents = false;
    server.showServer(false);
    EXPECT_TRUE(server.serverVisible());
    EXPECT_TRUE(queuedTypes().empty());
}

TEST(ClickCount, ContinuesOnlyForQuickNearPressesOfOneButton)
{
    struct Press {
        int button;
        int64_t time;
        QPointF at;
        int count;
    };
    const Press presses[] = {
        {1, 1000, {10, 10}, 1},
        {1, 1200, {11, 12}, 2},      // within the interval and the distance
        {1, 1500, {10, 10}, 3},
        {1, 2100, {10, 10}, 1},      // too late
        {1, 2200, {30, 10}, 1},      // too far
        {1, 2300, {30, 10}, 2},
        {2, 2400, {30, 10}, 1},      // another button
        {1, 2500, {30, 10}, 1},
    };
    ClickCounter counter;
    for (const Press &p : presses) {
        EXPECT_EQ(counter.press(p.button, p.time, p.at, 400, 4), p.count) << p.time;
        EXPECT_EQ(counter.release(p.button), p.count) << p.time;
    }
}

TEST(ModifierKeys, SequencesGiveTheFlagsOfTheKeysHeld)
{
    using namespace tq;
    struct Step {
        bool press;
        int key;
        bool changed;
        unsigned flags;
    };
    const Step steps[] = {
        {true, kMacKeyShift, true, 0x20002},
        {true, kMacKeyRightShift, true, 0x20006},
        {false, kMacKeyShift, true, 0x20004},
        {true, kMacKeyCommand, true, 0x120004 | 0x8},
        {false, kMacKeyRightShift, true, 0x100008},
        {true, kMacKeyCapsLock, true, 0x110008},      // Caps Lock locks
        {false, kMacKeyCapsLock, false, 0x110008},
        {false, kMacKeyCommand, true, 0x10000},
        {true, kMacKeyCapsLock, true, 0},             // and unlocks
        {true, kMacKeyRightOption, true, 0x80040},
        {true, kMacKeyRightControl, true, 0xC2040},
        {true, 12, false, 0xC2040},                   // not a modifier key
        {false, kMacKeyRightOption, true, 0x42000},
        {false, kMacKeyRightControl, true, 0},
    };
    ModifierTracker t;
    for (const Step &s : steps) {
        EXPECT_EQ(s.press ? t.press(s.key) : t.release(s.key), s.changed) << s.key;
        EXPECT_EQ(t.flags(), s.flags) << std::hex << s.key;
    }
}

} // namespace
