// The main window's bottle commands over the real engine and a real Wine prefix, on the host X
// server, run from the window's own "Bottle" menu items (validated as the user would see them):
// rename in place, make the default bottle, open the C: drive (the desktop's opener gets the
// drive_c folder), reset the web browser (Wine's registry names winebrowser again), and quit and
// force quit a Windows program running in the bottle.
#include "BottleCollection.h"
#include "EngineInterface.h"
#include "MainWindowController.h"
#include "MainWindowSplitView.h"
#include "TQSetupLib.h"
#include "TestSupport.h"

#include "defaults/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

QString g_bottles;
QString g_opened; // what the stand-in desktop opener was given

void tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TQ_ROOT_DIR "/bin/tqbottle"), args);
    ASSERT_TRUE(p.waitForFinished(900000));
    ASSERT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
}

QProcessEnvironment wineEnvironment(const QString &prefix)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WINEPREFIX", prefix);
    env.insert("WINEDEBUG", "-all");
    env.insert("WINEDLLOVERRIDES", "winemenubuilder.exe=d");
    return env;
}

QString wineRegValue(const QString &prefix, const QString &key)
{
    QProcess p;
    p.setProcessEnvironment(wineEnvironment(prefix));
    p.start("wine", {"reg", "query", key, "/ve"});
    p.waitForFinished(120000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

class BottleCommandsReal : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { tool({"--create", "--bottle", "Work"}); }
    void TearDown() override { m_controller.reset(); }

    MainWindowController &open(const QString &select)
    {
        tq::UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("MainWindowSplitSeen"));
        BottleCollection::resetForTesting();
        BottleCollection::sharedCollection()->populateBottleList();
        m_controller = std::make_unique<MainWindowController>();
        m_controller->showWindow();
        QWidget *window = m_controller->window();
        window->resize(900, 560);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        if (!m_controller->bottleViewShowing())
            m_controller->toggleBottlesView();
        EXPECT_TRUE(tqtest::waitFor([&] {
            return m_controller->bottleViewShowing() && !m_controller->splitView()->isAnimating();
        }));
        QAbstractItemModel *model = m_controller->bottleSourceView()->model();
        const QModelIndex row = model->match(model->index(0, 0), Qt::DisplayRole, select, 1,
                                             Qt::MatchExactly | Qt::MatchRecursive).value(0);
        EXPECT_TRUE(row.isValid());
        m_controller->bottleSourceView()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        m_controller->bottleSourceView()->setCurrentIndex(row);
        return *m_controller;
    }
    // The item of the "Bottle" menu, validated as the menu does before it shows.
    QAction *item(const QString &selector)
    {
        for (QAction *menu : m_controller->menuBar()->actions())
            if (menu->menu()->objectName() == QLatin1String("bottleMenu")) {
                m_controller->validateMenu(menu->menu());
                for (QAction *a : menu->menu()->actions())
                    if (a->property("selector").toString() == selector)
                        return a;
            }
        return nullptr;
    }
    BottleRef bottle(const QString &name) { return BottleCollection::sharedCollection()->bottleWithName(name); }

    std::unique_ptr<MainWindowController> m_controller;
};

TEST_F(BottleCommandsReal, RenameDefaultCDriveAndWebBrowser)
{
    MainWindowController &c = open("Work");
    QAction *rename = item("renameBottle:");
    ASSERT_TRUE(rename && rename->isEnabled());
    EXPECT_EQ(rename->text(), "Rename “Work”…");
    rename->trigger();
    auto *editor = c.bottleSourceView()->viewport()->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->selectedText(), "Work");
    editor->setText("Office");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(g_bottles + "/Office/drive_c").isDir(); }, 120000));
    ASSERT_TRUE(tqtest::waitFor([&] { return bottle("Office") != nullptr; }, 60000));

    QAction *makeDefault = item("toggleDefaultBottle:");
    ASSERT_TRUE(makeDefault->isEnabled());
    EXPECT_FALSE(makeDefault->isChecked());
    makeDefault->trigger();
    EXPECT_EQ(tq::engine::BottleQuery::defaultBottle(), "Office");
    EXPECT_TRUE(item("toggleDefaultBottle:")->isChecked());

    QFile::remove(g_opened);
    QAction *drive = item("openBottleCDrive:");
    ASSERT_TRUE(drive->isEnabled());
    drive->trigger();
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(g_opened).size() > 0; }, 30000));
    QFile opened(g_opened);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(opened.readAll()).trimmed(), g_bottles + "/Office/drive_c");

    // A browser that took over the web links: the reset gives them back to winebrowser.
    const QString prefix = g_bottles + "/Office";
    QProcess p;
    p.setProcessEnvironment(wineEnvironment(prefix));
    p.start("wine", {"reg", "add", "HKLM\\Software\\Classes\\http\\shell\\open\\command", "/ve", "/d",
                     "C:\\browser.exe \"%1\"", "/f"});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_TRUE(wineRegValue(prefix, "HKLM\\Software\\Classes\\http\\shell\\open\\command").contains("browser.exe"));
    QAction *reset = item("resetBottleWebBrowser:");
    ASSERT_TRUE(reset->isEnabled());
    reset->trigger();
    EXPECT_TRUE(tqtest::waitFor([&] {
        return wineRegValue(prefix, "HKLM\\Software\\Classes\\http\\shell\\open\\command").contains("winebrowser.exe");
    }, 180000));
    tool({"--no-default", "--bottle", "Office"});
}

TEST_F(BottleCommandsReal, QuitAndForceQuitARunningProgram)
{
    const QString name = QFileInfo::exists(g_bottles + "/Office") ? "Office" : "Work";
    const QString prefix = g_bottles + "/" + name;
    MainWindowController &c = open(name);
    for (const char *command : {"quitBottle:", "forceQuitBottle:"}) {
        SCOPED_TRACE(command);
        QProcess program;
        program.setProcessEnvironment(wineEnvironment(prefix));
        program.start("wine", {"notepad"});
        ASSERT_TRUE(program.waitForStarted());
        // Force quit is offered once the bottle's wineserver runs.
        ASSERT_TRUE(tqtest::waitFor([&] { return item("forceQuitBottle:")->isEnabled(); }, 120000));
        QTest::qWait(2000); // notepad's window is up
        QAction *quit = item(command);
        ASSERT_TRUE(quit->isEnabled());
        EXPECT_EQ(quit->text(), QString(command) == "quitBottle:" ? "Quit “" + name + "”" : "Force Quit “" + name + "”");
        quit->trigger();
        EXPECT_TRUE(program.waitForFinished(120000));
        EXPECT_TRUE(tqtest::waitFor([&] { return !item("forceQuitBottle:")->isEnabled(); }, 60000));
        EXPECT_TRUE(tqtest::waitFor([&] { return item("quitBottle:")->isEnabled(); }, 60000));
    }
    EXPECT_TRUE(c.mainWindow()->isVisible());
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
    QDir().mkpath(g_bottles);
    qputenv("TQ_BOTTLE_PATH", g_bottles.toUtf8());
    // The desktop's opener: a stand-in first on PATH that notes what it was given.
    g_opened = dir.path() + "/opened";
    const QString bin = dir.path() + "/bin";
    QDir().mkpath(bin);
    QFile opener(bin + "/xdg-open");
    opener.open(QIODevice::WriteOnly);
    opener.write(QString("#!/bin/sh\nprintf '%s\\n' \"$1\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(g_opened).toUtf8());
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", (bin + ":" + qgetenv("PATH")).toUtf8());
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    if (!TQSetupLib::isReady()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    tq::engine::TQSetup::setEnvValueForKey(g_bottles, QStringLiteral("TQ_BOTTLE_PATH"));
    const int result = RUN_ALL_TESTS();
    for (const QString &name : QDir(g_bottles).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QProcess p;
        p.setProcessEnvironment(wineEnvironment(g_bottles + "/" + name));
        p.start("wineserver", {"-k"});
        p.waitForFinished(60000);
    }
    return result;
}
