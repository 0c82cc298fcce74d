// The bottle collection over a stand-in engine (fixture_engine.py): list order, loading on two
// workers with "BottleLoadedInfo", prioritising, default bottle, unique names, deletion, the
// reporting setting, and the shutdown of all bottles with cancel and force.
#include "BottleCollection.h"
#include "FixtureEngine.h"
#include "ShutdownController.h"
#include "TQSetupLib.h"
#include "TestSupport.h"
#include "notify/NotificationCenter.h"
#include "thread/Assert.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

tq::EngineRef control()
{
    static tq::EngineRef ref = tq::lookUpEngineClass(QStringLiteral("Control"));
    return ref;
}

QStringList events()
{
    QStringList out;
    for (const QVariant &v : control().call(QStringLiteral("log")).toList())
        out.append(v.toString());
    return out;
}

QStringList eventsNamed(const QString &prefix)
{
    QStringList out;
    for (const QString &e : events())
        if (e.startsWith(prefix + QLatin1Char(' ')))
            out.append(e);
    return out;
}

QStringList names(const QList<BottleRef> &list)
{
    QStringList out;
    for (const BottleRef &b : list)
        out.append(b->name());
    return out;
}

class Collection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BottleCollection::resetForTesting();
        m_observer = tq::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(BottleLoadedInfo), nullptr, [this](const tq::Notification &n) {
                m_loaded.append(static_cast<BottleWrapper *>(n.object)->name());
            });
    }

    void TearDown() override
    {
        tq::NotificationCenter::defaultCenter().removeObserver(m_observer);
        BottleCollection::operationQueue().setSuspended(false);
        tqtest::waitFor([] {
            return BottleCollection::operationQueue().operationCount() == 0
                   && tq::OperationQueue::mainQueue().operationCount() == 0;
        });
    }

    void engine(const QVariantMap &spec, const QString &defaultName = QString())
    {
        control().call(QStringLiteral("reset:"), {spec});
        if (!defaultName.isNull())
            control().call(QStringLiteral("setDefault:"), {defaultName});
    }

    BottleCollection *collection()
    {
        BottleCollection *c = BottleCollection::sharedCollection();
        EXPECT_NE(c, nullptr);
        return c;
    }

    void openQueue() { BottleCollection::initializationOperation()->start(); }

    tq::NotificationCenter::ObserverToken m_observer = 0;
    QStringList m_loaded;
};

QVariantMap plain(const QStringList &bottleNames)
{
    QVariantMap spec;
    for (const QString &n : bottleNames)
        spec.insert(n, QVariantMap());
    return spec;
}

TEST_F(Collection, DefaultFirstThenLocalisedOrderAndDefaultLoadsFirst)
{
    engine(plain({"c", "B", "a"}), "B");
    BottleCollection *c = collection();
    EXPECT_EQ(names(c->bottleList()), (QStringList{"B", "a", "c"}));
    // Loading waits for start-up; the default bottle's loading is at the front.
    for (const auto &op : BottleCollection::operationQueue().operations()) {
        auto inv = std::dynamic_pointer_cast<tq::InvocationOperation>(op);
        ASSERT_TRUE(inv);
        BottleRef b = inv->arguments().constFirst().value<BottleRef>();
        EXPECT_EQ(inv->queuePriority(), b->name() == "B" ? tq::Operation::QueuePriorityHigh
                                                         : tq::Operation::QueuePriorityNormal);
    }
    EXPECT_TRUE(eventsNamed("load").isEmpty());
    openQueue();
    ASSERT_TRUE(tqtest::waitFor([this] { return m_loaded.size() == 3; }));
}

TEST_F(Collection, EmptyDefaultAddsNoDefaultBottle)
{
    engine(plain({"b", "a"}), "");
    EXPECT_EQ(names(collection()->bottleList()), (QStringList{"a", "b"}));
    EXPECT_EQ(collection()->getDefaultBottle(), nullptr);
}

TEST_F(Collection, LoadsTwoAtATimeWithStepsOnTheirThreads)
{
    engine(plain({"a", "b", "c", "d", "e", "f"}));
    control().call(QStringLiteral("setLoadDelay:"), {0.2});
    collection();
    openQueue();
    ASSERT_TRUE(tqtest::waitFor([this] { return m_loaded.size() == 6; }, 60000));
    EXPECT_EQ(control().call(QStringLiteral("maxActive")).toInt(), 2);
    for (const QString &e : events()) {
        const bool middle = e.startsWith("load");
        EXPECT_TRUE(e.endsWith(middle ? " worker" : " main")) << e.toStdString();
    }
    // Each bottle's steps in order: applications, then the X11 driver, ..., high resolution.
    QStringList forA;
    for (const QString &e : events())
        if (e.section(' ', 1, 1) == "a")
            forA.append(e.section(' ', 0, 0));
    EXPECT_EQ(forA.indexOf("preLoadApps"), 0);
    EXPECT_LT(forA.indexOf("load"), forA.indexOf("loadX11"));
    EXPECT_LT(forA.indexOf("preX11"), forA.indexOf("loadX11"));
    EXPECT_LT(forA.indexOf("loadX11"), forA.indexOf("postX11"));
    EXPECT_EQ(forA.last(), "postHighRes");
}

TEST_F(Collection, OutdatedManagedBottleIsListedButNotLoaded)
{
    QVariantMap spec = plain({"a", "b"});
    spec.insert("m", QVariantMap{{"managed", true}, {"up_to_date", false}});
    spec.insert("n", QVariantMap{{"managed", true}, {"up_to_date", true}});
    engine(spec);
    BottleCollection *c = collection();
    EXPECT_EQ(names(c->bottleList()), (QStringList{"a", "b", "m", "n"}));
    EXPECT_EQ(names(c->managedBottlesNeedingUpdate()), QStringList{"m"});
    openQueue();
    ASSERT_TRUE(tqtest::waitFor([this] { return m_loaded.size() == 3; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_loaded.contains("m"));
    EXPECT_TRUE(eventsNamed("load").filter(" m ").isEmpty());
    // After its upgrade the bottle is queued and loads.
    c->queueBottleInitialization(c->bottleWithName("m"));
    ASSERT_TRUE(tqtest::waitFor([this] { return m_loaded.contains("m"); }));
}

TEST_F(Collection, BottlePrioritisedLaterLoadsFirst)
{
    engine(plain({"a", "b", "c", "d", "e"}));
    control().call(QStringLiteral("setLoadDelay:"), {0.3});
    BottleCollection *c = collection();
    c->prioritizeInitializationOfBottle(c->bottleWithName("d"));
    openQueue();
    ASSERT_TRUE(tqtest::waitFor([this] { return m_loaded.size() == 5; }, 60000));
    // Two workers: the first two loads start together, the others as those end.
    QStringList firstTwo = eventsNamed("load").mid(0, 2);
    for (QString &e : firstTwo)
        e = e.section(' ', 1, 1);
    firstTwo.sort();
    EXPECT_EQ(firstTwo, (QStringList{"a", "d"})) << events().join('\n').toStdString();
}

TEST_F(Collection, NamesAndUniqueNames)
{
    engine(plain({"new bottle", "New Bottle-2", "Other"}));
    BottleCollection *c = collection();
    EXPECT_EQ(c->getUniqueBottleName("New Bottle"), "New Bottle-3");
    EXPECT_EQ(c->getUniqueBottleName("Fresh"), "Fresh");
    EXPECT_EQ(c->indexOfBottleWithName("OTHER"), 2);
    EXPECT_EQ(c->indexOfBottleWithName(QString()), -1);
    EXPECT_EQ(c->bottleWithName("missing"), nullptr);
    c->removeBottleFromList("NEW BOTTLE");
    EXPECT_EQ(names(c->bottleList()), (QStringList{"New Bottle-2", "Other"}));
    EXPECT_FALSE(c->addBottleObjToList(nullptr));
}

TEST_F(Collection, TogglingTheDefaultBottle)
{
    engine(plain({"a", "b"}), "a");
    BottleCollection *c = collection();
    BottleRef a = c->bottleWithName("a"), b = c->bottleWithName("b");
    ASSERT_EQ(c->getDefaultBottle(), a);
    c->toggleDefault(b);
    EXPECT_FALSE(a->isDefault());
    EXPECT_TRUE(b->isDefault());
    EXPECT_EQ(c->getDefaultBottle(), b);
    c->toggleDefault(b); // the default toggled: no default left
    EXPECT_FALSE(b->isDefault());
    EXPECT_EQ(c->getDefaultBottle(), nullptr);
    c->setDefault(a);
    c->setDefault(a); // already the default: nothing more
    EXPECT_EQ(eventsNamed("setDefault:True").size() + eventsNamed("setDefault:False").size(), 3);
    EXPECT_EQ(c->getDefaultBottle(), a);
}

TEST_F(Collection, DeletionAnswersTheEnginesError)
{
    engine(plain({"a"}));
    BottleCollection *c = collection();
    control().call(QStringLiteral("setDeleteAnswer:"),
                   QVariantList{QVariant(QVariantList{false, "it is busy"})});
    QString error;
    EXPECT_FALSE(c->deleteBottle("a", &error));
    EXPECT_EQ(error, "it is busy");
    EXPECT_EQ(c->countOfBottleList(), 1);
}

TEST_F(Collection, ReportingSettingIsReadLiveAndFailsSoft)
{
    engine(plain({}));
    BottleCollection *c = collection();
    EXPECT_EQ(c->getWineReportingState(), "");
    c->setWineReportingState("1");
    EXPECT_EQ(c->getWineReportingState(), "1");
    control().call(QStringLiteral("setReport:raises:"), {"0", true});
    EXPECT_TRUE(c->getWineReportingState().isNull());
}

// --- Shutdown -------------------------------------------------------------------------------

struct ShutdownRun
{
    QObject target;
    std::optional<bool> result;
    void start(BottleCollection *c)
    {
        c->shutdownAllBottles(&target, [this](bool ok) { result = ok; });
    }
    bool wait() { return tqtest::waitFor([this] { return result.has_value(); }, 60000); }
};

TEST_F(Collection, ShutdownWithoutBottlesSucceeds)
{
    engine(plain({}));
    ShutdownRun run;
    run.start(collection());
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(*run.result);
}

TEST_F(Collection, ShutdownQuitsEveryBottleInOrder)
{
    engine(plain({"a", "b"}));
    BottleCollection *c = collection();
    openQueue();
    ASSERT_TRUE(tqtest::waitFor([this] { return m_loaded.size() == 2; }));
    ShutdownRun run;
    run.start(c);
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(*run.result);
    tqtest::waitFor([] { return eventsNamed("postQuit:True").size() == 2; });
    EXPECT_EQ(eventsNamed("doQuit"), (QStringList{"doQuit a worker", "doQuit b worker"}));
    EXPECT_EQ(eventsNamed("preQuit").size(), 2);
    EXPECT_TRUE(eventsNamed("cancelShutdown").isEmpty());
    // The application is ending: loading stays stopped.
    EXPECT_TRUE(BottleCollection::operationQueue().isSuspended());
}

TEST_F(Collection, BottleThatFailsToQuitCancelsTheShutdown)
{
    QVariantMap spec = plain({"a", "c"});
    spec.insert("b", QVariantMap{{"quit", "fail"}});
    engine(spec);
    BottleCollection *c = collection();
    ShutdownRun run;
    run.start(c);
    ASSERT_TRUE(run.wait());
    EXPECT_FALSE(*run.result);
    EXPECT_EQ(eventsNamed("doQuit"), (QStringList{"doQuit a worker", "doQuit b worker"}));
    ASSERT_TRUE(tqtest::waitFor([] { return eventsNamed("cancelShutdown").size() == 3; }));
    EXPECT_FALSE(c->cancelShutdown());
    EXPECT_FALSE(c->forceShutdown());
    EXPECT_FALSE(BottleCollection::operationQueue().isSuspended());
}

TEST_F(Collection, CancelBetweenBottlesStopsAfterTheCurrentOne)
{
    QVariantMap spec = plain({"b", "c"});
    spec.insert("a", QVariantMap{{"quit", "wait"}});
    engine(spec);
    BottleCollection *c = collection();
    ShutdownController controller;
    ShutdownRun run;
    run.start(c);
    ASSERT_TRUE(tqtest::waitFor([] { return !eventsNamed("doQuit").isEmpty(); }));
    controller.cancelShutdown(); // the user's Cancel while "a" is quitting
    control().call(QStringLiteral("release:"), {"a"});
    ASSERT_TRUE(run.wait());
    EXPECT_FALSE(*run.result);
    EXPECT_EQ(eventsNamed("doQuit"), QStringList{"doQuit a worker"});
    ASSERT_TRUE(tqtest::waitFor([] { return eventsNamed("cancelShutdown").size() == 3; }));
    EXPECT_FALSE(c->cancelShutdown());
    EXPECT_FALSE(BottleCollection::operationQueue().isSuspended());
}

TEST_F(Collection, ForceDuringShutdownKillsEveryBottle)
{
    QVariantMap spec = plain({"b", "c"});
    spec.insert("a", QVariantMap{{"quit", "wait"}});
    engine(spec);
    BottleCollection *c = collection();
    ShutdownController controller;
    ShutdownRun run;
    run.start(c);
    ASSERT_TRUE(tqtest::waitFor([] { return !eventsNamed("doQuit").isEmpty(); }));
    controller.forceShutdown();
    control().call(QStringLiteral("release:"), {"a"});
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(*run.result);
    EXPECT_EQ(eventsNamed("doQuit"), QStringList{"doQuit a worker"});
    EXPECT_EQ(eventsNamed("doForceQuit"),
              (QStringList{"doForceQuit a worker", "doForceQuit b worker", "doForceQuit c worker"}));
    EXPECT_FALSE(c->forceShutdown());
    EXPECT_TRUE(eventsNamed("cancelShutdown").isEmpty());
}

TEST_F(Collection, FailedQuitWithForceRequestedKillsInstead)
{
    QVariantMap spec = plain({"b"});
    spec.insert("a", QVariantMap{{"quit", "fail"}});
    engine(spec);
    BottleCollection *c = collection();
    c->setForceShutdown(true);
    ShutdownRun run;
    run.start(c);
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(*run.result);
    EXPECT_EQ(eventsNamed("doForceQuit").size(), 2);
}

TEST_F(Collection, SingleQuitAndKillRunOffTheMainThreadAndAssertTheirCaller)
{
    engine(plain({"a"}));
    BottleCollection *c = collection();
    BottleRef a = c->bottleWithName("a");
    c->resetBottle(a);
    ASSERT_TRUE(tqtest::waitFor([] { return !eventsNamed("cancelShutdown").isEmpty(); }));
    EXPECT_EQ(eventsNamed("preQuit"), QStringList{"preQuit a main"});
    EXPECT_EQ(eventsNamed("doQuit"), QStringList{"doQuit a worker"});
    EXPECT_EQ(eventsNamed("postQuit:True"), QStringList{"postQuit:True a main"});
    c->killBottle(a);
    ASSERT_TRUE(tqtest::waitFor([] { return !eventsNamed("postForceQuit:True").isEmpty(); }));
    EXPECT_EQ(eventsNamed("doForceQuit"), QStringList{"doForceQuit a worker"});

    QString failure;
    std::thread([&] {
        try {
            c->resetBottleDidPreQuit(a, true);
        } catch (const tq::AssertionFailure &e) {
            failure = e.message();
        }
    }).join();
    EXPECT_EQ(failure, "Main thread method or function called on non-main thread");
}

} // namespace

int main(int argc, char **argv)
{
    return tqtest::runTestsWithFixtureEngine(argc, argv);
}
