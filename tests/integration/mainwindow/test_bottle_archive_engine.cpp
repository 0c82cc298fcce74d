// Exporting, restoring and deleting bottles through the main window's own menu, panels and
// sheets, over the real engine and real Wine prefixes on the host X server: a bottle exported to
// "<name>.tqarchive" shows "ARCHIVING" in its row while the engine writes, restores through
// "Restore Bottle Archive" and the new-bottle sheet, and the restored bottle runs a program; a
// bottle deleted while a program runs in it is shut down and removed, one whose program refuses
// to quit stays; a published bottle's deletion calls the privileged launcher in a form it takes; hostile and damaged archives fail with the engine's reason in an alert and leave
// every folder as it was.
#include "MainWindowEngineSupport.h"

#include "BottleTableCellView.h"

#include "alerts/AlertPresenter.h"
#include "privileged/PrivilegedRunner.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {

using namespace mwengine;

const int kEngineWork = 600000; // archiving, restoring and quitting a real prefix (ms)

// Runs a command of the bottle menu as the user does: the menu validates its items as it opens.
void runBottleCommand(MainWindowController &c, const char *id)
{
    QMenu *menu = c.bottleActionPopUp()->menu();
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    for (QAction *item : menu->actions())
        if (item->objectName() == QLatin1String(id)) {
            ASSERT_TRUE(item->isEnabled()) << id;
            item->trigger();
            return;
        }
    FAIL() << "no menu item " << id;
}

template <typename Widget>
Widget *shownWindow(const std::function<bool(Widget *)> &matches)
{
    Widget *found = nullptr;
    tqtest::waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<Widget *>(w); candidate && candidate->isVisible() && matches(candidate))
                found = candidate;
        return found != nullptr;
    }, 60000);
    return found;
}

QDialog *newBottleSheet()
{
    return shownWindow<QDialog>([](QDialog *d) { return d->objectName() == QLatin1String("NewBottle"); });
}

void select(MainWindowController &c, const QString &name)
{
    const QModelIndex row = rowNamed(c, name);
    ASSERT_TRUE(row.isValid()) << name.toStdString();
    c.bottleSourceView()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
}

QImage rowImage(MainWindowController &c, const QString &name)
{
    QTreeView *outline = c.bottleSourceView();
    return outline->viewport()->grab(outline->visualRect(rowNamed(c, name))).toImage();
}

void copyProgram(const QString &bottle)
{
    const QString target = bottlesFolder() + "/" + bottle + "/drive_c/tqtest.exe";
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TQ_TQTEST), target));
}

// The bottle folder's entries, without the engine's lock file.
QStringList bottleFolders()
{
    QStringList names = QDir(bottlesFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".tq-lock"));
    return names;
}

class BottleArchives : public MainWindowEngine
{
};

TEST_F(BottleArchives, ExportShowsArchivingThenRestoreMakesABottleThatRunsAProgram)
{
    tool({"--copy", "Work", "--bottle", "Travels"});
    copyProgram("Travels");
    ASSERT_TRUE(tqtest::writeFile(bottlesFolder() + "/Travels/drive_c/letter.txt", "Dear diary"));
    MainWindowController &c = open();
    tq::ScriptedAlertPresenter alerts;
    select(c, "Travels");
    const BottleRef travels = BottleCollection::sharedCollection()->bottleWithName("Travels");
    ASSERT_TRUE(travels);

    // What the row shows while the engine writes: taken when the bottle reports the status,
    // before the step that removes it can run on the main thread.
    QStringList statuses;
    QString caption;
    QImage during;
    QObject::connect(travels.get(), &BottleWrapper::engineValueChanged, &c, [&](const tq::EngineChange &change) {
        if (change.key != QLatin1String("status"))
            return;
        statuses.append(change.newValue.toString());
        if (change.newValue.toString() == QLatin1String("ARCHIVING")) {
            caption = BottleTableCellView::statusCaption(travels);
            during = rowImage(c, "Travels");
        }
    });

    QTemporaryDir out;
    const QString archive = out.path() + "/Travels.tqarchive";
    runBottleCommand(c, "exportBottleToArchive:");
    auto *save = shownWindow<QFileDialog>([](QFileDialog *d) { return d->acceptMode() == QFileDialog::AcceptSave; });
    ASSERT_TRUE(save);
    EXPECT_EQ(QFileInfo(save->selectedFiles().value(0)).fileName(), "Travels.tqarchive");
    // The panels start in the home folder, not in the folder the test was started from.
    EXPECT_EQ(QDir(save->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    save->selectFile(archive);
    static_cast<QDialog *>(save)->accept(); // the panel's own accept: as the Save button
    ASSERT_TRUE(tqtest::waitFor([&] { return statuses.size() == 2; }, kEngineWork)) << statuses.join(',').toStdString();
    EXPECT_EQ(statuses, (QStringList{"ARCHIVING", "Ready"}));
    EXPECT_EQ(caption, "ARCHIVING");
    EXPECT_TRUE(BottleTableCellView::statusCaption(travels).isEmpty());
    EXPECT_NE(during, rowImage(c, "Travels")); // the caption was drawn, and is gone
    const QString artefacts = qEnvironmentVariable("TQ_ARTIFACT_DIR", QDir::tempPath());
    QDir().mkpath(artefacts);
    EXPECT_TRUE(during.save(artefacts + "/bottle-row-archiving.png"));
    EXPECT_GT(QFileInfo(archive).size(), 1000);
    EXPECT_TRUE(alerts.shown().isEmpty());

    // Restore: the open panel, then the new-bottle sheet with the archive's name made unique.
    m_changes.clear();
    runBottleCommand(c, "importBottleArchive:");
    auto *open = shownWindow<QFileDialog>([](QFileDialog *d) { return d->windowTitle() == QLatin1String("Restore Bottle Archive"); });
    ASSERT_TRUE(open);
    EXPECT_EQ(open->labelText(QFileDialog::Accept), "Restore");
    EXPECT_EQ(QDir(open->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    open->selectFile(archive);
    static_cast<QDialog *>(open)->accept();
    QDialog *sheet = newBottleSheet();
    ASSERT_TRUE(sheet);
    const QString name = sheet->findChild<QLineEdit *>("newBottleNameField")->text();
    EXPECT_TRUE(name.startsWith("Travels") && name != "Travels") << name.toStdString();
    sheet->findChild<QPushButton *>("createButton")->click();
    ASSERT_TRUE(tqtest::waitFor([&] { return m_changes.size() == 1 && rowNamed(c, name).isValid(); }, kEngineWork));
    EXPECT_TRUE(alerts.shown().isEmpty());
    screenshot(c.window(), "main-window-restored-bottle");

    const QString restored = bottlesFolder() + "/" + name;
    QFile letter(restored + "/drive_c/letter.txt");
    ASSERT_TRUE(letter.open(QIODevice::ReadOnly));
    EXPECT_EQ(letter.readAll(), "Dear diary");
    EXPECT_EQ(runTool("wine", {"--bottle", name, "--", "C:\\tqtest.exe", "/write", "C:\\marker.txt", "restored"}), 0);
    QFile marker(restored + "/drive_c/marker.txt");
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll().trimmed(), "restored");
    EXPECT_TRUE(QFileInfo(bottlesFolder() + "/Travels/drive_c/letter.txt").isFile()); // the source is kept
}

// A bottle whose program runs is shut down first: a program that agrees ends and the bottle is
// removed once; one that refuses keeps running and its bottle stays listed and unmarked.
TEST_F(BottleArchives, DeletingABottleWhileAProgramRunsInIt)
{
    struct Case
    {
        const char *mode;
        bool deleted;
    };
    for (const Case &k : {Case{"/sleep", true}, Case{"/refuse", false}}) {
        SCOPED_TRACE(k.mode);
        const QString name = QStringLiteral("Running");
        tool({"--copy", "Work", "--bottle", name});
        copyProgram(name);
        const QString ready = bottlesFolder() + "/" + name + "/drive_c/ready.txt";
        QProcess program;
        program.start(QStringLiteral(TQ_ROOT_DIR "/bin/wine"),
                      {"--bottle", name, "--", "C:\\tqtest.exe", k.mode, "C:\\ready.txt"});
        ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo::exists(ready) || program.state() == QProcess::NotRunning; }, 120000));
        ASSERT_EQ(program.state(), QProcess::Running);

        MainWindowController &c = open();
        m_changes.clear();
        tq::ScriptedAlertPresenter alerts;
        alerts.queueButton(tq::AlertSecondButtonReturn); // "Delete"
        select(c, name);
        const BottleRef bottle = BottleCollection::sharedCollection()->bottleWithName(name);
        runBottleCommand(c, "deleteBottle:");
        if (k.deleted) {
            ASSERT_TRUE(tqtest::waitFor([&] { return !rowNamed(c, name).isValid(); }, kEngineWork));
            EXPECT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(120000));
            EXPECT_FALSE(QFileInfo::exists(bottlesFolder() + "/" + name));
            QTest::qWait(500);
            EXPECT_EQ(m_changes.size(), 1);
        } else {
            // The quit fails while the program holds on: the mark comes and goes again.
            ASSERT_TRUE(tqtest::waitFor([&] { return bottle->markedForDeath(); }, 60000));
            ASSERT_TRUE(tqtest::waitFor([&] { return !bottle->markedForDeath(); }, kEngineWork));
            QTest::qWait(500);
            EXPECT_TRUE(rowNamed(c, name).isValid());
            EXPECT_TRUE(m_changes.isEmpty());
            EXPECT_EQ(program.state(), QProcess::Running);
            EXPECT_TRUE(QFileInfo(ready).isFile());
            bottle->preForceQuit();
            bottle->postForceQuit(bottle->doForceQuit());
            program.waitForFinished(120000);
            m_controller.reset();
            tool({"--delete", "--bottle", name});
        }
        ASSERT_EQ(alerts.shown().size(), 1); // the confirmation only
        EXPECT_EQ(alerts.shown()[0].messageText, QString("Delete bottle \u2018%1\u2019?").arg(name));
        for (const char *other : {"Work", "Games", "Office"})
            EXPECT_TRUE(QFileInfo(bottlesFolder() + "/" + other + "/system.reg").isFile()) << other;
        m_controller.reset();
    }
}

// A published bottle: deleted by the engine, then the privileged launcher runs with the delete
// form, which the real launcher accepts and carries out on a published bottle of that name.
TEST_F(BottleArchives, DeletingAPublishedBottleRunsThePrivilegedLauncherWithAFormItAccepts)
{
    qputenv("TQ_MANAGED_BOTTLE_PATH", managedFolder().toUtf8());
    tq::engine::TQSetup::setEnvValueForKey(managedFolder(), QStringLiteral("TQ_MANAGED_BOTTLE_PATH"));
    tool({"--copy", "Office", "--bottle", "Shared", "--scope", "managed"});
    MainWindowController &c = open();
    m_changes.clear();
    tq::ScriptedAlertPresenter alerts;
    alerts.queueButton(tq::AlertSecondButtonReturn); // "Delete"
    tq::RecordingPrivilegedRunner launcher;           // runs the real tqbounce as a plain child
    select(c, "Shared");
    runBottleCommand(c, "deleteBottle:");
    ASSERT_TRUE(tqtest::waitFor([&] { return !rowNamed(c, "Shared").isValid() && !launcher.calls().isEmpty(); },
                                kEngineWork));
    QTest::qWait(500);
    EXPECT_EQ(m_changes.size(), 1);
    EXPECT_EQ(alerts.shown().size(), 1); // the confirmation only
    EXPECT_FALSE(QFileInfo::exists(managedFolder() + "/Shared"));
    ASSERT_EQ(launcher.calls().size(), 1);
    const tq::RecordingPrivilegedRunner::Call call = launcher.calls().first();
    EXPECT_EQ(call.launcher, QStringLiteral(TQ_ROOT_DIR "/bin/tqbounce"));
    // The launcher's own deletion, on a published bottle that the engine did not delete.
    tool({"--copy", "Office", "--bottle", "Shared", "--scope", "managed"});
    EXPECT_EQ(runTool("tqbounce", call.arguments), 0);
    EXPECT_FALSE(QFileInfo::exists(managedFolder() + "/Shared"));
    EXPECT_TRUE(QFileInfo(bottlesFolder() + "/Office/system.reg").isFile());
    qunsetenv("TQ_MANAGED_BOTTLE_PATH");
    tq::engine::TQSetup::unsetEnvValueForKey(QStringLiteral("TQ_MANAGED_BOTTLE_PATH"));
}

// Archives that climb out of the bottle, link out of it, hold a device, end early or are no
// archive: the sheet reports the engine's reason, stays open until cancelled, and nothing is
// written anywhere.
TEST_F(BottleArchives, HostileAndDamagedArchivesFailInTheSheetAndTouchNothing)
{
    QTemporaryDir dir;
    const QString outside = dir.path() + "/outside";
    QDir().mkpath(outside);
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(TQ_HOSTILE_ARCHIVES), dir.path() + "/archives", outside});
    ASSERT_TRUE(maker.waitForFinished(60000) && maker.exitCode() == 0);

    struct Case
    {
        const char *archive;
        const char *reason;
    };
    const Case cases[] = {
        {"climbs-out", "would be written outside the bottle"},
        {"absolute", "has an absolute path"},
        {"writes-through-a-link", "is a link that points out of the bottle"},
        {"links-out", "is a link that points out of the bottle"},
        {"device", "is a device file"},
        {"truncated", "Bottle archive damaged"},
        {"not-an-archive", "Bottle archive damaged"},
    };
    MainWindowController &c = open();
    const QStringList rowsBefore = shownRows(c);
    const QStringList foldersBefore = bottleFolders();
    tq::ScriptedAlertPresenter alerts;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.archive);
        m_changes.clear();
        const qsizetype shown = alerts.shown().size();
        c.importBottleArchiveFromURL(QUrl::fromLocalFile(dir.path() + "/archives/" + k.archive + ".tqarchive"));
        QDialog *sheet = newBottleSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->findChild<QLineEdit *>("newBottleNameField")->text(), k.archive);
        sheet->findChild<QPushButton *>("createButton")->click();
        ASSERT_TRUE(tqtest::waitFor([&] { return alerts.shown().size() > shown; }, kEngineWork));
        const auto &alert = alerts.shown().constLast();
        EXPECT_EQ(alert.messageText, "Bottle creation failed");
        EXPECT_TRUE(alert.informativeText.contains(k.reason)) << alert.informativeText.toStdString();
        QTest::qWait(200);
        ASSERT_TRUE(sheet->isVisible()); // a failure is never taken for a restored bottle
        sheet->findChild<QPushButton *>("cancelButton")->click();
        ASSERT_TRUE(tqtest::waitFor([&] { return !sheet->isVisible(); }));
        EXPECT_TRUE(m_changes.isEmpty());
        EXPECT_EQ(shownRows(c), rowsBefore);
        EXPECT_EQ(bottleFolders(), foldersBefore);
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(bottlesFolder() + "/../outside")); // where "../../" leads
    }
}

} // namespace
