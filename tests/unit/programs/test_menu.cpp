// The programs menu and the launcher list scanned from the programs folder, and the launcher
// model's naming and copies.
#include "LauncherFixture.h"

#include "LauncherItems.h"
#include "ProgramsMenu.h"

#include <QDir>
#include <QFile>
#include <QMenu>

using namespace programs;

namespace {

class MenuTest : public LauncherTest
{
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        ProgramsMenu::Sources s;
        s.programsFolder = [this] { return programs(); };
        s.bottleCount = [this] { return int(m_bottles.size()); };
        s.bottleWithName = [](const QString &) { return BottleRef(); };
        s.launch = [this](const QString &path) { m_launched << path; };
        m_menu = std::make_unique<ProgramsMenu>(s);
        QObject::connect(m_menu.get(), &ProgramsMenu::launchersChanged, [this] { ++m_changes; });
    }
    void TearDown() override
    {
        m_menu.reset();
        LauncherTest::TearDown();
    }
    static QStringList titles(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->menu() ? a->text() + "/" : a->text());
        return out;
    }
    std::unique_ptr<ProgramsMenu> m_menu;
    QStringList m_launched;
    int m_changes = 0;
};

TEST_F(MenuTest, TheFolderTreeWithUserNamesOnlyWhereLaunchersAre)
{
    addBottle("b1");
    writeMenu("b1", {"Programs/Games/Chess", "Programs/Editor"});
    ASSERT_TRUE(update());
    ASSERT_TRUE(QDir().rename(programs() + "/Editor.app", programs() + "/My Editor.app"));
    ASSERT_TRUE(QDir().mkpath(programs() + "/Empty/Deeper"));
    // A link to one of its own folders and a link back to the top: listed once, no loop.
    ASSERT_TRUE(QFile::link(programs() + "/Games", programs() + "/Games again"));
    ASSERT_TRUE(QFile::link(programs(), programs() + "/Games/Top"));

    m_menu->createProgramsMenu(true);
    QMenu *menu = m_menu->programsMenu();
    ASSERT_TRUE(menu);
    const QStringList t = titles(menu);
    EXPECT_TRUE(t.contains("My Editor"));
    EXPECT_EQ(t.filter("Games").size(), 1) << t.join(",").toStdString();
    EXPECT_FALSE(t.contains("Empty/"));
    EXPECT_EQ(t.last(), "Run Command…");
    EXPECT_EQ(m_menu->launchers().size(), 2);
    for (const LauncherRef &item : m_menu->launchers())
        if (auto app = std::dynamic_pointer_cast<LauncherApp>(item)) {
            EXPECT_EQ(app->name(), "My Editor"); // renamed: titled by its file
            EXPECT_FALSE(app->bundleID().isEmpty());
        }
    // Choosing an item starts that launcher.
    for (QAction *a : menu->actions())
        if (a->text() == "My Editor")
            a->trigger();
    EXPECT_EQ(m_launched, QStringList{programs() + "/My Editor.app"});
    // Icons of the menu are 16 x 16.
    for (QAction *a : menu->actions())
        if (a->text() == "My Editor")
            EXPECT_EQ(a->icon().availableSizes().value(0), QSize(16, 16));

    // Unchanged and not forced: the same menu and no change of the list.
    const int changes = m_changes;
    m_menu->createProgramsMenu(false);
    EXPECT_EQ(m_menu->programsMenu(), menu);
    EXPECT_EQ(m_changes, changes);
}

TEST_F(MenuTest, NoBottleGivesOnlyTheDisabledItem)
{
    m_menu->createProgramsMenu(true);
    ASSERT_TRUE(m_menu->programsMenu());
    const QList<QAction *> actions = m_menu->programsMenu()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first()->text(), "No Software Is Installed");
    EXPECT_FALSE(actions.first()->isEnabled());
    EXPECT_TRUE(m_menu->launchers().isEmpty());
}

// The Dock (tray) menu: nothing before the first programs menu; then the X11 windows, a
// separator and the programs, the items being those of their own menus.
TEST_F(MenuTest, DockMenuPutsTheWindowsAboveThePrograms)
{
    QMenu windows;
    QAction *xterm = windows.addAction("xterm");
    EXPECT_EQ(m_menu->dockMenu(&windows), nullptr);

    addBottle("b1");
    writeMenu("b1", {"Programs/Games/Chess"});
    ASSERT_TRUE(update());
    m_menu->createProgramsMenu(true);
    std::unique_ptr<QMenu> dock(m_menu->dockMenu(&windows));
    ASSERT_TRUE(dock);
    const QList<QAction *> items = dock->actions();
    ASSERT_EQ(items.size(), 5) << titles(dock.get()).join(",").toStdString();
    EXPECT_EQ(items[0], xterm);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "Games");
    EXPECT_EQ(items[2]->menu(), m_menu->programsMenu()->actions().value(0)->menu());
    EXPECT_TRUE(items[3]->isSeparator());
    EXPECT_EQ(items[4]->text(), "Run Command…");

    // Without X11 windows the programs stand alone.
    windows.clear();
    dock.reset(m_menu->dockMenu(&windows));
    EXPECT_EQ(titles(dock.get()), (QStringList{"Games/", "", "Run Command…"}));
}

TEST_F(MenuTest, LauncherModelNamesAndCopies)
{
    addBottle("b1");
    addBottle("b2");
    writeMenu("b1", {"Programs/Chess"});
    writeMenu("b2", {"Programs/Chess"});
    ASSERT_TRUE(update());
    // Shown under the entry's own name while the file carries the bottle's name.
    auto app = LauncherApp::launcherWithURL(QUrl::fromLocalFile(programs() + "/Chess (b1).app"),
                                            [](const QString &) { return BottleRef(); });
    EXPECT_EQ(app->name(), "Chess");
    EXPECT_TRUE(app->isLeaf());
    ASSERT_TRUE(QDir().rename(programs() + "/Chess (b1).app", programs() + "/Mine.app"));
    EXPECT_EQ(LauncherApp::launcherWithURL(QUrl::fromLocalFile(programs() + "/Mine.app"),
                                           [](const QString &) { return BottleRef(); })->name(), "Mine");
    // Without a readable Info.plist: the file's name, no identifier.
    QDir().mkpath(programs() + "/Broken.app");
    auto broken = LauncherApp::launcherWithURL(QUrl::fromLocalFile(programs() + "/Broken.app"));
    EXPECT_EQ(broken->name(), "Broken");
    EXPECT_TRUE(broken->bundleID().isEmpty());

    auto folder = LauncherDiskFolder::launcherWithFolderURL(QUrl::fromLocalFile(programs()));
    folder->addLauncherItem(app);
    auto copy = std::dynamic_pointer_cast<LauncherDiskFolder>(folder->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "Tamarack");
    EXPECT_EQ(copy->url(), folder->url());
    EXPECT_TRUE(copy->items().isEmpty());
    EXPECT_FALSE(copy->isLeaf());
    auto appCopy = std::dynamic_pointer_cast<LauncherApp>(app->copy());
    ASSERT_TRUE(appCopy);
    EXPECT_EQ(appCopy->bundleID(), app->bundleID());
    EXPECT_EQ(appCopy->url(), app->url());

    // An applet of a bottle that cannot run commands: the error, only through a handler.
    auto applet = LauncherControlPanel::launcherWithControlPanel({{"name", "Mouse"}, {"description", "Mouse settings"}},
                                                                 nullptr);
    EXPECT_EQ(applet->tooltip(), "Mouse settings");
    applet->launchWithErrorHandler({});
    LauncherError error;
    applet->launchWithErrorHandler([&](const LauncherError &e) { error = e; });
    EXPECT_EQ(error.domain, "com.pelbrook.Tamarack.LauncherItem");
    EXPECT_EQ(error.code, 1);
    EXPECT_TRUE(error.localizedDescription.startsWith("The control panel “Mouse” can’t be launched"));
}

} // namespace
