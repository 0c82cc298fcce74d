// The bottle information over the real engine (the bundle's scripts and tools) and a real Wine
// prefix, on the host X server: in the main window, a click on a bottle row's information button
// opens the popover with the template's name and the programs installed into the bottle; a
// description typed into it is stored in the bottle (read back by a new engine object and in
// the bottle's metadata file). A bottle whose details cannot be read opens too, and typing into
// it loses nothing.
#include "BottleCollection.h"
#include "BottleTableCellView.h"
#include "EngineInterface.h"
#include "MainWindowController.h"
#include "MainWindowSplitView.h"
#include "TQSetupLib.h"
#include "TestSupport.h"

#include "defaults/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QListView>
#include <QProcess>
#include <QScreen>
#include <QTreeView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString g_bottles;

QString metadataPath(const QString &bottle)
{
    return g_bottles + "/" + bottle + "/tqbottle.json";
}

QJsonObject readMetadata(const QString &bottle)
{
    QFile f(metadataPath(bottle));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

void writeMetadata(const QString &bottle, const QJsonObject &meta)
{
    QFile f(metadataPath(bottle));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(meta).toJson());
}

void saveScreenshot(const QString &name, QWidget *shown)
{
    EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
    QTest::qWait(200); // let the window manager-less host draw what was mapped
    QDir().mkpath(QStringLiteral(TQ_ARTEFACTS_DIR));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QStringLiteral(TQ_ARTEFACTS_DIR "/") + name);
}

QWidget *openPopover()
{
    QWidget *found = nullptr;
    tqtest::waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("BottleInfoPopover") && w->isVisible())
                found = w;
        return found != nullptr;
    }, 10000);
    return found;
}

void loadDetails(const BottleRef &bottle);

// The main window over the bottle collection, its bottle pane shown.
struct MainWindow
{
    MainWindowController controller;

    MainWindow()
    {
        tq::UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("MainWindowSplitSeen"));
        controller.showWindow();
        QWidget *window = controller.window();
        window->resize(800, 500);
        window->move(40, 40);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        if (!controller.bottleViewShowing())
            controller.toggleBottlesView();
        EXPECT_TRUE(tqtest::waitFor([&] {
            return controller.bottleViewShowing() && !controller.splitView()->isAnimating();
        }));
    }
    void clickInfo(const QString &bottle)
    {
        QTreeView *outline = controller.bottleSourceView();
        QAbstractItemModel *model = outline->model();
        const QModelIndex row = model->match(model->index(0, 0), Qt::DisplayRole, bottle, 1,
                                             Qt::MatchExactly | Qt::MatchRecursive).value(0);
        ASSERT_TRUE(row.isValid()) << bottle.toStdString();
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                          BottleTableCellView::infoButtonRect(outline->visualRect(row)).center());
    }
    QRect infoButtonOnScreen(const QString &bottle)
    {
        QTreeView *outline = controller.bottleSourceView();
        QAbstractItemModel *model = outline->model();
        const QModelIndex row = model->match(model->index(0, 0), Qt::DisplayRole, bottle, 1,
                                             Qt::MatchExactly | Qt::MatchRecursive).value(0);
        const QRect r = BottleTableCellView::infoButtonRect(outline->visualRect(row));
        return QRect(outline->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
};

// The collection's own bottle, its details loaded.
BottleRef listedBottle(const QString &name)
{
    BottleRef bottle = BottleCollection::sharedCollection()->bottleWithName(name);
    EXPECT_TRUE(bottle) << name.toStdString();
    if (bottle)
        loadDetails(bottle);
    return bottle;
}

void loadDetails(const BottleRef &bottle)
{
    bottle->preLoadInstalledApplications();
    bottle->loadInstalledApplications();
    bottle->postLoadInstalledApplications();
}

class BottleInfoReal : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_bottles = new QTemporaryDir;
        g_bottles = s_bottles->path();
        tq::engine::TQSetup::setEnvValueForKey(g_bottles, QStringLiteral("TQ_BOTTLE_PATH"));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral(TQ_ROOT_DIR "/bin/tqbottle"),
                {"--create", "--bottle", "Office", "--template", "win7"});
        p.waitForFinished(900000);
        s_created = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!s_created)
            std::fprintf(stderr, "tqbottle: %s\n", p.readAll().constData());
    }
    static void TearDownTestSuite()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WINEPREFIX", g_bottles + "/Office");
        p.setProcessEnvironment(env);
        p.start("wineserver", {"-k"});
        p.waitForFinished(60000);
        delete s_bottles;
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("BottleInfoPopover"))
                w->close();
        QApplication::processEvents();
    }
    static QTemporaryDir *s_bottles;
    static bool s_created;
};

QTemporaryDir *BottleInfoReal::s_bottles = nullptr;
bool BottleInfoReal::s_created = false;

TEST_F(BottleInfoReal, PopoverShowsTemplateAndProgramsAndStoresTheDescription)
{
    ASSERT_TRUE(s_created);
    // Programs installed into the bottle, as an install records them in its metadata.
    QJsonObject meta = readMetadata("Office");
    ASSERT_EQ(meta.value("template").toString(), QStringLiteral("win7"));
    meta.insert("installed_packages",
                QJsonObject{{"com.example.app10", QJsonObject{{"name", "Ledger 10"}}},
                            {"com.example.app2", QJsonObject{{"name", "Ledger 2"}}},
                            {"com.example.paint", QJsonObject{{"name", "Paint Shop"}}}});
    writeMetadata("Office", meta);

    BottleCollection::resetForTesting();
    BottleCollection::sharedCollection()->populateBottleList();
    ASSERT_TRUE(listedBottle("Office"));
    MainWindow window;
    window.clickInfo("Office");
    QWidget *popover = openPopover();
    ASSERT_TRUE(popover);
    auto *templateField = popover->findChild<QLabel *>("templateField");
    ASSERT_TRUE(templateField);
    EXPECT_EQ(templateField->text(), QStringLiteral("Windows 7"));
    auto *apps = popover->findChild<QListView *>("applicationsView");
    ASSERT_TRUE(apps);
    EXPECT_EQ(static_cast<QStringListModel *>(apps->model())->stringList(),
              (QStringList{"Ledger 2", "Ledger 10", "Paint Shop"}));
    auto *loading = popover->findChild<QLabel *>("applicationsLoadingLabel");
    EXPECT_TRUE(loading->isHidden());

    // Loading the details again: the list follows the engine's notices.
    const BottleRef bottle = BottleCollection::sharedCollection()->bottleWithName("Office");
    bottle->preLoadInstalledApplications();
    EXPECT_TRUE(tqtest::waitFor([&] { return !loading->isHidden(); }, 10000));
    EXPECT_TRUE(static_cast<QStringListModel *>(apps->model())->stringList().isEmpty());
    bottle->loadInstalledApplications();
    bottle->postLoadInstalledApplications();
    EXPECT_TRUE(tqtest::waitFor([&] { return loading->isHidden(); }, 10000));
    EXPECT_EQ(static_cast<QStringListModel *>(apps->model())->stringList(),
              (QStringList{"Ledger 2", "Ledger 10", "Paint Shop"}));

    // The popover lies right of the button.
    EXPECT_GT(popover->geometry().left(), window.infoButtonOnScreen("Office").right());

    auto *field = popover->findChild<QLineEdit *>("descriptionField");
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Accounts and letters"));
    saveScreenshot(QStringLiteral("bottle-info-popover.png"), popover);
    QTest::keyClick(field, Qt::Key_Return);

    // Read back by the engine (a new object reads the bottle from disk) and in the file, whose
    // other keys are kept.
    EXPECT_EQ(BottleWrapper::initWithName("Office")->currentDescription(),
              QStringLiteral("Accounts and letters"));
    const QJsonObject stored = readMetadata("Office");
    EXPECT_EQ(stored.value("description").toString(), QStringLiteral("Accounts and letters"));
    EXPECT_EQ(stored.value("installed_packages").toObject().size(), 3);
    EXPECT_EQ(stored.value("template").toString(), QStringLiteral("win7"));

    // Clearing it stores the empty description.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(readMetadata("Office").value("description").toString(QStringLiteral("none")), QString());
}

TEST_F(BottleInfoReal, BottleWhoseDetailsCannotBeReadLosesNothing)
{
    ASSERT_TRUE(s_created);
    const QByteArray before = [] {
        QFile f(metadataPath("Office"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // A second bottle whose metadata file is damaged.
    ASSERT_TRUE(QDir().mkpath(g_bottles + "/Broken/drive_c"));
    ASSERT_TRUE(QFile::copy(g_bottles + "/Office/system.reg", g_bottles + "/Broken/system.reg"));
    ASSERT_TRUE(tqtest::writeFile(metadataPath("Broken"), "{not json"));
    BottleCollection::resetForTesting();
    BottleCollection::sharedCollection()->populateBottleList();
    const BottleRef broken = listedBottle("Broken");
    ASSERT_TRUE(broken);
    MainWindow window;
    window.clickInfo("Broken");
    // The popover may close itself (it is a popup: a loaded host can move the focus away), which
    // deletes its field; the typed text must then still have reached the bottle.
    QPointer<QWidget> popover = openPopover();
    ASSERT_TRUE(popover);
    QPointer<QLineEdit> field = popover->findChild<QLineEdit *>("descriptionField");
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Still here"));
    if (field)
        QTest::keyClick(field, Qt::Key_Return);
    if (popover)
        saveScreenshot(QStringLiteral("bottle-info-broken.png"), popover);

    // The damaged file is left as it was, the typed text stays, the other bottle is untouched.
    QFile f(metadataPath("Broken"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{not json"));
    if (field)
        EXPECT_EQ(field->text(), QStringLiteral("Still here"));
    EXPECT_EQ(broken->currentDescription(), QStringLiteral("Still here"));
    QFile office(metadataPath("Office"));
    ASSERT_TRUE(office.open(QIODevice::ReadOnly));
    EXPECT_EQ(office.readAll(), before);
    if (popover)
        popover->close();
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tqtest::useEngineTestEnvironment(dir.path());
    qputenv("TQ_ROOT", TQ_ROOT_DIR);
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    if (!TQSetupLib::isReady()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
