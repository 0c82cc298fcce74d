// Messages from the X server thread to the main thread.
#include "XServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

struct App {
    int argc = 1;
    char name[16] = "test";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

App &app()
{
    static App a;
    return a;
}

void processUntil(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(PortMessages, UnknownIdIsLogged)
{
    app();
    XServer server;
    testing::internal::CaptureStderr();
    server.handlePortMessage(9, QByteArray());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unknown message from server thread."), std::string::npos) << err;
}

TEST(PortMessages, WindowMenuArrivesFromAnotherThreadWithAFullPointer)
{
    app();
    XServer server;
    const char *titles[] = {"xterm", "xlogo \xc3\xa9"};
    const char shortcuts[] = {'1', 0};
    std::thread([&] {
        QuartzSetWindowMenu(2, titles, shortcuts);
        int check = 1;
        QuartzMessageMainThread(kQuartzMsgSetWindowMenuCheck, &check, sizeof check);
        char canQuit = 1;
        QuartzMessageMainThread(kQuartzMsgSetCanQuit, &canQuit, 1);
    }).join();
    processUntil([&] { return server.quitWithoutQuery(); });
    ASSERT_EQ(server.x11WindowList().size(), 2);
    EXPECT_EQ(server.x11WindowList()[0], (QStringList{"xterm", "49"}));
    EXPECT_EQ(server.x11WindowList()[1], (QStringList{QString::fromUtf8("xlogo \xc3\xa9"), ""}));
    EXPECT_EQ(server.checkedWindowItem(), 1);
    EXPECT_TRUE(server.quitWithoutQuery());
}

TEST(PortMessages, ServerEndedMarksTheStateAndStopsEvents)
{
    app();
    XServer server;
    quartzServerQuitting = 1;   // the application asked for it: no termination request
    std::thread([] { QuartzMessageMainThread(kQuartzMsgServerThreadEnded, nullptr, 0); }).join();
    processUntil([&] { return server.serverState() == XServer::Ended; });
    EXPECT_EQ(server.serverState(), XServer::Ended);
    EXPECT_FALSE(server.sendServerEvents());
    quartzServerQuitting = 0;
}

} // namespace
