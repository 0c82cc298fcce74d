// The installer-source and bottle steps and the install options sheet (offscreen), over an
// install wizard and model of the test's own (FakeStepHost): volumes that come and go while the
// step is shown, the Steam and download items, the choosers, the bottle groups and warnings,
// and the sheet's dependency list with its overrides.
#include "BottleChoiceStep.h"
#include "FakeStepHost.h"
#include "InstallOptionsSheetController.h"
#include "InstallerSourcesStep.h"
#include "volumes/VolumeMonitor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSaveFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace {

QString escaped(QString path)
{
    return path.replace("\\", "\\134").replace(" ", "\\040").replace("\n", "\\012");
}

class Sources : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        table = dir.path() + "/mountinfo";
        writeTable({});
        tq::VolumeMonitor::setMountInfoPathForTesting(table);
        step = std::make_unique<InstallerSourcesStep>(&host);
        // The wizard's reaction to the model's source changes.
        host.sourceChanged = [this] {
            step->updateInstallerSourceCollectionViewContent();
            step->updateInstallerSourceCollectionViewSelection();
        };
        step->page()->setParent(&host.window);
        step->appendFixedInstallerSources();
    }
    void TearDown() override { tq::VolumeMonitor::setMountInfoPathForTesting({}); }

    QString volume(const QString &name)
    {
        const QString path = dir.path() + "/" + name;
        QDir().mkpath(path);
        host.validVolumes.insert(path);
        return path;
    }
    void writeTable(const QStringList &points)
    {
        QByteArray text = "22 1 8:1 / / rw - ext4 /dev/root rw\n";
        int id = 100;
        for (const QString &p : points)
            text += QStringLiteral("%1 22 0:9 / %2 ro - iso9660 tmpfs ro\n").arg(id++).arg(escaped(p)).toUtf8();
        QSaveFile file(table);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        ASSERT_TRUE(file.commit());
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto &item : step->installerSources())
            out << item->name;
        return out;
    }
    QString selectedName() const
    {
        const QList<int> selection = step->installerSourceSelectionIndexes();
        return selection.isEmpty() ? QString() : step->installerSources().value(selection.first())->name;
    }

    QTemporaryDir dir;
    QString table;
    FakeStepHost host;
    std::unique_ptr<InstallerSourcesStep> step;
};

} // namespace

TEST_F(Sources, VolumesMountedWhileShownComeFirstAndGo)
{
    const QString present = volume("Present Disc");
    writeTable({present});
    step->populateInstallerSourcesWithMountedVolumes();
    EXPECT_EQ(names(), QStringList({"Present Disc", "Choose Installer File…", "Choose Installer Folder…"}));
    EXPECT_TRUE(host.source.isEmpty()); // listed, not chosen
    step->chooseFirstInstallerSourceIfNone();
    EXPECT_EQ(host.source, present);
    EXPECT_FALSE(host.sourceForUser);

    // Two discs arrive; the newer one comes first, and each newly mounted one is chosen.
    const QString first = volume("My CD");
    const QString second = volume("two\nlines \\040");
    writeTable({present, first});
    ASSERT_TRUE(QTest::qWaitFor([&] { return names().contains("My CD"); }, 5000));
    writeTable({present, first, second});
    ASSERT_TRUE(QTest::qWaitFor([&] { return names().size() == 5; }, 5000));
    EXPECT_EQ(names().mid(0, 3), QStringList({"two\nlines \\040", "My CD", "Present Disc"}));
    EXPECT_EQ(host.source, second);
    EXPECT_EQ(selectedName(), "two\nlines \\040");
    EXPECT_TRUE(host.media.contains(second + "|two\nlines \\040|"));

    // A mount that holds no installer is not listed.
    const QString plain = dir.path() + "/Photos";
    QDir().mkpath(plain);
    writeTable({present, first, second, plain});
    QTest::qWait(300);
    EXPECT_EQ(names().size(), 5);

    // The chosen disc goes: its item goes and the model's source is cleared.
    writeTable({present, first, plain});
    ASSERT_TRUE(QTest::qWaitFor([&] { return names().size() == 4; }, 5000));
    EXPECT_TRUE(host.source.isEmpty());
    EXPECT_TRUE(host.removedMedia.contains(second));
    EXPECT_EQ(selectedName(), "");

    // Another one goes while a different source is chosen: the source stays.
    host.setInstallerSourceForUser(present, true);
    writeTable({present, plain});
    ASSERT_TRUE(QTest::qWaitFor([&] { return names().size() == 3; }, 5000));
    EXPECT_EQ(host.source, present);
    EXPECT_EQ(selectedName(), "Present Disc");

    // After the install has started, mounts are not taken.
    host.started = true;
    writeTable({present, plain, first});
    QTest::qWait(300);
    EXPECT_EQ(names().size(), 3);
}

TEST_F(Sources, FiveHundredMountsAndAVolumeGoneBeforeItIsRead)
{
    step->populateInstallerSourcesWithMountedVolumes();
    QStringList points;
    for (int i = 0; i < 500; i++)
        points << volume(QStringLiteral("disc %1").arg(i));
    // One is gone before the step looks at it.
    const QString vanished = points[250];
    QDir(vanished).removeRecursively();
    host.validVolumes.remove(vanished);
    writeTable(points);
    ASSERT_TRUE(QTest::qWaitFor([&] { return names().size() == 2 + 499; }, 20000));
    EXPECT_EQ(names().first(), "disc 499");
    writeTable({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return names().size() == 2; }, 20000));
}

TEST_F(Sources, SteamAndDownloadFollowTheProfile)
{
    const QString disc = volume("Disc");
    writeTable({disc});
    step->populateInstallerSourcesWithMountedVolumes();

    host.package = true;
    host.steam = "4242";
    host.locale = "de";
    host.downloadURLs = {{"de", "http://127.0.0.1/setup-de.exe"}, {"", "http://127.0.0.1/setup.exe"}};
    step->updateInstallerSourceCollectionViewContent();
    EXPECT_EQ(names(), QStringList({"Install Via Steam", "Download installer", "Disc", "Choose Installer File…",
                                    "Choose Installer Folder…"}));
    EXPECT_EQ(step->installerSources()[1]->displayString, "http://127.0.0.1/setup-de.exe");

    // Choosing the download tells the model; the model's answer selects it.
    step->setInstallerSourceSelectionIndexes({1});
    EXPECT_EQ(host.download, "http://127.0.0.1/setup-de.exe");
    EXPECT_EQ(selectedName(), "Download installer");

    // A language without an address leaves the item without a line.
    host.locale = "fr";
    step->updateInstallerSourceCollectionViewContent();
    EXPECT_EQ(step->installerSources()[1]->displayString, "");

    // Download only, then neither.
    host.steam.clear();
    step->updateInstallerSourceCollectionViewContent();
    EXPECT_EQ(names().first(), "Download installer");
    host.downloadURLs.clear();
    step->updateInstallerSourceCollectionViewContent();
    EXPECT_EQ(names(), QStringList({"Disc", "Choose Installer File…", "Choose Installer Folder…"}));
}

TEST_F(Sources, ChoosersAddTheChosenPathOrPutTheSelectionBack)
{
    const QString disc = volume("Disc");
    writeTable({disc});
    step->populateInstallerSourcesWithMountedVolumes();
    host.setInstallerSourceForUser(disc, true);
    ASSERT_EQ(selectedName(), "Disc");

    // Cancelled: the fixed entry does not stay selected.
    step->setChooserAnswerForTesting([](bool) { return QString(); });
    step->setInstallerSourceSelectionIndexes({1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return selectedName() == "Disc"; }, 2000));

    // A folder reached through a link to the listed disc selects the listed item.
    const QString link = dir.path() + "/link to disc";
    ASSERT_TRUE(QFile::link(disc, link));
    step->setChooserAnswerForTesting([&](bool file) { return file ? QString() : link; });
    host.clearInstallerSource();
    step->setInstallerSourceSelectionIndexes({2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.source.isEmpty(); }, 2000));
    EXPECT_EQ(host.source, link);
    EXPECT_TRUE(host.sourceForUser);
    EXPECT_EQ(names().size(), 3);
    EXPECT_EQ(selectedName(), "Disc");

    // A file is added before the disc and chosen.
    const QString exe = dir.path() + "/setup.exe";
    QFile(exe).open(QIODevice::WriteOnly);
    step->setChooserAnswerForTesting([&](bool file) { return file ? exe : QString(); });
    step->setInstallerSourceSelectionIndexes({1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.source == exe; }, 2000));
    EXPECT_EQ(names().first(), "setup.exe");
    EXPECT_EQ(selectedName(), "setup.exe");

    // Profile media go only when they were added as such.
    step->addIconForInstallerSource(disc, false, true);
    step->delRemovableVolume(disc, true);
    EXPECT_TRUE(names().contains("Disc"));
}

// The choosers open in the home folder, whatever folder the application was started from.
TEST_F(Sources, ChoosersStartInTheHomeFolder)
{
    writeTable({});
    step->populateInstallerSourcesWithMountedVolumes();
    ASSERT_EQ(names().size(), 2);
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        QString shownIn;
        const auto connection = QObject::connect(step.get(), &InstallerSourcesStep::chooserShown, [&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(dialog, nullptr);
            shownIn = dialog->directory().absolutePath();
            QTimer::singleShot(0, dialog, &QDialog::reject);
        });
        step->setInstallerSourceSelectionIndexes({index});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shownIn.isEmpty(); }, 5000));
        EXPECT_EQ(shownIn.toStdString(), QDir::home().absolutePath().toStdString());
        QObject::disconnect(connection);
    }
    QDir::setCurrent(started);
}

TEST_F(Sources, ApplicationStepIndicator)
{
    step->updateSelectApplicationDoneIndicator();
    EXPECT_TRUE(host.tabs->tabIcon(0).isNull());
    EXPECT_EQ(host.tabs->tabToolTip(0), "");
    host.package = true;
    host.locale = "de";
    step->updateSelectApplicationDoneIndicator();
    EXPECT_FALSE(host.tabs->tabIcon(0).isNull());
    EXPECT_TRUE(host.tabs->tabToolTip(0).startsWith("Tamarack will install Fixture App ("));
    host.locale.clear();
    step->updateSelectApplicationDoneIndicator();
    EXPECT_EQ(host.tabs->tabToolTip(0), "Tamarack will install Fixture App");
}

namespace {

class Bottles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        step = std::make_unique<BottleChoiceStep>(&host);
        step->page()->setParent(&host.window);
        host.bottleChanged = [this] {
            step->updateBottleWarningString();
            step->updateBottleTable();
            step->updateNewBottleControls();
            step->setNameForNewBottleForUser(host.nameForNewBottle(), false);
        };
        host.templateMap = {{"win10", "template:win10"}, {"winxp", "template:winxp"}};
        host.bottleMap = {{"Work", "bottle:Work"}, {"work", "bottle:work"}, {"Games", "bottle:Games"}};
        host.existingBottles = {"Work", "work", "Games"};
    }
    QStringList groupTitles() const
    {
        QStringList out;
        for (const auto &g : step->bottles())
            out << g.displayName;
        return out;
    }
    QModelIndex rowIndex(int group, int row) const
    {
        auto *model = step->bottleOutline()->model();
        return model->index(row, 0, model->index(group, 0));
    }

    FakeStepHost host;
    std::unique_ptr<BottleChoiceStep> step;
};

} // namespace

TEST_F(Bottles, GroupsFollowTheEnginesCategories)
{
    step->updateBottleTable();
    EXPECT_EQ(groupTitles(), QStringList({"Bottles"})); // no profile yet

    host.package = true;
    host.categories = {{"template:win10", 1}, {"template:winxp", 3}, {"bottle:Games", 1},
                       {"bottle:Work", 2},    {"bottle:work", 2}};
    step->categorizedAllBottles();
    EXPECT_EQ(groupTitles(), QStringList({"Recommended Bottles", "Compatible Bottles", "Incompatible Bottles"}));
    EXPECT_EQ(step->bottles()[0].rows[0].displayName, "New Windows 10 Bottle…");
    EXPECT_EQ(step->bottles()[0].rows[1].displayName, "Games");
    EXPECT_EQ(step->bottles()[1].rows.size(), 2); // "Work" and "work"
    // Group rows cannot be selected.
    EXPECT_FALSE(step->bottleOutline()->model()->flags(step->bottleOutline()->model()->index(0, 0)) & Qt::ItemIsSelectable);

    // Choosing an existing compatible bottle that holds applications: the recommendation.
    host.installed = {{"com.pelbrook.q9.tqhtml", 1}, {"other.app", 1}};
    step->bottleOutline()->selectionModel()->select(rowIndex(1, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(host.bottle, "Work");
    EXPECT_EQ(step->bottleWarningImage(), BottleChoiceStep::WarningImage::None);
    EXPECT_TRUE(step->bottleWarningText().startsWith("It is recommended that you install this application into a new bottle"));
    host.installed = {{"com.pelbrook.q9.tqhtml", 1}};
    step->updateBottleWarningString();
    EXPECT_EQ(step->bottleWarningText(), "");
    // The rebuilt list keeps the target selected.
    EXPECT_EQ(step->bottleOutline()->selectionModel()->selectedIndexes().value(0), rowIndex(1, 0));

    // An incompatible template: the caution and the new-bottle wording.
    step->bottleOutline()->selectionModel()->select(rowIndex(2, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(host.calls.contains("createNewBottle:|winxp"));
    EXPECT_EQ(step->bottleWarningImage(), BottleChoiceStep::WarningImage::Caution);
    EXPECT_TRUE(step->bottleWarningText().startsWith("You have chosen to create a new bottle of a type which is incompatible"));
    EXPECT_TRUE(step->nameForNewBottleField()->isEnabled());
    EXPECT_EQ(step->nameForNewBottleField()->text(), "Fixture App"); // the engine's name

    // Unknown categories are refused and the list keeps its rows.
    host.categories.insert("bottle:Games", 9);
    step->updateBottleTable();
    EXPECT_EQ(groupTitles().size(), 3);
}

TEST_F(Bottles, ATakenNameInAnotherCaseIsRefused)
{
    host.package = true;
    host.categories = {{"template:win10", 2}, {"bottle:Work", 2}, {"bottle:work", 2}, {"bottle:Games", 2}};
    step->updateBottleTable();
    step->bottleOutline()->selectionModel()->select(rowIndex(0, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(host.creating);
    QTest::keyClicks(step->nameForNewBottleField(), "");
    step->nameForNewBottleField()->selectAll();
    QTest::keyClicks(step->nameForNewBottleField(), "GAMES");
    EXPECT_TRUE(host.calls.contains("createNewBottle:GAMES|"));
    EXPECT_TRUE(host.newBottleCollidesWithExistingBottle());
    EXPECT_FALSE(host.hasBottle());
    EXPECT_EQ(step->bottleWarningImage(), BottleChoiceStep::WarningImage::Stop);
    EXPECT_EQ(step->bottleWarningText(), "You can’t name a new bottle ‘GAMES’. There is already a bottle by that name. You "
                                         "must use a different name for your new bottle or select an existing bottle.");
    step->nameForNewBottleField()->selectAll();
    QTest::keyClicks(step->nameForNewBottleField(), "Games 2");
    EXPECT_EQ(step->bottleWarningImage(), BottleChoiceStep::WarningImage::None);
    EXPECT_TRUE(host.hasBottle());
}

namespace {

// The dependency table's rows from the top, those under others included.
QList<QTreeWidgetItem *> rowsOf(QTreeWidget *table)
{
    QList<QTreeWidgetItem *> rows;
    for (QTreeWidgetItemIterator it(table); *it; ++it)
        rows << *it;
    return rows;
}

} // namespace

TEST(InstallOptionsSheet, ExcludingAndAddingBackFollowTheModel)
{
    FakeStepHost host;
    host.package = true;
    host.analyzed = true;
    host.fullReasons = {{"app", QVariantList{1, QVariant()}}, {"dx", QVariantList{4, "app"}}, {"vc", QVariantList{4, "dx"}}};
    host.fullInstallers = {{"app", 1}, {"dx", 1}, {"vc", 1}};
    host.reasons = host.fullReasons;
    host.installers = host.fullInstallers;

    auto *sheet = new InstallOptionsSheetController(&host);
    sheet->window();
    QTreeWidget *table = sheet->installDependencyTable();
    ASSERT_EQ(rowsOf(table).size(), 3);
    EXPECT_EQ(rowsOf(table)[0]->text(1), "Selected for install");
    EXPECT_EQ(table->itemWidget(rowsOf(table)[0], 2), nullptr); // the application itself stays

    // Remove dx: excluded, struck through, listed without vc.
    auto *remove = qobject_cast<QToolButton *>(table->itemWidget(rowsOf(table)[1], 2));
    ASSERT_NE(remove, nullptr);
    remove->click();
    EXPECT_EQ(host.overrides.value("dx"), QVariant(10));
    ASSERT_EQ(rowsOf(table).size(), 2);
    EXPECT_EQ(rowsOf(table)[1]->text(1), "Required by APP, Manually Removed");
    EXPECT_TRUE(rowsOf(table)[1]->font(0).strikeOut());

    // Add it back.
    qobject_cast<QToolButton *>(table->itemWidget(rowsOf(table)[1], 2))->click();
    EXPECT_TRUE(host.overrides.isEmpty());
    EXPECT_EQ(rowsOf(table).size(), 3);

    // The popover offers the ranked suggestions by name and adds the chosen ones.
    AddDependenciesViewController popover(&host);
    popover.view();
    ASSERT_EQ(popover.addableDependencies().size(), 2);
    EXPECT_EQ(popover.addableDependencies()[0].toMap().value("name"), "ARC");
    popover.listView()->selectionModel()->select(popover.listView()->model()->index(1, 0), QItemSelectionModel::Select);
    popover.addDependencies();
    EXPECT_EQ(host.overrides.value("zlib"), QVariant(11));
    EXPECT_EQ(rowsOf(table).size(), 4);
    EXPECT_EQ(sheet->dependencies()[1]->reasonString, "Manually added");

    // Channels from a preset, then a log file chosen by the user.
    sheet->addLoggingChannels({"+font", "+tid"});
    EXPECT_EQ(host.channels, "+font,+tid");
    EXPECT_EQ(sheet->extraLoggingChannelsField()->text(), "+font,+tid");
    sheet->setLogFileAnswerForTesting([] { return QStringLiteral("/tmp/chosen.tqlog"); });
    sheet->selectLogFile();
    EXPECT_EQ(host.logURL, QUrl::fromLocalFile("/tmp/chosen.tqlog"));
    sheet->close();
    sheet->release();
}

// The installer and bottle pages with every kind of item and group, drawn at the wizard's size;
// TQ_SCREENSHOT_DIR keeps the pictures for a look.
TEST_F(Sources, PagesDrawnAsShown)
{
    const QString disc = volume("Fixture Disc");
    writeTable({disc});
    host.package = true;
    host.steam = "4242";
    host.downloadURLs = {{"", "http://127.0.0.1/setup.exe"}};
    step->populateInstallerSourcesWithMountedVolumes();
    step->updateInstallerSourceCollectionViewContent();
    host.setInstallerSourceForUser(disc, false);

    BottleChoiceStep bottles(&host);
    host.templateMap = {{"win10", "template:win10"}, {"winxp", "template:winxp"}};
    host.bottleMap = {{"Work", "bottle:Work"}, {"Games", "bottle:Games"}, {"Old", "bottle:Old"}};
    host.categories = {{"template:win10", 1}, {"bottle:Games", 1}, {"bottle:Work", 2}, {"template:winxp", 3}, {"bottle:Old", 3}};
    host.bottle = "Old";
    bottles.updateBottleTable();
    bottles.updateBottleWarningString();

    host.analyzed = true;
    host.fullReasons = {{"app", QVariantList{1, QVariant()}}, {"dx", QVariantList{4, "app"}}, {"vc", QVariantList{4, "dx"}}};
    host.fullInstallers = {{"app", 1}, {"dx", 1}, {"vc", 1}};
    host.overrides = {{"vc", 10}};
    host.reanalyse();
    auto *sheet = new InstallOptionsSheetController(&host);
    sheet->addLoggingChannels({"+font", "+tid"});

    const QString dir = qEnvironmentVariable("TQ_SCREENSHOT_DIR");
    int index = 0;
    for (QWidget *page : {step->page(), bottles.page(), sheet->window()}) {
        page->setParent(nullptr);
        page->resize(720, 420);
        page->show();
        QTest::qWait(50);
        const QImage image = page->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!dir.isEmpty())
            image.save(QStringLiteral("%1/step-page-%2.png").arg(dir).arg(++index));
    }
    EXPECT_EQ(bottles.bottleWarningImage(), BottleChoiceStep::WarningImage::Caution);
    sheet->close();
    sheet->release();
}
