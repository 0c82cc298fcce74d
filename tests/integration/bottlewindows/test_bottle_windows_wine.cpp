// The bottle windows over the real engine (the bundle's scripts and tools) and real Wine,
// offscreen: the new-bottle sheet makes "New Bottle" from "winxp", the first-bottle window makes
// a default bottle and runs a program in it, and Run Command reports a program's status and
// output and writes its log.
#include "BottleCollection.h"
#include "BottleWindows.h"
#include "BottleWork.h"
#include "RunCommandController.h"
#include "TQSetupLib.h"
#include "TestSupport.h"

#include "alerts/AlertPresenter.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString g_bottles;

class BottleWindowsWine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bottles = std::make_unique<QTemporaryDir>();
        g_bottles = m_bottles->path();
        tq::engine::TQSetup::setEnvValueForKey(g_bottles, QStringLiteral("TQ_BOTTLE_PATH"));
        BottleCollection::resetForTesting();
        BottleCollection::sharedCollection()->populateBottleList();
    }
    void TearDown() override
    {
        tqtest::endWineServers(g_bottles);
    }
    QStringList listed() const
    {
        QStringList out;
        for (const BottleRef &b : BottleCollection::sharedCollection()->bottleList())
            out.append(b->name());
        return out;
    }
    std::unique_ptr<QTemporaryDir> m_bottles;
};

TEST_F(BottleWindowsWine, NewBottleSheetMakesAWinxpBottleThatTheCollectionLists)
{
    QWidget window;
    window.show();
    BottleRef added;
    bottlewindows::newBottle(&window, nullptr, [&](const BottleRef &b) { added = b; });
    auto *sheet = window.findChild<QDialog *>("NewBottle");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLineEdit *>("newBottleNameField")->text(), "New Bottle");
    sheet->findChild<QPushButton *>("createButton")->click();
    ASSERT_TRUE(tqtest::waitFor([&] { return bool(added); }, 900000));
    EXPECT_TRUE(QFileInfo(g_bottles + "/New Bottle/drive_c").isDir());
    EXPECT_EQ(listed(), QStringList{"New Bottle"});
    QFile meta(g_bottles + "/New Bottle/tqbottle.json");
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    EXPECT_TRUE(meta.readAll().contains("\"template\": \"winxp\""));
}

TEST_F(BottleWindowsWine, NoBottleWindowMakesTheDefaultBottleAndRunsTheProgram)
{
    QTemporaryDir programs;
    const QString hello = programs.path() + "/hello.exe";
    ASSERT_TRUE(QFile::copy(TQ_HELLO, hello));
    bottlewindows::openProgramWithoutBottle(hello);
    QDialog *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "NoBottle" && w->isVisible())
            window = qobject_cast<QDialog *>(w);
    ASSERT_TRUE(window);
    window->findChild<QPushButton *>("createButton")->click();
    ASSERT_TRUE(tqtest::waitFor([&] { return QFile::exists(programs.path() + "/hello-ran.txt"); }, 900000));
    EXPECT_EQ(listed(), QStringList{"New Bottle"});
    EXPECT_EQ(tq::engine::BottleQuery::defaultBottle(), "New Bottle");
}

TEST_F(BottleWindowsWine, RunCommandShowsTheStatusAndOutputAndWritesTheLog)
{
    QProcess tool;
    tool.start(QStringLiteral(TQ_ROOT_DIR "/bin/tqbottle"), {"--create", "--bottle", "b1"});
    ASSERT_TRUE(tool.waitForFinished(900000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::copy(TQ_HELLO, g_bottles + "/b1/drive_c/hello.exe"));
    BottleCollection::sharedCollection()->addBottleToListByName("b1");
    bottlewindows::setSystemInformationProvider([] { return QStringLiteral("Tamarack test system\n"); });

    tq::ScriptedAlertPresenter alerts;
    QTemporaryDir logs;
    for (bool withLog : {false, true}) {
        SCOPED_TRACE(withLog ? "with a log" : "without a log");
        auto *controller = new RunCommandController;
        controller->window();
        controller->setSelectedBottle(BottleCollection::sharedCollection()->bottleWithName("b1"));
        controller->setCommand(QStringLiteral("\"C:\\hello.exe\" 3"));
        controller->setKeepLogFile(withLog);
        controller->setExtraLogOptions(QStringLiteral("+tid, +font"));
        controller->setLogFilePath(logs.path() + "/newlog.tqlog");
        int status = -100;
        QObject::connect(controller, &RunCommandController::commandCompleted, [&](int s) { status = s; });
        const int before = alerts.shown().size();
        controller->runCommand();
        ASSERT_TRUE(tqtest::waitFor([&] { return status != -100; }, 300000));
        EXPECT_EQ(status, 3);
        ASSERT_EQ(alerts.shown().size(), before + 1);
        EXPECT_EQ(alerts.shown().last().messageText, "Command results");
        EXPECT_TRUE(alerts.shown().last().informativeText.endsWith("returned 3."));
        if (!withLog) {
            EXPECT_TRUE(controller->resultsText().startsWith("Command output:\nhello from Windows"))
                << controller->resultsText().toStdString();
        } else {
            QFile log(logs.path() + "/newlog.tqlog");
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(log.readAll());
            EXPECT_TRUE(text.startsWith("Running command: \"C:\\hello.exe\" 3\nBottle: b1\nDebug channels: +tid,+font\n\n"
                                        "Tamarack test system\n"))
                << text.toStdString();
        }
        delete controller;
    }
    bottlewindows::setSystemInformationProvider({});
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tqtest::useEngineTestEnvironment(dir.path());
    // Programs started here are children of this process, as in Tamarack.
    qputenv("TQ_ROOT", TQ_ROOT_DIR);
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    if (!TQSetupLib::isReady()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
