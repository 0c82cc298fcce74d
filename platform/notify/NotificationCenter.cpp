#include "notify/NotificationCenter.h"

#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace tq {

namespace {
struct Observer
{
    NotificationCenter::ObserverToken token;
    QString name;
    QPointer<QObject> context;
    bool hadContext;
    const QObject *object;
    NotificationCenter::Handler handler;
    std::atomic<bool> alive{true};
};
} // namespace

struct NotificationCenter::Private
{
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
    ObserverToken nextToken = 1;

    void removeIf(const std::function<bool(const Observer &)> &pred)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(observers, [&](const std::shared_ptr<Observer> &o) {
            if (!pred(*o))
                return false;
            o->alive = false;
            return true;
        });
    }
};

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter *center = new NotificationCenter; // lives for the whole process
    return *center;
}

NotificationCenter::NotificationCenter() : d(std::make_shared<Private>()) {}

NotificationCenter::~NotificationCenter()
{
    d->removeIf([](const Observer &) { return true; });
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const QString &name,
                                                                  QObject *context, Handler handler,
                                                                  const QObject *object)
{
    auto o = std::make_shared<Observer>();
    o->name = name;
    o->context = context;
    o->hadContext = context != nullptr;
    o->object = object;
    o->handler = std::move(handler);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        o->token = d->nextToken++;
        d->observers.push_back(o);
    }
    if (context) {
        std::weak_ptr<Private> weak = d;
        const ObserverToken token = o->token;
        QObject::connect(context, &QObject::destroyed, [weak, token] {
            if (auto p = weak.lock())
                p->removeIf([token](const Observer &ob) { return ob.token == token; });
        });
    }
    return o->token;
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    d->removeIf([token](const Observer &o) { return o.token == token; });
}

void NotificationCenter::removeObserversWithContext(const QObject *context)
{
    d->removeIf([context](const Observer &o) { return o.hadContext && o.context == context; });
}

void NotificationCenter::postNotification(const Notification &n)
{
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (const auto &o : d->observers)
            if (o->name == n.name && (!o->object || o->object == n.object))
                targets.push_back(o);
    }
    for (const auto &o : targets) {
        if (!o->alive)
            continue;
        QObject *context = o->context.data();
        if (o->hadContext && !context)
            continue; // context destroyed
        if (!context || context->thread() == QThread::currentThread()) {
            o->handler(n);
        } else {
            QMetaObject::invokeMethod(
                context,
                [o, n] {
                    if (o->alive)
                        o->handler(n);
                },
                Qt::QueuedConnection);
        }
    }
}

void NotificationCenter::postNotificationName(const QString &name, QObject *object,
                                              const QVariantMap &userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

} // namespace tq
