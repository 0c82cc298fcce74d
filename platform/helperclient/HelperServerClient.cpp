#include "helperclient/HelperServerClient.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>

namespace tq {

namespace {

const char kService[] = "com.pelbrook.Tamarack.HelperServer";
const char kPath[] = "/com/pelbrook/Tamarack/HelperServer";
const char kNotReady[] = "com.pelbrook.Tamarack.Error.NotReady";
constexpr int kCallTimeoutMs = 20000;

QDBusMessage call(const char *method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                          QLatin1String(kService), QLatin1String(method));
    // The server is the running application: asking it never starts one.
    message.setAutoStartService(false);
    return message;
}

HelperServerClient::Reply boolReply(const QDBusMessage &message)
{
    const QDBusReply<bool> reply = QDBusConnection::sessionBus().call(message, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return HelperServerClient::Reply::Gone;
    return reply.value() ? HelperServerClient::Reply::Yes : HelperServerClient::Reply::No;
}

} // namespace

bool HelperServerClient::isAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(QLatin1String(kService));
    return owned.isValid() && owned.value();
}

HelperServerClient::Reply HelperServerClient::isServerReadyForBottle(const QString &bottleName)
{
    QDBusMessage message = call("isServerReadyForBottle");
    message << bottleName;
    return boolReply(message);
}

HelperServerClient::Reply HelperServerClient::isServerReady()
{
    return boolReply(call("isServerReady"));
}

HelperServerClient::Environment HelperServerClient::environmentForXConnection(QMap<QString, QString> *environment)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QDBusReply<QMap<QString, QString>> reply =
        QDBusConnection::sessionBus().call(call("getEnvironmentForXConnection"), QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return reply.error().name() == QLatin1String(kNotReady) ? Environment::NotReady : Environment::Unreachable;
    *environment = reply.value();
    return Environment::Ready;
}

void HelperServerClient::raiseWindowsWithTag(qint64 tag)
{
    QDBusMessage message = call("raiseWindowsWithTag");
    message << qlonglong(tag);
    QDBusConnection::sessionBus().send(message);
}

} // namespace tq
