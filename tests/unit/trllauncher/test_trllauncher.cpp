#include "DownloadProgressController.h"
#include "TrellisLauncherController.h"
#include "TrellisURLHandler.h"

#include "HttpFixture.h"
#include "TestSupport.h"
#include "alerts/AlertPresenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

using Profile = TrellisLauncherController::RecipeProfile;

namespace {

struct UrlCase
{
    const char *url;
    const char *verb;          // nullptr: not valid percent-encoding
    QMap<QString, QString> parameters;
};

} // namespace

TEST(TrellisURL, ParsesVerbAndParameters)
{
    const UrlCase cases[] = {
        {"com-pelbrook-tamarack-trellis:install?trellis=https://a.example/x.trl", "install",
         {{"trellis", "https://a.example/x.trl"}}},
        // Names in any case become lower case; the verb keeps its case (compared without it).
        {"com-pelbrook-tamarack-trellis:INSTALL?Trellis=https://a.example/x.trl", "INSTALL",
         {{"trellis", "https://a.example/x.trl"}}},
        // Values are decoded once: "%2541" stays "%41".
        {"com-pelbrook-tamarack-trellis:install?trellis=https%3A%2F%2Fa.example%2F%2541%20b.trl", "install",
         {{"trellis", "https://a.example/%41 b.trl"}}},
        // A later item replaces an earlier one; a bare name has an empty value; "=" after the
        // first belongs to the value.
        {"x:install?trellis=one&trellis=two&flag&k=a=b", "install",
         {{"trellis", "two"}, {"flag", ""}, {"k", "a=b"}}},
        // Items that are not valid percent-encoding are skipped, the others kept.
        {"x:install?trellis=%ZZ&name%=1&ok=%C3%A9&bad=%C3%28&tail=%4", "install", {{"ok", "é"}}},
        {"x:inst%61ll", "install", {}},
        {"x:%E2%82", nullptr, {}},
        {"x:", "", {}},
        {"x:install?", "install", {}},
    };
    for (const UrlCase &c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = TrellisURLHandler::parse(QString::fromUtf8(c.url));
        if (c.verb)
            EXPECT_EQ(parsed.verb, QString::fromUtf8(c.verb));
        else
            EXPECT_TRUE(parsed.verb.isNull());
        EXPECT_EQ(parsed.parameters, c.parameters);
    }
}

TEST(TrellisURL, OnlyWebAddressesAreFetched)
{
    // Nothing reaches a download: no window, the delegate never told.
    for (const char *url : {"x:uninstall?trellis=https://a.example/x.trl", "x:install",
                            "x:install?trellis=", "x:install?trellis=file:///etc/passwd",
                            "x:install?trellis=javascript:alert(1)", "x:install?trellis=ftp://a.example/x.trl",
                            "x:install?trellis=//a.example/x.trl", "x:install?trellis=http://"}) {
        SCOPED_TRACE(url);
        TrellisURLHandler handler;
        EXPECT_FALSE(handler.handleTrellisURL(QString::fromUtf8(url)));
        EXPECT_EQ(handler.downloadProgress(), nullptr);
    }
}

struct ProductCase
{
    const char *what;
    QList<Profile> profiles;
    QString autorun;
    QStringList products;
    QString name;
};

TEST(TrellisProducts, AutorunThenSharedThenAllProducts)
{
    const ProductCase cases[] = {
        {"the autorun profile's products, engine ids converted",
         {{"a.office", "Office", {"tqoffice"}}, {"a.game", "Game", {"tqgames"}}},
         "a.game", {"TamarackGames"}, "Game"},
        {"no autorun: the products every program shares",
         {{"a", "A", {"Tamarack"}}, {"b", "B", {"Tamarack", "TamarackGames"}}}, "", {"Tamarack"}, ""},
        {"nothing shared: all of them",
         {{"a", "A", {"Tamarack"}}, {"b", "B", {"TamarackGames"}}}, "", {"Tamarack", "TamarackGames"}, ""},
        {"an autorun program without products counts as none",
         {{"a", "A", {}}, {"b", "B", {"tqgames"}}}, "a", {"TamarackGames"}, "A"},
        {"profiles of one appid add up; the last named one names it",
         {{"a", "First", {"tqoffice"}}, {"a", "", {"Other"}}, {"a", "Last", {}}}, "a",
         {"Tamarack", "Other"}, "Last"},
        {"no profiles", {}, "a", {}, ""},
    };
    for (const ProductCase &c : cases) {
        SCOPED_TRACE(c.what);
        QString name = QStringLiteral("unset");
        EXPECT_EQ(TrellisLauncherController::productsForProfiles(c.profiles, c.autorun, &name), c.products);
        EXPECT_EQ(name, c.name);
    }
    EXPECT_EQ(TrellisLauncherController::displayNameForProduct("TamarackGames"), "Tamarack Games");
    EXPECT_EQ(TrellisLauncherController::displayNameForProduct("Tamarack"), "Tamarack");
    EXPECT_TRUE(TrellisLauncherController::missingProductAddress("TamarackGames")
                    .endsWith("/redirect/TQGUI_missProd_mac_TamarackGames"));
    EXPECT_TRUE(TrellisLauncherController::missingProductAddress("a b/c").endsWith("TQGUI_missProd_mac_a%20b%2Fc"));
}

// ----------------------------------------------------------------------------- the download window

class RecipeDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_served.isValid());
        QByteArray body(5000, 'r');
        ASSERT_TRUE(tqtest::writeFile(m_served.path() + "/a.trl", body));
        ASSERT_TRUE(tqtest::writeFile(m_served.path() + "/page.html", body));
        QFile big(m_served.path() + "/big.trl");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(DownloadProgressController::maxDownloadSize() + 1));
        big.close();
        m_server = std::make_unique<tqtest::HttpFixture>(m_served.path());
        ASSERT_TRUE(m_server->isRunning());
    }

    // Runs one download until its window closed; answers the controller (kept alive here).
    DownloadProgressController *download(const QString &path)
    {
        auto *c = new DownloadProgressController(QUrl(m_server->url(path)));
        m_controllers << c;
        bool closed = false;
        QObject::connect(c, &DownloadProgressController::windowWillCloseNotification, [&closed] { closed = true; });
        c->showWindow();
        EXPECT_TRUE(tqtest::waitFor([&] { return closed; }, 30000)) << path.toStdString();
        return c;
    }

    void TearDown() override
    {
        for (DownloadProgressController *c : std::as_const(m_controllers))
            c->release();
    }

    tqtest::PrivateHome m_home;
    QTemporaryDir m_served;
    std::unique_ptr<tqtest::HttpFixture> m_server;
    QList<DownloadProgressController *> m_controllers;
};

TEST_F(RecipeDownload, KeepsTheFileUnderAFreeNameAndShowsTheBytes)
{
    tq::ScriptedAlertPresenter alerts;
    const QString folder = DownloadProgressController::downloadFolder();
    ASSERT_TRUE(tqtest::writeFile(folder + "/a.trl", "older"));
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    DownloadProgressController *withLength = download("/files/a.trl");
    EXPECT_EQ(withLength->path(), folder + "/a-1.trl");
    auto *bar = withLength->window()->findChild<QProgressBar *>("progressBar");
    EXPECT_EQ(bar->maximum(), 5000);
    EXPECT_EQ(bar->value(), 5000);
    auto *text = withLength->window()->findChild<QLabel *>("progressText");
    EXPECT_TRUE(text->text().contains(DownloadProgressController::formattedSize(5000)));
    EXPECT_EQ(text->text(), withLength->progressFormat().arg(DownloadProgressController::formattedSize(5000),
                                                             DownloadProgressController::formattedSize(5000)));

    // No length: the bar stays busy, the text shows the bytes so far alone.
    DownloadProgressController *noLength = download("/nolength/a.trl");
    EXPECT_EQ(noLength->path(), folder + "/a-2.trl");
    bar = noLength->window()->findChild<QProgressBar *>("progressBar");
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(noLength->window()->findChild<QLabel *>("progressText")->text(),
              DownloadProgressController::formattedSize(5000));
    QFile got(folder + "/a-2.trl");
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray(5000, 'r'));

    // A name the server suggests that is no recipe's gets the recipe extension; one naming
    // folders is only a name.
    EXPECT_EQ(download("/files/page.html")->path(), folder + "/page.html.trl");
    EXPECT_EQ(download("/disposition/a.trl?name=../../evil.exe")->path(), folder + "/evil.exe.trl");
    EXPECT_TRUE(alerts.shown().isEmpty());
}

TEST_F(RecipeDownload, FailuresAndTooLargeRecipesKeepNothing)
{
    const QString folder = DownloadProgressController::downloadFolder();
    for (const char *path : {"/files/big.trl", "/nolength/big.trl", "/status/404", "/truncated/a.trl",
                             "/to-file"}) {
        SCOPED_TRACE(path);
        tq::ScriptedAlertPresenter alerts;
        DownloadProgressController *c = download(QString::fromUtf8(path));
        EXPECT_TRUE(c->path().isEmpty());
        ASSERT_EQ(alerts.shown().size(), 1);
        EXPECT_TRUE(alerts.shown()[0].asSheet);
        EXPECT_EQ(alerts.shown()[0].messageText, "The Trellis file could not be downloaded.");
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(RecipeDownload, CancelKeepsNothing)
{
    tq::ScriptedAlertPresenter alerts;
    auto *c = new DownloadProgressController(QUrl(m_server->url("/stall")));
    m_controllers << c;
    bool closed = false;
    QObject::connect(c, &DownloadProgressController::windowWillCloseNotification, [&closed] { closed = true; });
    c->showWindow();
    ASSERT_TRUE(tqtest::waitFor([&] { return !c->path().isEmpty(); }, 30000));
    c->cancel();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(c->path().isEmpty());
    EXPECT_TRUE(QDir(DownloadProgressController::downloadFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(alerts.shown().isEmpty());
}
