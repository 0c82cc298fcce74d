// Notifications by name ("BottleCollectionChanged", "BottleLoadedInfo", ...): a poster names
// the notification, optionally the object it is about and a dictionary of details; every
// observer of that name (and, when it asked for one, of that object) is called.
//
// Delivery follows Qt's automatic connection: an observer whose context object lives on the
// posting thread (or that has no context) is called at once, before postNotification returns;
// one whose context lives on another thread is called there from its event loop. An observer
// is removed with removeObserver(), or by itself when its context object is destroyed. An
// observer removed while a notification is being delivered is not called afterwards.
//
// All members are thread-safe.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace tq {

struct Notification
{
    QString name;
    QObject *object = nullptr; // the object the notification is about, or nullptr
    QVariantMap userInfo;
};

class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification &)>;
    using ObserverToken = quint64;

    static NotificationCenter &defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // name: required. object: only notifications about this object reach the observer
    // (nullptr: any object). context: decides the thread and lifetime (see above).
    ObserverToken addObserver(const QString &name, QObject *context, Handler handler,
                              const QObject *object = nullptr);
    void removeObserver(ObserverToken token);
    // Removes every observer with this context object.
    void removeObserversWithContext(const QObject *context);

    void postNotification(const Notification &notification);
    void postNotificationName(const QString &name, QObject *object = nullptr,
                              const QVariantMap &userInfo = {});

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace tq
