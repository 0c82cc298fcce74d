// The bottle collection over the real engine (the bundle's scripts and tools) and real Wine
// prefixes: bottles made with tqbottle are listed and loaded; shutting all bottles down ends
// their wineservers, a bottle whose program refuses to quit cancels the shutdown, and a forced
// shutdown kills every bottle. A program installed into a bottle becomes a launcher.
#include "BottleCollection.h"
#include "CollectionPrograms.h"
#include "TQSetupLib.h"
#include "TamarackActivation.h"
#include "TestSupport.h"
#include "bundles/ApplicationRegistry.h"
#include "bundles/DesktopEntry.h"
#include "notify/NotificationCenter.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

QString g_bottles;

struct ToolResult
{
    int status = -1;
    QString output;
};

ToolResult tool(const QString &name, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(TQ_ROOT_DIR "/bin/") + name, args);
    if (!p.waitForFinished(900000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

bool serverRunning(const QString &bottle)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYTHONPATH", QStringLiteral(TQ_ROOT_DIR "/lib/python"));
    p.setProcessEnvironment(env);
    p.start("/usr/bin/python3", {"-c", "import sys\nfrom tqengine import winerun\n"
                                       "print(winerun.server_running(sys.argv[1]))",
                                 g_bottles + "/" + bottle});
    p.waitForFinished(60000);
    return p.readAll().trimmed() == "True";
}

// A bottle with tqtest.exe in drive C.
void makeBottle(const QString &name)
{
    ToolResult r = tool("tqbottle", {"--create", "--bottle", name});
    ASSERT_EQ(r.status, 0) << r.output.toStdString();
    ASSERT_TRUE(QFile::copy(QStringLiteral(TQ_TEST_PROGRAM), g_bottles + "/" + name + "/drive_c/tqtest.exe"));
}

// Starts tqtest in a mode in the bottle and waits until it is set up.
std::unique_ptr<QProcess> startProgram(const QString &bottle, const QString &mode)
{
    auto p = std::make_unique<QProcess>();
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    const QString ready = g_bottles + "/" + bottle + "/drive_c/ready.txt";
    p->start(QStringLiteral(TQ_ROOT_DIR "/bin/wine"),
             {"--bottle", bottle, "--", "C:\\tqtest.exe", mode, "C:\\ready.txt"});
    EXPECT_TRUE(tqtest::waitFor([&] { return QFile::exists(ready) || p->state() == QProcess::NotRunning; },
                                120000));
    EXPECT_EQ(p->state(), QProcess::Running) << bottle.toStdString();
    return p;
}

bool ends(QProcess *p)
{
    return p->state() == QProcess::NotRunning || p->waitForFinished(120000);
}

QStringList names(const QList<BottleRef> &list)
{
    QStringList out;
    for (const BottleRef &b : list)
        out.append(b->name());
    return out;
}

struct ShutdownRun
{
    QObject target;
    std::optional<bool> result;
    bool run(BottleCollection *c)
    {
        c->shutdownAllBottles(&target, [this](bool ok) { result = ok; });
        EXPECT_TRUE(tqtest::waitFor([this] { return result.has_value(); }, 300000));
        return result.value_or(false);
    }
};

class RealEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test its own bottle folder, set the way the application sets it: through the
        // engine, which also puts it into this process's environment for the tools.
        m_bottles = std::make_unique<QTemporaryDir>();
        g_bottles = m_bottles->path();
        tq::engine::TQSetup::setEnvValueForKey(g_bottles, QStringLiteral("TQ_BOTTLE_PATH"));
        ASSERT_EQ(qgetenv("TQ_BOTTLE_PATH"), g_bottles.toUtf8());
        BottleCollection::resetForTesting();
    }
    void TearDown() override
    {
        // No Wine process of the test may outlive it.
        tqtest::endWineServers(g_bottles);
    }

    std::unique_ptr<QTemporaryDir> m_bottles;

    bool needsDisplay()
    {
        return qEnvironmentVariableIsEmpty("DISPLAY");
    }
};

TEST_F(RealEngine, ListsAndLoadsBottlesMadeWithTheTools)
{
    ASSERT_NO_FATAL_FAILURE(makeBottle("Zeta"));
    ASSERT_NO_FATAL_FAILURE(makeBottle("alpha"));
    ASSERT_EQ(tool("tqbottle", {"--default", "--bottle", "Zeta"}).status, 0);
    QStringList loaded;
    auto token = tq::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(BottleLoadedInfo), nullptr, [&](const tq::Notification &n) {
            loaded.append(static_cast<BottleWrapper *>(n.object)->name());
        });
    BottleCollection *c = BottleCollection::sharedCollection();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(names(c->bottleList()), (QStringList{"Zeta", "alpha"}));
    BottleCollection::initializationOperation()->start();
    ASSERT_TRUE(tqtest::waitFor([&] { return loaded.size() == 2; }, 120000));
    tq::NotificationCenter::defaultCenter().removeObserver(token);

    BottleRef zeta = c->getDefaultBottle();
    ASSERT_TRUE(zeta);
    EXPECT_EQ(zeta->name(), "Zeta");
    EXPECT_EQ(zeta->winePrefix(), g_bottles + "/Zeta");
    EXPECT_EQ(zeta->systemDrive(), g_bottles + "/Zeta/drive_c");
    EXPECT_TRUE(zeta->canRunCommands());
    EXPECT_TRUE(zeta->upToDate());
    EXPECT_FALSE(zeta->isManaged());
    EXPECT_TRUE(zeta->fileIsInBottle(g_bottles + "/Zeta/drive_c/tqtest.exe"));
    EXPECT_FALSE(zeta->fileIsInBottle(g_bottles + "/alpha/drive_c/tqtest.exe"));
    EXPECT_TRUE(QFile::exists(g_bottles + "/alpha/desktopdata/tqmenu/tqmenu_macosx.plist"));
    EXPECT_TRUE(tq::engine::BottleManagement::templates().contains("winxp"));

    QString error;
    EXPECT_FALSE(c->deleteBottle("missing", &error));
    EXPECT_TRUE(error.contains("missing"));
    EXPECT_TRUE(c->deleteBottle("alpha", &error)) << error.toStdString();
    c->removeBottleFromList("alpha");
    EXPECT_FALSE(QFile::exists(g_bottles + "/alpha"));
    EXPECT_EQ(tq::engine::BottleQuery::bottles(), QStringList{"Zeta"});
}

TEST_F(RealEngine, ShutdownEndsEveryWineserver)
{
    if (needsDisplay())
        GTEST_SKIP() << "windows need the X server of tests/run-tests.sh";
    ASSERT_NO_FATAL_FAILURE(makeBottle("One"));
    ASSERT_NO_FATAL_FAILURE(makeBottle("Two"));
    auto one = startProgram("One", "/window");
    auto two = startProgram("Two", "/window");
    ASSERT_TRUE(serverRunning("One") && serverRunning("Two"));
    BottleCollection *c = BottleCollection::sharedCollection();
    ASSERT_EQ(c->countOfBottleList(), 2);
    ShutdownRun run;
    EXPECT_TRUE(run.run(c));
    EXPECT_TRUE(ends(one.get()));
    EXPECT_TRUE(ends(two.get()));
    EXPECT_FALSE(serverRunning("One"));
    EXPECT_FALSE(serverRunning("Two"));
}

TEST_F(RealEngine, RefusingBottleCancelsTheShutdownUntilForced)
{
    if (needsDisplay())
        GTEST_SKIP() << "windows need the X server of tests/run-tests.sh";
    ASSERT_NO_FATAL_FAILURE(makeBottle("A willing"));
    ASSERT_NO_FATAL_FAILURE(makeBottle("B refusing"));
    auto willing = startProgram("A willing", "/window");
    auto refusing = startProgram("B refusing", "/refuse");
    BottleCollection *c = BottleCollection::sharedCollection();
    ASSERT_EQ(names(c->bottleList()), (QStringList{"A willing", "B refusing"}));

    ShutdownRun first;
    EXPECT_FALSE(first.run(c));
    EXPECT_TRUE(ends(willing.get()));
    EXPECT_FALSE(serverRunning("A willing"));
    EXPECT_EQ(refusing->state(), QProcess::Running);
    EXPECT_TRUE(serverRunning("B refusing"));
    EXPECT_FALSE(c->cancelShutdown());

    c->setForceShutdown(true);
    ShutdownRun forced;
    EXPECT_TRUE(forced.run(c));
    EXPECT_TRUE(ends(refusing.get()));
    EXPECT_FALSE(serverRunning("B refusing"));
}

QString desktopEntryFor(const QString &bundle)
{
    QDirIterator it(tq::ApplicationRegistry::registryFolder(), {"*.desktop"}, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        if (tq::DesktopEntry::read(file).value("X-Tamarack-BundlePath") == bundle)
            return file;
    }
    return {};
}

// A program installed into a bottle's Start Menu (its shortcut made through Wine) becomes a
// generated launcher after the programs refresh; opening the launcher's desktop entry runs the
// program in that bottle.
TEST_F(RealEngine, AnInstalledProgramBecomesALauncherThatRunsInItsBottle)
{
    ToolResult r = tool("tqbottle", {"--create", "--bottle", "Apps"});
    ASSERT_EQ(r.status, 0) << r.output.toStdString();
    const QString prefix = g_bottles + "/Apps";
    const QString folder = prefix + "/drive_c/Program Files/TqTest";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(TQ_TEST_PROGRAM, folder + "/tqtest.exe"));
    r = tool("wine", {"--bottle", "Apps", "--", "C:\\Program Files\\TqTest\\tqtest.exe", "/install"});
    ASSERT_EQ(r.status, 0) << r.output.toStdString();
    r = tool("tqmenu", {"--bottle", "Apps"});
    ASSERT_EQ(r.status, 0) << r.output.toStdString();

    ASSERT_TRUE(BottleCollection::sharedCollection());
    auto programs = programs::makeCollectionProgramsFolder(TQ_BUNDLE_DIR);
    bool refreshed = false;
    QObject::connect(programs.get(), &programs::ProgramsFolder::refreshFinished, [&](bool) { refreshed = true; });
    programs->startObserving();
    programs->refreshPrograms();
    ASSERT_TRUE(tqtest::waitFor([&] { return refreshed; }, 120000));

    const QString launcher = QDir::homePath() + "/Applications/Tamarack/TQ Test/TQ Test.app";
    ASSERT_TRUE(QFileInfo(launcher + "/Contents/Info.plist").isFile());
    const QVariantMap info = tq::ApplicationRegistry::infoDictionary(launcher);
    EXPECT_EQ(info.value("TQHelperAppBottleName"), "Apps");
    EXPECT_EQ(info.value("TamarackHelperMenuPath"), "StartMenu/Programs/TQ Test/TQ Test.lnk");
    const QString entry = desktopEntryFor(launcher);
    ASSERT_FALSE(entry.isEmpty());

    // Tamarack has run in this home before: the session bus starts it for the launcher, with
    // this test's bottle folder in the environment it gives the services it starts.
    QString error;
    ASSERT_TRUE(tqtest::letSessionBusStartTamarack(QStringLiteral(TQ_BUNDLE_DIR "/Contents/MacOS/Tamarack"), g_bottles,
                                                   &error)) << error.toStdString();

    // Opening the desktop entry runs the shortcut ("/write C:\tqtest-args.txt") in the bottle.
    const QString marker = prefix + "/drive_c/tqtest-args.txt";
    // The launched processes inherit gio's output: it goes to a file, which outlives gio as a
    // pipe would not (a write to a pipe whose reader has gone ends the writer).
    const QString log = g_bottles + "/launch.log";
    QProcess gio;
    gio.setProcessChannelMode(QProcess::MergedChannels);
    gio.setStandardOutputFile(log);
    gio.start("gio", {"launch", entry});
    ASSERT_TRUE(gio.waitForFinished(60000));
    auto launchLog = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    EXPECT_EQ(gio.exitCode(), 0) << launchLog();
    EXPECT_TRUE(tqtest::waitFor([&] { return QFileInfo::exists(marker); }, 180000)) << launchLog();
    // The launcher's process ends with its program; the Tamarack the bus started for it is
    // ended before the test's bottle folder goes (it would otherwise write there after).
    EXPECT_TRUE(tqtest::waitFor([&] { return !tqtest::processRunsFrom(launcher); }, 120000));
    ASSERT_NE(tqtest::PrivateSessionBus::current(), nullptr);
    EXPECT_TRUE(tqtest::PrivateSessionBus::current()->endStartedServices());
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A private world; the engine reads its environment when it starts.
    QTemporaryDir dir;
    tqtest::useEngineTestEnvironment(dir.path());
    // The session bus of this private home: a launcher opened here wakes the Tamarack that
    // answers on it, which must never be the Tamarack of another test or of the user.
    tqtest::PrivateSessionBus bus(dir.path());
    if (!bus.isRunning()) {
        std::fprintf(stderr, "the session bus did not start\n");
        return 1;
    }
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    // The tools this test runs are the engine's own children, as in the application, which
    // names its product root in their environment: they keep this test's bottle folder instead
    // of asking a Tamarack that another test runs on the same session bus for its environment.
    qputenv("TQ_ROOT", QByteArrayLiteral(TQ_ROOT_DIR));
    if (!TQSetupLib::isReady()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
