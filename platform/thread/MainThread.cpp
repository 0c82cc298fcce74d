#include "thread/MainThread.h"

#include "thread/Assert.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tq {

bool isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void assertMainThread(const char *function, const char *file, int line)
{
    if (!isMainThread())
        assertionFailed(QStringLiteral("Main thread method or function called on non-main thread"),
                        function, file, line);
}

void assertBackgroundThread(const char *function, const char *file, int line)
{
    if (isMainThread())
        assertionFailed(QStringLiteral("Background-only method or function called on main thread"),
                        function, file, line);
}

void runOnMainThread(std::function<void()> fn, bool wait)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || (wait && QThread::currentThread() == app->thread())) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

} // namespace tq
