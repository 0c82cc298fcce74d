// The install model over the real engine: an InstallTask driven through InstallConfiguration
// (a bottle, a profile, installer media, a new bottle with a refused name, the existing bottle)
// sends its twelve callbacks from its own thread and the bottle's key notices from the main
// thread; the application receives every one on the main thread, after the engine call, in the
// very order the engine handed them over.
#include "InstallConfiguration.h"

#include "EngineInterface.h"
#include "TQSetupLib.h"
#include "TestSupport.h"
#include "thread/MainThread.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString g_bottles;
QString g_profiles;

tq::EngineRef hooks() { return tq::lookUpEngineClass(QStringLiteral("TestHooks")); }

// A folder with the files the engine looks at in a Wine prefix (no Wine process is needed to
// categorise and analyse a bottle).
void makeBottle(const QString &name)
{
    const QString p = g_bottles + "/" + name;
    ASSERT_TRUE(tqtest::writeFile(p + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n"));
    ASSERT_TRUE(tqtest::writeFile(p + "/user.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n"));
    ASSERT_TRUE(QDir().mkpath(p + "/drive_c/windows/system32"));
    ASSERT_TRUE(QDir().mkpath(p + "/dosdevices"));
    ASSERT_TRUE(QFile::link("../drive_c", p + "/dosdevices/c:"));
    ASSERT_TRUE(tqtest::writeFile(p + "/tqbottle.json",
                                  R"({"tag": "work_tag", "template": "win7", "version": 1, "state": "ready", "installed_packages": {}})"));
}

void writeCatalog()
{
    auto profile = [](const QString &appid, const QString &name, const QJsonArray &deps) {
        QJsonObject p{{"appid", appid}, {"name", name}, {"is_ranked", true}, {"is_application", true},
                      {"medal_rating", 4}, {"medal_date", "2026-01-02T03:04:05Z"},
                      {"description", "<p>" + name + "</p>"}, {"dependencies", deps}};
        const QString url = "https://installers.invalid/" + appid + ".exe";
        p["installers"] = QJsonObject{{"", QJsonObject{{"url", url}, {"sha256", QString(64, '0')},
                                                       {"file", appid + ".exe"}}}};
        return p;
    };
    QJsonObject main = profile("com.example.main", "Main App", QJsonArray{"com.example.dep"});
    main["media"] = QJsonArray{QJsonObject{{"files", QJsonArray{"MAINAPP.TAG"}}, {"installer", "setup.exe"}}};
    main["templates"] = QJsonObject{{"win7", "RECOMMENDED"}, {"winxp", "INCOMPATIBLE"}};
    QJsonObject doc{{"format", 1}, {"products", QJsonArray{"Tamarack"}}, {"categories", QJsonObject()},
                    {"profiles", QJsonArray{main, profile("com.example.dep", "Dep", {})}}};
    ASSERT_TRUE(tqtest::writeFile(g_profiles + "/catalog.json", QJsonDocument(doc).toJson()));
}

// Every callback and the bottle's key notices, in the order received, with whether each came
// on the main thread.
struct Recorder : InstallConfigurationDelegate
{
    QStringList log;
    bool offMain = false;
    void note(const QString &s)
    {
        offMain = offMain || !tq::isMainThread();
        log.append(s);
    }
    void profileMediaAdded(const QString &) override { note("profileMediaAdded:"); }
    void profileMediaRemoved(const QString &) override { note("profileMediaRemoved:"); }
    void profileChanged() override { note("profileChanged"); }
    void sourceChanged() override { note("sourceChanged"); }
    void bottleCreateChanged() override { note("bottleCreateChanged"); }
    void bottleNewnameChanged() override { note("bottleNewnameChanged"); }
    void bottleTemplateChanged() override { note("bottleTemplateChanged"); }
    void bottleNameChanged() override { note("bottleNameChanged"); }
    void categorizedBottle(const tq::EngineRef &) override { note("categorizedBottle:"); }
    void categorizedAllBottles() override { note("categorizedAllBottles"); }
    void analyzedBottle(const tq::EngineRef &) override { note("analyzedBottle:"); }
    void invalidNewBottleName() override { note("invalidNewBottleName"); }
};

TEST(InstallConfigurationEngine, CallbacksAndKeyNoticesArriveOnTheMainThreadInTheEnginesOrder)
{
    makeBottle("Work");
    const QString media = g_bottles + "/../media";
    ASSERT_TRUE(tqtest::writeFile(media + "/mainapp.tag", "x"));
    ASSERT_TRUE(tqtest::writeFile(media + "/Setup.exe", "MZ"));

    InstallConfiguration config;
    Recorder r;
    config.addDelegate(&r);
    BottleRef work = BottleWrapper::initWithName("Work");
    ASSERT_TRUE(work);
    work->preLoadInstalledApplications();
    work->loadInstalledApplications();
    work->postLoadInstalledApplications();
    QObject::connect(work.get(), &BottleWrapper::engineValueChanged, work.get(),
                     [&](const tq::EngineChange &c) { r.note("=" + c.key); });
    QObject::connect(&config, &InstallConfiguration::installTaskValueChanged, &config,
                     [&](const tq::EngineChange &c) { r.note("=task." + c.key); });
    int canInstallSignals = 0;
    QObject::connect(&config, &InstallConfiguration::canInstallChanged, &config,
                     [&] { ++canInstallSignals; });
    QCoreApplication::processEvents();
    r.log.clear();
    hooks().call("record");

    config.addBottle(work);
    const tq::EngineRef app = config.profileForAppID("com.example.main");
    ASSERT_FALSE(app.isNull());
    config.setProfileForUser(app, true);
    config.addSourceMediaWithLabelAndDevice(media, "MAINAPP", "");
    config.setInstallerSourceForUser(media, true);
    work->setMarkedForDeath(true); // the bottle may no longer be installed into ...
    config.createNewBottleTemplate(QString(), "win7");
    config.createNewBottleTemplate("WORK", QString()); // taken: refused
    work->setMarkedForDeath(false); // ... and again
    config.removeSourceMedia(media);
    config.setBottleName("Work");
    hooks().call("wait:", {QVariant::fromValue(config.installTask())});

    // What the engine handed over, in its order.
    QStringList sent;
    int offMainSent = 0;
    for (const QVariant &entry : hooks().call("log").toList()) {
        sent.append(entry.toList().value(0).toString());
        offMainSent += entry.toList().value(1).toBool() ? 0 : 1;
    }
    for (const char *selector : {"profileMediaAdded:", "profileMediaRemoved:", "profileChanged",
                                 "sourceChanged", "bottleCreateChanged", "bottleNewnameChanged",
                                 "bottleTemplateChanged", "bottleNameChanged", "categorizedBottle:",
                                 "categorizedAllBottles", "analyzedBottle:", "invalidNewBottleName",
                                 "=canInstall"})
        EXPECT_TRUE(sent.contains(selector)) << selector << " was not sent: " << sent.join(" ").toStdString();
    EXPECT_GT(offMainSent, 0) << "every call came from the main thread: nothing crossed threads";

    ASSERT_TRUE(tqtest::waitFor([&] { return r.log.size() >= sent.size(); }, 30000))
        << r.log.join(" ").toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(r.log, sent);
    EXPECT_FALSE(r.offMain);
    EXPECT_EQ(canInstallSignals, int(r.log.count("=task.canInstall")));
    EXPECT_EQ(config.bottleName(), "Work");
    EXPECT_FALSE(config.creatingNewBottle());
    config.removeDelegate(&r);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tqtest::useEngineTestEnvironment(dir.path());
    g_bottles = dir.path() + "/bottles";
    g_profiles = dir.path() + "/profiles";
    QDir().mkpath(g_bottles);
    QDir().mkpath(g_profiles);
    qputenv("TQ_BOTTLE_PATH", g_bottles.toUtf8());
    qputenv("XDG_STATE_HOME", (dir.path() + "/home/.local/state").toUtf8());
    qputenv("TQ_TEST_PROFILES", g_profiles.toUtf8());
    qputenv("TQ_ENGINE_SCRIPT", TQ_ENGINE_SCRIPT);
    writeCatalog();
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    TQSetupLib::setScriptName(QStringLiteral(TQ_HOOKS_SCRIPT));
    if (!TQSetupLib::isReady()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
