// The CD helper and installer volumes: recognising a Windows installer (a file, or a folder or
// mounted volume that holds one or matches an install profile), keeping the CD helper as the
// user's login item (one entry, one running instance), and the CD helper's preference in the
// settings of every edition it helps.
//
// Main thread only (the CD helper calls its own copy on its main thread).
#pragma once

#include "TQObject.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class CDTools : public TQObject
{
    Q_OBJECT
public:
    // The CD helper bundle and the bus names of its instances (older helpers carried the
    // second identifier, which no running program can own on the session bus).
    static constexpr const char *HelperBundleName = "Tamarack CD Helper.app";
    static constexpr const char *HelperIdentifier = "com.pelbrook.TamarackCDHelper";
    static constexpr const char *OldHelperIdentifier = "com.pelbrook.tamarack CD helper";

    // True for an "exe", "msi" or "inf" file; never for "/"; with requireRemovable, false for a
    // folder on media known not to be removable; else true for a folder with an autorun or
    // setup program directly inside it, or one that an install profile matches.
    static bool isValidInstallerVolumeRequireRemovable(const QString &path, bool requireRemovable);
    static bool isValidInstallerVolume(const QString &path)
    {
        return isValidInstallerVolumeRequireRemovable(path, false);
    }

    // The embedded helper ("Tamarack CD Helper.app" among the main bundle's resources).
    static QString embeddedHelperPath();
    // True when the helper's login item is at least as new as the embedded helper.
    static bool runningCDHelperIsLatestVersion();
    // With install: one login item for the helper and one running instance (started when none
    // runs); without: no login item and every instance asked to quit.
    static void installAndActivateCDHelper(bool install);
    // {"ProductID", "BundleID", "IdentifyingURLScheme"} for "Tamarack" and "TamarackGames".
    static QVariantList getListOfAppsHelpedByTheCDHelper();
    // Writes "AutoLaunch", "AutoLaunchAppID" and "AutoLaunchAppIdentifyingURLScheme" into the
    // settings of every helped application that has settings (2 first removes the helper).
    static void updateHelperPrefForAllInstallsWithAppIDAndIdentifyingURLScheme(int autoLaunch, const QString &appID,
                                                                            const QString &scheme);
    // The install profiles that match the volume (an empty list without the engine).
    static QVariantList identifyInstallablePackagesForVolume(const QString &path);
    static QVariantList identifyInstallablePackagesForAllProductsForVolume(const QString &path);
};
