#include "appservice/ApplicationService.h"

#include "log/SystemLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QSaveFile>
#include <QFile>

#include <memory>

#include <unistd.h>

namespace tq {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");

// The object on the bus. Its slots are the interface's methods.
class ExportedApplication : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ExportedApplication(ApplicationService *service) : QObject(service), m_service(service) {}

public slots:
    void Activate(const QVariantMap &platform_data)
    {
        if (callerAllowed())
            m_service->deliverActivate(platform_data);
    }

    void Open(const QStringList &uris, const QVariantMap &platform_data)
    {
        if (!callerAllowed())
            return;
        QList<QUrl> urls;
        for (const QString &uri : uris) {
            const QUrl url(uri, QUrl::StrictMode);
            if (uri.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
                TQSystemLog("Ignoring a document that is not a URL: %s", qPrintable(uri.left(200)));
                continue;
            }
            urls << url;
        }
        m_service->deliverOpen(urls, platform_data);
    }

    void ActivateAction(const QString &action_name, const QVariantList &parameter,
                        const QVariantMap &platform_data)
    {
        (void)parameter;
        (void)platform_data;
        if (!callerAllowed())
            return;
        if (m_service->deliverAction(action_name))
            return;
        sendErrorReply(QDBusError::NotSupported,
                       QStringLiteral("The application has no action %1").arg(action_name));
    }

private:
    bool callerAllowed()
    {
        if (!calledFromDBus())
            return true;
        const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
        if (uid.isValid() && uid.value() == ::getuid())
            return true;
        TQSystemLog("Refusing a request of %s: another user's process",
                    qPrintable(message().service()));
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the session's own user may open documents"));
        return false;
    }

    ApplicationService *m_service;
};

} // namespace

QString ApplicationService::objectPathForName(const QString &busName)
{
    QString path = QLatin1Char('/') + busName;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

bool ApplicationService::start(const QString &busName, OpenHandler open, ActivateHandler activate)
{
    m_busName = busName;
    m_open = std::move(open);
    m_activate = std::move(activate);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        TQSystemLog("No session bus: documents cannot be handed to %s by other programs",
                    qPrintable(busName));
        return false;
    }
    if (!m_exported) {
        m_exported = new ExportedApplication(this);
        if (!bus.registerObject(objectPathForName(busName), m_exported, QDBusConnection::ExportAllSlots)) {
            TQSystemLog("Cannot export %s on the session bus: %s", qPrintable(objectPathForName(busName)),
                        qPrintable(bus.lastError().message()));
            return false;
        }
    }
    const auto reply = bus.interface()->registerService(busName, QDBusConnectionInterface::QueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        TQSystemLog("The session bus name %s is owned by another process", qPrintable(busName));
        return false;
    }
    return true;
}

bool ApplicationService::ownsName() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || m_busName.isEmpty())
        return false;
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(m_busName);
    return owner.isValid() && owner.value() == bus.baseService();
}

bool ApplicationService::isNameOwned(const QString &busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(busName);
    return owned.isValid() && owned.value();
}

namespace {

bool callOpenOrActivate(const QString &busName, const QList<QUrl> &urls, const QVariantMap &platformData,
                        QString *error, int timeoutMs, bool autoStart)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call;
    if (urls.isEmpty()) {
        call = QDBusMessage::createMethodCall(busName, ApplicationService::objectPathForName(busName), kInterface,
                                              QStringLiteral("Activate"));
        call << platformData;
    } else {
        QStringList uris;
        for (const QUrl &url : urls)
            uris << url.toString(QUrl::FullyEncoded);
        call = QDBusMessage::createMethodCall(busName, ApplicationService::objectPathForName(busName), kInterface,
                                              QStringLiteral("Open"));
        call << uris << platformData;
    }
    call.setAutoStartService(autoStart);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return true;
}

} // namespace

qint64 ApplicationService::ownerProcessId(const QString &busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !isNameOwned(busName))
        return 0;
    const QDBusReply<uint> pid = bus.interface()->servicePid(busName);
    return pid.isValid() ? qint64(pid.value()) : 0;
}

bool ApplicationService::isActivatable(const QString &busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusReply<QStringList> names = bus.interface()->activatableServiceNames();
    return names.isValid() && names.value().contains(busName);
}

bool ApplicationService::lockInstance(const QString &busName)
{
    static std::unique_ptr<QLockFile> held; // removed when the process ends
    if (held)
        return true;
    // One lock per session: the bus's address names the session.
    const QByteArray session = QCryptographicHash::hash(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                                                        QCryptographicHash::Sha1).toHex().left(12);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return true; // nowhere to keep a lock: nothing to refuse
    auto lock = std::make_unique<QLockFile>(
        QStringLiteral("%1/%2.%3.lock").arg(folder, busName, QString::fromLatin1(session)));
    lock->setStaleLockTime(0); // only a lock whose process has ended is stale
    if (!lock->tryLock(0))
        return lock->error() != QLockFile::LockFailedError;
    held = std::move(lock);
    return true;
}

bool ApplicationService::openWithRunningApplication(const QString &busName, const QList<QUrl> &urls,
                                                    const QVariantMap &platformData, QString *error,
                                                    int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !isNameOwned(busName)) {
        if (error)
            *error = QStringLiteral("%1 is not running").arg(busName);
        return false;
    }
    return callOpenOrActivate(busName, urls, platformData, error, timeoutMs, false);
}

bool ApplicationService::openStartingApplication(const QString &busName, const QList<QUrl> &urls,
                                                 const QVariantMap &platformData, QString *error, int timeoutMs)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        if (error)
            *error = QStringLiteral("there is no session bus");
        return false;
    }
    return callOpenOrActivate(busName, urls, platformData, error, timeoutMs, true);
}

bool ApplicationService::registerActivation(const QString &busName, const QString &executable)
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = data + QStringLiteral("/dbus-1/services");
    const QString path = folder + QLatin1Char('/') + busName + QStringLiteral(".service");
    QString quoted = executable;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QByteArray content = QStringLiteral("[D-BUS Service]\nName=%1\nExec=\"%2\"\n").arg(busName, quoted).toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return true;
    existing.close();
    QSaveFile out(path);
    if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) || out.write(content) != content.size() ||
        !out.commit()) {
        TQSystemLog("Cannot write %s: the desktop cannot start %s", qPrintable(path), qPrintable(busName));
        return false;
    }
    // The bus reads its service folders again when it is asked for a name it does not know.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("ReloadConfig")), QDBus::Block, 5000);
    return true;
}

bool ApplicationService::startApplication(const QString &busName, QString *error, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = QStringLiteral("there is no session bus");
        return false;
    }
    if (isNameOwned(busName))
        return true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    call << busName << uint(0);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return isNameOwned(busName);
}

void ApplicationService::deliverOpen(const QList<QUrl> &urls, const QVariantMap &platformData)
{
    if (m_open && !urls.isEmpty())
        m_open(urls, platformData);
}

void ApplicationService::deliverActivate(const QVariantMap &platformData)
{
    if (m_activate)
        m_activate(platformData);
}

bool ApplicationService::deliverAction(const QString &action)
{
    return m_action && m_action(action);
}

QStringList ApplicationService::instancesOf(const QString &busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"));
    call << busName;
    const QDBusReply<QStringList> owners = bus.call(call);
    // Nobody owns the name: the bus answers an error.
    return owners.isValid() ? owners.value() : QStringList();
}

bool ApplicationService::askToQuit(const QString &connection, const QString &busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(connection, objectPathForName(busName), kInterface,
                                                       QStringLiteral("ActivateAction"));
    call << QStringLiteral("quit") << QVariantList() << QVariantMap();
    call.setAutoStartService(false);
    return bus.send(call);
}

QList<QUrl> urlsFromArguments(const QStringList &arguments, const QString &workingFolder)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QDir base(workingFolder.isEmpty() ? QDir::currentPath() : workingFolder);
    QList<QUrl> urls;
    for (const QString &arg : arguments) {
        if (arg.isEmpty())
            continue;
        const QString path = QDir::cleanPath(base.absoluteFilePath(arg));
        if (scheme.match(arg).hasMatch() && !QFileInfo::exists(path)) {
            const QUrl url(arg, QUrl::StrictMode);
            if (url.isValid())
                urls << url;
            else
                TQSystemLog("Ignoring an argument that is neither a file nor a URL: %s", qPrintable(arg.left(200)));
            continue;
        }
        urls << QUrl::fromLocalFile(path);
    }
    return urls;
}

} // namespace tq

#include "ApplicationService.moc"
