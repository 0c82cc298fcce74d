#include "loginitems/LoginItems.h"

#include "bundles/ApplicationRegistry.h"
#include "bundles/DesktopEntry.h"
#include "log/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tq {

namespace {

const QString kBundlePathKey = QStringLiteral("X-Tamarack-BundlePath");

QString execLineFor(const QString &bundlePath)
{
    const QString exe = ApplicationRegistry::executablePath(bundlePath);
    return exe.isEmpty() ? QString() : DesktopEntry::execLine(exe, {}, QString());
}

} // namespace

QString LoginItems::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

std::optional<QList<LoginItem>> LoginItems::items()
{
    const QDir dir(folder());
    if (!dir.exists())
        return QList<LoginItem>();
    if (!QFileInfo(dir.path()).isReadable()) {
        TQSystemLog("Cannot read the autostart folder %s", qPrintable(dir.path()));
        return std::nullopt;
    }
    QList<LoginItem> found;
    for (const QString &name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        const QMap<QString, QString> entry = DesktopEntry::read(path);
        const QString bundle = entry.value(kBundlePathKey);
        if (bundle.isEmpty())
            continue; // another program's entry
        // An entry of a bundle that is gone (moved, deleted) is still ours, to be cleaned up.
        const bool bundleGone = !QFileInfo::exists(bundle + QStringLiteral("/Contents/Info.plist"));
        const QString exec = execLineFor(bundle);
        if (!bundleGone && (exec.isEmpty() || entry.value(QStringLiteral("Exec")) != exec)) {
            TQSystemLog("Skipping the autostart entry %s: it does not start the bundle it names (%s)",
                        qPrintable(path), qPrintable(bundle));
            continue;
        }
        found << LoginItem{path, bundle};
    }
    return found;
}

bool LoginItems::add(const QString &bundlePath, QString *error)
{
    const QString exec = execLineFor(bundlePath);
    if (exec.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 has no executable").arg(bundlePath);
        return false;
    }
    const QVariantMap info = ApplicationRegistry::infoDictionary(bundlePath);
    QString base = info.value(QStringLiteral("CFBundleIdentifier")).toString();
    if (base.isEmpty() || base.contains(QLatin1Char('/')))
        base = QFileInfo(bundlePath).completeBaseName();
    if (!QDir().mkpath(folder())) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(folder());
        return false;
    }
    // Never over another program's entry.
    QString path = folder() + QLatin1Char('/') + base + QStringLiteral(".desktop");
    for (int n = 2; QFileInfo::exists(path); n++)
        path = folder() + QLatin1Char('/') + base + QStringLiteral("-%1.desktop").arg(n);
    QString name = info.value(QStringLiteral("CFBundleName")).toString();
    if (name.isEmpty())
        name = QFileInfo(bundlePath).completeBaseName();
    const QMap<QString, QString> values{
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), name},
        {QStringLiteral("Exec"), exec},
        {QStringLiteral("NoDisplay"), QStringLiteral("true")},
        {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")},
        {kBundlePathKey, QFileInfo(bundlePath).absoluteFilePath()},
    };
    if (!DesktopEntry::write(path, values)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

bool LoginItems::remove(const LoginItem &item)
{
    const QString startFile = DesktopEntry::startFileOf(DesktopEntry::read(item.entryPath).value(QStringLiteral("Exec")));
    if (QFile::remove(item.entryPath)) {
        DesktopEntry::removeStartFileIfUnused(startFile);
        return true;
    }
    TQSystemLog("Cannot remove the autostart entry %s", qPrintable(item.entryPath));
    return false;
}

} // namespace tq
