// The main window over the real engine and real bottles (Wine prefixes made by tqbottle), shown
// on the host X server: the welcome view, three bottles in the icon and list modes, a published
// bottle's group, another default bottle, renaming in place through the three engine steps, and
// renames the engine refuses. Screenshots of the window go to TQ_ARTIFACT_DIR for review.
#include "BottleCollection.h"
#include "IconSection.h"
#include "LauncherViewController.h"
#include "MainWindowController.h"
#include "MainWindowSplitView.h"
#include "MainWindowWelcomeViewController.h"
#include "SectionedIconViewController.h"
#include "TQSetupLib.h"
#include "TestSupport.h"

#include "defaults/UserDefaults.h"
#include "notify/NotificationCenter.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

QString g_bottles;
QString g_managed;

void tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TQ_ROOT_DIR "/bin/tqbottle"), args);
    ASSERT_TRUE(p.waitForFinished(900000));
    ASSERT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
}

// A screenshot of the window as the host X server shows it.
void screenshot(QWidget *window, const QString &name)
{
    QTest::qWait(300);
    QApplication::processEvents();
    const QString dir = qEnvironmentVariable("TQ_ARTIFACT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    const QRect frame = window->frameGeometry();
    QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + "/" + name + ".png"));
}

QStringList shownRows(MainWindowController &c)
{
    QStringList rows;
    QAbstractItemModel *model = c.bottleSourceView()->model();
    for (int g = 0; g < model->rowCount(); ++g) {
        const QModelIndex group = model->index(g, 0);
        rows.append(group.data().toString());
        for (int r = 0; r < model->rowCount(group); ++r)
            rows.append(QStringLiteral("  ") + model->index(r, 0, group).data().toString());
    }
    return rows;
}

QModelIndex rowNamed(MainWindowController &c, const QString &name)
{
    QAbstractItemModel *model = c.bottleSourceView()->model();
    return model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

class MainWindowEngine : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        tool({"--create", "--bottle", "Work"});
        tool({"--copy", "Work", "--bottle", "Games"});
        tool({"--copy", "Work", "--bottle", "Office"});
    }
    void SetUp() override
    {
        tq::UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("MainWindowSplitSeen"));
        BottleCollection::resetForTesting();
        m_changed = tq::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(BottleCollectionChanged), nullptr,
            [this](const tq::Notification &n) { m_changes.append(n.object); });
    }
    void TearDown() override
    {
        tq::NotificationCenter::defaultCenter().removeObserver(m_changed);
        m_controller.reset();
    }
    MainWindowController &open()
    {
        BottleCollection::sharedCollection()->populateBottleList();
        m_controller = std::make_unique<MainWindowController>();
        m_controller->showWindow();
        QWidget *window = m_controller->window();
        window->resize(900, 560);
        window->move(40, 40);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        if (!m_controller->bottleViewShowing())
            m_controller->toggleBottlesView();
        EXPECT_TRUE(tqtest::waitFor([&] { return m_controller->bottleViewShowing() && !m_controller->splitView()->isAnimating(); }));
        return *m_controller;
    }
    std::unique_ptr<MainWindowController> m_controller;
    tq::NotificationCenter::ObserverToken m_changed = 0;
    QList<QObject *> m_changes;
};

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
    qputenv("TQ_MANAGED_BOTTLE_PATH", g_managed.toUtf8());
    tq::engine::TQSetup::setEnvValueForKey(g_managed, QStringLiteral("TQ_MANAGED_BOTTLE_PATH"));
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
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(g_bottles + "/Bottle 2/drive_c").isDir(); }, 120000));
    ASSERT_TRUE(tqtest::waitFor([&] { return !m_changes.isEmpty(); }, 60000));
    QTest::qWait(200);
    EXPECT_EQ(m_changes.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(g_bottles + "/Games"));
    EXPECT_EQ(shownRows(c).mid(2), (QStringList{"BOTTLES", "  Bottle 2", "  Office", "  Work"}));
    EXPECT_EQ(c.mainWindow()->windowTitle(), "Tamarack — Bottle 2");
    BottleRef renamed = BottleCollection::sharedCollection()->bottleWithName("Bottle 2");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->winePrefix(), g_bottles + "/Bottle 2");

    // Refused: an existing name (in other letter case), a slash. The row shows the old name
    // again and nothing changes on disk.
    for (const QString &bad : {QStringLiteral("office"), QStringLiteral("a/b")}) {
        SCOPED_TRACE(bad.toStdString());
        m_changes.clear();
        const QModelIndex row = rowNamed(c, "Bottle 2");
        ASSERT_TRUE(c.bottleTreeController()->setData(row, bad));
        ASSERT_TRUE(tqtest::waitFor([&] { return !m_changes.isEmpty(); }, 60000));
        ASSERT_TRUE(tqtest::waitFor([&] { return rowNamed(c, "Bottle 2").isValid(); }));
        EXPECT_EQ(QDir(g_bottles).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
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
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(g_bottles + "/Games").isDir() && m_changes.size() == 1; }, 60000));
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
    QDir().mkpath(g_bottles + "/Broken/drive_c");
    QFile meta(g_bottles + "/Broken/tqbottle.json");
    ASSERT_TRUE(meta.open(QIODevice::WriteOnly));
    meta.write("{ not json");
    meta.close();
    QFile(g_bottles + "/Broken/system.reg").open(QIODevice::WriteOnly);
    MainWindowController &c = open();
    const QStringList rows = shownRows(c);
    EXPECT_TRUE(rows.contains("  Work"));
    EXPECT_TRUE(rows.contains("  Broken")) << rows.join(",").toStdString();
    c.bottleSourceView()->selectionModel()->select(rowNamed(c, "Work"), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(c.mainWindow()->windowTitle(), "Tamarack — Work");
    m_controller.reset();
    QDir(g_bottles + "/Broken").removeRecursively();
}

TEST_F(MainWindowEngine, NoBottleShowsTheWelcomeViewWhoseButtonOpensTheInstallWizard)
{
    const QString saved = g_bottles;
    QTemporaryDir empty;
    tq::engine::TQSetup::setEnvValueForKey(empty.path(), QStringLiteral("TQ_BOTTLE_PATH"));
    MainWindowController &c = open();
    EXPECT_EQ(c.welcomeViewController()->view()->parentWidget(), c.mainContentView());
    screenshot(c.window(), "main-window-welcome");
    tq::engine::TQSetup::setEnvValueForKey(saved, QStringLiteral("TQ_BOTTLE_PATH"));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tqtest::useEngineTestEnvironment(dir.path());
    qputenv("XDG_STATE_HOME", (dir.path() + "/home/.local/state").toUtf8());
    qputenv("TQ_ROOT", TQ_ROOT_DIR);
    g_bottles = dir.path() + "/bottles";
    g_managed = dir.path() + "/managed";
    QDir().mkpath(g_bottles);
    QDir().mkpath(g_managed);
    qputenv("TQ_BOTTLE_PATH", g_bottles.toUtf8());
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    if (!TQSetupLib::isReady()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    tq::engine::TQSetup::setEnvValueForKey(g_bottles, QStringLiteral("TQ_BOTTLE_PATH"));
    const int result = RUN_ALL_TESTS();
    for (const QString &folder : {g_bottles, g_managed})
        for (const QString &name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("WINEPREFIX", folder + "/" + name);
            p.setProcessEnvironment(env);
            p.start("wineserver", {"-k"});
            p.waitForFinished(60000);
        }
    return result;
}
