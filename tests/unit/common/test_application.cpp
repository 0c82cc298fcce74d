#include "TQApplication.h"
#include "TestSupport.h"
#include "alerts/AlertPresenter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>

// The X server's main lives in the main program; these tests never start the server.
extern "C" int QuartzRunServerMain(void)
{
    return 0;
}

namespace {

// A display layer that records what happens to it.
struct FakeDisplay : TQDisplayControl
{
    bool menuBar = true, captured = false, captureWorks = true, switchWorks = true;
    QStringList calls;
    bool isMenuBarVisible() const override { return menuBar; }
    void setMenuBarVisible(bool v) override { menuBar = v; calls << (v ? "showMenuBar" : "hideMenuBar"); }
    bool isMainDisplayCaptured() const override { return captured; }
    bool captureAllDisplays() override { calls << "capture"; captured = captureWorks; return captureWorks; }
    void releaseAllDisplays() override { calls << "release"; captured = false; }
    bool switchMainDisplayToMode(const QVariantMap &m) override
    {
        calls << "switch:" + m.value("Width").toString();
        return switchWorks;
    }
    void restorePermanentDisplayConfiguration() override { calls << "restore"; }
};

struct FakeDelegate : TQFullScreenDelegate
{
    bool responds = false, allow = true;
    QStringList calls;
    bool respondsToApplicationShouldEnterFullscreenMode() const override { return responds; }
    bool applicationShouldEnterFullscreenMode() override { calls << "should"; return allow; }
    void applicationDidEnterFullscreenMode() override { calls << "didEnter"; }
    void applicationDidExitFullscreenMode() override { calls << "didExit"; }
    void setUseAquaMenuBarInfo(bool use) override { calls << (use ? "aqua:YES" : "aqua:NO"); }
};

class Application : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = TQApplication::instance();
        app->setDisplayControl(&display);
        app->setFullScreenDelegate(&delegate);
    }
    void TearDown() override
    {
        if (app->isInFullScreenMode())
            app->switchToNonFullScreenMode();
        app->setDisplayControl(nullptr);
        app->setFullScreenDelegate(nullptr);
    }
    TQApplication *app = nullptr;
    FakeDisplay display;
    FakeDelegate delegate;
    const QVariantMap mode{{"Width", 1024}, {"Height", 768}};
};

} // namespace

TEST_F(Application, RootsAreInTheBundlesSharedSupport)
{
    const QString bundle = TQApplication::mainBundlePath();
    EXPECT_EQ(app->tamarackRoot(), bundle + "/Contents/SharedSupport/Tamarack");
    EXPECT_EQ(app->x11Root(), bundle + "/Contents/SharedSupport/X11");
}

TEST_F(Application, EnteringAndLeavingFullScreen)
{
    app->switchToFullScreenMode(mode);
    EXPECT_TRUE(app->isInFullScreenMode());
    EXPECT_EQ(display.calls, (QStringList{"hideMenuBar", "capture", "switch:1024"}));
    EXPECT_EQ(delegate.calls, (QStringList{"aqua:NO", "didEnter"}));
    display.calls.clear();
    delegate.calls.clear();
    app->switchToNonFullScreenMode();
    EXPECT_FALSE(app->isInFullScreenMode());
    EXPECT_EQ(display.calls, (QStringList{"restore", "release", "showMenuBar"}));
    EXPECT_EQ(delegate.calls, (QStringList{"aqua:YES", "didExit"}));
}

TEST_F(Application, RefusedOrFailedSwitchesChangeNothing)
{
    // Refused by the delegate: the menu bar is not touched.
    delegate.responds = true;
    delegate.allow = false;
    app->switchToFullScreenMode(mode);
    EXPECT_FALSE(app->isInFullScreenMode());
    EXPECT_TRUE(display.calls.isEmpty());
    EXPECT_EQ(delegate.calls, QStringList{"should"});

    // Capture fails: displays released, menu bar as it was.
    delegate.allow = true;
    display.captureWorks = false;
    app->switchToFullScreenMode(mode);
    EXPECT_FALSE(app->isInFullScreenMode());
    EXPECT_TRUE(display.menuBar);
    EXPECT_EQ(display.calls, (QStringList{"hideMenuBar", "capture", "release", "showMenuBar"}));

    // Already captured by an earlier switch, then a switch that fails: they stay captured.
    display.calls.clear();
    display.captureWorks = true;
    display.captured = true;
    display.switchWorks = false;
    display.menuBar = false; // hidden by the earlier switch
    app->switchToFullScreenMode(mode);
    EXPECT_TRUE(display.captured);
    EXPECT_FALSE(display.menuBar);
    EXPECT_EQ(display.calls, (QStringList{"hideMenuBar", "switch:1024", "hideMenuBar"}));
    EXPECT_FALSE(app->isInFullScreenMode());
}

TEST_F(Application, WithoutADisplayLayerFullScreenIsRefusedCleanly)
{
    app->setDisplayControl(nullptr);
    app->switchToFullScreenMode(mode);
    EXPECT_FALSE(app->isInFullScreenMode());
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(Application, HideCommandsAreDisabledOnlyInFullScreen)
{
    QAction hide, hideOthers, quit, named;
    hide.setProperty("selector", "hide:");
    hideOthers.setProperty("selector", "hideOtherApplications:");
    quit.setProperty("selector", "terminate:");
    named.setObjectName("hide:");
    for (QAction *a : {&hide, &hideOthers, &quit, &named})
        EXPECT_TRUE(app->validateUserInterfaceItem(a));
    app->switchToFullScreenMode(mode);
    ASSERT_TRUE(app->isInFullScreenMode());
    EXPECT_FALSE(app->validateUserInterfaceItem(&hide));
    EXPECT_FALSE(app->validateUserInterfaceItem(&hideOthers));
    EXPECT_FALSE(app->validateUserInterfaceItem(&named));
    EXPECT_TRUE(app->validateUserInterfaceItem(&quit));
}

TEST_F(Application, SystemInformationWithLangAndLcAll)
{
    for (const char *v : {"LANG", "LC_COLLATE", "LC_CTYPE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_ALL"})
        qunsetenv(v);
    qputenv("LANG", "de_DE.UTF-8");
    qputenv("LC_ALL", "");
    const QString text = app->systemInformationString();
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 8) << text.toStdString();
    EXPECT_EQ(lines[0], "Tamarack 15.1.0.29653");
    EXPECT_TRUE(lines[1].contains("Linux")) << lines[1].toStdString();
    QFile osRelease("/etc/os-release");
    if (osRelease.open(QIODevice::ReadOnly) && osRelease.readAll().contains("Debian"))
        EXPECT_TRUE(lines[1].startsWith("Debian GNU/Linux")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "Install location: " + TQApplication::mainBundlePath());
    EXPECT_TRUE(lines[3].startsWith("Linux Locale: "));
    EXPECT_EQ(lines[4], "LANG: de_DE.UTF-8");
    EXPECT_EQ(lines[5], "LC_ALL: ");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "");
    EXPECT_TRUE(text.endsWith("\n\n"));
}

TEST_F(Application, AboutPanelShowsNameAndVersion)
{
    tq::ScriptedAlertPresenter script;
    app->orderFrontStandardAboutPanel();
    ASSERT_EQ(script.shown().size(), 1);
    EXPECT_EQ(script.shown()[0].messageText, "Tamarack");
    EXPECT_TRUE(script.shown()[0].informativeText.contains("15.1.0.29653"));
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TQApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
