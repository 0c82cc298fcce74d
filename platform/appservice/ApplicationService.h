// An application on the session bus as the desktop sees it (org.freedesktop.Application):
// the application owns a bus name (its bundle identifier) and answers Open(uris, platform data)
// and Activate(platform data) on the object path made from that name ("/com/pelbrook/Tamarack"
// for "com.pelbrook.Tamarack"). Documents and URLs that other programs hand over (a file
// manager, a second copy of the program, a bottle's helper) arrive through Open; the platform
// data may name the bottle they belong to ("BtNm", "BtTg").
//
// Only callers of the same user are answered; others get an access-denied error.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace tq {

class ApplicationService : public QObject
{
    Q_OBJECT
public:
    using OpenHandler = std::function<void(const QList<QUrl> &urls, const QVariantMap &platformData)>;
    using ActivateHandler = std::function<void(const QVariantMap &platformData)>;
    // Answers whether it performed the named action (ActivateAction); others get an error.
    using ActionHandler = std::function<bool(const QString &action)>;

    // "/a/b/c" for "a.b.c"; a "-" becomes "_", since D-Bus object paths allow only letters, digits and "_".
    static QString objectPathForName(const QString &busName);

    // Exports the object and asks for the bus name. False (with a line in the system log) when
    // there is no session bus or another process owns the name; the object stays exported, so
    // that the name is taken over when the other owner goes.
    bool start(const QString &busName, OpenHandler open, ActivateHandler activate);
    bool ownsName() const;
    void setActionHandler(ActionHandler action) { m_action = std::move(action); }
    QString busName() const { return m_busName; }

    // True when some process owns the name on the session bus.
    static bool isNameOwned(const QString &busName);
    // The process id of the name's owner on the session bus, or 0.
    static qint64 ownerProcessId(const QString &busName);
    // True when the session bus knows how to start an owner of the name.
    static bool isActivatable(const QString &busName);
    // One running copy of the application per user and session: takes this process's lock of
    // the application (a lock file in the user's cache folder, one per session bus), held for
    // the life of the process. False when another live process of the user holds it; a lock
    // left by a process that ended is taken over.
    static bool lockInstance(const QString &busName);
    // Calls Open on the owner of the name (and Activate when there are no URLs); false when
    // nobody owns it or the call fails (the reason in *error).
    static bool openWithRunningApplication(const QString &busName, const QList<QUrl> &urls,
                                           const QVariantMap &platformData, QString *error = nullptr,
                                           int timeoutMs = 10000);

    // Like openWithRunningApplication, but the session bus starts the application when nobody
    // owns its name and it is activatable (registerActivation); the call then waits until the
    // started application has answered, up to timeoutMs.
    static bool openStartingApplication(const QString &busName, const QList<QUrl> &urls,
                                        const QVariantMap &platformData, QString *error = nullptr,
                                        int timeoutMs = 120000);
    // Lets the session bus start the application by its name: a service file
    // "<busName>.service" in the user's "dbus-1/services" data folder that runs the executable.
    // False (with a line in the system log) when it cannot be written.
    static bool registerActivation(const QString &busName, const QString &executable);
    // Asks the session bus to start the application that owns the name when it is activatable;
    // true once it owns the name (at once when it already runs).
    static bool startApplication(const QString &busName, QString *error = nullptr, int timeoutMs = 120000);

    // The running instances of an application: the connections that own its bus name or wait
    // for it, the owner first. Empty when none runs or there is no session bus.
    static QStringList instancesOf(const QString &busName);
    // Asks one instance (a connection of instancesOf) to quit, through the action "quit";
    // does not wait for it.
    static bool askToQuit(const QString &connection, const QString &busName);

    // Called by the exported object (from the bus's delivery on the main thread).
    void deliverOpen(const QList<QUrl> &urls, const QVariantMap &platformData);
    void deliverActivate(const QVariantMap &platformData);
    bool deliverAction(const QString &action);

private:
    QString m_busName;
    OpenHandler m_open;
    ActivateHandler m_activate;
    ActionHandler m_action;
    QObject *m_exported = nullptr;
};

// The arguments of a command line that name documents or URLs, as URLs: "file" URLs for paths
// (made absolute against the working folder), other URLs unchanged. Used by a program started
// with documents, to hand them to a copy that already runs.
QList<QUrl> urlsFromArguments(const QStringList &arguments, const QString &workingFolder);

} // namespace tq
