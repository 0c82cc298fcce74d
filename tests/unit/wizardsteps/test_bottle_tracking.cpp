// Which bottles the install task knows, over the stand-in engine's bottles: a bottle that can
// take an install joins the task, its installed applications follow once the collection has
// loaded them (not after the install started), and a bottle that cannot, or that leaves the
// collection, leaves the task.
#include "BottleChoiceStep.h"
#include "EngineInterface.h"
#include "FakeStepHost.h"
#include "FixtureEngine.h"
#include "notify/NotificationCenter.h"

#include <gtest/gtest.h>

TEST(BottleTracking, TheTaskKnowsTheBottlesThatCanTakeAnInstall)
{
    tq::lookUpEngineClass(QStringLiteral("Control")).call(QStringLiteral("reset:"), {QVariantMap{
        {"Ready", QVariantMap{}},
        {"Loading", QVariantMap{{"packages_ready", false}}},
        {"Busy", QVariantMap{{"can_install", false}}}}});
    FakeStepHost host;
    BottleChoiceStep step(&host);
    const BottleRef ready = BottleWrapper::initWithName("Ready");
    const BottleRef loading = BottleWrapper::initWithName("Loading");
    const BottleRef busy = BottleWrapper::initWithName("Busy");
    for (const BottleRef &bottle : {ready, loading, busy})
        step.trackBottle(bottle);
    EXPECT_EQ(host.calls, QStringList({"addBottle:Ready", "installedApplicationsReady:Ready", "addBottle:Loading"}));
    EXPECT_EQ(step.trackedBottleNames(), QStringList({"Busy", "Loading", "Ready"}));

    // The collection reports the bottles loaded: only the one that waited is passed on, once.
    host.calls.clear();
    tq::NotificationCenter::defaultCenter().postNotificationName("BottleLoadedInfo", ready.get());
    tq::NotificationCenter::defaultCenter().postNotificationName("BottleLoadedInfo", loading.get());
    tq::NotificationCenter::defaultCenter().postNotificationName("BottleLoadedInfo", loading.get());
    EXPECT_EQ(host.calls, QStringList({"installedApplicationsReady:Loading"}));

    // canInstall turns: the busy bottle joins, the ready one leaves; repeated values change nothing.
    host.calls.clear();
    step.canInstallChanged(busy, true);
    step.canInstallChanged(busy, true);
    step.canInstallChanged(ready, false);
    EXPECT_EQ(host.calls, QStringList({"addBottle:Busy", "installedApplicationsReady:Busy", "removeBottle:Ready"}));

    // A bottle added again while the install runs does not get its applications reported late.
    host.calls.clear();
    host.started = true;
    step.stopTrackingBottle(loading);
    step.trackBottle(loading);
    tq::NotificationCenter::defaultCenter().postNotificationName("BottleLoadedInfo", loading.get());
    EXPECT_EQ(host.calls, QStringList({"removeBottle:Loading", "addBottle:Loading"}));
    EXPECT_EQ(host.taskBottles, QStringList({"Busy", "Loading"}));
}

int main(int argc, char **argv)
{
    return tqtest::runTestsWithFixtureEngine(argc, argv);
}
