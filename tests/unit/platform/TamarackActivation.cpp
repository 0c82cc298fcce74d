#include "TamarackActivation.h"

#include "appservice/ApplicationService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>

namespace tqtest {

bool letSessionBusStartTamarack(const QString &executable, const QString &bottleFolder, QString *error)
{
    if (!tq::ApplicationService::registerActivation(QStringLiteral("com.pelbrook.Tamarack"), executable)) {
        *error = QStringLiteral("the activation of Tamarack could not be registered");
        return false;
    }
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage update = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    update << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("TQ_BOTTLE_PATH"), bottleFolder}});
    const QDBusMessage updated = QDBusConnection::sessionBus().call(update);
    if (updated.type() == QDBusMessage::ErrorMessage) {
        *error = updated.errorMessage();
        return false;
    }
    return true;
}

} // namespace tqtest
