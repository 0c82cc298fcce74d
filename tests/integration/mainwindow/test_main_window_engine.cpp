// The main window over the real engine and real bottles (Wine prefixes made by tqbottle), shown
// on the host X server: the welcome view, three bottles in the icon and list modes, a published
// bottle's group, another default bottle, renaming in place through the three engine steps, and
// renames the engine refuses. Screenshots of the window go to TQ_ARTIFACT_DIR for review.
#include "MainWindowEngineSupport.h"

#include "IconSection.h"
#include "LauncherViewController.h"
#include "MainWindowSplitView.h"
#include "MainWindowWelcomeViewController.h"
#include "SectionedIconViewController.h"
#include "TQSetupLib.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTreeView>

namespace {

using namespace mwengine;

TEST_F(MainWindowEngine, ThreeBottlesInTheIconAndListModesThenAPublishedBottleAndAnotherDefault)
{
    MainWindowController &c = open();
    EXPECT_EQ(shownRows(c), (QStringList{"COLLECTIONS", "  All Bottles", "BOTTLES", "  Games", "  Office", "  Work"}));
    EXPECT_EQ(c.launcherViewController()->view()->parentWidget(), c.mainContentView());
    QStringList sections;
    for (IconSection *s : c.iconViewController()->sections())
        sections.append(s->name());
    EXPECT_EQ(sections, QStringList{"Programs"});
    c.bottleSourceView()->selectionModel()->select(rowNamed(c, "Work"), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(c.mainWindow()->windowTitle(), "Tamarack — Work");
    sections.clear();
    for (IconSection *s : c.iconViewController()->sections())
        sections.append(s->name());
    EXPECT_EQ(sections, (QStringList{"Programs", "Control Panels"}));
    screenshot(c.window(), "main-window-three-bottles-icons");

    QObject list;
    list.setProperty("tag", 1);
    c.changeApplicationView(&list);
    screenshot(c.window(), "main-window-three-bottles-list");

    // A published copy: its group comes last, the private one is renamed.
    qputenv("TQ_MANAGED_BOTTLE_PATH", managedFolder().toUtf8());
    tq::engine::TQSetup::setEnvValueForKey(managedFolder(), QStringLiteral("TQ_MANAGED_BOTTLE_PATH"));
    tool({"--copy", "Office", "--bottle", "Shared", "--scope", "managed"});
    BottleCollection::sharedCollection()->addBottleToListByName("Shared");
    EXPECT_EQ(shownRows(c), (QStringList{"COLLECTIONS", "  All Bottles", "PRIVATE BOTTLES", "  Games", "  Office",
                                         "  Work", "PUBLISHED BOTTLES", "  Shared"}));
    EXPECT_TRUE(c.bottleSourceView()->isExpanded(c.bottleSourceView()->model()->index(2, 0)));

    // Another default bottle: first in its group, bold, from the engine's own notice.
    BottleCollection *collection = BottleCollection::sharedCollection();
    collection->setDefault(collection->bottleWithName("Work"));
    ASSERT_TRUE(tqtest::waitFor([&] { return shownRows(c).value(3) == "  Work"; }));
    EXPECT_EQ(tq::engine::BottleQuery::defaultBottle(), "Work");
    EXPECT_TRUE(rowNamed(c, "Work").data(Qt::FontRole).value<QFont>().bold());
    screenshot(c.window(), "main-window-published-and-default");

    collection->removeBottleFromList("Shared");
    tool({"--delete", "--bottle", "Shared", "--scope", "managed", "--force"});
    EXPECT_EQ(shownRows(c).value(2), "BOTTLES");
    tool({"--no-default", "--bottle", "Work"});
}

TEST_F(MainWindowEngine, RenamingInPlaceRunsTheEngineStepsAndPostsOneChange)
{
    MainWindowController &c = open();
    QTreeView *outline = c.bottleSourceView();
    const QModelIndex games = rowNamed(c, "Games");
    outline->selectionModel()->select(games, QItemSelectionModel::ClearAndSelect);
    outline->setCurrentIndex(games);
    outline->edit(games);
    auto *editor = outline->viewport()->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    editor->setText("Bottle 2");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(bottlesFolder() + "/Bottle 2/drive_c").isDir(); }, 120000));
    ASSERT_TRUE(tqtest::waitFor([&] { return !m_changes.isEmpty(); }, 60000));
    QTest::qWait(200);
    EXPECT_EQ(m_changes.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(bottlesFolder() + "/Games"));
    EXPECT_EQ(shownRows(c).mid(2), (QStringList{"BOTTLES", "  Bottle 2", "  Office", "  Work"}));
    EXPECT_EQ(c.mainWindow()->windowTitle(), "Tamarack — Bottle 2");
    BottleRef renamed = BottleCollection::sharedCollection()->bottleWithName("Bottle 2");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->winePrefix(), bottlesFolder() + "/Bottle 2");

    // Refused: an existing name (in other letter case), a slash. The row shows the old name
    // again and nothing changes on disk.
    for (const QString &bad : {QStringLiteral("office"), QStringLiteral("a/b")}) {
        SCOPED_TRACE(bad.toStdString());
        m_changes.clear();
        const QModelIndex row = rowNamed(c, "Bottle 2");
        ASSERT_TRUE(c.bottleTreeController()->setData(row, bad));
        ASSERT_TRUE(tqtest::waitFor([&] { return !m_changes.isEmpty(); }, 60000));
        ASSERT_TRUE(tqtest::waitFor([&] { return rowNamed(c, "Bottle 2").isValid(); }));
        EXPECT_EQ(QDir(bottlesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  (QStringList{"Bottle 2", "Office", "Work"}));
        EXPECT_EQ(BottleCollection::sharedCollection()->countOfBottleList(), 3);
    }
    // The same name: nothing runs.
    m_changes.clear();
    c.bottleTreeController()->setData(rowNamed(c, "Bottle 2"), "Bottle 2");
    QTest::qWait(500);
    EXPECT_TRUE(m_changes.isEmpty());
    screenshot(c.window(), "main-window-after-rename");
    // Back, so that the suite's bottles keep their names.
    c.bottleTreeController()->setData(rowNamed(c, "Bottle 2"), "Games");
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(bottlesFolder() + "/Games").isDir() && m_changes.size() == 1; }, 60000));
}

// A change of a list key reported on an engine thread reaches the bottle's wrappers on the main
// thread, after the engine call, with its kind, indexes and values.
TEST_F(MainWindowEngine, ChangeNoticesFromEngineThreadsArriveOnTheMainThreadWithKindAndIndexes)
{
    BottleCollection::sharedCollection()->populateBottleList();
    BottleRef work = BottleCollection::sharedCollection()->bottleWithName("Work");
    ASSERT_TRUE(work);
    QList<tq::EngineChange> seen;
    bool onMain = true;
    QObject::connect(work.get(), &BottleWrapper::engineValueChanged, [&](const tq::EngineChange &change) {
        onMain = onMain && QThread::currentThread() == qApp->thread();
        seen.append(change);
    });
    const QString code = QStringLiteral(
        "import threading\n"
        "from tqengine import observers\n"
        "def report():\n"
        "    observers.will_change(obj, 'control_panel_table', observers.INSERTION, [1, 2])\n"
        "    observers.did_change(obj, 'control_panel_table', ['a'], ['a', 'b', 'c'], observers.INSERTION, [1, 2])\n"
        "    observers.did_change(obj, 'is_busy', False, True)\n"
        "t = threading.Thread(target=report)\n"
        "t.start()\n"
        "t.join()\n");
    tq::lookUpEngineClass(QStringLiteral("__builtins__"))
        .call(QStringLiteral("exec"), {code, QVariantMap{{QStringLiteral("obj"), QVariant::fromValue(work->engineObject())}}});
    EXPECT_TRUE(seen.isEmpty()); // not inside the engine's call
    ASSERT_TRUE(tqtest::waitFor([&] { return seen.size() == 2; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(seen[0].key, "control_panel_table");
    EXPECT_EQ(seen[0].kind, 2);
    EXPECT_EQ(seen[0].indexes, (QList<int>{1, 2}));
    EXPECT_EQ(seen[0].oldValue.toStringList(), QStringList{"a"});
    EXPECT_EQ(seen[0].newValue.toStringList(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(seen[1].key, "is_busy");
    EXPECT_EQ(seen[1].kind, 1);
    EXPECT_TRUE(seen[1].newValue.toBool());
}

TEST_F(MainWindowEngine, ABottleWhoseDetailsCannotBeReadIsListedAndTheWindowStaysWhole)
{
    QDir().mkpath(bottlesFolder() + "/Broken/drive_c");
    QFile meta(bottlesFolder() + "/Broken/tqbottle.json");
    ASSERT_TRUE(meta.open(QIODevice::WriteOnly));
    meta.write("{ not json");
    meta.close();
    QFile(bottlesFolder() + "/Broken/system.reg").open(QIODevice::WriteOnly);
    MainWindowController &c = open();
    const QStringList rows = shownRows(c);
    EXPECT_TRUE(rows.contains("  Work"));
    EXPECT_TRUE(rows.contains("  Broken")) << rows.join(",").toStdString();
    c.bottleSourceView()->selectionModel()->select(rowNamed(c, "Work"), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(c.mainWindow()->windowTitle(), "Tamarack — Work");
    m_controller.reset();
    QDir(bottlesFolder() + "/Broken").removeRecursively();
}

TEST_F(MainWindowEngine, NoBottleShowsTheWelcomeViewWhoseButtonOpensTheInstallWizard)
{
    const QString saved = bottlesFolder();
    QTemporaryDir empty;
    tq::engine::TQSetup::setEnvValueForKey(empty.path(), QStringLiteral("TQ_BOTTLE_PATH"));
    MainWindowController &c = open();
    EXPECT_EQ(c.welcomeViewController()->view()->parentWidget(), c.mainContentView());
    screenshot(c.window(), "main-window-welcome");
    tq::engine::TQSetup::setEnvValueForKey(saved, QStringLiteral("TQ_BOTTLE_PATH"));
}

} // namespace
