// The display snapshot: the host's screens, or the ones a test names, readable from any thread.
#include "Displays.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// Each test names the displays it wants (TQ_DISPLAYS, read at every refresh); none: the host's.
class Displays : public ::testing::Test
{
protected:
    void TearDown() override { unsetenv("TQ_DISPLAYS"); }
    static void list(const char *displays) { setenv("TQ_DISPLAYS", displays, 1); }
};

TEST_F(Displays, ListedDisplaysReplaceTheHosts)
{
    list("0,0,1024,768;1024,-100,800,600");
    TQDisplayStartWatching(nullptr, nullptr);
    ASSERT_EQ(TQDisplayCount(), 2);
    TQRect r;
    // Read from another thread, as the X server thread does.
    std::thread([&] { ASSERT_EQ(TQDisplayBounds(1, &r), 0); }).join();
    EXPECT_EQ(r.x, 1024);
    EXPECT_EQ(r.y, -100);
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.height, 600);
    EXPECT_NE(TQDisplayBounds(2, &r), 0);
    EXPECT_NE(TQDisplayBounds(-1, &r), 0);
}

TEST_F(Displays, AMalformedListFallsBackToTheHost)
{
    list("0,0,zero,768");
    TQDisplayStartWatching(nullptr, nullptr);
    ASSERT_EQ(TQDisplayCount(), QGuiApplication::screens().size());
}

TEST_F(Displays, MainDisplayComesFirst)
{
    TQDisplayStartWatching(nullptr, nullptr);
    ASSERT_GE(TQDisplayCount(), 1);
    TQRect r;
    ASSERT_EQ(TQDisplayBounds(0, &r), 0);
    QRect g = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(r.width, g.width());
    EXPECT_EQ(r.height, g.height());
    unsigned before = TQDisplayGeneration();
    TQDisplayStartWatching(nullptr, nullptr);
    EXPECT_NE(TQDisplayGeneration(), before);
}

} // namespace

int main(int argc, char **argv)
{
    // Listing the tests at build time happens without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
