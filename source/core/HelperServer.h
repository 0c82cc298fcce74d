// The helper server: the service through which the product's helper processes (and the engine's
// tools started from a shell) reach the running application on the session bus, as
// "com.pelbrook.Tamarack.HelperServer" (object "/com/pelbrook/Tamarack/HelperServer", interface
// of the same name). It answers the environment in which programs reach the embedded X
// server, whether the application is ready to run programs in a bottle, and raises the X
// windows of one helper.
//
// Only callers of this user are answered (the bus tells the caller's uid); only the four
// methods below are exported. The environment is the error
// "com.pelbrook.Tamarack.Error.NotReady" until the X server has started (the bus has no nil).
// Main thread only.
#pragma once

#include <QDBusContext>
#include <QMap>
#include <QObject>
#include <QString>

#include <mutex>

class HelperServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.pelbrook.Tamarack.HelperServer")
public:
    static constexpr const char *ServiceName = "com.pelbrook.Tamarack.HelperServer";
    static constexpr const char *ObjectPath = "/com/pelbrook/Tamarack/HelperServer";
    static constexpr const char *NotReadyError = "com.pelbrook.Tamarack.Error.NotReady";

    // The instance, made (and registered on the session bus) on first use.
    static HelperServer *defaultHelperServer();

    // Marks the server ready for good.
    void setIsReady();
    bool isReady() const { return m_isReady; }

    // Called directly inside the application too (then no caller is checked). Empty until
    // ready.
    QMap<QString, QString> environmentForXConnection() const;

    // Never lets the bus library start a session bus of its own (one that would outlive the
    // application): without an address and without the user's bus socket, the session bus is
    // switched off for this process and its children.
    static void preventSessionBusAutolaunch();

public slots:
    Q_SCRIPTABLE QMap<QString, QString> getEnvironmentForXConnection();
    Q_SCRIPTABLE bool isServerReady();
    Q_SCRIPTABLE bool isServerReadyForBottle(const QString &name);
    Q_SCRIPTABLE Q_NOREPLY void raiseWindowsWithTag(qlonglong tag);

private:
    HelperServer();
    // False (with an access-denied reply) for a caller of another user.
    bool callerAllowed();

    bool m_isReady = false;
};
