// The bottle windows over the stand-in engine (fixture_engine.py), offscreen: the name
// formatter, the template choice, the new-bottle sheet (create, copy, restore, a failure and a
// retry), the first-bottle window, publishing and updating through a recording privileged
// runner and stub tools, and Run Command's tool arguments, log names and channel lists.
#include "BottleCollection.h"
#include "BottleNameFormatter.h"
#include "BottleWindows.h"
#include "BottleWork.h"
#include "EngineBridge.h"
#include "FixtureEngine.h"
#include "NewBottleController.h"
#include "NoBottleController.h"
#include "PublishController.h"
#include "RunCommandController.h"
#include "TestSupport.h"
#include "UpdateController.h"

#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"
#include "notify/NotificationCenter.h"
#include "privileged/PrivilegedRunner.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

tq::EngineRef control()
{
    static tq::EngineRef ref = tq::lookUpEngineClass(QStringLiteral("Control"));
    return ref;
}

QStringList engineChanges()
{
    QStringList out;
    for (const QVariant &v : control().call(QStringLiteral("changes")).toList()) {
        const QVariantList change = v.toList();
        out.append(QStringLiteral("%1 %2 %3").arg(change.value(0).toString(), change.value(1).toString(),
                                                  change.value(2).toString()));
    }
    return out;
}

QStringList events(const QString &prefix)
{
    QStringList out;
    for (const QVariant &v : control().call(QStringLiteral("log")).toList())
        if (v.toString().startsWith(prefix))
            out.append(v.toString());
    return out;
}

// A product tool that writes its arguments, one per line, to <root>/calls/<tool> and the folder
// it runs in to <root>/calls/<tool>.cwd, says something on both outputs and exits with the
// status in <root>/status/<tool> (else 0).
void stubTool(const QString &relativePath)
{
    const QString root = bottlewindows::productRoot();
    const QString name = relativePath.section(QLatin1Char('/'), -1);
    const QString path = root + QLatin1Char('/') + relativePath;
    tqtest::writeFile(path, QStringLiteral("#!/bin/sh\n"
                                           "mkdir -p '%1/calls'\n"
                                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/calls/%2'\n"
                                           "pwd -P > '%1/calls/%2.cwd'\n"
                                           "echo 'out of %2'\necho 'err of %2' >&2\n"
                                           "[ -f '%1/status/%2' ] && exit $(cat '%1/status/%2')\nexit 0\n")
                                .arg(root, name)
                                .toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList toolCall(const QString &tool)
{
    QFile f(bottlewindows::productRoot() + QStringLiteral("/calls/") + tool);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("(not run)")};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void setToolStatus(const QString &tool, int status)
{
    tqtest::writeFile(bottlewindows::productRoot() + QStringLiteral("/status/") + tool, QByteArray::number(status));
}

class BottleWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = std::make_unique<tqtest::PrivateHome>();
        QDir(bottlewindows::productRoot() + QStringLiteral("/calls")).removeRecursively();
        QDir(bottlewindows::productRoot() + QStringLiteral("/status")).removeRecursively();
        BottleCollection::resetForTesting();
        control().call(QStringLiteral("reset:"), {QVariantMap{{QStringLiteral("Office"), QVariantMap()}}});
        m_observer = tq::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(BottleCollectionChanged), nullptr, [this](const tq::Notification &) { ++m_changed; });
        BottleCollection::sharedCollection()->populateBottleList();
        m_window = std::make_unique<QWidget>();
        m_window->show();
    }
    void TearDown() override
    {
        tq::NotificationCenter::defaultCenter().removeObserver(m_observer);
        m_window.reset();
        BottleCollection::operationQueue().setSuspended(false);
        tqtest::waitFor([] {
            return BottleCollection::operationQueue().operationCount() == 0
                   && tq::OperationQueue::mainQueue().operationCount() == 0;
        });
    }

    QStringList listed() const
    {
        QStringList out;
        for (const BottleRef &b : BottleCollection::sharedCollection()->bottleList())
            out.append(b->name());
        return out;
    }

    QDialog *sheet() const { return m_window->findChild<QDialog *>(); }
    void press(const QString &button)
    {
        QDialog *d = sheet();
        ASSERT_TRUE(d);
        d->findChild<QPushButton *>(button)->click();
    }

    std::unique_ptr<tqtest::PrivateHome> m_home;
    std::unique_ptr<QWidget> m_window;
    tq::NotificationCenter::ObserverToken m_observer{};
    int m_changed = 0;
};

TEST(BottleNameFormatterTest, RefusesTheTwelveCharactersAndALeadingFullStop)
{
    struct Case
    {
        const char *text;
        bool valid;
    } cases[] = {
        {"Office 2003", true}, {"Spiele 7", true}, {"", true},    {"a.b", true},     {".hidden", false},
        {"a:b", false},        {"it's", false},    {"a/b", false}, {"a\\b", false},  {"a*", false},
        {"a?", false},         {"a|b", false},     {"<a", false},  {"a>", false},    {"\"a\"", false},
        {"{a", false},         {"a}", false},
    };
    BottleNameFormatter formatter;
    for (const Case &c : cases) {
        QString text = QString::fromUtf8(c.text);
        int pos = 0;
        EXPECT_EQ(formatter.validate(text, pos) == QValidator::Acceptable, c.valid) << c.text;
    }
    EXPECT_EQ(BottleNameFormatter::stringForObjectValue(QStringLiteral("x")), "x");
    EXPECT_TRUE(BottleNameFormatter::stringForObjectValue(3).isNull());
}

TEST_F(BottleWindows, TemplateListPrefersWinxpElseTheEnginesFirstAndSortsByKey)
{
    struct Case
    {
        QStringList offered;
        QString selected;
        QStringList order;
    } cases[] = {
        {{"win7", "winxp", "win10"}, "winxp", {"winxp", "win7", "win10"}},
        {{"win10", "win7"}, "win10", {"win7", "win10"}},
        {{"winxp"}, "winxp", {"winxp"}},
    };
    for (const Case &c : cases) {
        control().call(QStringLiteral("setTemplates:"), {c.offered});
        QString selected;
        QStringList order;
        for (const QVariant &t : bottlewindows::loadTemplates(&selected))
            order.append(t.toMap().value("name").toString());
        EXPECT_EQ(selected, c.selected) << c.offered.join(',').toStdString();
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(BottleWindows, NewBottleProposesAUniqueNameAndRetriesAFailureWithTheSameValues)
{
    tq::ScriptedAlertPresenter alerts;
    BottleRef added;
    bottlewindows::newBottle(m_window.get(), nullptr, [&](const BottleRef &b) { added = b; });
    QDialog *d = sheet();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "Create a Bottle");
    EXPECT_EQ(d->findChild<QLineEdit *>("newBottleNameField")->text(), "New Bottle");

    control().call(QStringLiteral("setChangeAnswer:"), {QVariant(QVariantList{false, "disk full"})});
    press("createButton");
    ASSERT_TRUE(tqtest::waitFor([&] { return !alerts.shown().isEmpty(); }));
    EXPECT_EQ(alerts.shown().first().messageText, "Bottle creation failed");
    EXPECT_EQ(alerts.shown().first().informativeText, "disk full");
    EXPECT_TRUE(alerts.shown().first().asSheet);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(added);

    control().call(QStringLiteral("setChangeAnswer:"), {QVariant(QVariantList{true, ""})});
    press("createButton");
    ASSERT_TRUE(tqtest::waitFor([&] { return bool(added); }));
    EXPECT_EQ(engineChanges(), (QStringList{"create New Bottle winxp", "create New Bottle winxp"}));
    EXPECT_EQ(added->name(), "New Bottle");
    EXPECT_TRUE(listed().contains("New Bottle"));
    EXPECT_EQ(m_changed, 1);
    EXPECT_FALSE(d && d->isVisible());

    // The next proposal is made unique.
    auto *next = new NewBottleController;
    next->setCopyModeWithBottleToCopy(false, QString());
    next->setupGUI();
    EXPECT_EQ(next->newBottleName(), "New Bottle-2");
    delete next;
}

TEST_F(BottleWindows, CopyAndRestoreProposeTheirNamesAndCallTheirEngineOperations)
{
    const BottleRef office = BottleCollection::sharedCollection()->bottleWithName("Office");
    ASSERT_TRUE(office);
    BottleRef added;
    bottlewindows::duplicateBottle(m_window.get(), office, nullptr, [&](const BottleRef &b) { added = b; });
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->windowTitle(), "Make a Copy of Office");
    EXPECT_EQ(sheet()->findChild<QLineEdit *>("newBottleNameField")->text(), "copy of Office");
    EXPECT_FALSE(sheet()->findChild<QComboBox *>("bottleTypePopUp")->isVisible());
    press("createButton");
    ASSERT_TRUE(tqtest::waitFor([&] { return bool(added); }));

    added.reset();
    bottlewindows::importBottleArchive(m_window.get(), QUrl::fromLocalFile("/tmp/Games 2.tqarchive"), nullptr,
                                       [&](const BottleRef &b) { added = b; });
    QDialog *d = nullptr;
    for (QDialog *candidate : m_window->findChildren<QDialog *>())
        if (candidate->isVisible())
            d = candidate;
    ASSERT_TRUE(d);
    EXPECT_EQ(d->findChild<QLineEdit *>("newBottleNameField")->text(), "Games 2");
    EXPECT_TRUE(d->findChild<QLabel *>("archivePathControl")->isVisible());
    d->findChild<QPushButton *>("createButton")->click();
    ASSERT_TRUE(tqtest::waitFor([&] { return bool(added); }));
    EXPECT_EQ(engineChanges(), (QStringList{"copy copy of Office Office", "restore Games 2 /tmp/Games 2.tqarchive"}));
}

TEST_F(BottleWindows, NoBottleWindowMakesTheDefaultBottleAndRunsTheFileInIt)
{
    control().call(QStringLiteral("reset:"), {QVariantMap()});
    BottleCollection::resetForTesting();
    QStringList ran;
    bottlewindows::setRunClientHandler([&](const QString &path, const QString &bottle) { ran << path << bottle; });
    auto *controller = new NoBottleController("/tmp/hello.exe");
    controller->showWindow();
    QPointer<QWidget> window = controller->window();
    EXPECT_EQ(controller->nameForNewBottle(), "New Bottle");
    EXPECT_EQ(controller->bottleTemplate(), "winxp");
    controller->setOwnsSelf(true);
    controller->release();
    window->findChild<QPushButton *>("createButton")->click();
    ASSERT_TRUE(tqtest::waitFor([&] { return !ran.isEmpty(); }));
    bottlewindows::setRunClientHandler({});
    EXPECT_EQ(ran, (QStringList{"/tmp/hello.exe", "New Bottle"}));
    EXPECT_EQ(listed(), QStringList{"New Bottle"});
    EXPECT_EQ(events("setDefault:True"), QStringList{"setDefault:True New Bottle main"});
    EXPECT_EQ(m_changed, 1);
    EXPECT_TRUE(tqtest::waitFor([&] { return !window; }));
}

TEST_F(BottleWindows, PublishPassesTheExactLauncherCallAndAddsNoBottleOnFailure)
{
    tq::ScriptedAlertPresenter alerts;
    tq::RecordingPrivilegedRunner runner;
    control().call(QStringLiteral("addBottle:managed:"), {"b1", false});
    BottleCollection::sharedCollection()->addBottleToListByName("b1");
    const BottleRef b1 = BottleCollection::sharedCollection()->bottleWithName("b1");
    ASSERT_TRUE(b1);

    struct Case
    {
        const char *what;
        bool authorizes;
        tq::PrivilegedResult result;
        bool publishedAppears; // the launcher made the bottle
        bool added;
        int runs;
        const char *alert; // null: none
    } cases[] = {
        {"refused authorization", false, {}, false, false, 0, nullptr},
        {"dismissed at start", true, {tq::PrivilegedResult::Status::NotAuthorized, 126}, false, false, 1, nullptr},
        {"tool failed", true, {tq::PrivilegedResult::Status::Finished, 1, "", "tqbounce: disk full\n"}, false, false, 1,
         "Bottle publish failed"},
        {"not started", true, {tq::PrivilegedResult::Status::FailedToStart, -1}, false, false, 1, "Bottle publish failed"},
        {"status 0 but no bottle", true, {tq::PrivilegedResult::Status::Finished, 0}, false, false, 1,
         "Bottle publish failed"},
        {"published", true, {tq::PrivilegedResult::Status::Finished, 0}, true, true, 1, nullptr},
    };
    int runs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int alertsBefore = alerts.shown().size();
        runner.setAuthorizes(c.authorizes);
        if (c.runs)
            runner.queueResult(c.result);
        if (c.publishedAppears)
            control().call(QStringLiteral("addBottle:managed:"), {"published_b1", true});
        BottleRef added;
        bottlewindows::publishBottle(m_window.get(), b1, nullptr, [&](const BottleRef &b) { added = b; });
        QDialog *d = nullptr;
        for (QDialog *candidate : m_window->findChildren<QDialog *>("Publish"))
            if (candidate->isVisible())
                d = candidate;
        ASSERT_TRUE(d);
        EXPECT_EQ(d->findChild<QLineEdit *>("bottleNameField")->text(), "published_b1");
        d->findChild<QPushButton *>("publishButton")->click();
        runs += c.runs;
        ASSERT_TRUE(tqtest::waitFor([&] {
            return runner.calls().size() == runs && (c.added ? bool(added) : !d->findChild<QProgressBar *>()->isVisible());
        }));
        tqtest::waitFor([] { return false; }, 50);
        EXPECT_EQ(bool(added), c.added);
        EXPECT_EQ(listed().contains("published_b1"), c.added);
        if (c.alert) {
            ASSERT_EQ(alerts.shown().size(), alertsBefore + 1);
            EXPECT_EQ(alerts.shown().last().messageText, c.alert);
        } else {
            EXPECT_EQ(alerts.shown().size(), alertsBefore);
        }
        EXPECT_EQ(d->isVisible(), !c.added);
        if (d->isVisible())
            d->findChild<QPushButton *>("cancelButton")->click();
    }
    ASSERT_FALSE(runner.calls().isEmpty());
    EXPECT_TRUE(runner.calls().first().launcher.endsWith("/bin/tqbounce"));
    EXPECT_EQ(runner.calls().first().arguments,
              (QStringList{"tqbottle", "--copy", "b1", "--bottle", "published_b1", "--scope", "managed", "--install"}));
}

TEST_F(BottleWindows, UpdateRunsTheProductUpgradeThenEachBottleByItsKind)
{
    stubTool("lib/tqupgrade");
    stubTool("bin/wine");
    tq::ScriptedAlertPresenter alerts;
    tq::RecordingPrivilegedRunner runner;
    control().call(QStringLiteral("addBottle:managed:"), {"Shared", true});
    control().call(QStringLiteral("addBottle:managed:"), {"Mine", false});
    const BottleRef shared = BottleWrapper::initWithName("Shared");
    const BottleRef mine = BottleWrapper::initWithName("Mine");
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();

    EXPECT_EQ(UpdateController::productUpgradeArguments(""), (QStringList{"--productid", "Tamarack"}));
    EXPECT_EQ(UpdateController::productUpgradeArguments("14.0.0"),
              (QStringList{"--productid", "Tamarack", "--old-version", "14.0.0"}));
    EXPECT_EQ(UpdateController::productUpgradeArguments("6.0.0b3"),
              (QStringList{"--productid", "Tamarack", "--old-version", "6.0.0b3", "--install-bottles"}));

    struct Case
    {
        const char *what;
        bool updateManaged;
        bool authorizes;
        int wineStatus;
        int authorizationRequests;
        QStringList launcherCall; // empty: none
        QStringList wineCall;
        QStringList refreshed;
        bool failureAlert;
    } cases[] = {
        {"both kinds", true, true, 0, 1, {"wine", "--bottle", "Shared", "--scope", "managed", "--ux-app", "true"},
         {"--bottle", "Mine", "--ux-app", "true"}, {"refreshUpToDate Shared main", "refreshUpToDate Mine main"}, false},
        {"wine wrapper fails", true, true, 3, 1, {"wine", "--bottle", "Shared", "--scope", "managed", "--ux-app", "true"},
         {"--bottle", "Mine", "--ux-app", "true"}, {"refreshUpToDate Shared main", "refreshUpToDate Mine main"}, true},
        {"bottles left out", false, true, 0, 0, {}, {"(not run)"}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        control().call(QStringLiteral("reset:"), {QVariantMap{{"Shared", QVariantMap{{"managed", true}}}, {"Mine", QVariantMap()}}});
        QDir(bottlewindows::productRoot() + QStringLiteral("/calls")).removeRecursively();
        setToolStatus("wine", c.wineStatus);
        defaults->setObjectForKey(QStringLiteral("14.0.0"), QStringLiteral("FirstRunVersion"));
        defaults->setBoolForKey(true, QStringLiteral("tqupdatePending"));
        const int requestsBefore = runner.authorizationRequests();
        const int callsBefore = runner.calls().size();
        const int alertsBefore = alerts.shown().size();
        if (c.updateManaged)
            runner.queueResult({tq::PrivilegedResult::Status::Finished, 0, "Upgraded.\n"});
        auto *controller = new UpdateController({shared, mine});
        EXPECT_TRUE(controller->updatePending());
        controller->showWindow();
        controller->setUpdateManaged(c.updateManaged);
        bool finished = false;
        QObject::connect(controller, &UpdateController::finished, [&] { finished = true; });
        controller->updatePressed();
        ASSERT_TRUE(tqtest::waitFor([&] { return finished; }, 30000));
        EXPECT_EQ(runner.authorizationRequests() - requestsBefore, c.authorizationRequests);
        EXPECT_EQ(toolCall("tqupgrade"), (QStringList{"--productid", "Tamarack", "--old-version", "14.0.0"}));
        EXPECT_EQ(toolCall("wine"), c.wineCall);
        const QList<tq::RecordingPrivilegedRunner::Call> calls = runner.calls().mid(callsBefore);
        EXPECT_EQ(calls.isEmpty() ? QStringList() : calls.first().arguments, c.launcherCall);
        EXPECT_EQ(events("refreshUpToDate"), c.refreshed);
        EXPECT_FALSE(defaults->boolForKey(QStringLiteral("tqupdatePending")));
        EXPECT_EQ(alerts.shown().size() - alertsBefore, c.failureAlert ? 1 : 0);
        if (c.failureAlert)
            EXPECT_EQ(alerts.shown().last().informativeText, "Mine");
        delete controller;
    }

    // A refused authorization starts nothing.
    QDir(bottlewindows::productRoot() + QStringLiteral("/calls")).removeRecursively();
    runner.setAuthorizes(false);
    auto *controller = new UpdateController({shared});
    controller->showWindow();
    controller->updatePressed();
    EXPECT_FALSE(controller->upgradeInProgress());
    tqtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(toolCall("tqupgrade"), QStringList{"(not run)"});
    delete controller;
}

TEST(RunCommandNames, LogFileNamesTakeTheFirstFreeNumber)
{
    QTemporaryDir dir;
    const QString log = dir.path() + "/newlog.tqlog";
    EXPECT_EQ(RunCommandController::partialLogName(log), log + ".partial");
    EXPECT_EQ(RunCommandController::finalLogName(log), log);
    tqtest::writeFile(log + ".partial", "x");
    EXPECT_EQ(RunCommandController::partialLogName(log), dir.path() + "/newlog 2.tqlog.partial");
    tqtest::writeFile(log, "x");
    tqtest::writeFile(dir.path() + "/newlog 2.tqlog", "x");
    EXPECT_EQ(RunCommandController::finalLogName(log), dir.path() + "/newlog 3.tqlog");
}

TEST(RunCommandNames, ChannelsAndShortcutNames)
{
    const QStringList fonts{"+font", "+tid"};
    EXPECT_EQ(RunCommandController::channelsAdding("+tid, +relay", fonts), "+tid,+relay,+font");
    EXPECT_EQ(RunCommandController::channelsAdding("+tid,+relay,+font", fonts), "+tid,+relay,+font");
    EXPECT_EQ(RunCommandController::channelsAdding("", fonts), "+font,+tid");
    EXPECT_EQ(RunCommandController::channelsAdding("+seh,", fonts), "+seh,+font,+tid");

    struct Case
    {
        QStringList words;
        const char *name;
    } cases[] = {
        {{"C:\\Program Files\\Word\\winword.exe", "D:\\letters\\april.doc"}, "april"},
        {{"notepad"}, "notepad"},
        {{"C:\\tools\\run.exe", "/fast", "C:\\data\\input.txt"}, "input"},
        {{"/usr/share/setup.exe", "-q"}, "setup"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RunCommandController::shortcutName(c.words), c.name) << c.words.join(' ').toStdString();
}

TEST_F(BottleWindows, RunCommandPassesTheToolItsArgumentsAndReportsAFailingStatus)
{
    stubTool("bin/tqstart");
    tq::ScriptedAlertPresenter alerts;
    bottlewindows::setSystemInformationProvider([] { return QStringLiteral("System information\n"); });
    QTemporaryDir dir;
    struct Case
    {
        QString command;
        bool log;
        QString channels;
        int status;
        QStringList arguments;
    } cases[] = {
        {"\"C:\\hello.exe\" 3", false, "", 3,
         {"--bottle", "Office", "--new-console", "--workdir", "C:\\", "--", "C:\\hello.exe", "3"}},
        {"notepad", true, " +tid, +font", 0,
         {"--bottle", "Office", "--new-console", "--verbose", "--tq-log", "-", "--debugmsg", "+tid,+font", "--",
          "notepad"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        setToolStatus("tqstart", c.status);
        auto *controller = new RunCommandController;
        controller->window();
        controller->setCommand(c.command);
        controller->setKeepLogFile(c.log);
        controller->setExtraLogOptions(c.channels);
        controller->setLogFilePath(dir.path() + "/newlog.tqlog");
        int completed = -100;
        QObject::connect(controller, &RunCommandController::commandCompleted, [&](int status) { completed = status; });
        const int alertsBefore = alerts.shown().size();
        controller->runCommand();
        EXPECT_TRUE(controller->commandRunning());
        ASSERT_TRUE(tqtest::waitFor([&] { return completed != -100; }));
        EXPECT_FALSE(controller->commandRunning());
        EXPECT_EQ(toolCall("tqstart"), c.arguments);
        // A command without a folder of its own runs in the home folder, not in the folder the
        // application was started from.
        EXPECT_EQ(toolCall("tqstart.cwd"), QStringList{QDir(QDir::homePath()).canonicalPath()});
        if (c.status) {
            ASSERT_EQ(alerts.shown().size(), alertsBefore + 1);
            EXPECT_EQ(alerts.shown().last().messageText, "Command results");
            EXPECT_EQ(alerts.shown().last().informativeText, "The command \"C:\\hello.exe\" 3 returned 3.");
        } else {
            EXPECT_EQ(alerts.shown().size(), alertsBefore);
        }
        if (c.log) {
            QFile log(dir.path() + "/newlog.tqlog");
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(log.readAll()),
                      "Running command: notepad\nBottle: Office\nDebug channels: +tid,+font\n\nSystem information\n"
                      "err of tqstart\n");
            EXPECT_FALSE(QFile::exists(dir.path() + "/newlog.tqlog.partial"));
        }
        delete controller;
    }
    bottlewindows::setSystemInformationProvider({});
}

} // namespace

int main(int argc, char **argv)
{
    return tqtest::runTestsWithFixtureEngine(argc, argv);
}
