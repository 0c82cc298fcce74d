// tqhelperenv: writes the environment in which programs reach the running Tamarack's X server,
// as the helper server answers it, one "NAME=value" entry after another, each ended by a NUL
// byte. The engine's tools started from a shell run their programs in it.
// Exit status: 0 written; 2 no Tamarack answers on the session bus; 3 Tamarack is still
// starting (its X server has not started yet).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QMap>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        printf("usage: tqhelperenv\n"
               "Writes the running Tamarack's environment for X programs (NAME=value, NUL-ended).\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 2;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.pelbrook.Tamarack.HelperServer"), QStringLiteral("/com/pelbrook/Tamarack/HelperServer"),
        QStringLiteral("com.pelbrook.Tamarack.HelperServer"), QStringLiteral("getEnvironmentForXConnection"));
    QDBusReply<QMap<QString, QString>> reply = bus.call(call, QDBus::Block, 10000);
    if (!reply.isValid())
        return reply.error().name() == QLatin1String("com.pelbrook.Tamarack.Error.NotReady") ? 3 : 2;
    const QMap<QString, QString> env = reply.value();
    for (auto it = env.begin(); it != env.end(); ++it) {
        const QByteArray entry = (it.key() + QLatin1Char('=') + it.value()).toLocal8Bit();
        fwrite(entry.constData(), 1, size_t(entry.size()) + 1, stdout);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
