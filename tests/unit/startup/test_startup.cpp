// The application delegate's start-up over the real engine, without starting an X server: the
// defaults tables, the first-run step, the front-end settings, the start-up operation graph and
// deferral, and the child environment with its proxy.
#include "TQApplication.h"
#include "TQServerTamarack.h"
#include "TestSupport.h"

#include "EngineBridge.h"
#include "defaults/UserDefaults.h"
#include "environment/Environment.h"
#include "operations/OperationQueue.h"
#include "proxy/ProxySettings.h"
#include "thread/MainThread.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

extern "C" {
extern int darwinSyncKeymap;
extern int darwinAltLIsModeSwitch;
extern int darwinAltRIsModeSwitch;
extern int darwinCommandSendsControl;
extern int darwinScrollThreshold;
extern int limitNoFile;
}

// The server's main never runs in these tests.
extern "C" int QuartzRunServerMain(void)
{
    return 0;
}

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

QStringList g_log;

// Stands in for the operations of the graph and for the X server start: records what runs.
class RecordingDelegate : public TQServerTamarack
{
public:
    bool continued = false;
    bool firstRun = false;
    bool firstRunBefore = false;
    bool collectionOnMainThread = true;

    void setState(int state) { m_serverState = state; }
    void processFirstRun(bool before) override
    {
        firstRun = true;
        firstRunBefore = before;
        TQServerTamarack::processFirstRun(before);
    }

protected:
    void continueLaunching() override { continued = true; }
    std::shared_ptr<tq::Operation> record(const QString &name)
    {
        return tq::makeBlockOperation([name] { g_log << name; });
    }
    std::shared_ptr<tq::Operation> newAskUpdateBottlesOp() override { return record("update"); }
    std::shared_ptr<tq::Operation> newSetupCDHelperByPrefsOp() override { return record("cdhelper"); }
    std::shared_ptr<tq::Operation> newAskCollectUsageOp() override { return record("usage"); }
    std::shared_ptr<tq::Operation> collectionInitializationOperation() override
    {
        return tq::makeBlockOperation([this] {
            collectionOnMainThread = tq::isMainThread();
            g_log << "collection";
        });
    }
    void showMainWindowAtStartup() override { g_log << "main window"; }
};

class Recorder : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void note(const QString &text) { g_log << text; }
    Q_INVOKABLE void noteTwoAndNumber(const QString &a, int b) { g_log << a + QString::number(b); }
    Q_INVOKABLE void nothing() { g_log << "nothing"; }
};

class FakeProxy : public ProxySettingsSource
{
public:
    HttpProxy proxy;
    HttpProxy httpProxy() override { return proxy; }
};

class Startup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home.reset();
        home = std::make_unique<tqtest::PrivateHome>();
        fresh();
    }
    // A first start: no stored settings, the environment not set yet.
    void fresh()
    {
        tq::UserDefaults::resetForTesting();
        QFile::remove(tq::UserDefaults::pathForDomain(tq::UserDefaults::standardDomain()));
        tq::UserDefaults::resetForTesting();
        g_log.clear();
        TQServer::resetEnvironmentForTesting();
    }
    void TearDown() override
    {
        // Work that waits for a gate no test opens is dropped with its delegate.
        tq::OperationQueue::mainQueue().cancelAllOperations();
        tqtest::waitFor([] { return tq::OperationQueue::mainQueue().operationCount() == 0; }, 5000);
        tq::UserDefaults::resetForTesting();
    }
    tq::UserDefaults *defaults() { return tq::UserDefaults::standardUserDefaults(); }
    std::unique_ptr<tqtest::PrivateHome> home;
};

TEST_F(Startup, CoreDefaultsReplaceTheX11PreferencesAndTheProductTableFollows)
{
    RecordingDelegate delegate;
    EXPECT_EQ(defaults()->integerForKey("Display"), 2);
    EXPECT_EQ(defaults()->objectForKey("FakeButtons"), QVariant(QStringLiteral("NO")));
    EXPECT_EQ(defaults()->objectForKey("ShowModePickWindow"), QVariant(QStringLiteral("NO")));
    EXPECT_EQ(defaults()->integerForKey("Button2Mask"), 0x140000);
    EXPECT_EQ(defaults()->stringForKey("FallbackLibraryPath"), TQServer::x11Root() + "/lib");
    EXPECT_EQ(defaults()->stringForKey("BottleDir"), home->data() + "/Tamarack/Bottles");
    EXPECT_TRUE(defaults()->stringForKey("TrlURL").startsWith("https://"));
    EXPECT_EQ(defaults()->stringForKey("AutoLaunchAppID"), "com.pelbrook.Tamarack");
    EXPECT_FALSE(defaults()->boolForKey("EnableSendControlBreak"));
    EXPECT_TRUE(delegate.quitWithoutQuery());
    // Nothing of it is written: only registered.
    EXPECT_TRUE(defaults()->persistentDomain().isEmpty());
}

TEST_F(Startup, FirstRunStepByStoredVersion)
{
    struct Case
    {
        QVariant stored;
        bool runs, before;
    } cases[] = {
        {QVariant(), true, false},
        {QStringLiteral(""), true, false},
        {QStringLiteral("15.1.0.29653"), false, false},
        {QStringLiteral("15.1.0.29653").toUpper(), false, false},
        {QStringLiteral("14.2.1.100"), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        fresh();
        if (c.stored.isValid())
            defaults()->setObjectForKey(c.stored, "FirstRunVersion");
        RecordingDelegate delegate;
        delegate.setGotLaunchEvent();
        delegate.applicationDidFinishLaunching();
        EXPECT_TRUE(delegate.continued);
        EXPECT_EQ(delegate.firstRun, c.runs);
        if (!c.runs) {
            EXPECT_FALSE(defaults()->objectForKey("FirstRunDate").isValid());
            continue;
        }
        EXPECT_EQ(delegate.firstRunBefore, c.before);
        EXPECT_EQ(defaults()->stringForKey("FirstRunVersion"), "15.1.0.29653");
        EXPECT_TRUE(defaults()->dateForKey("FirstRunDate").isValid());
        EXPECT_EQ(defaults()->boolForKey("tqupdatePending"), c.before);
        EXPECT_EQ(defaults()->integerForKey("LastHelperVersion"), 19);
        EXPECT_TRUE(delegate.refreshProgramsUpdateIsForced());
    }
}

TEST_F(Startup, FirstRunRemovesTheLegacyKeys)
{
    defaults()->setObjectForKey(QStringLiteral("12.0"), "FirstRunVersion");
    defaults()->setIntegerForKey(19, "LastHelperVersion");
    defaults()->setObjectForKey(QVariantMap{{"a", 1}}, "MostRecentTQMenuPlist");
    defaults()->setObjectForKey(QVariantMap{{"b", 2}}, "MostRecentTQFBMenuPlist");
    defaults()->setObjectForKey(QDateTime::currentDateTimeUtc(), "LastUpdatedAssociations_v2");
    defaults()->setObjectForKey(QStringLiteral("kept"), "RecentItemsCount");
    RecordingDelegate delegate;
    delegate.processFirstRun(true);
    for (const char *key : {"MostRecentTQMenuPlist", "LastUpdatedAssociations", "MostRecentTQFBMenuPlist",
                            "LastUpdatedAssociations_v2"})
        EXPECT_FALSE(defaults()->persistentDomain().contains(key)) << key;
    EXPECT_TRUE(delegate.refreshProgramsUpdateIsForced());
    EXPECT_EQ(defaults()->persistentDomain().value("RecentItemsCount"), QVariant(QStringLiteral("kept")));

    // Nothing legacy and the current helper version: no forced update.
    fresh();
    defaults()->setIntegerForKey(19, "LastHelperVersion");
    RecordingDelegate plain;
    plain.processFirstRun(false);
    EXPECT_FALSE(plain.refreshProgramsUpdateIsForced());
}

TEST_F(Startup, FrontEndSettingsFromTheDefaults)
{
    struct Case
    {
        qlonglong threshold;
        int expected;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {4, 4}, {65536 + 7, 7}, {65535, 1}};
    for (const Case &c : cases) {
        fresh();
        defaults()->setIntegerForKey(c.threshold, "ScrollWheelThreshold.2");
        defaults()->setBoolForKey(false, "LeftOptionSendsAlt");
        defaults()->setBoolForKey(true, "CommandSendsControl");
        darwinSyncKeymap = 0;
        limitNoFile = -1;
        RecordingDelegate delegate;
        delegate.setGotLaunchEvent();
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(darwinScrollThreshold, c.expected) << c.threshold;
        EXPECT_EQ(darwinSyncKeymap, 1);
        EXPECT_EQ(darwinAltLIsModeSwitch, 1);
        EXPECT_EQ(darwinAltRIsModeSwitch, 1);
        EXPECT_EQ(darwinCommandSendsControl, 1);
        EXPECT_EQ(limitNoFile, 0);
    }
}

TEST_F(Startup, OperationGraphRunsInOrderOnceTheGateOpens)
{
    RecordingDelegate delegate;
    Recorder target;
    delegate.applicationWillFinishLaunching();
    delegate.applicationOpenUntitledFile(nullptr);
    EXPECT_TRUE(delegate.gotLaunchEvent());
    ASSERT_TRUE(delegate.performSelectorWhenXStarted("note:", &target, QStringLiteral("deferred 1")));
    ASSERT_TRUE(delegate.performSelectorWhenXStarted("noteTwo:andNumber:", &target, QStringLiteral("deferred "), 2));
    QCoreApplication::processEvents();
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_TRUE(g_log.isEmpty()) << g_log.join(", ").toStdString();

    delegate.startXOp()->start(); // what finishStartX does once the server runs
    ASSERT_TRUE(tqtest::waitFor([] { return g_log.size() == 7; }, 10000)) << g_log.join(", ").toStdString();
    const auto at = [](const char *name) { return g_log.indexOf(QString::fromLatin1(name)); };
    EXPECT_EQ(at("update"), 0);
    EXPECT_LT(at("update"), at("cdhelper"));
    EXPECT_LT(at("main window"), at("deferred 1"));
    EXPECT_LT(at("deferred 1"), at("deferred 2"));
    EXPECT_EQ(at("usage"), 6 - (at("collection") == 6 ? 1 : 0));
    EXPECT_GT(at("collection"), at("update"));
    EXPECT_FALSE(delegate.collectionOnMainThread);
    EXPECT_EQ(delegate.startedXGateOp(), delegate.updateCheckOp());

    // Once the gate has passed, deferred work runs on the next turn of the main queue.
    ASSERT_TRUE(delegate.performSelectorWhenXStarted("nothing", &target));
    EXPECT_TRUE(tqtest::waitFor([] { return g_log.contains("nothing"); }, 5000));
}

TEST_F(Startup, DeferralRefusedWhileQuittingAndTooManyObjectsRaise)
{
    RecordingDelegate delegate;
    Recorder target;
    for (int state : {XServer::Quitting, XServer::Ended}) {
        delegate.setState(state);
        EXPECT_FALSE(delegate.performSelectorWhenXStarted("note:", &target, QStringLiteral("x"))) << state;
    }
    EXPECT_EQ(tq::OperationQueue::mainQueue().operationCount(), 0);
    delegate.setState(XServer::Running);

    struct Case
    {
        const char *selector;
        int objects;
        const char *text;
    } cases[] = {
        {"nothing", 1, "performSelectorWhenXStarted:forTarget:withObject1:andObject2: called with an object when "
                       "the selector doesn't take an argument."},
        {"note:", 2, "performSelectorWhenXStarted:forTarget:withObject1:andObject2: called with two objects when "
                     "the selector doesn't take a second argument."},
        {"noteTwo:andNumber:", 3, "performSelectorWhenXStarted:forTarget:withObject1:andObject2:andObject3: called "
                                  "with three objects when the selector doesn't take a third argument."},
    };
    for (const Case &c : cases) {
        const QVariant o("o");
        try {
            if (c.objects == 1)
                delegate.performSelectorWhenXStarted(c.selector, &target, o);
            else if (c.objects == 2)
                delegate.performSelectorWhenXStarted(c.selector, &target, o, o);
            else
                delegate.performSelectorWhenXStarted(c.selector, &target, o, o, o);
            ADD_FAILURE() << "no exception for " << c.selector;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    EXPECT_EQ(tq::OperationQueue::mainQueue().operationCount(), 0);
}

// ---------------------------------------------------------------------------------- environment

struct EnvironmentFixture : Startup
{
    void SetUp() override
    {
        Startup::SetUp();
        clear();
    }
    void fresh()
    {
        Startup::fresh();
        clear();
    }
    void clear()
    {
        for (const char *name : {"DYLD_FALLBACK_LIBRARY_PATH", "TQ_DYLD_FALLBACK_LIBRARY_PATH", "TQ_MANAGED_BOTTLE_PATH",
                                 "http_proxy", "TQ_BOTTLE_PATH"})
            tq::env::unset(name);
    }
};

TEST_F(EnvironmentFixture, StartUpVariablesReachChildren)
{
    RecordingDelegate delegate;
    FakeProxy proxy;
    proxy.proxy = {true, "proxy.local", "8080"};
    delegate.setProxySettingsSource(&proxy);
    delegate.setEnvironmentVariables();

    const QString x11 = TQServer::x11Root();
    EXPECT_EQ(tq::env::value("DYLD_FALLBACK_LIBRARY_PATH"), x11 + "/lib:" + home->home() + "/lib:/lib:/usr/lib");
    EXPECT_EQ(tq::env::value("TQ_DYLD_FALLBACK_LIBRARY_PATH"), tq::env::value("DYLD_FALLBACK_LIBRARY_PATH"));
    EXPECT_EQ(tq::env::value("FONTCONFIG_ROOT"), x11);
    EXPECT_EQ(tq::env::value("TQ_FONTCONFIG_PATH"), x11 + "/etc/fonts");
    EXPECT_EQ(tq::env::value("FONT_ENCODINGS_DIRECTORY"), x11 + "/lib/X11/fonts/encodings/encodings.dir");
    EXPECT_EQ(tq::env::value("TQ_BOTTLE_PATH"), home->data() + "/Tamarack/Bottles");
    EXPECT_EQ(tq::env::value("TQ_MANAGED_BOTTLE_PATH"), "/var/lib/tamarack/bottles");
    EXPECT_EQ(tq::env::value("VERSIONER_PERL_PREFER_32_BIT"), "yes");
    EXPECT_EQ(tq::env::value("http_proxy"), "http://proxy.local:8080/");
    EXPECT_EQ(tq::env::value("HOME"), home->home());

    // A child started with the process environment sees them.
    QProcess child;
    child.setEnvironment(tq::env::childEnvironment());
    child.start("/bin/sh", {"-c", "printf '%s|%s' \"$TQ_BOTTLE_PATH\" \"$http_proxy\""});
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()),
              home->data() + "/Tamarack/Bottles|http://proxy.local:8080/");

    // The proxy follows the desktop's setting; a second call changes nothing.
    const struct
    {
        ProxySettingsSource::HttpProxy setting;
        const char *expected;
    } proxies[] = {{{true, "", "80"}, nullptr}, {{false, "h", "1"}, nullptr}, {{true, "h", "3128"}, "http://h:3128/"}};
    for (const auto &p : proxies) {
        proxy.proxy = p.setting;
        emit proxy.changed();
        if (p.expected)
            EXPECT_EQ(tq::env::value("http_proxy"), p.expected);
        else
            EXPECT_FALSE(tq::env::isSet("http_proxy"));
    }
    tq::env::set("TQ_BOTTLE_PATH", "/elsewhere");
    delegate.setEnvironmentVariables();
    EXPECT_EQ(tq::env::value("TQ_BOTTLE_PATH"), "/elsewhere");
    delegate.setProxySettingsSource(nullptr);
}

// The bottle folder Tamarack was started with reaches its children (and its engine) unless the
// user stored another.
TEST_F(EnvironmentFixture, GivenBottleFolderReachesChildren)
{
    const struct
    {
        const char *given;   // TQ_BOTTLE_PATH at start, nullptr: not set
        const char *stored;  // "BottleDir" stored by the user, nullptr: none
        const char *expected; // nullptr: the product's own folder
    } cases[] = {
        {nullptr, nullptr, nullptr},
        {"", nullptr, nullptr},
        {"/given/bottles", nullptr, "/given/bottles"},
        {"/given/bottles", "/stored/bottles", "/stored/bottles"},
        {nullptr, "/stored/bottles", "/stored/bottles"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.given ? c.given : "(unset)") + " " + (c.stored ? c.stored : "(none)"));
        fresh();
        if (c.given)
            tq::env::set("TQ_BOTTLE_PATH", c.given);
        if (c.stored)
            defaults()->setObjectForKey(QString::fromUtf8(c.stored), "BottleDir");
        RecordingDelegate delegate;
        FakeProxy proxy;
        delegate.setProxySettingsSource(&proxy);
        delegate.setEnvironmentVariables();
        const QString expected = c.expected ? QString::fromUtf8(c.expected) : home->data() + "/Tamarack/Bottles";
        EXPECT_EQ(TQServer::getBottleDir(), expected);
        EXPECT_EQ(tq::env::value("TQ_BOTTLE_PATH"), expected);
        delegate.setProxySettingsSource(nullptr);
    }
}

TEST_F(EnvironmentFixture, HomeAndLibraryPathRules)
{
    const QString x11lib = TQServer::x11Root() + "/lib";
    const QString file = home->path() + "/a-file";
    tqtest::writeFile(file, "x");
    const struct passwd *pw = getpwuid(getuid());
    const QString userHome = QString::fromLocal8Bit(pw->pw_dir);
    struct Case
    {
        QString home;          // HOME at start
        QString libraryPath;   // DYLD_FALLBACK_LIBRARY_PATH at start (null: unset)
        QString expectedHome;
        QString expectedPath;  // null: neither variable is set
    } cases[] = {
        {home->home(), QString(), home->home(), x11lib + ":" + home->home() + "/lib:/lib:/usr/lib"},
        {file, "/opt/lib", userHome, x11lib + ":/opt/lib"},
        {home->path() + "/missing", "/opt/lib:" + x11lib, userHome, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.home.toStdString());
        fresh();
        tq::env::set("HOME", c.home);
        if (!c.libraryPath.isNull())
            tq::env::set("DYLD_FALLBACK_LIBRARY_PATH", c.libraryPath);
        RecordingDelegate delegate;
        FakeProxy proxy;
        delegate.setProxySettingsSource(&proxy);
        delegate.setEnvironmentVariables();
        delegate.setProxySettingsSource(nullptr);
        EXPECT_EQ(tq::env::value("HOME"), c.expectedHome);
        if (c.expectedPath.isNull()) {
            EXPECT_EQ(tq::env::value("DYLD_FALLBACK_LIBRARY_PATH"), c.libraryPath);
            EXPECT_FALSE(tq::env::isSet("TQ_DYLD_FALLBACK_LIBRARY_PATH"));
        } else {
            EXPECT_EQ(tq::env::value("DYLD_FALLBACK_LIBRARY_PATH"), c.expectedPath);
            EXPECT_EQ(tq::env::value("TQ_DYLD_FALLBACK_LIBRARY_PATH"), c.expectedPath);
        }
        tq::env::set("HOME", home->home());
    }
}

TEST_F(EnvironmentFixture, ManagedBottlePath)
{
    struct Case
    {
        QVariant env;      // TQ_MANAGED_BOTTLE_PATH at start (invalid: unset)
        QVariant setting;  // ManagedBottleDirs (invalid: the registered system folder)
        QString expected;  // null: none
    } cases[] = {
        {QVariant(), QVariant(), QStringLiteral("/var/lib/tamarack/bottles")},
        {QStringLiteral(""), QVariantList{"/a"}, QStringLiteral("")},
        {QStringLiteral("/x:/y"), QVariant(), QStringLiteral("/x:/y")},
        {QVariant(), QVariantList{"/a", "/b"}, QStringLiteral("/a:/b")},
        {QVariant(), QVariantList{}, QString()},
        {QVariant(), QStringLiteral(""), QString()},
        {QVariant(), QStringLiteral("/c"), QStringLiteral("/c")},
    };
    for (const Case &c : cases) {
        fresh();
        if (c.env.isValid())
            tq::env::set("TQ_MANAGED_BOTTLE_PATH", c.env.toString());
        if (c.setting.isValid())
            defaults()->setObjectForKey(c.setting, "ManagedBottleDirs");
        RecordingDelegate delegate;
        const QString answer = delegate.managedBottlePath();
        EXPECT_EQ(answer.isNull(), c.expected.isNull()) << c.expected.toStdString();
        EXPECT_EQ(answer, c.expected);
        tq::env::unset("TQ_MANAGED_BOTTLE_PATH");
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The helper server of these delegates stays off the session bus (the end-to-end tests
    // talk to it), and the window-plugin check finds the built plugin.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    qputenv("TQ_XPLUGIN", TQ_XPLUGIN_FILE);
    TQApplication app(argc, argv);
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    return RUN_ALL_TESTS();
}

#include "test_startup.moc"
