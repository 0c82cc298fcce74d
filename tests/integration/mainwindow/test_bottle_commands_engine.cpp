// The main window's bottle commands over the real engine and real Wine prefixes, on the host X
// server, run from the window's own "Bottle" menu items (validated as the user would see them):
// rename in place, make the default bottle, open the C: drive (the desktop's opener, a stand-in
// first on PATH, gets the drive_c folder), reset the web browser (Wine's registry names
// winebrowser again), and quit and force quit a Windows program running in the bottle.
#include "EngineInterface.h"
#include "MainWindowEngineSupport.h"

#include "defaults/UserDefaults.h"

#include <QUrl>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

using mwengine::bottlesFolder;
using mwengine::tool;

QString g_opened; // what the stand-in desktop opener was given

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

class BottleCommandsEngine : public mwengine::MainWindowEngine
{
protected:
    static void SetUpTestSuite()
    {
        MainWindowEngine::SetUpTestSuite();
        // The desktop's opener: a stand-in first on PATH that notes what it was given.
        static QTemporaryDir dir;
        g_opened = dir.path() + "/opened";
        QFile opener(dir.path() + "/xdg-open");
        opener.open(QIODevice::WriteOnly);
        opener.write(QString("#!/bin/sh\nprintf '%s\\n' \"$1\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(g_opened).toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (dir.path() + ":" + qgetenv("PATH")).toUtf8());
    }
    MainWindowController &open(const QString &select)
    {
        MainWindowController &c = MainWindowEngine::open();
        const QModelIndex row = mwengine::rowNamed(c, select);
        EXPECT_TRUE(row.isValid());
        c.bottleSourceView()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        c.bottleSourceView()->setCurrentIndex(row);
        return c;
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
};

TEST_F(BottleCommandsEngine, RenameDefaultCDriveAndWebBrowser)
{
    MainWindowController &c = open("Office");
    QAction *rename = item("renameBottle:");
    ASSERT_TRUE(rename && rename->isEnabled());
    EXPECT_EQ(rename->text(), "Rename “Office”…");
    rename->trigger();
    auto *editor = c.bottleSourceView()->viewport()->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->selectedText(), "Office");
    editor->setText("Renamed");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(bottlesFolder() + "/Renamed/drive_c").isDir(); }, 120000));
    ASSERT_TRUE(tqtest::waitFor([&] { return bottle("Renamed") != nullptr; }, 60000));

    QAction *makeDefault = item("toggleDefaultBottle:");
    ASSERT_TRUE(makeDefault->isEnabled());
    EXPECT_FALSE(makeDefault->isChecked());
    makeDefault->trigger();
    EXPECT_EQ(tq::engine::BottleQuery::defaultBottle(), "Renamed");
    EXPECT_TRUE(item("toggleDefaultBottle:")->isChecked());

    QFile::remove(g_opened);
    QAction *drive = item("openBottleCDrive:");
    ASSERT_TRUE(drive->isEnabled());
    drive->trigger();
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(g_opened).size() > 0; }, 30000));
    QFile opened(g_opened);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    // The desktop opener may be given the folder as a path or as a file URL.
    const QString given = QString::fromUtf8(opened.readAll()).trimmed();
    EXPECT_EQ(QUrl(given).isLocalFile() ? QUrl(given).toLocalFile() : given, bottlesFolder() + "/Renamed/drive_c");

    // A browser that took over the web links: the reset gives them back to winebrowser.
    const QString prefix = bottlesFolder() + "/Renamed";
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
    tool({"--no-default", "--bottle", "Renamed"});
}

TEST_F(BottleCommandsEngine, QuitAndForceQuitARunningProgram)
{
    const QString name = "Work";
    const QString prefix = bottlesFolder() + "/" + name;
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
