// main() of the platform tests: a QApplication (offscreen) or QCoreApplication on the main
// thread, so that main-thread facilities have their GUI thread.
#include <gtest/gtest.h>

#ifdef TQ_TEST_WIDGETS
#include <QApplication>
using App = QApplication;
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery at build time runs without the test environment: widgets still need a
    // platform plugin there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    return RUN_ALL_TESTS();
}
