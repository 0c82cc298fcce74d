// The start-up operations of the CD helper and the usage question: "AutoLaunch" installs or
// removes the helper and reaches the helped applications' settings; the usage question comes
// from the third day after the first run on, until it is answered, and its answer reaches the
// engine.
#include "CDToolsTest.h"

#include "BottleCollection.h"
#include "CDTools.h"
#include "StartupOperations.h"
#include "TQSetupLib.h"

#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"
#include "loginitems/LoginItems.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace cdtest;

tq::UserDefaults *defaults()
{
    return tq::UserDefaults::standardUserDefaults();
}

void forgetDomain(const QString &domain)
{
    tq::UserDefaults::removePersistentDomainForName(domain);
    QFile::remove(tq::UserDefaults::pathForDomain(domain));
    tq::UserDefaults::resetForTesting();
    tq::UserDefaults::setStandardDomain(QStringLiteral("com.pelbrook.Tamarack"));
}

class CDHelperPreference : public ::testing::Test
{
protected:
    void SetUp() override
    {
        forgetDomain("com.pelbrook.Tamarack");
        forgetDomain("com.pelbrook.TamarackGames");
    }
    void TearDown() override
    {
        stopAllHelpers();
        forgetDomain("com.pelbrook.Tamarack");
        forgetDomain("com.pelbrook.TamarackGames");
    }
    void run()
    {
        SetupCDHelperByPrefsOp op;
        op.start();
    }
    tqtest::PrivateHome home;
};

TEST_F(CDHelperPreference, AskAndOpenInstallTheHelperAndIgnoreRemovesIt)
{
    run(); // "AutoLaunch" 0 (registered by the delegate; absent here)
    EXPECT_EQ(autostartFiles().size(), 1);
    ASSERT_TRUE(tqtest::waitFor([] { return helperInstances().size() == 1; }));
    EXPECT_FALSE(tq::UserDefaults::persistentDomainExists("com.pelbrook.TamarackGames"));

    defaults()->setIntegerForKey(1, "AutoLaunch");
    run();
    EXPECT_EQ(defaults()->stringForKey("AutoLaunchAppID"), "com.pelbrook.Tamarack");
    EXPECT_EQ(defaults()->stringForKey("AutoLaunchAppIdentifyingURLScheme"), "com.pelbrook.private-Tamarack-app-scheme");
    EXPECT_EQ(autostartFiles().size(), 1);
    EXPECT_EQ(helperInstances().size(), 1);

    // The games edition has settings of its own; both get the new value.
    tq::UserDefaults::forDomain("com.pelbrook.TamarackGames")->setObjectForKey(QStringLiteral("kept"), "Other");
    defaults()->setIntegerForKey(2, "AutoLaunch");
    run();
    EXPECT_TRUE(autostartFiles().isEmpty());
    EXPECT_TRUE(tqtest::waitFor([] { return helperInstances().isEmpty(); }));
    tq::UserDefaults::resetForTesting();
    tq::UserDefaults::setStandardDomain(QStringLiteral("com.pelbrook.Tamarack"));
    for (const char *domain : {"com.pelbrook.Tamarack", "com.pelbrook.TamarackGames"}) {
        const QVariantMap stored = tq::UserDefaults::persistentDomainForName(domain);
        EXPECT_EQ(stored.value("AutoLaunch").toInt(), 2) << domain;
        EXPECT_EQ(stored.value("AutoLaunchAppID"), QVariant("com.pelbrook.Tamarack")) << domain;
    }
    EXPECT_EQ(tq::UserDefaults::persistentDomainForName("com.pelbrook.TamarackGames").value("Other"),
              QVariant("kept"));
}

TEST_F(CDHelperPreference, NegativeValuesRemoveTheHelperToo)
{
    run();
    ASSERT_TRUE(tqtest::waitFor([] { return helperInstances().size() == 1; }));
    defaults()->setIntegerForKey(-1, "AutoLaunch");
    run();
    EXPECT_TRUE(autostartFiles().isEmpty());
    EXPECT_TRUE(tqtest::waitFor([] { return helperInstances().isEmpty(); }));
}

// ---------------------------------------------------------------- usage question

class UsageQuestion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TQSetupLib::isReady());
        collection = BottleCollection::sharedCollection();
        ASSERT_TRUE(collection);
        collection->setWineReportingState(QString());
        defaults()->removeObjectForKey("FirstRunDate");
    }
    void firstRunDaysAgo(double days)
    {
        defaults()->setObjectForKey(QDateTime::currentDateTimeUtc().addSecs(qint64(-days * 86400)), "FirstRunDate");
    }
    void run()
    {
        AskCollectUsageOp op;
        op.start();
    }
    BottleCollection *collection = nullptr;
};

TEST_F(UsageQuestion, AskedFromTheThirdDayOnUntilAnswered)
{
    struct Case
    {
        const char *what;
        double daysAgo; // < 0: no first-run date
        QString stored;
        bool asked;
    } cases[] = {
        {"no first-run date", -1, "", false},
        {"one day", 1, "", false},
        {"a little under two days", 1.99, "", false},
        {"three days", 3, "", true},
        {"answered yes", 3, "1", false},
        {"answered no", 30, "0", false},
    };
    for (const Case &c : cases) {
        tq::ScriptedAlertPresenter alerts;
        alerts.queueButton(tq::AlertThirdButtonReturn); // Ask Me Later
        collection->setWineReportingState(c.stored);
        if (c.daysAgo >= 0)
            firstRunDaysAgo(c.daysAgo);
        else
            defaults()->removeObjectForKey("FirstRunDate");
        run();
        EXPECT_EQ(alerts.shown().size(), c.asked ? 1 : 0) << c.what;
        EXPECT_EQ(collection->getWineReportingState(), c.stored) << c.what;
    }
}

TEST_F(UsageQuestion, TheAnswerReachesTheEngine)
{
    firstRunDaysAgo(3);
    {
        tq::ScriptedAlertPresenter alerts;
        alerts.queueButton(tq::AlertThirdButtonReturn);
        run();
        ASSERT_EQ(alerts.shown().size(), 1);
        const auto &shown = alerts.shown().first();
        EXPECT_EQ(shown.messageText, "Tamarack Usage Logging");
        EXPECT_TRUE(shown.informativeText.startsWith(
            "In order to better target our improvements to Tamarack, Pelbrook would like to collect data"));
        EXPECT_TRUE(shown.informativeText.contains("By clicking ‘Collect Usage Data’ below"));
        EXPECT_EQ(shown.buttons, QStringList({"Collect Usage Data", "Don’t Collect Data", "Ask Me Later"}));
        EXPECT_EQ(collection->getWineReportingState(), "");
    }
    struct Case
    {
        int button;
        QString stored;
    } cases[] = {{tq::AlertFirstButtonReturn, "1"}, {tq::AlertSecondButtonReturn, "0"}};
    for (const Case &c : cases) {
        collection->setWineReportingState(QString());
        tq::ScriptedAlertPresenter alerts;
        alerts.queueButton(c.button);
        run();
        EXPECT_EQ(alerts.shown().size(), 1);
        // Read back from the engine's settings file, as a new process would.
        EXPECT_EQ(collection->getWineReportingState(), c.stored);
        QFile conf(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Tamarack/tamarack.conf");
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly)) << conf.fileName().toStdString();
        EXPECT_TRUE(conf.readAll().contains("ReportWineUsage = " + c.stored.toUtf8()));
    }
}

} // namespace
