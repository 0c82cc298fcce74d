// The programs refresh: requests merged into one, the programs folder followed through its
// bookmark, the menu lists watched down to the folder the engine writes, the rebuild action,
// and the menu items while a refresh runs.
#include "LauncherFixture.h"

#include "NSFileManager+TamarackAdditions.h"
#include "ProgramsFolder.h"
#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"
#include "notify/NotificationCenter.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

using namespace programs;

namespace {

class RefreshTest : public LauncherTest
{
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        m_folder = std::make_unique<ProgramsFolder>(environment());
        m_folder->setSteps({[this](bool force) { m_menuForces << force; }, nullptr});
        QObject::connect(m_folder.get(), &ProgramsFolder::refreshFinished, [this](bool changed) { m_finished << changed; });
    }
    void TearDown() override
    {
        m_folder.reset();
        LauncherTest::TearDown();
    }
    bool waitForRefreshes(int n, int timeoutMs = 20000)
    {
        return tqtest::waitFor([&] { return m_finished.size() >= n; }, timeoutMs);
    }
    tq::UserDefaults *defaults() { return tq::UserDefaults::standardUserDefaults(); }

    std::unique_ptr<ProgramsFolder> m_folder;
    QList<bool> m_finished; // one per refresh: whether launchers changed
    QList<bool> m_menuForces;
};

TEST_F(RefreshTest, RequestsWithinASecondMakeOneRefresh)
{
    addBottle("b1");
    writeMenu("b1", {"Programs/Games/Chess"});
    QElapsedTimer sinceLastRequest;
    for (int i = 0; i < 3; ++i) {
        m_folder->queueRefreshPrograms();
        sinceLastRequest.start();
        tqtest::waitFor([] { return false; }, 200);
    }
    EXPECT_TRUE(m_folder->rebuildingPrograms());
    ASSERT_TRUE(waitForRefreshes(1));
    // One second after the last request; the toolkit's coarse timers may fire up to 5% early.
    EXPECT_GE(sinceLastRequest.elapsed(), 950);
    EXPECT_TRUE(m_finished.first());
    EXPECT_FALSE(m_folder->rebuildingPrograms());
    EXPECT_TRUE(QFileInfo(programs() + "/Games/Chess.app").isDir());
    tqtest::waitFor([] { return false; }, 1500);
    EXPECT_EQ(m_finished.size(), 1);
    EXPECT_EQ(m_menuForces, QList<bool>{true});

    // The bottle collection changing forces the programs menu although no launcher changed.
    tq::NotificationCenter::defaultCenter().postNotificationName("BottleCollectionChanged");
    m_folder->startObserving();
    tq::NotificationCenter::defaultCenter().postNotificationName("BottleCollectionChanged");
    ASSERT_TRUE(waitForRefreshes(2));
    EXPECT_FALSE(m_finished.at(1));
    EXPECT_EQ(m_menuForces, (QList<bool>{true, true}));
}

TEST_F(RefreshTest, TheProgramsFolderIsFollowedThroughItsBookmark)
{
    EXPECT_EQ(ProgramsFolder::getDefaultProgramsFolder(), m_home->home() + "/Applications/Tamarack");
    const QString first = m_home->home() + "/Programs A";
    const QString moved = m_home->home() + "/Programs B";
    ASSERT_TRUE(QDir().mkpath(first));
    defaults()->setObjectForKey(first, "ProgramsFolderPath");
    EXPECT_EQ(ProgramsFolder::getProgramsFolder(), first);
    EXPECT_FALSE(defaults()->dataForKey("ProgramsFolderBookmark").isEmpty());
    ASSERT_TRUE(QDir().rename(first, moved));
    EXPECT_EQ(ProgramsFolder::getProgramsFolder(), moved);
    EXPECT_EQ(defaults()->stringForKey("ProgramsFolderPath"), moved);

    // An older record of the folder is converted and removed.
    const QString old = m_home->home() + "/Old Programs";
    ASSERT_TRUE(QDir().mkpath(old));
    defaults()->setObjectForKey(old.toUtf8(), "ProgramsFolder");
    EXPECT_EQ(ProgramsFolder::getProgramsFolder(), old);
    EXPECT_FALSE(defaults()->objectForKey("ProgramsFolder").isValid());
    EXPECT_FALSE(defaults()->dataForKey("ProgramsFolderBookmark").isEmpty());
    // A record that cannot be converted leaves no bookmark; the stored path is used.
    defaults()->setObjectForKey(QByteArray("\x01\x02garbage"), "ProgramsFolder");
    EXPECT_EQ(ProgramsFolder::getProgramsFolder(), old);
}

TEST_F(RefreshTest, MenuListsAreWatchedDownToTheEnginesFolder)
{
    const QString prefix = addBottle("b1");
    m_folder->startObserving();
    EXPECT_EQ(m_folder->watchedFolders(), QStringList{prefix});
    // The engine makes "desktopdata": watched there, and a refresh follows.
    ASSERT_TRUE(QDir().mkpath(prefix + "/desktopdata"));
    ASSERT_TRUE(tqtest::waitFor([&] { return m_folder->watchedFolders() == QStringList{prefix + "/desktopdata"}; }));
    ASSERT_TRUE(waitForRefreshes(1));
    // Then the list itself.
    writeMenu("b1", {"Programs/Chess"});
    const QStringList menuAndData{menuListFolder(prefix), prefix + "/desktopdata"};
    ASSERT_TRUE(tqtest::waitFor([&] { return m_folder->watchedFolders() == menuAndData; }));
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(programs() + "/Chess.app").isDir(); }));
    // A later write of the list is seen too.
    int done = m_finished.size();
    writeMenu("b1", {"Programs/Chess", "Programs/Go"});
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(programs() + "/Go.app").isDir(); }));
    ASSERT_TRUE(waitForRefreshes(done + 1));

    // The association list alone, new and then changed: its types reach the launchers.
    const auto declares = [this](const QString &bundle, const QString &extension) {
        for (const QVariant &type : info(bundle).value("CFBundleDocumentTypes").toList())
            if (type.toMap().value("CFBundleTypeExtensions").toStringList().contains(extension))
                return true;
        return false;
    };
    writeAssociations("b1", {{".pgn", QVariantMap{{"Application Name", "Chess"}, {"Description", "Game"}}}});
    ASSERT_TRUE(tqtest::waitFor([&] {
        return m_folder->watchedFolders() == QStringList{menuListFolder(prefix), associationListFolder(prefix)};
    }));
    ASSERT_TRUE(tqtest::waitFor([&] { return declares("Chess.app", "pgn"); }));
    done = m_finished.size();
    writeAssociations("b1", {{".pgn", QVariantMap{{"Application Name", "Chess"}, {"Description", "Game"}}},
                             {".sgf", QVariantMap{{"Application Name", "Go"}, {"Description", "Game"}}}});
    ASSERT_TRUE(tqtest::waitFor([&] { return declares("Go.app", "sgf"); }));
    ASSERT_TRUE(waitForRefreshes(done + 1));
}

TEST_F(RefreshTest, RebuildDeletesOnlyTheProductsBundlesAndFolders)
{
    addBottle("b1");
    writeMenu("b1", {"Programs/Games/Chess"});
    m_folder->refreshPrograms();
    ASSERT_TRUE(waitForRefreshes(1));
    // The user's own application and an empty folder of theirs.
    ASSERT_TRUE(tqtest::writeFile(programs() + "/Foreign.app/Contents/Info.plist",
                                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                                  "<string>org.example</string><key>TamarackHelperCommand</key><string>x</string>"
                                  "</dict></plist>"));
    ASSERT_TRUE(QDir().mkpath(programs() + "/Empty of mine"));

    tq::ScriptedAlertPresenter alerts;
    alerts.queueButton(tq::AlertFirstButtonReturn); // Cancel
    m_folder->rebuildMenus();
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().first().messageText, "Rebuild Programs");
    EXPECT_EQ(alerts.shown().first().buttons, (QStringList{"Cancel", "Rebuild"}));
    EXPECT_TRUE(alerts.shown().first().informativeText.startsWith("This action will rebuild the Tamarack Applications"));
    EXPECT_TRUE(QFileInfo(programs() + "/Games/Chess.app").isDir());

    alerts.queueButton(tq::AlertSecondButtonReturn);
    bool loading = false;
    m_folder->setSteps({[this](bool force) { m_menuForces << force; }, [&] { loading = true; }});
    m_folder->rebuildMenus();
    EXPECT_TRUE(loading);
    EXPECT_FALSE(QFileInfo::exists(programs() + "/Games"));
    EXPECT_TRUE(QFileInfo(programs() + "/Foreign.app/Contents/Info.plist").isFile());
    EXPECT_TRUE(QFileInfo(programs() + "/Empty of mine").isDir());
    EXPECT_FALSE(defaults()->objectForKey("MostRecentTQFBMenuPlist").toMap().contains("tag-b1"));

    // While the refresh that follows is pending, the menu items say so.
    QAction rebuild, refresh;
    rebuild.setProperty("selector", "rebuildMenus:");
    refresh.setProperty("selector", "refreshPrograms:");
    EXPECT_TRUE(m_folder->validateMenuItem(&rebuild));
    EXPECT_TRUE(m_folder->validateMenuItem(&refresh));
    EXPECT_EQ(rebuild.text(), "Rebuilding Programs…");
    EXPECT_FALSE(rebuild.isEnabled());
    EXPECT_FALSE(refresh.isEnabled());
    QAction other;
    other.setProperty("selector", "showMainWindow:");
    EXPECT_FALSE(m_folder->validateMenuItem(&other));

    ASSERT_TRUE(waitForRefreshes(2));
    EXPECT_TRUE(QFileInfo(programs() + "/Games/Chess.app").isDir());
    m_folder->validateMenuItem(&rebuild);
    EXPECT_EQ(rebuild.text(), "Clear and Rebuild Programs…");
    EXPECT_TRUE(rebuild.isEnabled());
}

} // namespace
