// The install wizard's recipe update bar over the real engine, with the recipe feed served by a
// local web server (offscreen widgets): a user who never chose sees the bar and updates once
// per wizard (the new feed's application listed, the application it revokes gone and its
// recipe refused as malware); "Never Update" stores the choice and hides the bar of later
// wizards; "Always Update" stores it, and later wizards update at once with the indicator
// running, once however often an update is asked for meanwhile; a feed that cannot be had
// closes the bar and changes nothing.
#include "InstallConfiguration.h"
#include "PackageTreeNode.h"
#include "Q9InstallWizardController.h"
#include "SelectApplicationViewController.h"
#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"

#include "HttpFixture.h"
#include "TestSupport.h"
#include "WizardCatalogFixture.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QTemporaryDir *s_dir = nullptr;

// The tests' web server, serving the folder "served".
class FeedServer
{
public:
    explicit FeedServer(const QString &root) : m_root(root), m_http((QDir().mkpath(root), root)) {}
    bool isRunning() const { return m_http.isRunning(); }
    QString root() const { return m_root; }
    QString url(const QString &path) const { return m_http.url(path); }
    // The requests made for a path so far.
    int requestsFor(const QString &path) const
    {
        int n = 0;
        for (const QString &line : m_http.requests())
            if (line.startsWith("GET " + path + " "))
                n++;
        return n;
    }

private:
    QString m_root;
    tqtest::HttpFixture m_http;
};

FeedServer *s_server = nullptr;

bool writeFixture(const QStringList &args)
{
    QProcess fixture;
    fixture.setProcessChannelMode(QProcess::ForwardedChannels);
    fixture.start("/usr/bin/python3", QStringList{TQ_WIZARD_CATALOG, TQ_ROOT_DIR "/lib/python", TQ_FIXTURES_DIR} + args);
    return fixture.waitForFinished(300000) && fixture.exitCode() == 0;
}

tq::UserDefaults *defaults() { return tq::UserDefaults::standardUserDefaults(); }

class WizardRecipeUpdates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defaults()->removeObjectForKey("AutoUpdateTrellises");
        // The application's settings: the choice once made, else the updater's (off here).
        Q9InstallWizardController::setRecipeUpdateSettings({
            [] { return defaults()->boolForKey("AutoUpdateTrellises"); },
            [](bool on) { defaults()->setBoolForKey(on, "AutoUpdateTrellises"); },
            [] { return QStringLiteral("Installation recipes have never been updated."); },
        });
    }
    void TearDown() override
    {
        closeWizard();
        Q9InstallWizardController::setRecipeUpdateSettings({});
    }

    // A new wizard on screen, its set-up done.
    void openWizard()
    {
        closeWizard();
        wizard = Q9InstallWizardController::sharedWizard();
        ASSERT_TRUE(wizard);
        wizard->showWindow(nullptr);
        ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->selectionApplicationViewController()->catalogLoaded(); }, 60000));
        QTest::qWait(300); // the set-up's last step runs on a later turn of the event loop
    }
    void closeWizard()
    {
        if (!wizard)
            return;
        wizard->window()->close();
        ASSERT_TRUE(QTest::qWaitFor([this] { return wizard.isNull(); }, 30000));
    }
    QWidget *bar() const { return wizard->packageUpdateView(); }
    QPushButton *button(const char *name) const { return wizard->window()->findChild<QPushButton *>(name); }
    // The bar slid fully in, its buttons shown (or its indicator, while it updates).
    bool barShown() const
    {
        return wizard->packageUpdateViewIsVisible() && bar()->height() > 0 &&
               bar()->height() == bar()->maximumHeight() && bar()->maximumHeight() == bar()->sizeHint().height();
    }
    bool barGone() const { return !wizard->packageUpdateViewIsVisible() && bar()->height() == 0; }
    bool listed(const QString &name) const
    {
        for (PackageTreeNode *node : wizard->selectionApplicationViewController()->packages())
            if (node->softwarePackage() == name)
                return true;
        return false;
    }

    QPointer<Q9InstallWizardController> wizard;
};

TEST_F(WizardRecipeUpdates, ANewFeedReachesTheCatalogOnceAndWhatItRevokesIsRefused)
{
    ASSERT_TRUE(writeFixture({"feed", s_server->root() + "/feed.trl.gz"}));
    defaults()->setObjectForKey(s_server->url("/files/feed.trl.gz"), "TrlURL");
    openWizard();
    ASSERT_TRUE(QTest::qWaitFor([this] { return barShown(); }, 30000));
    EXPECT_EQ(bar()->toolTip(), "Installation recipes have never been updated.");
    for (const char *name : {"updateButton", "updateAlwaysButton", "neverUpdateButton"})
        EXPECT_TRUE(button(name)->isVisible()) << name;
    EXPECT_FALSE(wizard->updatingTrellises());
    EXPECT_EQ(s_server->requestsFor("/files/feed.trl.gz"), 0) << "nothing is fetched before the user asks";
    EXPECT_TRUE(listed("Star*Office"));
    EXPECT_FALSE(listed("Fresh Feed App"));

    QTest::mouseClick(button("updateButton"), Qt::LeftButton);
    EXPECT_TRUE(wizard->updatingTrellises());
    EXPECT_FALSE(button("updateButton")->isVisible()) << "the indicator runs in place of the buttons";
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->updatingTrellises() && barGone(); }, 120000));
    EXPECT_EQ(s_server->requestsFor("/files/feed.trl.gz"), 1);
    EXPECT_TRUE(listed("Fresh Feed App"));
    EXPECT_FALSE(listed("Star*Office")) << "the feed revokes it";
    EXPECT_FALSE(defaults()->objectForKey("AutoUpdateTrellises").isValid()) << "Update alone stores no choice";

    // Once per wizard: asked again, it fetches nothing and only closes the bar.
    wizard->updatePressed();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->updatingTrellises(); }, 60000));
    EXPECT_EQ(s_server->requestsFor("/files/feed.trl.gz"), 1);

    // A recipe for the revoked application is refused as malware; the wizard was open before,
    // so it stays open.
    tq::ScriptedAlertPresenter alerts;
    const QString recipe = s_dir->path() + "/star.trl";
    ASSERT_TRUE(writeFixture({"recipe", recipe, "com.example.star", "trusted"}));
    wizard->autoPlayWithAutorunFile(recipe);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.shown().isEmpty(); }, 60000));
    EXPECT_EQ(alerts.shown().last().messageText, "Malware Detected");
    QTest::qWait(300);
    EXPECT_TRUE(wizard);
    EXPECT_FALSE(wizard->hasPackage());
}

TEST_F(WizardRecipeUpdates, NeverUpdateStoresTheChoiceAndLaterWizardsShowNoBar)
{
    defaults()->setObjectForKey(s_server->url("/files/never.trl.gz"), "TrlURL");
    openWizard();
    ASSERT_TRUE(QTest::qWaitFor([this] { return barShown(); }, 30000));
    QTest::mouseClick(button("neverUpdateButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return barGone(); }, 30000));
    EXPECT_TRUE(defaults()->objectForKey("AutoUpdateTrellises").isValid());
    EXPECT_FALSE(defaults()->boolForKey("AutoUpdateTrellises"));

    openWizard();
    QTest::qWait(1000);
    EXPECT_FALSE(wizard->packageUpdateViewIsVisible());
    EXPECT_EQ(bar()->height(), 0);
    EXPECT_FALSE(wizard->updatedQ9Ps());
    EXPECT_EQ(s_server->requestsFor("/files/never.trl.gz"), 0);
}

TEST_F(WizardRecipeUpdates, AlwaysUpdateStoresTheChoiceAndLaterWizardsUpdateAtOnceOnce)
{
    // Served slowly, so that the update is still running when more are asked for.
    ASSERT_TRUE(writeFixture({"feed", s_server->root() + "/always.trl.gz"}));
    defaults()->setObjectForKey(s_server->url("/slow/1500/always.trl.gz"), "TrlURL");
    openWizard();
    ASSERT_TRUE(QTest::qWaitFor([this] { return barShown(); }, 30000));
    QTest::mouseClick(button("updateAlwaysButton"), Qt::LeftButton);
    EXPECT_TRUE(defaults()->boolForKey("AutoUpdateTrellises"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->updatingTrellises() && barGone(); }, 120000));
    EXPECT_EQ(s_server->requestsFor("/slow/1500/always.trl.gz"), 1);

    // The next wizard updates at once, the indicator running in the bar.
    openWizard();
    ASSERT_TRUE(QTest::qWaitFor([this] { return s_server->requestsFor("/slow/1500/always.trl.gz") == 2; }, 60000));
    EXPECT_TRUE(wizard->updatingTrellises());
    EXPECT_TRUE(wizard->packageUpdateViewIsVisible());
    EXPECT_FALSE(button("updateButton")->isVisible());
    // More updates asked for while it runs fetch nothing more.
    wizard->updatePressed();
    wizard->updatePressed();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->updatingTrellises() && barGone(); }, 120000));
    QTest::qWait(2500);
    EXPECT_EQ(s_server->requestsFor("/slow/1500/always.trl.gz"), 2);
}

TEST_F(WizardRecipeUpdates, AFeedThatCannotBeHadClosesTheBarAndChangesNothing)
{
    // A server error, then a feed that is not a recipe file.
    ASSERT_TRUE(tqtest::writeFile(s_server->root() + "/junk.trl.gz", QByteArray(4096, 'x')));
    for (const QString &path : {QStringLiteral("/status/500"), QStringLiteral("/files/junk.trl.gz")}) {
        defaults()->setObjectForKey(s_server->url(path), "TrlURL");
        openWizard();
        const int before = wizard->selectionApplicationViewController()->packages().size();
        ASSERT_TRUE(QTest::qWaitFor([this] { return barShown(); }, 30000));
        QTest::mouseClick(button("updateButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->updatingTrellises() && barGone(); }, 120000));
        EXPECT_EQ(s_server->requestsFor(path), 1) << path.toStdString();
        EXPECT_EQ(wizard->selectionApplicationViewController()->packages().size(), before) << path.toStdString();
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "en_US.UTF-8");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    s_dir = &dir;
    if (!tqtest::startEngineWithWizardCatalog(dir.path(), {"small"}))
        return 1;
    FeedServer server(dir.path() + "/served");
    if (!server.isRunning()) {
        std::fprintf(stderr, "the web server did not start\n");
        return 1;
    }
    s_server = &server;
    return RUN_ALL_TESTS();
}
