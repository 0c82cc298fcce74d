#include "notify/NotificationCenter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>

using tq::Notification;
using tq::NotificationCenter;

TEST(NotificationCenter, DeliversByNameAndObjectSynchronously)
{
    NotificationCenter center;
    QObject bottleA, bottleB;
    QStringList seen;
    center.addObserver("BottleLoadedInfo", nullptr,
                       [&](const Notification &n) { seen << "any:" + n.object->objectName(); });
    center.addObserver("BottleLoadedInfo", nullptr,
                       [&](const Notification &n) { seen << "onlyA:" + n.object->objectName(); }, &bottleA);
    center.addObserver("BottleCollectionChanged", nullptr,
                       [&](const Notification &n) { seen << "changed:" + n.userInfo.value("why").toString(); });
    bottleA.setObjectName("a");
    bottleB.setObjectName("b");
    center.postNotificationName("BottleLoadedInfo", &bottleA);
    center.postNotificationName("BottleLoadedInfo", &bottleB);
    center.postNotificationName("BottleCollectionChanged", nullptr, {{"why", "added"}});
    center.postNotificationName("SomethingElse");
    EXPECT_EQ(seen, (QStringList{"any:a", "onlyA:a", "any:b", "changed:added"}));
}

TEST(NotificationCenter, RemovalByTokenByContextAndDuringDelivery)
{
    NotificationCenter center;
    int first = 0, second = 0, ctx = 0;
    NotificationCenter::ObserverToken secondToken = 0;
    center.addObserver("N", nullptr, [&](const Notification &) {
        ++first;
        center.removeObserver(secondToken); // removed while this notification is delivered
    });
    secondToken = center.addObserver("N", nullptr, [&](const Notification &) { ++second; });
    auto *context = new QObject;
    center.addObserver("N", context, [&](const Notification &) { ++ctx; });
    center.postNotificationName("N");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(ctx, 1);
    delete context;
    center.postNotificationName("N");
    EXPECT_EQ(ctx, 1) << "an observer goes away with its context object";
    EXPECT_EQ(first, 2);
}

TEST(NotificationCenter, ObserverOnTheMainThreadGetsWorkerPostsThere)
{
    NotificationCenter center;
    QObject receiver; // lives on the main thread
    QThread *mainThread = QThread::currentThread();
    std::atomic<int> count{0};
    std::atomic<bool> onMain{true};
    center.addObserver("BottleLoadedInfo", &receiver, [&](const Notification &n) {
        onMain = onMain && QThread::currentThread() == mainThread;
        EXPECT_EQ(n.userInfo.value("n").toInt(), count.load());
        ++count;
    });
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            center.postNotificationName("BottleLoadedInfo", nullptr, {{"n", i}});
    });
    worker.join();
    EXPECT_TRUE(tqtest::waitFor([&] { return count == 5; }));
    EXPECT_TRUE(onMain) << "delivered on the context's thread, in order";
}
