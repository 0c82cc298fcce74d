// The install configuration over a stand-in install task (install_task_standin.py): the task's
// callbacks and key notices reach the delegates on the main thread in the order the engine sent
// them from its threads, the forwarded properties read and write the task's attributes, the
// configuration's own notices, and the automatic log name.
#include "InstallConfiguration.h"

#include "EngineBridge.h"
#include "TQSetupLib.h"
#include "TestSupport.h"
#include "defaults/UserDefaults.h"
#include "thread/MainThread.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

tq::EngineRef control() { return tq::lookUpEngineClass(QStringLiteral("Control")); }

QVariantList calls()
{
    return control().call(QStringLiteral("calls")).toList();
}

// The last recorded call of that operation, without its name; empty when there was none.
QVariantList lastCall(const QString &name)
{
    const QVariantList all = calls();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        QVariantList c = it->toList();
        if (c.value(0).toString() == name)
            return c.mid(1);
    }
    return {};
}

bool called(const QString &name)
{
    for (const QVariant &c : calls())
        if (c.toList().value(0).toString() == name)
            return true;
    return false;
}

// Records every callback and notice as one line, and whether it came on the main thread.
struct Recorder : InstallConfigurationDelegate
{
    explicit Recorder(QStringList *log, QString tag = QString()) : log(log), tag(std::move(tag)) {}
    QStringList *log;
    QString tag;
    bool offMain = false;
    std::function<void(const QString &)> onCall;

    void note(const QString &line)
    {
        if (!tq::isMainThread())
            offMain = true;
        log->append(tag + line);
        if (onCall)
            onCall(line);
    }
    void profileMediaAdded(const QString &path) override { note("profileMediaAdded: " + path); }
    void profileMediaRemoved(const QString &path) override { note("profileMediaRemoved: " + path); }
    void profileChanged() override { note("profileChanged"); }
    void sourceChanged() override { note("sourceChanged"); }
    void bottleCreateChanged() override { note("bottleCreateChanged"); }
    void bottleNewnameChanged() override { note("bottleNewnameChanged"); }
    void bottleTemplateChanged() override { note("bottleTemplateChanged"); }
    void bottleNameChanged() override { note("bottleNameChanged"); }
    void categorizedBottle(const tq::EngineRef &b) override
    {
        note("categorizedBottle: " + b.valueForKey("name").toString());
    }
    void categorizedAllBottles() override { note("categorizedAllBottles"); }
    void analyzedBottle(const tq::EngineRef &b) override
    {
        note("analyzedBottle: " + b.valueForKey("name").toString());
    }
    void invalidNewBottleName() override { note("invalidNewBottleName"); }
    void installConfigurationWillChangeProfileForUser(InstallConfiguration *, const tq::EngineRef &p,
                                                      bool forUser) override
    {
        note(QString("willChangeProfile %1 %2").arg(p.valueForKey("appid").toString()).arg(forUser));
    }
    void installConfigurationDidChangeInstallerLocale(InstallConfiguration *) override { note("didChangeInstallerLocale"); }
    void installConfigurationDidChangeSelectedPackage(InstallConfiguration *) override { note("didChangeSelectedPackage"); }
    void installConfigurationDidChangeShowUntestedApps(InstallConfiguration *) override { note("didChangeShowUntestedApps"); }
};

class InstallConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control().call(QStringLiteral("reset"));
        config = std::make_unique<InstallConfiguration>();
    }
    void TearDown() override
    {
        config.reset();
        QCoreApplication::processEvents();
    }
    void play(const QVariantList &script)
    {
        config->installTask().call(QStringLiteral("play:"), {QVariant(script)});
    }
    tq::EngineRef profile(const QString &appid)
    {
        return control().call(QStringLiteral("profile:"), {appid}).value<tq::EngineRef>();
    }
    std::unique_ptr<InstallConfiguration> config;
    QStringList log;
};

QVariantList step(const char *thread, const QString &what, const QVariant &arg = QVariant())
{
    return {QString::fromLatin1(thread), what, arg};
}

TEST_F(InstallConfigurationTest, TaskIsMadeWithTheDefaultAndKnowsTheConfigurationAsDelegate)
{
    QVariantList init = calls().value(0).toList();
    EXPECT_EQ(init.value(0).toString(), "init");
    EXPECT_TRUE(init.value(1).toBool()); // no delegate at creation
    EXPECT_EQ(lastCall("setDelegate_"), QVariantList{false});
    config.reset();
    EXPECT_EQ(lastCall("setDelegate_"), QVariantList{true}); // cleared when it goes
}

// The twelve callbacks and key notices of the task, sent from two engine threads taking turns,
// reach two delegates on the main thread in the engine's order, each after the engine call.
TEST_F(InstallConfigurationTest, CallbacksAndKeyNoticesArriveOnTheMainThreadInOrder)
{
    Recorder first(&log, "1 "), second(&log, "2 ");
    config->addDelegate(&first);
    config->addDelegate(&second);
    QObject::connect(config.get(), &InstallConfiguration::installTaskValueChanged, config.get(),
                     [&](const tq::EngineChange &c) {
                         log.append("= " + c.key + (tq::isMainThread() ? "" : " off main"));
                     });
    QObject::connect(config.get(), &InstallConfiguration::canInstallChanged, config.get(),
                     [&] { log.append("canInstallChanged"); });
    const QVariant work = control().call("bottle:", {"Work"});
    const QVariant target = control().call("bottle:", {"Target"});
    const QVariantList script = {
        step("a", "profileMediaAdded:", "/media/cd"), step("b", "=canInstall", false),
        step("b", "profileMediaRemoved:", "/media/cd"), step("a", "profileChanged"),
        step("b", "sourceChanged"), step("a", "bottleCreateChanged"),
        step("b", "bottleNewnameChanged"), step("a", "bottleTemplateChanged"),
        step("b", "bottleNameChanged"), step("a", "categorizedBottle:", work),
        step("b", "categorizedAllBottles"), step("a", "=bottles", QVariant()),
        step("b", "analyzedBottle:", target), step("a", "=canInstall", true),
        step("a", "invalidNewBottleName")};
    play(script);
    EXPECT_TRUE(log.isEmpty()) << "delivered inside the engine call";
    ASSERT_TRUE(tqtest::waitFor([&] { return log.size() >= 29; }));
    QCoreApplication::processEvents();
    const QStringList expected = {
        "1 profileMediaAdded: /media/cd", "2 profileMediaAdded: /media/cd",
        "= canInstall", "canInstallChanged",
        "1 profileMediaRemoved: /media/cd", "2 profileMediaRemoved: /media/cd",
        "1 profileChanged", "2 profileChanged", "1 sourceChanged", "2 sourceChanged",
        "1 bottleCreateChanged", "2 bottleCreateChanged", "1 bottleNewnameChanged",
        "2 bottleNewnameChanged", "1 bottleTemplateChanged", "2 bottleTemplateChanged",
        "1 bottleNameChanged", "2 bottleNameChanged", "1 categorizedBottle: Work",
        "2 categorizedBottle: Work", "1 categorizedAllBottles", "2 categorizedAllBottles",
        "= bottles", "1 analyzedBottle: Target", "2 analyzedBottle: Target",
        "= canInstall", "canInstallChanged",
        "1 invalidNewBottleName", "2 invalidNewBottleName"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(first.offMain);
    EXPECT_FALSE(second.offMain);
}

// Delivery walks a copy of the list: a delegate removing itself, or removing and destroying
// another, inside a callback; calls still queued for a configuration that is gone are dropped.
TEST_F(InstallConfigurationTest, DelegatesMayLeaveDuringDelivery)
{
    Recorder first(&log, "1 "), third(&log, "3 ");
    auto second = std::make_unique<Recorder>(&log, "2 ");
    config->addDelegate(&first);
    config->addDelegate(second.get());
    config->addDelegate(&third);
    first.onCall = [&](const QString &line) {
        if (line == "sourceChanged")
            second.reset(); // destroyed without removing itself
    };
    third.onCall = [&](const QString &line) {
        if (line == "profileChanged")
            config->removeDelegate(&third);
    };
    play({step("a", "profileChanged"), step("a", "sourceChanged"), step("a", "bottleNameChanged")});
    ASSERT_TRUE(tqtest::waitFor([&] { return log.contains("1 bottleNameChanged"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (QStringList{"1 profileChanged", "2 profileChanged", "3 profileChanged",
                                "1 sourceChanged", "1 bottleNameChanged"}));
    EXPECT_EQ(config->delegates(), (QList<InstallConfigurationDelegate *>{&first}));

    // Queued for a configuration that is gone: nothing arrives, nothing breaks.
    log.clear();
    play({step("b", "profileChanged"), step("b", "categorizedAllBottles")});
    config.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(InstallConfigurationTest, ForwardedPropertiesReadAndWriteTheTaskAttributes)
{
    tq::EngineRef task = config->installTask();
    task.setValueForKey(true, "virtual");
    task.setValueForKey("Fresh", "newBottleName");
    task.setValueForKey(QVariant(), "newBottleNameRequested"); // none reads NO
    EXPECT_TRUE(config->isVirtual());
    EXPECT_EQ(config->nameForNewBottle(), "Fresh");
    EXPECT_FALSE(config->nameForNewBottleIsForUser());

    QSignalSpy bottleSpy(config.get(), &InstallConfiguration::bottleNameChanged);
    config->setBottleName("Work");
    EXPECT_EQ(task.valueForKey("bottlename").toString(), "Work");
    EXPECT_EQ(bottleSpy.count(), 1);
    config->setShowUntestedApps(true);
    QVariant stored = task.valueForKey("show_untested_apps");
    EXPECT_EQ(stored.typeId(), QMetaType::Bool);
    EXPECT_TRUE(stored.toBool());

    struct Row { const char *selector; const char *attribute; bool boolTyped; bool known; };
    const Row rows[] = {
        {"isVirtual", "virtual", true, true},
        {"nameForNewBottle", "newBottleName", false, true},
        {"setBottleName:", "bottlename", false, true},
        {"setShowUntestedApps:", "show_untested_apps", true, true},
        {"targetBottleIsForUser", "targetBottleRequested", true, true},
        {"postInstallURL", "post_install_url", false, true},
        {"setBottles:", "", false, false},          // read-only: no writing operation
        {"setInstallerLocale:", "", false, false},  // explicit, not forwarded
        {"virtual", "", false, false},
    };
    for (const Row &row : rows) {
        const PropertyDescriptor *d = InstallConfiguration::descriptorForSelector(row.selector);
        ASSERT_EQ(d != nullptr, row.known) << row.selector;
        if (!d)
            continue;
        EXPECT_EQ(d->installTaskAttribute(), row.attribute) << row.selector;
        EXPECT_EQ(d->boolTyped(), row.boolTyped) << row.selector;
    }
    EXPECT_TRUE(InstallConfiguration::descriptorForSelector("bottleName")->description().endsWith(
        "installTaskAttribute bottlename bool NO getter bottleName setter setBottleName:"));
}

TEST_F(InstallConfigurationTest, ProfileAndSelectedPackageNotices)
{
    Recorder r(&log);
    config->addDelegate(&r);
    const tq::EngineRef app = profile("com.example.app");
    config->setProfileForUser(app, false);
    EXPECT_EQ(log, QStringList{"willChangeProfile com.example.app 0"});
    EXPECT_EQ(lastCall("setProfile_forUser_"), (QVariantList{"com.example.app", false}));

    control().call("reset");
    log.clear();
    config->setProfileForUser(app, true); // the current one: nothing
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(called("setProfile_forUser_"));

    QObject node;
    node.setObjectName("node");
    QSignalSpy spy(config.get(), &InstallConfiguration::selectedPackageChanged);
    config->setSelectedPackageForUser(&node, false);
    EXPECT_EQ(config->selectedPackage(), &node);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(log, QStringList{"didChangeSelectedPackage"});
    EXPECT_FALSE(called("setProfile_forUser_"));
    config->setSelectedPackageForUser(&node, true); // the current node: nothing
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(log.size(), 1);

    config->setInstallerLocale("de");
    EXPECT_EQ(lastCall("setLocale_"), QVariantList{"de"});
    EXPECT_EQ(log.last(), "didChangeInstallerLocale");
}

TEST_F(InstallConfigurationTest, ShowUntestedAppsFollowsTheDefault)
{
    Recorder r(&log);
    config->addDelegate(&r);
    tq::UserDefaults::standardUserDefaults()->setBoolForKey(true, "ShowUntestedApps");
    EXPECT_TRUE(config->installTask().valueForKey("show_untested_apps").toBool());
    EXPECT_EQ(log, QStringList{"didChangeShowUntestedApps"});
    tq::UserDefaults::standardUserDefaults()->setBoolForKey(false, "ShowUntestedApps");
    EXPECT_FALSE(config->installTask().valueForKey("show_untested_apps").toBool());
}

TEST_F(InstallConfigurationTest, NamesOfProfiles)
{
    EXPECT_EQ(config->nameForProfileWithAppID("com.pelbrook.unknown"), "Unlisted application");
    config->setUnknownProfileTitle("Tool");
    EXPECT_EQ(lastCall("setNewBottleNameForUnknown_"), QVariantList{"Tool"});
    EXPECT_EQ(config->nameForProfileWithAppID("com.pelbrook.unknown"), "Unlisted application “Tool”");
    config->setUnknownProfileTitle("");
    EXPECT_TRUE(config->unknownProfileTitle().isNull());
    EXPECT_FALSE(lastCall("setNewBottleNameForUnknown_").value(0).isValid());
    EXPECT_EQ(config->nameForProfileWithAppID("com.example.app"), "My App");
    EXPECT_EQ(config->profileForAppID("com.example.app"), profile("com.example.app"));
    EXPECT_TRUE(config->profileForAppID("com.example.none").isNull());
    EXPECT_EQ(InstallConfiguration::reasonDependency().toInt(), 4);
    EXPECT_EQ(InstallConfiguration::overrideExclude().toInt(), 1);
}

TEST_F(InstallConfigurationTest, AutomaticLogNames)
{
    tqtest::PrivateHome home;
    const QString folder = home.path() + "/home/.local/state/Tamarack";
    ASSERT_EQ(InstallConfiguration::logsFolder(), folder);
    tq::EngineRef task = config->installTask();
    auto name = [&] {
        config->updateLogFileURL();
        return config->logFileURL().toLocalFile().mid(folder.size() + 1);
    };
    EXPECT_EQ(name(), "Install.tqlog");
    task.setValueForKey("Work", "bottlename");
    EXPECT_EQ(name(), "Install-Work.tqlog");
    task.setValueForKey(QVariant::fromValue(profile("com.example.app")), "profile");
    EXPECT_EQ(name(), "Install-Work-My App.tqlog");
    ASSERT_TRUE(tqtest::writeFile(folder + "/Install-Work-My App.tqlog", "old"));
    EXPECT_EQ(name(), "Install-Work-My App 2.tqlog");
    // A new bottle named automatically: no application name.
    task.setValueForKey(true, "creating");
    EXPECT_EQ(name(), "Install-Work.tqlog");
    task.setValueForKey(true, "newBottleNameRequested");
    EXPECT_EQ(name(), "Install-Work-My App 2.tqlog");
    // An unlisted application gives its typed title, cleaned by the engine; a slash in the
    // bottle name does not leave the folder.
    task.setValueForKey(QVariant::fromValue(profile("com.pelbrook.unknown")), "profile");
    config->setUnknownProfileTitle("Tool: v2");
    task.setValueForKey("../x/y", "bottlename");
    EXPECT_EQ(name(), "Install-.._x_y-Tool_ v2.tqlog");

    // The delegate callbacks that rename the log do so before they are passed on.
    QString seen;
    Recorder r(&log);
    r.onCall = [&](const QString &) { seen = config->logFileURL().fileName(); };
    config->addDelegate(&r);
    task.setValueForKey("Other", "bottlename");
    play(QVariantList{QVariant(step("a", "bottleNameChanged"))});
    ASSERT_TRUE(tqtest::waitFor([&] { return !log.isEmpty(); }));
    EXPECT_EQ(seen, "Install-Other-Tool_ v2.tqlog");
}

TEST_F(InstallConfigurationTest, ChosenLogFileStaysAndEnginesGetIt)
{
    tqtest::PrivateHome home;
    config->setLogChannels("");
    config->newInstallEngine();
    QVariantList args = lastCall("initWithInstallTask_logFile_channels_");
    EXPECT_TRUE(args.value(0).toString().endsWith("/Tamarack/Install.tqlog"));
    EXPECT_FALSE(args.value(1).isValid()); // empty channels give none

    const QUrl chosen = QUrl::fromLocalFile(home.path() + "/mine.tqlog");
    QSignalSpy spy(config.get(), &InstallConfiguration::logFileURLChanged);
    config->setLogFileURLForUser(chosen, true);
    config->setLogChannels("+relay,warn+all");
    config->setLogFileURLForUser(QUrl::fromLocalFile("/elsewhere.tqlog"), false);
    config->installTask().setValueForKey("Work", "bottlename");
    config->updateLogFileURL();
    config->newInstallEngine();
    EXPECT_EQ(config->logFileURL(), chosen);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(lastCall("initWithInstallTask_logFile_channels_"),
              (QVariantList{chosen.toLocalFile(), "+relay,warn+all"}));
}

} // namespace
