#include "thread/Assert.h"
#include "thread/MainThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>

TEST(MainThread, RunOnMainThreadFromTheMainThreadRunsAtOnceWithoutDeadlock)
{
    ASSERT_TRUE(tq::isMainThread());
    int calls = 0;
    tq::runOnMainThread([&] { ++calls; }, true);
    EXPECT_EQ(calls, 1) << "a waiting call on the main thread runs before it returns";

    // Nested: a waiting call made from inside a waiting call.
    tq::runOnMainThread([&] { tq::runOnMainThread([&] { ++calls; }, true); }, true);
    EXPECT_EQ(calls, 2);

    // Not waiting: queued for the event loop even on the main thread.
    tq::runOnMainThread([&] { ++calls; }, false);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(tqtest::waitFor([&] { return calls == 3; }));
}

TEST(MainThread, RunOnMainThreadFromAWorkerRunsOnTheMainThread)
{
    QThread *mainThread = QThread::currentThread();
    std::atomic<bool> ranOnMain{false}, returned{false};
    std::atomic<int> order{0};
    int seenAtReturn = -1;
    std::thread worker([&] {
        EXPECT_FALSE(tq::isMainThread());
        tq::runOnMainThread(
            [&] {
                ranOnMain = QThread::currentThread() == mainThread;
                order = 1;
            },
            true);
        seenAtReturn = order; // the waiting call returns after the work ran
        returned = true;
    });
    EXPECT_TRUE(tqtest::waitFor([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(seenAtReturn, 1);
}

TEST(Assertions, ThreadAssertionsCarryTheProductTexts)
{
    EXPECT_NO_THROW(TQ_ASSERT_MAIN_THREAD());
    try {
        TQ_ASSERT_BACKGROUND_THREAD();
        ADD_FAILURE() << "no assertion on the main thread";
    } catch (const tq::AssertionFailure &e) {
        EXPECT_EQ(e.message(), "Background-only method or function called on main thread");
    }

    QString onWorker, backgroundOnWorker = "unset";
    std::thread worker([&] {
        try {
            TQ_ASSERT_MAIN_THREAD();
        } catch (const tq::AssertionFailure &e) {
            onWorker = e.message();
        }
        try {
            TQ_ASSERT_BACKGROUND_THREAD();
            backgroundOnWorker.clear();
        } catch (const tq::AssertionFailure &e) {
            backgroundOnWorker = e.message();
        }
    });
    worker.join();
    EXPECT_EQ(onWorker, "Main thread method or function called on non-main thread");
    EXPECT_TRUE(backgroundOnWorker.isEmpty());
}

TEST(Assertions, HandlerCanBeReplacedAndParameterAssertionNamesTheCondition)
{
    QString seen;
    auto old = tq::setAssertionHandler([&](const QString &m, const char *, const char *, int) { seen = m; });
    const char *bundleIdentifier = nullptr;
    TQ_PARAMETER_ASSERT(bundleIdentifier != nullptr);
    EXPECT_EQ(seen, "Invalid parameter not satisfying: bundleIdentifier != nullptr");
    tq::setAssertionHandler(old);
    EXPECT_THROW(TQ_ASSERT(false, QStringLiteral("x")), tq::AssertionFailure);
}
