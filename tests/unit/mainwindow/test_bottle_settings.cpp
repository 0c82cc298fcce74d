// The bottle setting commands of the main window over the stand-in engine: the alerts of the X
// Window System and high-resolution switches, and after "Reboot Bottle and …" the bottle's
// preQuit, the engine's change on a worker and the rest of the quit on the main thread;
// "Cancel" changes nothing; CSMT changes at once without asking.
#include "BottleCommandTestSupport.h"
#include "FixtureEngine.h"

#include "alerts/AlertPresenter.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using tqtest::control;
using tqtest::engineLog;

const QString kReboot = QStringLiteral("Changing this setting will reboot the bottle and cause any running "
                                       "applications in the bottle to quit. Are you sure you want to do this?");

struct Row
{
    const char *name;
    QVariantMap spec;
    void (MainWindowController::*command)(QObject *);
    int answer;
    QString message;
    QString firstButton;
    QString informative;
    QStringList calls; // in order: main-thread and worker calls as the flow makes them
};

const QList<Row> kRows{
    {"disable X11", {{"x11", true}}, &MainWindowController::toggleBottleUsesX11, tq::AlertFirstButtonReturn,
     "Disable X Window System", "Reboot Bottle and Disable X Window System", kReboot,
     {"preQuit B main", "disableX11Driver B worker", "postX11 B main", "doQuit B worker", "postQuit:True B main",
      "cancelShutdown B main"}},
    {"enable X11", {{"x11", false}}, &MainWindowController::toggleBottleUsesX11, tq::AlertFirstButtonReturn,
     "Enable X Window System", "Reboot Bottle and Enable X Window System",
     "Enabling the X Window System may cause the Windows applications you use with Tamarack to change their "
     "behavior or stop working. Also, changing this setting will reboot the bottle and cause any running "
     "applications in the bottle to quit. Are you sure you want to do this?",
     {"preQuit B main", "enableX11Driver B worker", "postX11 B main", "doQuit B worker", "postQuit:True B main",
      "cancelShutdown B main"}},
    {"X11 cancelled", {{"x11", true}}, &MainWindowController::toggleBottleUsesX11, tq::AlertSecondButtonReturn,
     "Disable X Window System", "Reboot Bottle and Disable X Window System", kReboot, {}},
    {"enable high resolution (no dense screen)", {}, &MainWindowController::toggleBottleHighResolution,
     tq::AlertFirstButtonReturn, "Enable High Resolution", "Reboot Bottle and Enable High Resolution Mode",
     "WARNING: Many Windows applications render incorrectly in high resolution mode.\n\nNOTE: Your Mac does not "
     "have any Retina displays that would benefit from high resolution mode. Enabling it will just make things "
     "look blurry.\n\n" + kReboot,
     {"preQuit B main", "enableHighResolution B worker", "postHighRes B main", "doQuit B worker",
      "postQuit:True B main", "cancelShutdown B main"}},
    {"disable high resolution", {{"high_resolution", true}}, &MainWindowController::toggleBottleHighResolution,
     tq::AlertFirstButtonReturn, "Disable High Resolution", "Reboot Bottle and Disable High Resolution Mode",
     kReboot,
     {"preQuit B main", "disableHighResolution B worker", "postHighRes B main", "doQuit B worker",
      "postQuit:True B main", "cancelShutdown B main"}},
};

class BottleSettings : public tqtest::BottleCommandTest
{
protected:
    MainWindowController &openWith(const QVariantMap &bottleSpec)
    {
        MainWindowController &c = open({{"B", bottleSpec}});
        select("B");
        return c;
    }
};

TEST_F(BottleSettings, RebootingSwitchesAskThenChangeAndCompleteTheQuit)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        MainWindowController &c = openWith(row.spec);
        ASSERT_TRUE(c.commandBottle());
        tq::ScriptedAlertPresenter alerts;
        alerts.queueButton(row.answer);
        (c.*row.command)(nullptr);
        ASSERT_TRUE(tqtest::waitFor([&] { return alerts.shown().size() == 1 && engineLog().size() >= row.calls.size(); }));
        QTest::qWait(200); // nothing more arrives
        EXPECT_EQ(engineLog(), row.calls);
        EXPECT_EQ(alerts.shown().at(0).messageText, row.message);
        EXPECT_EQ(alerts.shown().at(0).informativeText, row.informative);
        EXPECT_EQ(alerts.shown().at(0).buttons, (QStringList{row.firstButton, "Cancel"}));
        EXPECT_TRUE(alerts.shown().at(0).asSheet);
    }
}

TEST_F(BottleSettings, CsmtChangesAtOnceWithoutAsking)
{
    for (bool disabled : {true, false}) {
        SCOPED_TRACE(disabled);
        MainWindowController &c = openWith({{"csmt_disabled", disabled}});
        tq::ScriptedAlertPresenter alerts;
        c.toggleBottleCSMT();
        const QString expected = disabled ? "enableCSMT B worker" : "disableCSMT B worker";
        ASSERT_TRUE(tqtest::waitFor([&] { return !engineLog().isEmpty(); }));
        QTest::qWait(200);
        EXPECT_EQ(engineLog(), QStringList{expected});
        EXPECT_TRUE(alerts.shown().isEmpty());
    }
}

} // namespace

int main(int argc, char **argv)
{
    return tqtest::runTestsWithFixtureEngine(argc, argv);
}
