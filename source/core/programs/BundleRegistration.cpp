#include "BundleRegistration.h"
#include "process/ChildProcess.h"

#include "AssociationRanking.h"
#include "LauncherIdentifiers.h"
#include "bundles/ApplicationRegistry.h"
#include "icons/IconFamily.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>
#include <utime.h>

namespace programs {

namespace {
QString iconFileOf(const QString &bundlePath, const QVariantMap &info)
{
    QString name = info.value(QStringLiteral("CFBundleIconFile")).toString();
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        name = QStringLiteral("TamarackHelper");
    if (!name.endsWith(QLatin1String(".icns")))
        name += QStringLiteral(".icns");
    return bundlePath + QStringLiteral("/Contents/Resources/") + name;
}

QString contentTypeToMime(const QString &type)
{
    if (type == MenuDummyType)
        return QStringLiteral("application/x-tamarack-menudummy");
    if (type == AppDummyType)
        return QStringLiteral("application/x-tamarack-appdummy");
    return {};
}
} // namespace

QString desktopIconPath(const QString &bundlePath)
{
    const QString clean = QDir::cleanPath(QFileInfo(bundlePath).absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(clean.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/icons/tamarack/") + QString::fromLatin1(hash) + QStringLiteral(".png");
}

QString mimeTypeForExtension(const QString &extension)
{
    QMimeDatabase db;
    for (const QMimeType &type : db.mimeTypesForFileName(QStringLiteral("x.") + extension))
        if (!type.isDefault())
            return type.name();
    return QStringLiteral("application/x-tamarack-ext-") + extension.toLower();
}

void registerOwnMimeTypes(const QStringList &extensions)
{
    static const QRegularExpression known(QStringLiteral("<glob pattern=\"\\*\\.([^\"]+)\"/>"));
    const QString mimeFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/mime");
    const QString file = mimeFolder + QStringLiteral("/packages/tamarack-extensions.xml");
    QSet<QString> all;
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(in.readAll());
        for (auto it = known.globalMatch(text); it.hasNext();)
            all.insert(it.next().captured(1));
    }
    const qsizetype before = all.size();
    for (const QString &e : extensions)
        if (mimeTypeForExtension(e).startsWith(QLatin1String("application/x-tamarack-ext-")))
            all.insert(e.toLower());
    if (all.size() == before)
        return;
    QStringList sorted(all.cbegin(), all.cend());
    sorted.sort();
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const QString &e : std::as_const(sorted))
        xml += "  <mime-type type=\"application/x-tamarack-ext-" + e.toUtf8() + "\">\n    <comment>" +
               e.toUpper().toUtf8() + " document</comment>\n    <glob pattern=\"*." + e.toUtf8() +
               "\"/>\n  </mime-type>\n";
    xml += "</mime-info>\n";
    QDir().mkpath(mimeFolder + QStringLiteral("/packages"));
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(xml) != xml.size() || !out.commit()) {
        logLine(QStringLiteral("Failed to write %1").arg(file));
        return;
    }
    QProcess update;
    tq::prepareChildProcess(update);
    update.start(QStringLiteral("update-mime-database"), {mimeFolder});
    if (!update.waitForFinished(60000) || update.exitCode() != 0)
        logLine(QStringLiteral("update-mime-database %1 failed").arg(mimeFolder));
}

QStringList mimeTypesOfDocumentTypes(const QVariantMap &info)
{
    QStringList mimes, extensions;
    for (const QVariant &t : info.value(QStringLiteral("CFBundleDocumentTypes")).toList()) {
        const QVariantMap type = t.toMap();
        for (const QVariant &c : type.value(QStringLiteral("LSItemContentTypes")).toList()) {
            const QString mime = contentTypeToMime(c.toString());
            if (!mime.isEmpty())
                mimes << mime;
        }
        for (const QVariant &e : type.value(QStringLiteral("CFBundleTypeExtensions")).toList())
            if (isUsableExtension(e.toString())) {
                extensions << e.toString();
                mimes << mimeTypeForExtension(e.toString());
            }
    }
    registerOwnMimeTypes(extensions);
    mimes.removeDuplicates();
    return mimes;
}

void informSystemOfUpdatedApp(const QString &bundlePath, const ToolEnvironment &tools)
{
    ::utime(QFile::encodeName(bundlePath).constData(), nullptr);
    const QVariantMap info = tq::ApplicationRegistry::infoDictionary(bundlePath);

    tq::ApplicationRegistry::RegistrationOptions options;
    // Launchers show in the desktop's menu; the helpers of bottles only handle documents.
    options.showInMenus = info.contains(QStringLiteral("TamarackHelperMenuPath"));
    // A launcher ends the desktop's launch feedback when its program has shown its window.
    options.startupNotify = options.showInMenus;
    options.mimeTypes = mimeTypesOfDocumentTypes(info);
    if (!tools.tamarackRoot.isEmpty())
        options.environment.insert(QStringLiteral("TQ_ROOT"), tools.tamarackRoot);
    for (const char *name : {"TQ_BOTTLE_PATH", "TQ_MANAGED_BOTTLE_PATH"})
        if (qEnvironmentVariableIsSet(name))
            options.environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));

    const QString iconPath = desktopIconPath(bundlePath);
    const auto family = tq::IconFamily::fromFile(iconFileOf(bundlePath, info));
    QDir().mkpath(QFileInfo(iconPath).path());
    if (family && family->writeLargestAsPNG(iconPath))
        options.iconPath = iconPath;
    else
        QFile::remove(iconPath);

    QString error;
    if (!tq::ApplicationRegistry::registerBundle(bundlePath, options, &error))
        logLine(QStringLiteral("Failed to register %1 with the desktop: %2").arg(bundlePath, error));
}

void unregisterGeneratedBundle(const QString &bundlePath)
{
    tq::ApplicationRegistry::unregisterBundle(bundlePath);
    QFile::remove(desktopIconPath(bundlePath));
}

} // namespace programs
