#include "ProgramLaunchers.h"

#include "IconFiles.h"
#include "LauncherIdentifiers.h"
#include "NSFileManager+TamarackAdditions.h"
#include "bundles/ApplicationRegistry.h"
#include "defaults/UserDefaults.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace programs {

namespace {
const QString kMostRecent = QStringLiteral("MostRecentTQFBMenuPlist");
const QString kDocTypeMap = QStringLiteral("DocTypeToMenuPathMap");
const QString kManifest = QStringLiteral(".TamarackFolders.plist");
const QString kTempMark = QStringLiteral(".app.tq-");

QString clean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The file name without a final ".app".
QString fileBaseOf(const QString &bundlePath)
{
    QString name = QFileInfo(bundlePath).fileName();
    if (name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

bool isBuildFolder(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(QLatin1Char('.')) && name.contains(kTempMark);
}

QString relativeTo(const QString &root, const QString &path)
{
    const QString r = clean(root), p = clean(path);
    if (p == r)
        return QString();
    if (!p.startsWith(r + QLatin1Char('/')))
        return QStringLiteral("..");
    return p.mid(r.size() + 1);
}

// Removes the value at keys (dictionaries all the way down); answers whether it was there.
bool removeAtKeys(QVariantMap &map, const QStringList &keys)
{
    if (keys.isEmpty())
        return false;
    if (keys.size() == 1)
        return map.remove(keys.first()) > 0;
    auto it = map.find(keys.first());
    if (it == map.end() || it->typeId() != QMetaType::QVariantMap)
        return false;
    QVariantMap child = it->toMap();
    const bool removed = removeAtKeys(child, keys.mid(1));
    *it = child;
    return removed;
}

bool swapIntoPlace(const QString &built, const QString &finalPath, bool replacing, QString *error)
{
    const QByteArray from = QFile::encodeName(built), to = QFile::encodeName(finalPath);
    if (!replacing) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return true; // the old launcher now lies at `built`
    // A file system without atomic exchange: move the old one aside, then the new one in.
    const QByteArray aside = to + ".tq-old";
    if (::rename(to.constData(), aside.constData()) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        ::rename(aside.constData(), to.constData());
        return false;
    }
    ::rename(aside.constData(), from.constData());
    return true;
}
} // namespace

QString ProgramLaunchers::makeBottleTaggedName(const QString &name, const QString &bottleName)
{
    return QCoreApplication::translate("TQServerTamarack", "%1 (%2)").arg(name, bottleName);
}

bool ProgramLaunchers::programsFolderIsSafe(const QString &folder, bool create, QString *why)
{
    auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return fail(QStringLiteral("no absolute path"));
    if (create && !QFileInfo::exists(folder) && !QDir().mkpath(folder))
        return fail(QStringLiteral("it cannot be created"));
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("it is not a folder"));
    if (st.st_uid != ::getuid())
        return fail(QStringLiteral("it belongs to another user"));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return fail(QStringLiteral("others can write to it"));
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return fail(QStringLiteral("it is not writable"));
    return true;
}

QString ProgramLaunchers::manifestPath() const
{
    return m_programsFolder + QLatin1Char('/') + kManifest;
}

QSet<QString> ProgramLaunchers::madeFolders() const
{
    QSet<QString> out;
    const auto v = tq::PropertyList::readFile(manifestPath());
    if (v)
        for (const QVariant &s : v->toList())
            if (s.typeId() == QMetaType::QString && !s.toString().isEmpty())
                out.insert(s.toString());
    return out;
}

void ProgramLaunchers::storeMadeFolders(const QSet<QString> &folders)
{
    QStringList list(folders.cbegin(), folders.cend());
    list.sort();
    QString error;
    if (list.isEmpty())
        QFile::remove(manifestPath());
    else if (!tq::PropertyList::writeFile(manifestPath(), list, tq::PlistFormat::Xml, &error))
        logLine(QStringLiteral("Failed to write %1: %2").arg(manifestPath(), error));
}

bool ProgramLaunchers::makeFolder(const QString &folder)
{
    const QString rel = relativeTo(m_programsFolder, folder);
    if (rel == QLatin1String("..") || rel.startsWith(QLatin1String("../")))
        return QFileInfo(folder).isDir(); // outside: only folders that exist are used
    QSet<QString> made = madeFolders();
    const QSet<QString> before = made;
    QString at = clean(m_programsFolder);
    bool ok = true;
    for (const QString &part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        const QFileInfo fi(at);
        if (fi.isDir() && !fi.isSymLink())
            continue;
        if (fi.exists() || fi.isSymLink() || ::mkdir(QFile::encodeName(at).constData(), 0755) != 0) {
            ok = false;
            break;
        }
        made.insert(relativeTo(m_programsFolder, at));
    }
    if (made != before)
        storeMadeFolders(made);
    return ok;
}

void ProgramLaunchers::removeMadeFolderIfEmpty(const QString &folderIn)
{
    QSet<QString> made = madeFolders();
    const QSet<QString> before = made;
    QString folder = clean(folderIn);
    for (;;) {
        const QString rel = relativeTo(m_programsFolder, folder);
        if (rel.isEmpty() || rel.startsWith(QLatin1String("..")) || !made.contains(rel))
            break;
        const QFileInfo fi(folder);
        if (!fi.exists()) {
            made.remove(rel);
        } else if (fi.isDir() && !fi.isSymLink() &&
                   QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                       .isEmpty() &&
                   ::rmdir(QFile::encodeName(folder).constData()) == 0) {
            made.remove(rel);
        } else {
            break;
        }
        folder = QFileInfo(folder).path();
    }
    if (made != before)
        storeMadeFolders(made);
}

QMap<QString, QVariantMap> ProgramLaunchers::generatedBundles() const
{
    QMap<QString, QVariantMap> out;
    std::function<void(const QString &, int)> walk = [&](const QString &dir, int depth) {
        if (depth > 32)
            return;
        const QFileInfoList entries = QDir(dir).entryInfoList(
            QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo &fi : entries) {
            if (fi.isSymLink())
                continue;
            const QString path = clean(fi.absoluteFilePath());
            if (QFileInfo(path + QStringLiteral("/Contents/Info.plist")).isFile()) {
                const QVariantMap info = tq::ApplicationRegistry::infoDictionary(path);
                if (isGeneratedLauncherInfo(info))
                    out.insert(path, info);
                continue; // never into a bundle
            }
            if (fi.fileName().endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
                continue;
            walk(path, depth + 1);
        }
    };
    if (!m_programsFolder.isEmpty())
        walk(clean(m_programsFolder), 0);
    return out;
}

QVariantMap ProgramLaunchers::getMenuPList() const
{
    return readMenuLists(m_bottles);
}

QString ProgramLaunchers::winePrefixOf(const QString &bottleName) const
{
    for (const BottleRecord &b : m_bottles)
        if (b.name == bottleName)
            return b.winePrefix;
    return {};
}

void ProgramLaunchers::resetDocTypesOfMenu(const QString &tag, const QString &rawPath)
{
    if (tag.isEmpty() || rawPath.isEmpty())
        return;
    // Read once per update (the defaults hold the large remembered lists too) and written at
    // its end.
    if (!m_docTypeMap)
        m_docTypeMap = m_env.defaults ? m_env.defaults->dictionaryForKey(kDocTypeMap) : QVariantMap();
    QVariantMap types = m_docTypeMap->value(tag).toMap();
    bool changed = false;
    for (auto it = types.begin(); it != types.end(); ++it)
        if (it->toString() == rawPath) {
            *it = QString(QLatin1String(""));
            changed = true;
        }
    if (changed) {
        m_docTypeMap->insert(tag, types);
        m_docTypeMapChanged = true;
    }
}

void ProgramLaunchers::storeDocTypeMap()
{
    if (m_docTypeMap && m_docTypeMapChanged && m_env.defaults)
        m_env.defaults->setObjectForKey(*m_docTypeMap, kDocTypeMap);
    m_docTypeMap.reset();
    m_docTypeMapChanged = false;
}

bool ProgramLaunchers::makeIcon(const QString &resources, const QVariantMap &program)
{
    const QString icon = resources + QStringLiteral("/TamarackHelper.icns");
    QString robust = program.value(QStringLiteral("RobustIcon")).toString();
    if (robust.startsWith(QLatin1String("%WINEPREFIX%"))) {
        const QString prefix = winePrefixOf(program.value(QStringLiteral("bottlename")).toString());
        robust = prefix.isEmpty() ? QString() : prefix + robust.mid(12);
    }
    if (robust.startsWith(QLatin1String("%TQ_ROOT%")))
        robust = m_env.tools.tamarackRoot + robust.mid(9);
    if (!robust.isEmpty() && QFileInfo::exists(robust) && createIcnsFile(icon, robust))
        return true;
    const QString plain = program.value(QStringLiteral("Icon")).toString();
    if (!plain.isEmpty() && QFileInfo::exists(plain) && createIcnsFile(icon, plain))
        return true;
    const QString exeIcon = m_env.resourcesFolder + QStringLiteral("/exeIcon.icns");
    if (QFileInfo(icon).isFile())
        QFile::remove(icon);
    if (!QFile::copy(exeIcon, icon)) {
        logLine(QStringLiteral("Failed to copy the icon %1 to %2").arg(exeIcon, icon));
        return false;
    }
    QFile::setPermissions(icon, QFile::permissions(icon) | QFile::WriteOwner);
    return true;
}

// A Wine that runs inside the launcher's own process (the alternate loader) finds its data
// folder as "../../share/wine" from the executable's folder (Contents/MacOS), and starts its own
// processes with the loader of its name in that folder: the bundle leads to both through the
// product's links to Wine. Without them the launcher runs its programs the usual way.
void ProgramLaunchers::linkWine(const QString &bundle) const
{
    const QString root = m_env.tools.tamarackRoot;
    if (root.isEmpty() || !QFileInfo(root + QStringLiteral("/share/wine")).isDir())
        return;
    QList<QPair<QString, QString>> links{{bundle + QStringLiteral("/share/wine"), root + QStringLiteral("/share/wine")}};
    for (const char *name : {"wine", "wine64", "wine-preloader", "wine64-preloader"}) {
        const QString loader = root + QStringLiteral("/lib/systemwine-loader/") + QLatin1String(name);
        if (QFileInfo(loader).isExecutable())
            links.append({bundle + QStringLiteral("/Contents/MacOS/") + QLatin1String(name), loader});
    }
    for (const auto &[link, target] : links) {
        QFile::remove(link);
        if (!QDir().mkpath(QFileInfo(link).path()) || !QFile::link(target, link))
            logLine(QStringLiteral("Failed to link %1 to %2").arg(link, target));
    }
}

bool ProgramLaunchers::exportProgram(const QString &fileName, const QString &bundleNameIn,
                                     const QVariantMap &program, const QString &folder)
{
    if (!isUsableMenuKey(fileName)) {
        logLine(QStringLiteral("Skipping the launcher \"%1\": the name cannot be a file name").arg(fileName));
        return false;
    }
    const QString bundlePath = clean(folder + QLatin1Char('/') + fileName + QStringLiteral(".app"));
    const QString bottleName = program.value(QStringLiteral("bottlename")).toString();
    QStringList keys = program.value(QStringLiteral("namepath")).toStringList();
    const QString origName = program.value(QStringLiteral("origname")).toString();
    keys << origName;
    const QString identifier = shortenedBundleID(launcherBaseIdentifier(bottleName, keys));

    if (!makeFolder(folder)) {
        logLine(QStringLiteral("Couldn't create %1").arg(folder));
        return false;
    }
    const QFileInfo existing(bundlePath);
    const bool replacing = existing.exists() || existing.isSymLink();
    if (replacing && (existing.isSymLink() || !existing.isDir() ||
                      !isGeneratedLauncherInfo(tq::ApplicationRegistry::infoDictionary(bundlePath)))) {
        logLine(QStringLiteral("Not writing the launcher %1: something that Tamarack did not make is in the way")
                    .arg(bundlePath));
        return false;
    }

    TamarackAdditions::FileManager fm = TamarackAdditions::tq_fileManager();
    const QString templatePath = m_env.resourcesFolder + QStringLiteral("/Program Host.apptemplate");
    QString built;
    do {
        built = clean(folder) + QStringLiteral("/.") + fileName + kTempMark +
                QString::number(QRandomGenerator::global()->generate(), 36);
    } while (QFileInfo::exists(built));
    auto discard = [&] { fm.removeItemAtPathError(built); };

    QString error;
    if (!fm.copyAndClearQuarantineItemAtPathToPathError(templatePath, built, &error)) {
        logLine(QStringLiteral("Failed to copy the launcher template '%1' to '%2': %3").arg(templatePath, built, error));
        discard();
        return false;
    }
    fm.makeWritableAtPathRecursively(built, true);
    makeIcon(built + QStringLiteral("/Contents/Resources"), program);
    linkWine(built);

    tq::PropertyListFile plist(built + QStringLiteral("/Contents/Info.plist"));
    if (!plist.read(&error) || plist.root().typeId() != QMetaType::QVariantMap) {
        logLine(QStringLiteral("Failed to load %1: %2").arg(plist.path(), error));
        discard();
        return false;
    }
    QVariantMap info = plist.root().toMap();
    auto setOrRemove = [&info](const QString &key, const QVariant &value) {
        if (value.typeId() == QMetaType::QString)
            info.insert(key, value);
        else
            info.remove(key);
    };
    info.insert(QStringLiteral("CFBundleIdentifier"), identifier);
    info.insert(QStringLiteral("CFBundleName"), bundleNameIn.isNull() ? fileName : bundleNameIn);
    setOrRemove(QStringLiteral("TamarackHelperCommand"), program.value(QStringLiteral("Command")));
    setOrRemove(QStringLiteral("TamarackHelperMenuPath"), program.value(QStringLiteral("RawPath")));
    info.insert(QStringLiteral("TQHelperAppBottleName"), bottleName);
    setOrRemove(QStringLiteral("TQHelperAppBottleTag"), program.value(QStringLiteral("bottletag")));
    info.insert(QStringLiteral("TQOriginalMenuName"), origName);
    info.insert(QStringLiteral("UTImportedTypeDeclarations"),
                QVariantList{QVariantMap{{QStringLiteral("UTTypeIdentifier"), MenuDummyType}}});
    info.insert(QStringLiteral("CFBundleDocumentTypes"),
                QVariantList{QVariantMap{{QStringLiteral("LSItemContentTypes"), QVariantList{MenuDummyType}},
                                         {QStringLiteral("CFBundleTypeRole"), QStringLiteral("Viewer")}}});
    const QString rawLast = program.value(QStringLiteral("RawPath")).toString().section(QLatin1Char('/'), -1);
    auto named = [&](const char *word) {
        const QString w = QString::fromLatin1(word);
        return fileName.compare(w, Qt::CaseInsensitive) == 0 || rawLast.compare(w, Qt::CaseInsensitive) == 0;
    };
    QVariantList urlTypes;
    if (named("BIZTEL"))
        urlTypes << QVariantMap{{QStringLiteral("CFBundleURLName"), QStringLiteral("Call Phone Number URL")},
                                {QStringLiteral("CFBundleURLSchemes"), QVariantList{QStringLiteral("callto")}},
                                {QStringLiteral("CFBundleTypeRole"), QStringLiteral("Viewer")}};
    if (named("Steam"))
        urlTypes << QVariantMap{{QStringLiteral("CFBundleURLName"), QStringLiteral("Steam URL")},
                                {QStringLiteral("CFBundleURLSchemes"), QVariantList{QStringLiteral("steam")}},
                                {QStringLiteral("CFBundleTypeRole"), QStringLiteral("Viewer")}};
    if (urlTypes.isEmpty())
        info.remove(QStringLiteral("CFBundleURLTypes"));
    else
        info.insert(QStringLiteral("CFBundleURLTypes"), urlTypes);
    plist.setRoot(info);
    if (!plist.write(&error)) {
        logLine(QStringLiteral("Failed to write %1\n    %2").arg(plist.path(), error));
        discard();
        return false;
    }
    if (!swapIntoPlace(built, bundlePath, replacing, &error)) {
        logLine(QStringLiteral("Failed to move the launcher %1 into place: %2").arg(bundlePath, error));
        discard();
        return false;
    }
    if (replacing)
        discard(); // the old launcher, now at the build path
    resetDocTypesOfMenu(program.value(QStringLiteral("bottletag")).toString(),
                        program.value(QStringLiteral("RawPath")).toString());
    if (!m_inUpdateApplicationFolder)
        storeDocTypeMap();
    informSystemOfUpdatedApp(bundlePath, m_env.tools);
    return true;
}

void ProgramLaunchers::forgetFailedEntries(const QList<QPair<QString, QStringList>> &failed)
{
    if (failed.isEmpty() || !m_env.defaults)
        return;
    QVariantMap stored = m_env.defaults->dictionaryForKey(kMostRecent);
    bool changed = false;
    for (const auto &f : failed) {
        const QStringList keys = QStringList{f.first, QStringLiteral("Children"), QStringLiteral("StartMenu/"),
                                             QStringLiteral("Children")} +
                                 f.second;
        changed = removeAtKeys(stored, keys) || changed;
    }
    if (changed)
        m_env.defaults->setObjectForKey(stored, kMostRecent);
}

bool ProgramLaunchers::updateApplicationFolder(bool force)
{
    if (m_inUpdateApplicationFolder.exchange(true))
        return false;
    struct Clear
    {
        std::atomic<bool> &flag;
        ~Clear() { flag = false; }
    } clearMark{m_inUpdateApplicationFolder};

    QString why;
    if (!programsFolderIsSafe(m_programsFolder, true, &why)) {
        logLine(QStringLiteral("Not updating the programs folder %1: %2").arg(m_programsFolder, why));
        return false;
    }
    const auto bottles = m_env.duplicateBottleList ? m_env.duplicateBottleList() : std::nullopt;
    if (!bottles)
        return false;
    m_bottles = *bottles;
    const QVariantMap current = getMenuPList();
    const QVariantMap previous = m_env.defaults ? m_env.defaults->dictionaryForKey(kMostRecent) : QVariantMap();
    if (m_env.defaults)
        m_env.defaults->setObjectForKey(current, kMostRecent);

    ProgramTable nowTable, beforeTable;
    QHash<QString, QString> tagOfBottle;
    QSet<QString> tags;
    for (auto it = previous.cbegin(); it != previous.cend(); ++it)
        tags.insert(it.key());
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        tags.insert(it.key());
    for (const QString &tag : std::as_const(tags)) {
        const QVariantMap before = previous.value(tag).toMap(), now = current.value(tag).toMap();
        QString bottleName = before.value(QStringLiteral("Description")).toString();
        if (now.contains(QStringLiteral("Description"))) {
            bottleName = now.value(QStringLiteral("Description")).toString();
            tagOfBottle.insert(bottleName, tag);
        }
        if (bottleName.isEmpty()) {
            logLine(QStringLiteral("Skipping the menu list of the bottle tagged %1: it names no bottle").arg(tag));
            continue;
        }
        addBottleMenu(startMenuChildren(now), bottleName, nowTable);
        addBottleMenu(startMenuChildren(before), bottleName, beforeTable);
    }

    // The launchers on disk, by identifier. Unfinished builds left by an interrupted update are
    // leftovers only.
    QHash<QString, QSet<QString>> index;
    QSet<QString> leftovers;
    const QMap<QString, QVariantMap> bundles = generatedBundles();
    for (auto it = bundles.cbegin(); it != bundles.cend(); ++it) {
        leftovers.insert(it.key());
        if (!isBuildFolder(it.key()))
            index[it.value().value(QStringLiteral("CFBundleIdentifier")).toString()].insert(it.key());
    }

    bool anyChange = false;
    QSet<QString> sweep;
    QList<QPair<QString, QStringList>> failed;
    QSet<QStringList> paths;
    for (auto it = nowTable.cbegin(); it != nowTable.cend(); ++it)
        paths.insert(it.key());
    for (auto it = beforeTable.cbegin(); it != beforeTable.cend(); ++it)
        paths.insert(it.key());

    for (const QStringList &path : std::as_const(paths)) {
        QStringList folderKeys = path.mid(0, path.size() - 1);
        QString folder = clean(m_programsFolder);
        for (QString k : folderKeys) {
            k.chop(1);
            folder += QLatin1Char('/') + k;
        }
        const QMap<QString, ProgramEntry> now = nowTable.value(path), before = beforeTable.value(path);
        const bool multiplicityChanged = (now.size() > 1) != (before.size() > 1);
        QStringList bottleNames = now.keys() + before.keys();
        bottleNames.removeDuplicates();
        for (const QString &bottle : std::as_const(bottleNames)) {
            const QString base = launcherBaseIdentifier(bottle, path);
            const QString tagged = base + QStringLiteral(" (%1)").arg(bottle);
            QSet<QString> existing;
            for (const QString &id : {base, tagged, shortenedBundleID(base), shortenedBundleID(tagged)})
                existing.unite(index.value(id));
            if (!now.contains(bottle)) {
                if (before.contains(bottle))
                    sweep.insert(folder);
                continue;
            }
            leftovers.subtract(existing);
            const ProgramEntry &entry = now.value(bottle);
            QVariantMap program = entry.entry;
            program.insert(QStringLiteral("namepath"), folderKeys);
            program.insert(QStringLiteral("bottlename"), bottle);
            program.insert(QStringLiteral("bottletag"), tagOfBottle.value(bottle));
            program.insert(QStringLiteral("origname"), path.last());
            const QString launcherName = now.size() >= 2 ? makeBottleTaggedName(path.last(), bottle) : path.last();
            const bool changed = force || !before.contains(bottle) || entry.entry != before.value(bottle).entry;
            bool toCreate = !before.contains(bottle);
            bool thisFailed = false;

            for (const QString &launcher : std::as_const(existing)) {
                const QString fileBase = fileBaseOf(launcher);
                const QString parent = QFileInfo(launcher).path();
                tq::PropertyListFile plist(launcher + QStringLiteral("/Contents/Info.plist"));
                bool infoRead = false, followsName = false;
                if (changed || multiplicityChanged) {
                    QString error;
                    infoRead = plist.read(&error) && plist.root().typeId() == QMetaType::QVariantMap;
                    if (!infoRead)
                        logLine(QStringLiteral("Failed to parse %1: %2").arg(plist.path(), error));
                    followsName = infoRead &&
                                  plist.root().toMap().value(QStringLiteral("CFBundleName")).toString() == fileBase;
                } else {
                    toCreate = false;
                }
                if (changed) {
                    if (exportProgram(fileBase, launcherName, program, parent))
                        toCreate = false;
                    else
                        thisFailed = true;
                } else if (infoRead) {
                    QVariantMap info = plist.root().toMap();
                    if (info.value(QStringLiteral("CFBundleName")).toString() == launcherName) {
                        toCreate = false;
                    } else {
                        info.insert(QStringLiteral("CFBundleName"), launcherName);
                        plist.setRoot(info);
                        QString error;
                        if (plist.write(&error)) {
                            toCreate = false;
                            anyChange = true;
                            informSystemOfUpdatedApp(launcher, m_env.tools);
                        } else {
                            logLine(QStringLiteral("Failed to write %1: %2").arg(plist.path(), error));
                        }
                    }
                }
                if (followsName && fileBase != launcherName) {
                    const QString target = parent + QLatin1Char('/') + launcherName + QStringLiteral(".app");
                    if (isUsableMenuKey(launcherName) && !QFileInfo::exists(target) &&
                        QDir().rename(launcher, target)) {
                        unregisterGeneratedBundle(launcher);
                        informSystemOfUpdatedApp(target, m_env.tools);
                        anyChange = true;
                    } else {
                        logLine(QStringLiteral("Failed to move %1 to %2").arg(launcher, target));
                    }
                }
            }
            if (toCreate) {
                if (exportProgram(launcherName, QString(), program, folder))
                    leftovers.remove(clean(folder + QLatin1Char('/') + launcherName + QStringLiteral(".app")));
                else
                    thisFailed = true;
                anyChange = true;
            }
            if (changed)
                anyChange = true;
            if (thisFailed && tagOfBottle.contains(bottle))
                failed.append({tagOfBottle.value(bottle), entry.menuKeys});
        }
    }

    for (const QString &launcher : std::as_const(leftovers)) {
        TamarackAdditions::FileManager fm = TamarackAdditions::tq_fileManager();
        QString error;
        if (fm.removeItemAtPathError(launcher, &error)) {
            unregisterGeneratedBundle(launcher);
            sweep.insert(QFileInfo(launcher).path());
        } else {
            logLine(QStringLiteral("Failed to delete %1: %2").arg(launcher, error));
        }
    }
    if (!leftovers.isEmpty())
        anyChange = true;
    for (const QString &folder : std::as_const(sweep))
        removeMadeFolderIfEmpty(folder);
    // An entry whose launcher could not be written is not remembered, so the next update
    // tries it again.
    forgetFailedEntries(failed);
    storeDocTypeMap();
    return anyChange;
}

} // namespace programs
