// The plugin's test program: the main thread runs the QGuiApplication that owns the host
// windows, a second thread runs the tests and calls the plugin the way the X server thread
// does.
#include "Harness.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <thread>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    harness::installInputRecorder();
    int status = 1;
    std::thread server([&] {
        status = RUN_ALL_TESTS();
        harness::postToGui([] { QCoreApplication::exit(0); });
    });
    app.exec();
    server.join();
    return status;
}
