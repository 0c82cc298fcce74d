// main() of the install wizard's model tests: an offscreen application, a private home and the
// stand-in engine (install_task_standin.py, with the engine's notice module as the bridge
// expects it).
#include "EngineBridge.h"
#include "TQSetupLib.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tqtest::PrivateHome home; // the defaults domain of this run
    QTemporaryDir dir;
    const QString root = dir.path() + "/Standin.app/Contents/SharedSupport/Tamarack";
    QFile observers(QStringLiteral(TQ_STANDIN_DIR "/observers_standin.py"));
    if (!observers.open(QIODevice::ReadOnly)
        || !tqtest::writeFile(root + "/lib/python/tqengine/__init__.py", "")
        || !tqtest::writeFile(root + "/lib/python/tqengine/observers.py", observers.readAll())
        || !tqtest::writeFile(root + "/lib/python/tqutils.py", "TQ_ROOT = ''\n")
        || !tqtest::writeFile(dir.path() + "/Standin.app/Contents/Resources/libtqsetupbase.py", "\n")) {
        std::fprintf(stderr, "could not make the stand-in bundle\n");
        return 1;
    }
    tq::setTamarackRootProvider([root] { return root; });
    TQSetupLib::setScriptName(QStringLiteral(TQ_STANDIN_DIR "/install_task_standin.py"));
    if (!TQSetupLib::isReady()) {
        std::fprintf(stderr, "the stand-in engine did not start\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
