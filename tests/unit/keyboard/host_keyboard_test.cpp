// The host keyboard over a host display that goes away: the keymap read from it stays, and
// the broken connection does not keep waking the application's event loop.
#include "keyboard/HostKeyboard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <ctime>

#include <gtest/gtest.h>

namespace {

// A private Xvfb on a display number of its own choosing.
struct HostDisplay
{
    QProcess xvfb;
    QByteArray display;
    bool start()
    {
        xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -displayfd 1: the chosen number comes on standard output.
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb.waitForStarted(10000))
            return false;
        QByteArray number;
        while (!number.endsWith('\n') && xvfb.waitForReadyRead(20000))
            number += xvfb.readAll();
        display = ":" + number.trimmed();
        return number.trimmed().toInt() > 0;
    }
    ~HostDisplay()
    {
        xvfb.kill();
        xvfb.waitForFinished(10000);
    }
};

TEST(HostKeyboard, KeepsItsKeymapAndStopsListeningWhenTheHostDisplayEnds)
{
    HostDisplay host;
    ASSERT_TRUE(host.start());
    qputenv("DISPLAY", host.display);
    tq::HostKeyboard *keyboard = tq::HostKeyboard::shared();
    ASSERT_TRUE(keyboard->followsHost());
    ASSERT_TRUE(keyboard->currentLayout());
    const int aKey = keyboard->macKeycodeForHostKeycode(38); // "a" on an evdev keymap
    ASSERT_GE(aKey, 0);

    host.xvfb.kill();
    ASSERT_TRUE(host.xvfb.waitForFinished(10000));

    // A second of an idle event loop costs next to no processor time; a socket left readable
    // keeps the loop spinning through all of it.
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double busy = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(busy, 0.3);
    EXPECT_TRUE(keyboard->currentLayout());
    EXPECT_EQ(keyboard->macKeycodeForHostKeycode(38), aKey);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
