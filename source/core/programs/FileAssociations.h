// File associations and the helper of each bottle.
//
// The engine records for every bottle which Windows program opens which file type (the
// association list, "desktopdata/tqassoc/tqassoc_macosx.plist"). A type whose program has a
// generated launcher is declared by that launcher; every other type of the bottle by the
// bottle's helper "Tamarack Helper (<bottle>).app" in the Helpers folder, made from the Bottle
// Relay template, which also claims "mailto" URLs. Runs on the programs-refresh thread under the
// associations lock, after the launchers were updated.
//
// Only launchers in the programs folder and helpers in the Helpers folder that carry the
// product's keys and identifier prefix are read, rewritten or deleted.
#pragma once

#include "ProgramLaunchers.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantMap>

namespace programs {

class FileAssociations
{
public:
    // The launchers give the programs folder, the bottle list and the shared environment.
    FileAssociations(const LauncherEnvironment &environment, ProgramLaunchers &launchers)
        : m_env(environment), m_launchers(launchers)
    {
    }

    QString helpersFolder() const { return m_env.appSupportFolder + QStringLiteral("/Helpers"); }

    void refreshAssociations(bool force);
    QVariantMap combinedAssociationsPropertyListLatestDate(QDateTime *latest);
    void adjustProgramHelpersForChangedAssociations(const QVariantMap &combined);
    QVariantMap findMenusForAssociations(const QVariantMap &combined);
    QString findBestApplicationForDocTypeForBottle(const QVariantMap &docType, const QString &tag);
    void addDocumentTypeDictionary(const QVariantMap &docType, const QString &bottleName, QVariantList &types,
                                   const QString &resourcesFolder);
    bool setupHelperAppForBottleWithTagAndNameAndExtensions(const QString &tag, const QString &name,
                                                            const QVariantMap &associations);
    // The helpers of bottles in the Helpers folder: path -> Info.plist.
    QMap<QString, QVariantMap> helpersOnDisk() const;

private:
    QString winePrefixOf(const QString &bottleName) const;
    QVariantMap docTypeMap() const;

    LauncherEnvironment m_env;
    ProgramLaunchers &m_launchers;
    QList<BottleRecord> m_bottles;
    QSet<QString> m_helpersToDelete;
};

} // namespace programs
