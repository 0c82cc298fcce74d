#include "FileAssociations.h"

#include "AssociationRanking.h"
#include "IconFiles.h"
#include "LauncherIdentifiers.h"
#include "NSFileManager+TamarackAdditions.h"
#include "bundles/ApplicationRegistry.h"
#include "defaults/UserDefaults.h"
#include "plist/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace programs {

namespace {
const QString kDocTypeMap = QStringLiteral("DocTypeToMenuPathMap");
const QString kLastUpdated = QStringLiteral("LastUpdatedAssociations_v2");
const QString kExtAssoc = QStringLiteral("Extension Associations/");

QString assocListPath(const QString &prefix)
{
    return associationListFolder(prefix) + QStringLiteral("/tqassoc_macosx.plist");
}

QString firstExtension(const QVariantMap &docType)
{
    return docType.value(QStringLiteral("CFBundleTypeExtensions")).toList().value(0).toString();
}

QVariantMap dummyDocType(const QString &type)
{
    return {{QStringLiteral("LSItemContentTypes"), QVariantList{type}}, {QStringLiteral("CFBundleTypeRole"), QStringLiteral("Viewer")}};
}
} // namespace

QString FileAssociations::winePrefixOf(const QString &bottleName) const
{
    for (const BottleRecord &b : m_bottles)
        if (b.name == bottleName)
            return b.winePrefix;
    return {};
}

QVariantMap FileAssociations::docTypeMap() const
{
    return m_env.defaults ? m_env.defaults->dictionaryForKey(kDocTypeMap) : QVariantMap();
}

QVariantMap FileAssociations::combinedAssociationsPropertyListLatestDate(QDateTime *latest)
{
    const auto bottles = m_env.duplicateBottleList ? m_env.duplicateBottleList() : std::nullopt;
    m_bottles = bottles.value_or(QList<BottleRecord>());
    QDateTime date = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    QVariantMap combined;
    for (const BottleRecord &bottle : std::as_const(m_bottles)) {
        const QString path = assocListPath(bottle.winePrefix);
        const QFileInfo fi(path);
        if (bottle.winePrefix.isEmpty() || !fi.exists())
            continue;
        const QDateTime modified = QFileInfo(fi.canonicalFilePath()).lastModified().toUTC();
        if (modified > date)
            date = modified;
        QString error;
        const auto value = tq::PropertyList::readFile(path, nullptr, &error);
        if (!value) {
            logLine(QStringLiteral("Failed to parse tqassoc plist %1: %2").arg(path, error));
            continue;
        }
        const QVariantMap lists = value->toMap();
        for (auto it = lists.cbegin(); it != lists.cend(); ++it)
            if (it.value().typeId() == QMetaType::QVariantMap)
                combined.insert(it.key(), it.value());
            else
                logLine(QStringLiteral("Skipping the entry %1 of %2: it is not a dictionary").arg(it.key(), path));
    }
    if (latest)
        *latest = date;
    return combined;
}

QString FileAssociations::findBestApplicationForDocTypeForBottle(const QVariantMap &docType, const QString &tag)
{
    const QVariantMap recent = m_env.defaults ? m_env.defaults->dictionaryForKey(QStringLiteral("MostRecentTQFBMenuPlist"))
                                              : QVariantMap();
    const QVariantMap menu = startMenuChildren(recent.value(tag).toMap());
    auto children = [&menu](const char *key) {
        return menu.value(QString::fromLatin1(key)).toMap().value(QStringLiteral("Children")).toMap();
    };
    const ProgramRank first = findBestApplicationForDocType(docType, children("Programs/"));
    const ProgramRank second = findBestApplicationForDocType(docType, children("Windows Applications/"));
    return second.rank >= first.rank ? second.menuPath : first.menuPath;
}

QVariantMap FileAssociations::findMenusForAssociations(const QVariantMap &combined)
{
    QVariantMap map;
    for (auto it = combined.cbegin(); it != combined.cend(); ++it) {
        const QVariantMap associations = it.value().toMap().value(kExtAssoc).toMap();
        QVariantMap types;
        for (auto a = associations.cbegin(); a != associations.cend(); ++a)
            if (const auto doc = getAssociationDictionaryForKey(a.key(), associations))
                types.insert(a.key(), findBestApplicationForDocTypeForBottle(*doc, it.key()));
        map.insert(it.key(), types);
    }
    return map;
}

void FileAssociations::addDocumentTypeDictionary(const QVariantMap &docType, const QString &bottleName,
                                                 QVariantList &types, const QString &resourcesFolder)
{
    const QString extension = firstExtension(docType);
    if (!extension.isEmpty()) {
        const QString icon = resourcesFolder + QLatin1Char('/') + extension + QStringLiteral(".icns");
        QString robust = docType.value(QStringLiteral("RobustIconSourceFile")).toString();
        if (robust.startsWith(QLatin1String("%WINEPREFIX%"))) {
            const QString prefix = bottleName.isEmpty() ? QString() : winePrefixOf(bottleName);
            robust = prefix.isEmpty() ? QString() : prefix + robust.mid(12);
        }
        if (robust.startsWith(QLatin1String("%TQ_ROOT%")))
            robust = m_env.tools.tamarackRoot + robust.mid(9);
        const QString plain = docType.value(QStringLiteral("IconSourceFile")).toString();
        const bool made = (!robust.isEmpty() && QFileInfo::exists(robust) && createIcnsFile(icon, robust)) ||
                          (!plain.isEmpty() && QFileInfo::exists(plain) && createIcnsFile(icon, plain));
        const QString generic = m_env.resourcesFolder + QStringLiteral("/genericDocumentIcon.icns");
        if (!made && QFileInfo(generic).isFile()) {
            if (QFileInfo(icon).isFile())
                QFile::remove(icon);
            if (QFile::copy(generic, icon))
                QFile::setPermissions(icon, QFile::permissions(icon) | QFile::WriteOwner);
        }
    }
    types.append(docType);
}

void FileAssociations::adjustProgramHelpersForChangedAssociations(const QVariantMap &combined)
{
    struct Launcher
    {
        QString bundle;
        tq::PlistFormat format;
        QVariantMap info;
    };
    QHash<QString, QString> bottleOfTag;
    QHash<QString, QMap<QString, Launcher>> launchersOfTag; // tag -> menu path -> launcher
    const QMap<QString, QVariantMap> bundles = m_launchers.generatedBundles();
    for (auto it = bundles.cbegin(); it != bundles.cend(); ++it) {
        const QString menuPath = it.value().value(QStringLiteral("TamarackHelperMenuPath")).toString();
        const QString tag = it.value().value(QStringLiteral("TQHelperAppBottleTag")).toString();
        if (menuPath.isEmpty() || tag.isEmpty())
            continue;
        tq::PropertyListFile plist(it.key() + QStringLiteral("/Contents/Info.plist"));
        if (!QFileInfo(plist.path()).isWritable() || !plist.read())
            continue;
        bottleOfTag.insert(tag, it.value().value(QStringLiteral("TQHelperAppBottleName")).toString());
        launchersOfTag[tag].insert(menuPath, Launcher{it.key(), plist.format(), plist.root().toMap()});
    }

    const QVariantMap newMap = findMenusForAssociations(combined);
    const QVariantMap oldMap = docTypeMap();
    QSet<QString> tags(launchersOfTag.keyBegin(), launchersOfTag.keyEnd());
    for (const QString &tag : std::as_const(tags)) {
        const QVariantMap before = oldMap.value(tag).toMap(), after = newMap.value(tag).toMap();
        QStringList removed, added;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!after.contains(it.key()) || after.value(it.key()).toString() != it.value().toString())
                removed << it.key();
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!before.contains(it.key()) || before.value(it.key()).toString() != it.value().toString())
                added << it.key();
        if (removed.isEmpty() && added.isEmpty())
            continue;
        const QVariantMap associations = combined.value(tag).toMap().value(kExtAssoc).toMap();
        for (auto l = launchersOfTag[tag].begin(); l != launchersOfTag[tag].end(); ++l) {
            QStringList mine, gained;
            for (const QString &k : std::as_const(removed))
                if (before.value(k).toString() == l.key())
                    mine << k;
            for (const QString &k : std::as_const(added))
                if (after.value(k).toString() == l.key())
                    gained << k;
            if (mine.isEmpty() && gained.isEmpty())
                continue;
            QVariantMap &info = l->info;
            if (!info.contains(QStringLiteral("CFBundleDocumentTypes")) && gained.isEmpty())
                continue;
            QVariantList types = info.value(QStringLiteral("CFBundleDocumentTypes")).toList();
            const QString resources = l->bundle + QStringLiteral("/Contents/Resources");
            QSet<QString> drop;
            for (const QString &k : std::as_const(mine))
                drop.insert(k.section(QLatin1Char('/'), 0, 0).mid(1).toLower());
            bool changed = false;
            for (int i = types.size() - 1; i >= 0; --i) {
                const QVariantMap t = types.at(i).toMap();
                if (!drop.contains(firstExtension(t).toLower()))
                    continue;
                const QString iconFile = t.value(QStringLiteral("CFBundleTypeIconFile")).toString();
                if (!iconFile.isEmpty() && !iconFile.contains(QLatin1Char('/')) && isUsableExtension(iconFile))
                    QFile::remove(resources + QLatin1Char('/') + iconFile + QStringLiteral(".icns"));
                types.removeAt(i);
                changed = true;
            }
            for (const QString &k : std::as_const(gained))
                if (const auto doc = getAssociationDictionaryForKey(k, associations)) {
                    addDocumentTypeDictionary(*doc, bottleOfTag.value(tag), types, resources);
                    changed = true;
                }
            if (!changed)
                continue;
            info.insert(QStringLiteral("CFBundleDocumentTypes"), types);
            tq::PropertyListFile plist(l->bundle + QStringLiteral("/Contents/Info.plist"));
            plist.setFormat(l->format);
            plist.setRoot(info);
            if (plist.write())
                informSystemOfUpdatedApp(l->bundle, m_env.tools);
        }
    }
    if (m_env.defaults)
        m_env.defaults->setObjectForKey(newMap, kDocTypeMap);
}

QMap<QString, QVariantMap> FileAssociations::helpersOnDisk() const
{
    QMap<QString, QVariantMap> out;
    const QFileInfoList entries =
        QDir(helpersFolder()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo &fi : entries) {
        if (fi.isSymLink())
            continue;
        const QVariantMap info = tq::ApplicationRegistry::infoDictionary(fi.absoluteFilePath());
        if (info.value(QStringLiteral("CFBundleIdentifier")).toString().startsWith(HelperIdentifierPrefix) &&
            info.value(QStringLiteral("TQHelperAppBottleTag")).typeId() == QMetaType::QString)
            out.insert(QDir::cleanPath(fi.absoluteFilePath()), info);
    }
    return out;
}

bool FileAssociations::setupHelperAppForBottleWithTagAndNameAndExtensions(const QString &tag, const QString &name,
                                                                          const QVariantMap &associations)
{
    // The identifier looked up and the one written are the same (shortened) string, so a
    // helper written in this pass is never taken for one to delete.
    const QString identifier = shortenedBundleID(HelperIdentifierPrefix + tag);
    m_helpersToDelete.remove(identifier);
    TamarackAdditions::FileManager fm = TamarackAdditions::tq_fileManager();
    QString path;
    const QMap<QString, QVariantMap> helpers = helpersOnDisk();
    for (auto it = helpers.cbegin(); it != helpers.cend(); ++it)
        if (it.value().value(QStringLiteral("CFBundleIdentifier")).toString() == identifier &&
            QFileInfo(it.key() + QStringLiteral("/Contents/Info.plist")).isWritable()) {
            path = it.key();
            break;
        }
    bool createdNow = false;
    if (path.isEmpty()) {
        if (m_env.appSupportFolder.isEmpty()) {
            logLine(QStringLiteral("Unable to determine directory for helpers."));
            return false;
        }
        const QString folder = helpersFolder();
        const QFileInfo fi(folder);
        if (fi.exists() && !fi.isDir()) {
            logLine(QStringLiteral("There's a file in the way; can't create directory %1").arg(folder));
            return false;
        }
        if (!fi.exists() && !QDir().mkpath(folder)) {
            logLine(QStringLiteral("Couldn't create %1").arg(folder));
            return false;
        }
        if (!isUsableMenuKey(name)) {
            logLine(QStringLiteral("Unable to determine location of helper app."));
            return false;
        }
        path = folder + QStringLiteral("/Tamarack Helper (") + name + QStringLiteral(").app");
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink()) {
            if (!helpers.contains(QDir::cleanPath(path))) {
                logLine(QStringLiteral("There's a file or non-package directory in the way; can't create helper app %1")
                            .arg(path));
                return false;
            }
        } else {
            const QString templatePath = m_env.resourcesFolder + QStringLiteral("/Bottle Relay.apptemplate");
            if (!QFileInfo(templatePath).isDir()) {
                logLine(QStringLiteral("Unable to determine helperAppTemplate."));
                return false;
            }
            const QString built = folder + QStringLiteral("/.Tamarack Helper.tq-") +
                                  QString::number(QRandomGenerator::global()->generate(), 36);
            if (!fm.copyAndClearQuarantineItemAtPathToPathError(templatePath, built) ||
                !QDir().rename(built, path)) {
                fm.removeItemAtPathError(built);
                logLine(QStringLiteral("Failed to copy the associations helper app template '%1' to '%2'")
                            .arg(templatePath, path));
                return false;
            }
            fm.makeWritableAtPathRecursively(path, true);
            createdNow = true;
        }
    }
    auto fail = [&] {
        if (createdNow)
            fm.removeItemAtPathError(path);
        return false;
    };
    tq::PropertyListFile plist(path + QStringLiteral("/Contents/Info.plist"));
    QString error;
    if (!plist.read(&error) || plist.root().typeId() != QMetaType::QVariantMap) {
        logLine(QStringLiteral("Couldn't parse %1: %2").arg(plist.path(), error));
        return fail();
    }
    QVariantMap info = plist.root().toMap();
    info.insert(QStringLiteral("TQHelperAppBottleName"), name);
    info.insert(QStringLiteral("TQHelperAppBottleTag"), tag);
    info.insert(QStringLiteral("CFBundleIdentifier"), identifier);
    info.insert(QStringLiteral("CFBundleName"), QFileInfo(path).fileName());
    if (!info.contains(QStringLiteral("UTImportedTypeDeclarations")))
        info.insert(QStringLiteral("UTImportedTypeDeclarations"),
                    QVariantList{QVariantMap{{QStringLiteral("UTTypeIdentifier"), AppDummyType}}});
    const QString ownMenuPath = info.value(QStringLiteral("TamarackHelperMenuPath")).toString();
    const QVariantMap map = docTypeMap().value(tag).toMap();
    QVariantList types;
    for (auto it = associations.cbegin(); it != associations.cend(); ++it) {
        const QString menuPath = map.value(it.key()).toString();
        const bool mine = ownMenuPath.isEmpty() ? menuPath.isEmpty()
                                                : (!menuPath.isEmpty() && menuPath.compare(ownMenuPath, Qt::CaseInsensitive) == 0);
        if (!mine)
            continue;
        if (const auto doc = getAssociationDictionaryForKey(it.key(), associations))
            addDocumentTypeDictionary(*doc, name, types, path + QStringLiteral("/Contents/Resources"));
    }
    types.append(dummyDocType(AppDummyType));
    info.insert(QStringLiteral("CFBundleDocumentTypes"), types);
    info.insert(QStringLiteral("CFBundleURLTypes"),
                QVariantList{QVariantMap{{QStringLiteral("CFBundleURLName"), QStringLiteral("Email Address URL")},
                                         {QStringLiteral("CFBundleURLSchemes"), QVariantList{QStringLiteral("mailto")}}}});
    plist.setRoot(info);
    if (!plist.write(&error)) {
        logLine(QStringLiteral("Failed to write %1").arg(plist.path()));
        return fail();
    }
    informSystemOfUpdatedApp(path, m_env.tools);
    return true;
}

void FileAssociations::refreshAssociations(bool force)
{
    const QDateTime last = m_env.defaults ? m_env.defaults->dateForKey(kLastUpdated) : QDateTime();
    QDateTime latest;
    const QVariantMap combined = combinedAssociationsPropertyListLatestDate(&latest);
    adjustProgramHelpersForChangedAssociations(combined);
    if (!force && last.isValid() && latest == last)
        return;
    if (m_env.defaults) {
        if (!combined.isEmpty() && latest.isValid())
            m_env.defaults->setObjectForKey(latest, kLastUpdated);
        else
            m_env.defaults->removeObjectForKey(kLastUpdated);
    }
    m_helpersToDelete.clear();
    QHash<QString, QStringList> pathsOfId;
    const QMap<QString, QVariantMap> helpers = helpersOnDisk();
    for (auto it = helpers.cbegin(); it != helpers.cend(); ++it) {
        const QString id = it.value().value(QStringLiteral("CFBundleIdentifier")).toString();
        m_helpersToDelete.insert(id);
        pathsOfId[id] << it.key();
    }
    for (auto it = combined.cbegin(); it != combined.cend(); ++it) {
        const QVariantMap bottle = it.value().toMap();
        setupHelperAppForBottleWithTagAndNameAndExtensions(it.key(), bottle.value(QStringLiteral("Description")).toString(),
                                                           bottle.value(kExtAssoc).toMap());
    }
    TamarackAdditions::FileManager fm = TamarackAdditions::tq_fileManager();
    for (const QString &id : std::as_const(m_helpersToDelete))
        for (const QString &path : pathsOfId.value(id)) {
            QString error;
            if (fm.removeItemAtPathError(path, &error))
                unregisterGeneratedBundle(path);
            else
                logLine(QStringLiteral("Failed to delete %1: %2").arg(path, error));
        }
    m_helpersToDelete.clear();
}

} // namespace programs
