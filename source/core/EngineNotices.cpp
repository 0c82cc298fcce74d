#include "EngineNotices.h"

#include "thread/MainThread.h"

#include <QHash>
#include <QMutex>
#include <QPointer>

#include <mutex>

namespace tq::engine {

namespace {

struct ObjectObserver
{
    QPointer<QObject> receiver;
    std::function<void(const EngineChange &)> fn;
    quint64 id;
};

struct DelegateEntry
{
    QPointer<QObject> receiver;
    std::function<void(const QString &, const QVariantList &)> fn;
    EngineRef handle; // keeps the handle's address from being reused while registered
};

// Touched on the main thread only, apart from the handler's look-ups, hence the lock.
QMutex g_mutex;
QMultiHash<const void *, ObjectObserver> g_observers;
QHash<const void *, DelegateEntry> g_delegates;
quint64 g_nextId = 1;

void deliverDelegateCall(const EngineRef &delegate, const QString &selector, const QVariantList &args)
{
    // Every call goes through the main thread's queue, also one made there, so that calls and
    // changes keep the engine's order and none runs inside the engine call that made it.
    runOnMainThread([delegate, selector, args] {
        DelegateEntry entry;
        {
            QMutexLocker lock(&g_mutex);
            auto it = g_delegates.constFind(delegate.identity());
            if (it == g_delegates.constEnd() || !(it->handle == delegate))
                return;
            entry = *it;
        }
        if (entry.receiver)
            entry.fn(selector, args);
    }, false);
}

} // namespace

void installNoticeHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<EngineChange>();
        installEngineChangeHandler();
        setEngineDelegateHandler(&deliverDelegateCall);
    });
}

void observeEngineObject(const EngineRef &object, QObject *receiver,
                         std::function<void(const EngineChange &)> fn)
{
    installNoticeHandlers();
    if (object.isNull() || !receiver)
        return;
    QMutexLocker lock(&g_mutex);
    g_observers.insert(object.identity(), {receiver, std::move(fn), g_nextId++});
}

void stopObservingEngineObject(const EngineRef &object, QObject *receiver)
{
    QMutexLocker lock(&g_mutex);
    for (auto it = g_observers.find(object.identity()); it != g_observers.end() && it.key() == object.identity();) {
        if (!it->receiver || it->receiver == receiver)
            it = g_observers.erase(it);
        else
            ++it;
    }
}

void deliverToObjectObservers(const EngineRef &object, const EngineChange &change)
{
    QList<ObjectObserver> targets;
    {
        QMutexLocker lock(&g_mutex);
        targets = g_observers.values(object.identity());
    }
    // values() lists the latest registration first.
    for (auto it = targets.crbegin(); it != targets.crend(); ++it) {
        bool live = false;
        {
            QMutexLocker lock(&g_mutex);
            for (auto o = g_observers.constFind(object.identity());
                 o != g_observers.constEnd() && o.key() == object.identity(); ++o) {
                if (o->id == it->id) {
                    live = o->receiver;
                    break;
                }
            }
        }
        if (live) // not removed by an earlier receiver
            it->fn(change);
    }
}

EngineRef registerEngineDelegate(QObject *receiver,
                                 std::function<void(const QString &, const QVariantList &)> fn)
{
    installNoticeHandlers();
    EngineRef handle = newEngineDelegateHandle();
    if (handle.isNull())
        return handle;
    QMutexLocker lock(&g_mutex);
    g_delegates.insert(handle.identity(), {receiver, std::move(fn), handle});
    return handle;
}

void unregisterEngineDelegate(const EngineRef &handle)
{
    if (handle.isNull())
        return;
    DelegateEntry removed;
    {
        QMutexLocker lock(&g_mutex);
        removed = g_delegates.take(handle.identity());
    }
    // `removed` drops its handle reference here, outside the lock.
}

} // namespace tq::engine
