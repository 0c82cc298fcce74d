// The generated program launchers: one bundle in the programs folder for each start-menu
// program of each bottle, in folders that follow the start menu's folders.
//
// `updateApplicationFolder` compares the bottles' menu lists with the lists it saw last time
// (user default "MostRecentTQFBMenuPlist") and creates, rewrites, renames, moves and deletes
// launchers, keeping the names users gave to launcher files and the folders they moved
// launchers to. It runs on the programs-refresh thread under the associations lock.
//
// What it touches: only bundles inside the programs folder whose Info.plist carries the
// launcher keys and an identifier under "com.pelbrook.TamarackHelper."; only folders it made
// itself (listed in the folder's ".TamarackFolders.plist") are swept when empty. A launcher is
// built beside its final place and swapped in, so a failed write leaves the old one whole. The
// programs folder must be the user's own and writable by nobody else, else nothing is done.
#pragma once

#include "BundleRegistration.h"
#include "MenuLists.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

namespace tq {
class UserDefaults;
}

namespace programs {

struct LauncherEnvironment
{
    QString resourcesFolder; // the main bundle's Contents/Resources (templates, "exeIcon.icns")
    QString appSupportFolder; // the product's data folder (its "Helpers" hold the bottles' helpers)
    ToolEnvironment tools;
    // `duplicateBottleList:`: a copy of the bottle collection's list, taken on the main thread;
    // nothing when it could not be taken (the application is going away): no update then.
    std::function<std::optional<QList<BottleRecord>>()> duplicateBottleList;
    tq::UserDefaults *defaults = nullptr;
};

class ProgramLaunchers
{
public:
    explicit ProgramLaunchers(LauncherEnvironment environment) : m_env(std::move(environment)) {}

    // The folder to work in (`getProgramsFolder`, read by the caller for each update).
    void setProgramsFolder(const QString &folder) { m_programsFolder = folder; }
    QString programsFolder() const { return m_programsFolder; }

    // `getMenuPList`.
    QVariantMap getMenuPList() const;
    // Answers whether anything was created, changed, moved or deleted; false at once while
    // another update runs.
    bool updateApplicationFolder(bool force);
    // Writes one launcher: <folder>/<fileName>.app; a null bundleName means fileName.
    bool exportProgram(const QString &fileName, const QString &bundleName, const QVariantMap &program,
                       const QString &folder);

    // `makeBottleTaggedName:withBottleName:` ("%1 (%2)").
    static QString makeBottleTaggedName(const QString &name, const QString &bottleName);
    // True when the folder may be written: a folder owned by this user that neither its group nor
    // others can write. With create, a missing folder is made first (mode 0755).
    static bool programsFolderIsSafe(const QString &folder, bool create, QString *why = nullptr);

    // Folders made by the launchers (relative to the programs folder) and the sweep that removes
    // only those of them that are empty, with their parents of that kind.
    QSet<QString> madeFolders() const;
    void removeMadeFolderIfEmpty(const QString &folder);
    bool makeFolder(const QString &folder);
    // Every generated bundle below the programs folder (not descending into bundles, not
    // following links): path -> its Info.plist.
    QMap<QString, QVariantMap> generatedBundles() const;

private:
    QString manifestPath() const;
    void storeMadeFolders(const QSet<QString> &folders);
    void resetDocTypesOfMenu(const QString &tag, const QString &rawPath);
    void storeDocTypeMap();
    bool makeIcon(const QString &resources, const QVariantMap &program);
    void linkWine(const QString &bundle) const;
    void forgetFailedEntries(const QList<QPair<QString, QStringList>> &failed);
    QString winePrefixOf(const QString &bottleName) const;

    LauncherEnvironment m_env;
    QString m_programsFolder;
    std::atomic<bool> m_inUpdateApplicationFolder{false};
    QList<BottleRecord> m_bottles; // the copy taken for the running update
    std::optional<QVariantMap> m_docTypeMap; // "DocTypeToMenuPathMap" while an update runs
    bool m_docTypeMapChanged = false;
};

} // namespace programs
