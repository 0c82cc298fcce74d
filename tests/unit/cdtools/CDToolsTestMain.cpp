// The world of the CD helper and preferences tests: a private home and session bus for the
// process (the engine and the helpers it starts use them), the real engine, and the product's
// settings domain.
#include "CDToolsTest.h"

#include "CDTools.h"
#include "EngineBridge.h"
#include "TQApplication.h"

#include "appservice/ApplicationService.h"
#include "defaults/UserDefaults.h"
#include "loginitems/LoginItems.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

// The server's main never runs in these tests.
extern "C" int QuartzRunServerMain(void)
{
    return 0;
}

namespace cdtest {

QStringList helperInstances()
{
    return tq::ApplicationService::instancesOf(QLatin1String(CDTools::HelperIdentifier));
}

void stopAllHelpers()
{
    for (const QString &c : helperInstances())
        tq::ApplicationService::askToQuit(c, QLatin1String(CDTools::HelperIdentifier));
    tqtest::waitFor([] { return helperInstances().isEmpty(); });
}

QStringList autostartFiles()
{
    return QDir(tq::LoginItems::folder()).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
}

} // namespace cdtest

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // One private world for the process: the engine reads its environment when it starts, and
    // the helpers it starts share its own session bus (other test processes run beside it).
    QTemporaryDir dir;
    QProcess bus;
    bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                              "--address=unix:path=" + dir.path() + "/bus"});
    if (!bus.waitForReadyRead(30000)) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
    tqtest::useEngineTestEnvironment(dir.path());
    qputenv("TQ_BOTTLE_PATH", (dir.path() + "/bottles").toUtf8());
    TQApplication app(argc, argv);
    tq::UserDefaults::setStandardDomain(QStringLiteral("com.pelbrook.Tamarack"));
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    const int status = RUN_ALL_TESTS();
    cdtest::stopAllHelpers();
    bus.terminate();
    bus.waitForFinished(10000);
    return status;
}
