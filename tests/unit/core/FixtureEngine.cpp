#include "FixtureEngine.h"

#include "EngineBridge.h"
#include "TQSetupLib.h"
#include "TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

namespace tqtest {

bool startFixtureEngine(const QTemporaryDir &dir)
{
    const QString root = dir.path() + "/Fixture.app/Contents/SharedSupport/Tamarack";
    tqtest::writeFile(root + "/lib/python/tqutils.py", "TQ_ROOT = ''\n");
    tqtest::writeFile(dir.path() + "/Fixture.app/Contents/Resources/libtqsetupbase.py", "\n");
    tq::setTamarackRootProvider([root] { return root; });
    TQSetupLib::setScriptName(QStringLiteral(TQ_FIXTURE_ENGINE));
    return TQSetupLib::isReady();
}

int runTestsWithFixtureEngine(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!startFixtureEngine(dir)) {
        std::fprintf(stderr, "the fixture engine did not start\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}

} // namespace tqtest
