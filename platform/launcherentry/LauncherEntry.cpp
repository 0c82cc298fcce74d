#include "launcherentry/LauncherEntry.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace tq {

QString LauncherEntry::applicationURI(const QString &desktopId)
{
    return desktopId.isEmpty() ? QString() : QStringLiteral("application://") + desktopId;
}

bool LauncherEntry::update(const QString &applicationURI, const QImage &badgedIcon, int badgeCount)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!badgedIcon.isNull())
        badgedIcon.save(&buffer, "PNG");
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(badgeCount));
    properties.insert(QStringLiteral("count-visible"), badgeCount > 0);
    properties.insert(QLatin1String(BadgedIconKey), png);
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/pelbrook/TamarackHelper/LauncherEntry"),
                                                     QLatin1String(Interface), QStringLiteral("Update"));
    signal << applicationURI << properties;
    return bus.send(signal);
}

} // namespace tq
