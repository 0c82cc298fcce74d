// Deleting a bottle from the main window over the stand-in engine, whose quits and deletions can
// be made to fail: the engine calls in order and on which thread, the alerts, the bottle list
// (removed exactly once or kept), the collection-changed notices and the mark. The privileged
// launcher is a recording runner with scripted results. Exporting: the "ARCHIVING" override
// brackets the engine's archive step.
#include "BottleCommandTestSupport.h"
#include "FixtureEngine.h"

#include "alerts/AlertPresenter.h"
#include "notify/NotificationCenter.h"
#include "privileged/PrivilegedRunner.h"

#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using tqtest::control;
using tqtest::engineLog;

// The calls of one thread ("main" or "worker") in their order; the two threads interleave freely.
QStringList callsOn(const QStringList &log, const QString &thread)
{
    QStringList calls;
    for (const QString &entry : log)
        if (entry.endsWith(QLatin1Char(' ') + thread))
            calls.append(entry);
    return calls;
}

bool sameCalls(const QStringList &log, const QStringList &expected)
{
    return log.size() == expected.size() && callsOn(log, "main") == callsOn(expected, "main")
           && callsOn(log, "worker") == callsOn(expected, "worker");
}

using Status = tq::PrivilegedResult::Status;

struct Row
{
    const char *name;
    bool published;
    int confirm;               // the button chosen in the confirmation
    bool authorizes;           // the administrator's answer (published bottles)
    const char *quit;          // "ok" or "fail"
    QVariantList engineAnswer; // what the engine's deletion answers
    std::optional<tq::PrivilegedResult> tool; // the launcher's result; none: not run
    QStringList calls;         // the engine's calls after the confirmation ("<call> <thread>")
    QStringList alerts;        // "message | informative" of the alerts after the confirmation
    bool removed;
    bool markedAfter;
};

const QString kAuthText =
    QStringLiteral("Could not obtain the authorization to delete files owned by the administrator.");

const QStringList kMarkAndQuit{"mark:True B main", "preQuit B main", "doQuit B worker", "postQuit:True B main",
                               "delete B worker"};

QStringList plus(QStringList list, const QStringList &more)
{
    list.append(more);
    return list;
}

const QList<Row> kRows{
    {"cancel", false, tq::AlertFirstButtonReturn, true, "ok", {true, ""}, std::nullopt, {}, {}, false, false},
    {"published, authorization refused", true, tq::AlertSecondButtonReturn, false, "ok", {true, ""}, std::nullopt,
     {}, {}, false, false},
    {"quit refused", false, tq::AlertSecondButtonReturn, true, "fail", {true, ""}, std::nullopt,
     {"mark:True B main", "preQuit B main", "doQuit B worker", "postQuit:False B main", "mark:False B main",
      "cancelShutdown B main"},
     {}, false, false},
    {"ordinary engine failure", false, tq::AlertSecondButtonReturn, true, "ok", {false, "the disk is read-only"},
     std::nullopt, plus(kMarkAndQuit, {"mark:False B main", "cancelShutdown B main"}),
     {"Failed to delete the bottle \u2018B\u2019. | the disk is read-only"}, false, false},
    {"ordinary, deleted", false, tq::AlertSecondButtonReturn, true, "ok", {true, ""}, std::nullopt, kMarkAndQuit,
     {}, true, true},
    {"published, engine success", true, tq::AlertSecondButtonReturn, true, "ok", {true, ""},
     tq::PrivilegedResult{Status::Finished, 0, {}, {}}, kMarkAndQuit, {}, true, true},
    {"published, engine failure, tool succeeds", true, tq::AlertSecondButtonReturn, true, "ok",
     {false, "permission denied"}, tq::PrivilegedResult{Status::Finished, 0, {}, {}}, kMarkAndQuit, {}, true, true},
    {"published, engine failure, tool fails", true, tq::AlertSecondButtonReturn, true, "ok",
     {false, "permission denied"}, tq::PrivilegedResult{Status::Finished, 1, {}, "no such bottle\n"},
     plus(kMarkAndQuit, {"mark:False B main", "cancelShutdown B main"}),
     {"Failed to delete the published bottle \u2018B\u2019. | no such bottle"}, false, false},
    {"published, tool cannot start", true, tq::AlertSecondButtonReturn, true, "ok", {false, "permission denied"},
     tq::PrivilegedResult{Status::FailedToStart, -1, {}, {}},
     plus(kMarkAndQuit, {"mark:False B main", "cancelShutdown B main"}),
     {"Failed to delete the published bottle \u2018B\u2019. | " + kAuthText}, false, false},
};

using BottleDeletion = tqtest::BottleCommandTest;

TEST_F(BottleDeletion, ScenarioTable)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        MainWindowController &c = open({{"A", QVariantMap{}},
                                        {"B", QVariantMap{{"managed", row.published}, {"quit", row.quit}}}});
        select("B");
        control().call(QStringLiteral("setDeleteAnswer:"), QVariantList{QVariant(row.engineAnswer)});
        tq::ScriptedAlertPresenter alerts;
        alerts.queueButton(row.confirm);
        tq::RecordingPrivilegedRunner runner;
        runner.setAuthorizes(row.authorizes);
        if (row.tool)
            runner.queueResult(*row.tool);
        int removals = 0, notices = 0;
        QObject context;
        QObject::connect(BottleCollection::sharedCollection(), &BottleCollection::bottleListRemoved, &context,
                [&] { ++removals; });
        tq::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(BottleCollectionChanged), &context, [&](const tq::Notification &) { ++notices; });
        auto listed = [] { return BottleCollection::sharedCollection()->bottleWithName("B") != nullptr; };

        ASSERT_TRUE(c.commandBottle());
        ASSERT_EQ(c.commandBottle()->name(), "B");
        c.deleteBottle();
        ASSERT_TRUE(tqtest::waitFor([&] { return sameCalls(engineLog(), row.calls) && listed() != row.removed
                                                 && alerts.shown().size() == 1 + row.alerts.size(); }))
            << engineLog().join(", ").toStdString() << " listed " << listed() << " alerts "
            << alerts.shown().size();
        QTest::qWait(200); // nothing more arrives
        EXPECT_TRUE(sameCalls(engineLog(), row.calls)) << engineLog().join(", ").toStdString();

        ASSERT_GE(alerts.shown().size(), 1);
        EXPECT_EQ(alerts.shown().at(0).messageText, "Delete bottle \u2018B\u2019?");
        EXPECT_EQ(alerts.shown().at(0).buttons, (QStringList{"Cancel", "Delete"}));
        EXPECT_TRUE(alerts.shown().at(0).asSheet);
        QStringList shown;
        for (const auto &alert : alerts.shown().mid(1))
            shown.append(alert.messageText + " | " + alert.informativeText);
        EXPECT_EQ(shown, row.alerts);

        EXPECT_EQ(removals, row.removed ? 1 : 0);
        EXPECT_EQ(notices, row.removed ? 1 : 0);
        EXPECT_EQ(control().call(QStringLiteral("specOf:"), {QStringLiteral("B")}).toMap().value("marked").toBool(),
                  row.markedAfter);
        if (row.tool) {
            ASSERT_EQ(runner.calls().size(), 1);
            EXPECT_TRUE(runner.calls().at(0).launcher.endsWith("/bin/tqbounce"));
            EXPECT_EQ(runner.calls().at(0).arguments,
                      (QStringList{"tqbottle", "--delete", "--bottle", "B", "--force", "--scope", "managed"}));
        } else {
            EXPECT_TRUE(runner.calls().isEmpty());
        }
        EXPECT_TRUE(BottleCollection::sharedCollection()->bottleWithName("A"));
        m_controller.reset();
    }
}

TEST_F(BottleDeletion, ExportBracketsTheArchiveStepWithTheArchivingStatus)
{
    MainWindowController &c = open({{"A", QVariantMap{}}});
    tq::ScriptedAlertPresenter alerts;
    const BottleRef bottle = BottleCollection::sharedCollection()->bottleWithName("A");
    control().call(QStringLiteral("clearLog"));
    c.exportBottleToPath(bottle, QStringLiteral("/nowhere/A.tqarchive"));
    ASSERT_TRUE(tqtest::waitFor([] { return engineLog().contains("removeStatus:ARCHIVING A main"); }))
        << engineLog().join(", ").toStdString();
    const QStringList log = engineLog();
    const qsizetype added = log.indexOf("addStatus:ARCHIVING A main");
    const qsizetype archived = log.indexOf("archive A worker");
    ASSERT_GE(added, 0);
    ASSERT_GT(archived, added);
    EXPECT_GT(log.indexOf("removeStatus:ARCHIVING A main"), archived);
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().at(0).messageText, "Failed to export bottle \u2018A\u2019 to an archive.");
    EXPECT_EQ(alerts.shown().at(0).informativeText, "cannot write /nowhere/A.tqarchive");
}

} // namespace

int main(int argc, char **argv)
{
    return tqtest::runTestsWithFixtureEngine(argc, argv);
}
