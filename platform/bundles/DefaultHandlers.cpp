#include "bundles/DefaultHandlers.h"
#include "process/ChildProcess.h"

#include "bundles/ApplicationRegistry.h"
#include "bundles/DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

namespace tq {

namespace {

const QString kDefaultGroup = QStringLiteral("[Default Applications]");

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QStringList searchPath(const char *variable, const QString &fallback)
{
    QString dirs = qEnvironmentVariable(variable);
    if (dirs.isEmpty())
        dirs = fallback;
    return dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The mimeapps.list files in the order the desktop reads them.
QStringList mimeappsFiles()
{
    QStringList files;
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList configDirs{configHome()};
    configDirs += searchPath("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    QStringList dataDirs{dataHome()};
    dataDirs += searchPath("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString &dir : configDirs) {
        for (const QString &d : desktops)
            files << dir + QLatin1Char('/') + d + QStringLiteral("-mimeapps.list");
        files << dir + QStringLiteral("/mimeapps.list");
    }
    for (const QString &dir : dataDirs) {
        for (const QString &d : desktops)
            files << dir + QStringLiteral("/applications/") + d + QStringLiteral("-mimeapps.list");
        files << dir + QStringLiteral("/applications/mimeapps.list");
        files << dir + QStringLiteral("/applications/defaults.list");
    }
    return files;
}

// The value of key in the group of a mimeapps.list, or a null string.
QString groupValue(const QString &file, const QString &group, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    bool inGroup = false;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == group;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

bool DefaultHandlers::installMimeTypes(const QString &package, const QList<MimeTypeDefinition> &types)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    for (const MimeTypeDefinition &t : types) {
        xml += QStringLiteral("  <mime-type type=\"%1\">\n    <comment>%2</comment>\n")
                   .arg(xmlEscaped(t.type), xmlEscaped(t.comment));
        for (const QString &glob : t.globs)
            xml += QStringLiteral("    <glob pattern=\"%1\"/>\n").arg(xmlEscaped(glob));
        xml += QStringLiteral("  </mime-type>\n");
    }
    xml += QStringLiteral("</mime-info>\n");

    const QString mimeDir = dataHome() + QStringLiteral("/mime");
    const QString file = mimeDir + QStringLiteral("/packages/") + package + QStringLiteral(".xml");
    QFile existing(file);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == xml.toUtf8() &&
        QFileInfo::exists(mimeDir + QStringLiteral("/mime.cache")))
        return true;
    existing.close();
    QDir().mkpath(mimeDir + QStringLiteral("/packages"));
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(xml.toUtf8()) < 0 || !out.commit())
        return false;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (tool.isEmpty())
        return false;
    QProcess update;
    update.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    update.setStandardOutputFile(QProcess::nullDevice());
    tq::prepareChildProcess(update);
    update.start(tool, {mimeDir});
    return update.waitForFinished(30000) && update.exitStatus() == QProcess::NormalExit && update.exitCode() == 0;
}

QString DefaultHandlers::mimeTypeForExtension(const QString &extension)
{
    if (extension.isEmpty())
        return QString();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension,
                                                           QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : QString();
}

QString DefaultHandlers::defaultHandler(const QString &mimeType)
{
    for (const QString &file : mimeappsFiles()) {
        const QString value = groupValue(file, kDefaultGroup, mimeType);
        for (const QString &id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            return id.trimmed();
    }
    return QString();
}

bool DefaultHandlers::setDefaultHandler(const QString &mimeType, const QString &desktopId)
{
    const QString path = configHome() + QStringLiteral("/mimeapps.list");
    QStringList lines;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    in.close();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString entry = mimeType + QLatin1Char('=') + desktopId + QLatin1Char(';');
    int group = -1;
    for (int i = 0; i < lines.size(); i++)
        if (lines[i].trimmed() == kDefaultGroup)
            group = i;
    if (group < 0) {
        if (!lines.isEmpty())
            lines << QString();
        lines << kDefaultGroup << entry;
    } else {
        int at = group + 1;
        bool replaced = false;
        for (; at < lines.size() && !lines[at].trimmed().startsWith(QLatin1Char('[')); at++) {
            const int eq = lines[at].indexOf(QLatin1Char('='));
            if (eq > 0 && lines[at].left(eq).trimmed() == mimeType) {
                lines[at] = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            int insertAt = group + 1;
            while (insertAt < lines.size() && !lines[insertAt].trimmed().startsWith(QLatin1Char('[')) &&
                   !lines[insertAt].trimmed().isEmpty())
                insertAt++;
            lines.insert(insertAt, entry);
        }
    }
    QDir().mkpath(configHome());
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) >= 0 &&
           out.commit();
}

QString DefaultHandlers::desktopIdForBundle(const QString &bundlePath)
{
    const QString clean = QDir::cleanPath(QFileInfo(bundlePath).absoluteFilePath());
    const QString applications = dataHome() + QStringLiteral("/applications/");
    QDirIterator it(ApplicationRegistry::registryFolder(), {QStringLiteral("*.desktop")}, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        if (DesktopEntry::read(file).value(QStringLiteral("X-Tamarack-BundlePath")) == clean)
            return file.mid(applications.size()).replace(QLatin1Char('/'), QLatin1Char('-'));
    }
    return QString();
}

QStringList DefaultHandlers::bundleIdentifiersForMimeType(const QString &mimeType)
{
    QStringList out;
    if (mimeType.isEmpty())
        return out;
    QStringList folders{dataHome()};
    folders += searchPath("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    QSet<QString> seenIds;
    for (const QString &dir : folders) {
        const QString applications = dir + QStringLiteral("/applications/");
        QDirIterator it(applications, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString &file : std::as_const(files)) {
            // A desktop-file id is its path below the folder, "/" turned into "-"; the first
            // folder that has an id wins.
            const QString desktopId = file.mid(applications.size()).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenIds.contains(desktopId))
                continue;
            seenIds.insert(desktopId);
            const auto values = DesktopEntry::read(file);
            if (!DesktopEntry::splitList(values.value(QStringLiteral("MimeType"))).contains(mimeType, Qt::CaseInsensitive))
                continue;
            QString id = values.value(QStringLiteral("X-Tamarack-BundleID"));
            if (id.isEmpty()) {
                id = desktopId.chopped(8);
                if (!id.contains(QLatin1Char('.')))
                    continue;
            }
            if (!out.contains(id))
                out << id;
        }
    }
    return out;
}

} // namespace tq
