#include "operations/OperationQueue.h"
#include "thread/MainThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

using tq::Operation;
using tq::OperationQueue;

namespace {

// A thread-safe record of what ran, in order.
struct Journal
{
    std::mutex m;
    QStringList lines;
    void add(const QString &s)
    {
        std::lock_guard<std::mutex> l(m);
        lines << s;
    }
    QStringList get()
    {
        std::lock_guard<std::mutex> l(m);
        return lines;
    }
};

std::shared_ptr<tq::BlockOperation> op(Journal &j, const QString &name,
                                       Operation::QueuePriority p = Operation::QueuePriorityNormal)
{
    auto o = tq::makeBlockOperation([&j, name] { j.add(name); });
    o->setQueuePriority(p);
    o->setName(name);
    return o;
}

} // namespace

TEST(OperationQueue, DependenciesAcrossQueuesAndManualStart)
{
    Journal j;
    OperationQueue q1, q2;
    auto gate = op(j, "gate"); // never queued: started by hand, like a start-up gate
    auto a = op(j, "a");
    auto b = op(j, "b");
    auto c = op(j, "c");
    a->addDependency(gate);
    b->addDependency(a);
    c->addDependency(a);
    c->addDependency(b);
    q2.addOperation(c);
    q1.addOperation(b);
    q1.addOperation(a);
    QThread::msleep(50);
    EXPECT_TRUE(j.get().isEmpty()) << "nothing runs before the gate";
    EXPECT_FALSE(a->isReady());
    gate->start();
    q2.waitUntilAllOperationsAreFinished();
    q1.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(j.get(), (QStringList{"gate", "a", "b", "c"}));
    EXPECT_EQ(q1.operationCount(), 0);
    EXPECT_TRUE(c->isFinished());
}

TEST(OperationQueue, HighestPriorityFirstThenInOrderAdded)
{
    Journal j;
    OperationQueue q;
    q.setMaxConcurrentOperationCount(1);
    q.setSuspended(true);
    q.addOperation(op(j, "low", Operation::QueuePriorityLow));
    q.addOperation(op(j, "normal1"));
    q.addOperation(op(j, "high", Operation::QueuePriorityHigh));
    q.addOperation(op(j, "normal2"));
    q.addOperation(op(j, "veryhigh", Operation::QueuePriorityVeryHigh));
    auto late = op(j, "raised-later", Operation::QueuePriorityVeryLow);
    q.addOperation(late);
    late->setQueuePriority(Operation::QueuePriorityHigh);
    QThread::msleep(30);
    EXPECT_TRUE(j.get().isEmpty()) << "a suspended queue starts nothing";
    EXPECT_EQ(q.operationCount(), 6);
    q.setSuspended(false);
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(j.get(), (QStringList{"veryhigh", "high", "raised-later", "normal1", "normal2", "low"}));
}

TEST(OperationQueue, SuspensionLetsRunningOperationsFinish)
{
    OperationQueue q;
    q.setMaxConcurrentOperationCount(1);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> firstStarted{false}, secondRan{false};
    q.addOperationWithBlock([&] {
        firstStarted = true;
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return release; });
    });
    q.addOperationWithBlock([&] { secondRan = true; });
    ASSERT_TRUE(tqtest::waitFor([&] { return firstStarted.load(); }));
    q.setSuspended(true);
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(tqtest::waitFor([&] { return q.operationCount() == 1; }));
    QThread::msleep(30);
    EXPECT_FALSE(secondRan) << "nothing new starts while suspended";
    q.setSuspended(false);
    q.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(secondRan);
}

TEST(OperationQueue, NeverMoreThanTheMaximumAtOnce)
{
    OperationQueue q;
    q.setMaxConcurrentOperationCount(2);
    std::mutex m;
    std::condition_variable cv;
    int active = 0, maxActive = 0, started = 0;
    const int total = 6;
    for (int i = 0; i < total; ++i) {
        q.addOperationWithBlock([&] {
            std::unique_lock<std::mutex> l(m);
            ++active;
            ++started;
            maxActive = std::max(maxActive, active);
            cv.notify_all();
            // Wait for a partner so that two really overlap (or for the last one to start).
            cv.wait_for(l, std::chrono::seconds(10), [&] { return active >= 2 || started == total; });
            --active;
            cv.notify_all();
        });
    }
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(maxActive, 2);
}

TEST(OperationQueue, CancelledOperationSkipsItsWorkButDependentsRun)
{
    Journal j;
    OperationQueue q;
    q.setSuspended(true);
    auto blocker = op(j, "never-started");
    auto cancelled = op(j, "cancelled");
    cancelled->addDependency(blocker); // a cancelled operation stops waiting for this
    auto after = op(j, "after");
    after->addDependency(cancelled);
    q.addOperation(cancelled);
    q.addOperation(after);
    cancelled->cancel();
    q.setSuspended(false);
    q.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_EQ(j.get(), QStringList{"after"});
}

TEST(OperationQueue, ExceptionInAnOperationStillFinishesIt)
{
    OperationQueue q;
    auto bad = tq::makeBlockOperation([] { throw std::runtime_error("boom"); });
    std::atomic<bool> completed{false}, dependentRan{false};
    bad->setCompletionBlock([&] { completed = true; });
    auto next = tq::makeBlockOperation([&] { dependentRan = true; });
    next->addDependency(bad);
    q.addOperation(bad);
    q.addOperation(next);
    q.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(bad->isFinished());
    EXPECT_TRUE(completed);
    EXPECT_TRUE(dependentRan);
}

TEST(OperationQueue, MainQueueRunsOnTheGuiThreadOneAtATimeByPriority)
{
    Journal j;
    QThread *gui = QThread::currentThread();
    std::atomic<bool> allOnMain{true};
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    auto gate = op(j, "gate");
    OperationQueue background;
    auto loader = tq::makeBlockOperation([&] {
        gate->waitUntilFinished();
        j.add("background");
    });
    auto mk = [&](const QString &name, Operation::QueuePriority p) {
        auto o = tq::makeBlockOperation([&, name] {
            allOnMain = allOnMain && QThread::currentThread() == gui;
            maxActive = std::max(maxActive.load(), ++active);
            EXPECT_EQ(OperationQueue::currentQueue(), &OperationQueue::mainQueue());
            // Waiting for the main thread from the main queue must not deadlock.
            tq::runOnMainThread([&, name] { j.add(name); }, true);
            --active;
        });
        o->setQueuePriority(p);
        o->addDependency(loader);
        return o;
    };
    auto usage = mk("usage", Operation::QueuePriorityLow);
    auto deferred = mk("deferred", Operation::QueuePriorityNormal);
    auto window = mk("window", Operation::QueuePriorityHigh);
    OperationQueue::mainQueue().addOperation(usage);
    OperationQueue::mainQueue().addOperation(deferred);
    OperationQueue::mainQueue().addOperation(window);
    background.addOperation(loader);
    QCoreApplication::processEvents();
    EXPECT_TRUE(j.get().isEmpty());
    gate->start();
    OperationQueue::mainQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(j.get(), (QStringList{"gate", "background", "window", "deferred", "usage"}));
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(maxActive.load(), 1);
    EXPECT_EQ(OperationQueue::currentQueue(), nullptr);
}

TEST(OperationQueue, InvocationOperationsCanBeInspectedWhileWaiting)
{
    QObject target;
    target.setObjectName("bottle-a");
    OperationQueue q;
    q.setSuspended(true);
    std::atomic<int> ran{0};
    q.addOperation(std::make_shared<tq::InvocationOperation>(&target, "loadBottle:", QVariantList{"a"},
                                                             [&] { ++ran; }));
    bool found = false;
    for (const auto &o : q.operations())
        if (auto inv = std::dynamic_pointer_cast<tq::InvocationOperation>(o)) {
            found = inv->target() == &target && inv->selector() == "loadBottle:" &&
                    inv->arguments() == QVariantList{"a"};
            inv->setQueuePriority(Operation::QueuePriorityVeryHigh);
        }
    EXPECT_TRUE(found);
    q.setSuspended(false);
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 1);
}

TEST(OperationQueue, DestroyingAQueueCancelsWhatWaits)
{
    std::atomic<int> ran{0};
    auto waiting = tq::makeBlockOperation([&] { ++ran; });
    {
        OperationQueue q;
        q.setSuspended(true);
        q.addOperation(waiting);
    }
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_TRUE(waiting->isCancelled());
    EXPECT_EQ(ran.load(), 0);
}
