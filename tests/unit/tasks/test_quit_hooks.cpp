// The application delegate's hooks without an X server: Cut, Copy and Paste as Control-key
// strokes, the gamma events of X11 activation and full screen, the full-screen cool-off, the
// quit decision while the server starts, the window manager killed with its process group, and
// the scroll acceleration switched off while X11 is active.
#include "HIDSystemParameters.h"
#include "TQApplication.h"
#include "TQServerTamarack.h"
#include "TestSupport.h"
#include "delegate_probe.h"

#include "defaults/UserDefaults.h"
#include "environment/Environment.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

// The server's main never runs in these tests.
extern "C" int QuartzRunServerMain(void)
{
    return 0;
}

namespace {

class HookServer : public TQServerTamarack
{
public:
    using TQServer::m_windowManagerTask;
    using XServer::m_pendingAppQuitReply;
    using XServer::m_serverState;
    std::vector<DarwinEventRecord> sent;
    void sendXEvent(DarwinEventRecord event) override
    {
        sent.push_back(event);
        TQServer::sendXEvent(event);
    }
    void holdModifiers(unsigned mask)
    {
        DarwinEventRecord e{};
        e.bytes[0] = kQuartzEventUpdateModifiers;
        DarwinEventSet32(&e, DARWIN_EVENT_ARG(0), mask);
        TQServer::sendXEvent(e);
    }
};

// "m<mask>" for a modifier event, "down <key>" and "up <key>" for key events.
QStringList describe(const std::vector<DarwinEventRecord> &events)
{
    QStringList out;
    for (const DarwinEventRecord &e : events) {
        if (e.bytes[0] == kQuartzEventUpdateModifiers) {
            uint32_t mask;
            memcpy(&mask, e.bytes + DARWIN_EVENT_ARG(0), 4);
            out << QStringLiteral("m%1").arg(mask, 0, 16);
        } else {
            out << QStringLiteral("%1 %2").arg(e.bytes[0] == 2 ? "down" : e.bytes[0] == 3 ? "up" : "?").arg(e.bytes[1]);
        }
    }
    return out;
}

std::vector<int> queuedTypes()
{
    DarwinEventRecord records[256];
    const int n = probe_take_records(records, 256);
    std::vector<int> types;
    for (int i = 0; i < n; i++)
        types.push_back(records[i].bytes[0]);
    return types;
}

class Hooks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tq::UserDefaults::resetForTesting();
        probe_reset_ring();
    }
    void TearDown() override
    {
        probe_reset_ring();
        tq::UserDefaults::resetForTesting();
    }
    tq::UserDefaults *defaults() { return tq::UserDefaults::standardUserDefaults(); }
    tqtest::PrivateHome home;
};

} // namespace

TEST_F(Hooks, ClipboardActionsSendControlKeysWithCommandReleased)
{
    struct Case
    {
        const char *name;
        void (HookServer::*action)();
        unsigned held;
        QStringList events;
    };
    const Case cases[] = {
        {"copy, nothing held", &HookServer::copy, 0, {"m0", "m40101", "down 8", "up 8", "m0"}},
        {"copy with left Command", &HookServer::copy, 0x100008,
         {"m0", "m100008", "m0", "m40101", "down 8", "up 8", "m0"}},
        {"cut with Command and Shift", &HookServer::cut, 0x120018 | 0x2,
         {"m20002", "m12001a", "m0", "m40101", "down 7", "up 7", "m20002"}},
        {"paste with Control held", &HookServer::paste, 0x40101, {"m0", "m40101", "down 9", "up 9", "m40101"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HookServer server;
        server.holdModifiers(c.held);
        (server.*c.action)();
        EXPECT_EQ(describe(server.sent), c.events);
    }
    defaults()->setBoolForKey(false, "ForwardClipboardActions");
    HookServer server;
    server.copy();
    server.paste();
    EXPECT_TRUE(server.sent.empty());
}

TEST_F(Hooks, GammaFollowsX11ActivityAndFullScreen)
{
    struct Case
    {
        const char *allow;
        std::vector<int> becomeActive, resignActive, enterFullScreen, exitFullScreen;
    };
    const Case cases[] = {
        {"always", {kQuartzEventGammaOn}, {kQuartzEventGammaOff}, {}, {}},
        {"fullscreen", {}, {kQuartzEventGammaOff}, {kQuartzEventGammaOn}, {kQuartzEventGammaOff}},
        {"never", {}, {kQuartzEventGammaOff}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.allow);
        defaults()->setObjectForKey(QString::fromLatin1(c.allow), "AllowGamma");
        HookServer server;
        queuedTypes();
        server.x11DidBecomeActive();
        EXPECT_EQ(queuedTypes(), c.becomeActive);
        server.x11DidResignActive();
        EXPECT_EQ(queuedTypes(), c.resignActive);
        server.applicationDidEnterFullscreenMode();
        EXPECT_EQ(queuedTypes(), c.enterFullScreen);
        server.applicationDidExitFullscreenMode();
        EXPECT_EQ(queuedTypes(), c.exitFullScreen);
    }
}

TEST_F(Hooks, RestoringTheScreenStartsTheFullScreenCoolOff)
{
    HookServer server;
    EXPECT_TRUE(server.applicationShouldEnterFullscreenMode());
    server.restoreScreenConfiguration();
    // The restore itself goes to the input sink's restore step, the gamma reset to the mode.
    EXPECT_EQ(queuedTypes(), (std::vector<int>{kQuartzEventGammaReset}));
    EXPECT_FALSE(server.applicationShouldEnterFullscreenMode());
    defaults()->setObjectForKey(5, "FullScreenCoolOffSeconds");
    server.setLastRestoreScreen(QDateTime::currentDateTimeUtc().addSecs(-3));
    EXPECT_FALSE(server.applicationShouldEnterFullscreenMode());
    server.setLastRestoreScreen(QDateTime::currentDateTimeUtc().addSecs(-6));
    EXPECT_TRUE(server.applicationShouldEnterFullscreenMode());
}

TEST_F(Hooks, AQuitWhileTheServerStartsIsAnsweredLater)
{
    HookServer server;
    server.m_serverState = XServer::Starting;
    EXPECT_EQ(server.applicationShouldTerminate(), XServer::TerminateLater);
    EXPECT_TRUE(server.m_pendingAppQuitReply);
    EXPECT_FALSE(server.quitting());
    server.m_serverState = XServer::NotStarted;
    server.m_pendingAppQuitReply = false;
}

TEST_F(Hooks, AWindowManagerThatIgnoresTheInterruptIsKilledWithItsGroup)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("wm");
    const QString childFile = dir.filePath("child");
    ASSERT_TRUE(tqtest::writeFile(script, QStringLiteral("#!/bin/sh\ntrap '' INT\nsleep 600 &\necho $! > '%1'\n"
                                                         "while :; do wait; done\n")
                                              .arg(childFile)
                                              .toUtf8()));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    HookServer server;
    server.m_windowManagerTask = server.taskForWindowManager(script);
    server.m_windowManagerTask->start();
    ASSERT_TRUE(server.m_windowManagerTask->waitForStarted());
    ASSERT_TRUE(tqtest::waitFor([&] { return QFile(childFile).size() > 0; }));
    const pid_t wm = pid_t(server.m_windowManagerTask->processId());
    QFile f(childFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t sleeper = pid_t(f.readAll().trimmed().toInt());
    EXPECT_EQ(getpgid(sleeper), wm);

    server.interruptClient();
    QElapsedTimer waited;
    waited.start();
    server.cleanupClient();
    // It was given its two seconds, then killed with the sleeper of its group.
    EXPECT_GE(waited.elapsed(), 1900);
    EXPECT_FALSE(server.isClientRunning());
    EXPECT_TRUE(tqtest::waitFor([&] { return kill(sleeper, 0) != 0; }, 10000));
}

TEST_F(Hooks, ScrollAccelerationIsOffWhileX11IsActive)
{
    QTemporaryDir dir;
    const QString model = dir.filePath("hid.json");
    auto values = [&] {
        QFile f(model);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    };
    // A mouse setting and no trackpad: only the mouse value changes.
    ASSERT_TRUE(tqtest::writeFile(model, R"({"HIDMouseScrollAcceleration": 5})"));
    tq::env::set("TQ_HID_PARAMETERS", model);
    defaults()->setBoolForKey(true, "DisableScrollAcceleration");
    {
        HookServer server;
        server.applicationWillBecomeActive();
        server.x11DidBecomeActive();
        EXPECT_EQ(values(), (QJsonObject{{"HIDMouseScrollAcceleration", 0}}));
        server.x11DidResignActive();
        EXPECT_EQ(values(), (QJsonObject{{"HIDMouseScrollAcceleration", 5}}));
        // Restoring without a disable changes nothing.
        server.applicationWillResignActive();
        EXPECT_EQ(values(), (QJsonObject{{"HIDMouseScrollAcceleration", 5}}));
        server.x11DidBecomeActive();
        EXPECT_EQ(values(), (QJsonObject{{"HIDMouseScrollAcceleration", 0}}));
        server.applicationWillResignActive();
        EXPECT_EQ(values(), (QJsonObject{{"HIDMouseScrollAcceleration", 5}}));
    }
    // Switched off by the preference: the settings are left alone.
    defaults()->setBoolForKey(false, "DisableScrollAcceleration");
    {
        HookServer server;
        server.x11DidBecomeActive();
        EXPECT_EQ(values(), (QJsonObject{{"HIDMouseScrollAcceleration", 5}}));
    }
    tq::env::unset("TQ_HID_PARAMETERS");
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    TQApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
