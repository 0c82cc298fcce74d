#include "HelperServer.h"

#include "BottleCollection.h"
#include "EngineBridge.h"
#include "XServer.h"

#include "SystemLog.h"
#include "environment/Environment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFileInfo>
#include <QMetaType>

#include <exception>
#include <unistd.h>

extern "C" const char *QuartzDisplayName(void);

void HelperServer::preventSessionBusAutolaunch()
{
    if (tq::env::isSet(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
        return;
    const QString runtime = tq::env::value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists())
        return; // the bus library connects to the user's bus there
    TQSystemLog("No session bus: helpers and other programs cannot reach Tamarack.\n");
    tq::env::set(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
}

HelperServer *HelperServer::defaultHelperServer()
{
    static std::mutex mutex;
    static HelperServer *server = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!server)
        server = new HelperServer;
    return server;
}

HelperServer::HelperServer()
{
    preventSessionBusAutolaunch();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool registered = bus.isConnected() &&
                            bus.registerObject(QLatin1String(ObjectPath), this, QDBusConnection::ExportScriptableSlots) &&
                            bus.registerService(QLatin1String(ServiceName));
    if (!registered)
        TQSystemLog("Failed to register our helper server.  What do we do now?\n");
}

void HelperServer::setIsReady()
{
    m_isReady = true;
}

bool HelperServer::callerAllowed()
{
    if (!calledFromDBus())
        return true;
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == getuid())
        return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("The helper server answers only its own user."));
    return false;
}

QMap<QString, QString> HelperServer::environmentForXConnection() const
{
    if (!m_isReady)
        return {};
    QMap<QString, QString> env = tq::env::snapshot();
    env.insert(QStringLiteral("TQ_ROOT"), tq::tamarackRootForEngine());
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(QuartzDisplayName()));
    return env;
}

QMap<QString, QString> HelperServer::getEnvironmentForXConnection()
{
    if (!callerAllowed())
        return {};
    if (!m_isReady) {
        if (calledFromDBus())
            sendErrorReply(QLatin1String(NotReadyError), QStringLiteral("Tamarack's X server has not started yet."));
        return {};
    }
    return environmentForXConnection();
}

bool HelperServer::isServerReady()
{
    if (!callerAllowed())
        return false;
    return m_isReady;
}

bool HelperServer::isServerReadyForBottle(const QString &name)
{
    if (!callerAllowed() || !m_isReady)
        return false;
    BottleCollection *collection = BottleCollection::sharedCollection();
    BottleRef bottle = collection ? collection->bottleWithName(name) : BottleRef();
    if (!bottle)
        return false;
    try {
        return bottle->canRunCommands();
    } catch (const std::exception &e) {
        TQSystemLog("%s: ignoring exception: %s\n", "isServerReadyForBottle:", e.what());
        return false;
    }
}

void HelperServer::raiseWindowsWithTag(qlonglong tag)
{
    if (!callerAllowed())
        return;
    if (XServer::oneXServer)
        XServer::oneXServer->bringTaggedWindowsToFront(long(tag));
}
