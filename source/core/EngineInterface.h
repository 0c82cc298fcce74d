// Typed access to the engine classes (the classes TQSetupLib looks up) and the engine's bottle
// object, BottleWrapper.
//
// Every call goes to the engine at once (values are never cached on this side) and takes the
// interpreter lock only for that call. A call that raises in the engine is caught here and
// logged ("<method>: ignoring exception: <text>\n"); the call then answers its failure value:
// [false, the exception's text] for changes, an empty value for queries.
#pragma once

#include "EngineBridge.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class BottleWrapper;
using BottleRef = std::shared_ptr<BottleWrapper>;

namespace tq::engine {

// What an engine call that changes something answers: [ok, error text].
struct ChangeResult
{
    bool ok = false;
    QString error;
};

class BottleQuery
{
public:
    static QStringList bottles();
    static QString defaultBottle(); // empty for none
    // Web links of the bottle's programs go to the desktop's browser again.
    static ChangeResult setNativeBrowserForBottle(const QString &name);
};

class BottleManagement
{
public:
    static ChangeResult createBottleFromTemplate(const QString &name, const QString &templateId);
    static ChangeResult duplicateBottleFromBottle(const QString &newName, const QString &source);
    static ChangeResult restoreBottleFromArchive(const QString &name, const QString &archivePath);
    static ChangeResult archiveBottleToPath(const QString &name, const QString &path);
    static ChangeResult deleteBottle(const QString &name);
    static void setBottleIsDefault(const QString &name, bool isDefault);
    static bool wineEjectForBottle(const QString &name);
    static QStringList templates();
    static QString displayNameForTemplate(const QString &templateId);
    static QVariantList sortKeyForTemplate(const QString &templateId);
};

class TQSetup
{
public:
    static void setEnvValueForKey(const QString &value, const QString &key);
    static void unsetEnvValueForKey(const QString &key);
    // The bottle status constant of that name ("ARCHIVING"); invalid for an unknown name.
    static QVariant bottleStatus(const QString &name);
};

class TamarackConfig
{
public:
    // An object answering the key "ReportWineUsage" ("1", "0" or ""), current on every read.
    static EngineRef tamarackConfigSettings();
    static void setReportWineUsage(const QString &value);
};

class CDDetector
{
public:
    static QVariant findMatchingProfilesForVolumeInProfilesShowUntested(
        const QString &volume, const QVariant &profiles, bool showUntested);
    static QVariant findMatchingProfilesForAllProductsForVolumeInProfiles(const QString &volume,
                                                                          const QVariant &profiles);
};

class Q9Profiles
{
public:
    static QVariant profilesSet();
    static QString getOnlineFilePath();
    // Fetches the recipe feed (nil: the engine's own address); true when the recipes changed.
    static bool updateOnlineProfilesFromURL(const QVariant &url);
};

class TQUtils
{
public:
    static QStringList cmdLineToArgv(const QString &commandLine);
    static QString dirname(const QString &path);
};

class TQMenu
{
public:
    static QString localDesktopPath();
    static QString localStartMenuPath();
    static ChangeResult createShortcutForBottle(const QString &bottle, const QString &command,
                                               const QString &name, const QString &folder,
                                               const QString &localDesktopPath,
                                               const QString &startMenuPath);
};

// Turns an engine answer [ok, error] into a ChangeResult (anything else is a failure).
ChangeResult changeResultFrom(const QVariant &answer);

} // namespace tq::engine

// The engine's object for one bottle. Keys are Qt properties named as the engine's keys.
// Objects live on the main thread; their methods may be called from any thread (the pre- and
// post-steps of the triples are called on the main thread by their callers).
class BottleWrapper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString display_name READ displayName)
    Q_PROPERTY(QString wine_prefix READ winePrefix CONSTANT)
    Q_PROPERTY(QString system_drive READ systemDrive CONSTANT)
    Q_PROPERTY(bool is_default READ isDefault WRITE setIsDefault NOTIFY isDefaultChanged)
    Q_PROPERTY(bool is_managed READ isManaged CONSTANT)
    Q_PROPERTY(bool up_to_date READ upToDate NOTIFY upToDateChanged)
    Q_PROPERTY(bool can_run_commands READ canRunCommands)
    Q_PROPERTY(QString changeablename READ changeableName WRITE setChangeableName)
public:
    // `+[BottleWrapper initWithName:]`: the engine's bottle of that name, or nullptr.
    static BottleRef initWithName(const QString &name);
    // Wraps an engine object (null for a null reference).
    static BottleRef fromEngineObject(const tq::EngineRef &object);

    ~BottleWrapper() override;

    tq::EngineRef engineObject() const { return m_object; }

    QString name() const;
    QString displayName() const;
    QString winePrefix() const;
    QString systemDrive() const;
    bool isDefault() const;
    void setIsDefault(bool isDefault);
    bool isManaged() const;
    bool upToDate() const;
    bool canRunCommands() const;
    // What the bottle can do now (false when the engine cannot tell; busy then).
    bool isBusy() const;
    bool isActive() const;
    bool canRename() const;
    bool canEdit() const;
    bool canForceQuit() const;
    bool canInstall() const;

    // Any key of the engine object (nothing cached).
    QVariant valueForKey(const QString &key) const;
    void setValueForKey(const QVariant &value, const QString &key);

    // The name the bottle list shows: the name being given while a rename runs, else the
    // bottle's name (also for an engine that knows no such key).
    QString changeableName() const;
    void setChangeableName(const QString &name);
    // Renaming: preRename on the main thread, rename on a worker (answers [ok, error]),
    // postRename on the main thread with the first element of that answer.
    void preRename();
    QVariantList rename();
    void postRename(const QVariant &result);

    // Delivers a change notice of the engine object (main thread).
    void engineObjectChanged(const tq::EngineChange &change);

    void preQuit();
    bool doQuit();
    void postQuit(bool result);
    void preForceQuit();
    bool doForceQuit();
    void postForceQuit(bool result);
    void cancelShutdown();

    // The deletion mark ("marked_for_death") and the status overrides ("status" answers the
    // last one in force).
    void setMarkedForDeath(bool marked);
    bool markedForDeath() const;
    void addStatusOverride(const QVariant &status);
    void removeStatusOverride(const QVariant &status);
    QString status() const;

    void preLoadInstalledApplications();
    void loadInstalledApplications();
    void postLoadInstalledApplications();
    void preLoadIsX11Driver();
    void loadIsX11Driver();
    void postLoadIsX11Driver();
    void preLoadIsCSMTDisabled();
    void loadIsCSMTDisabled();
    void postLoadIsCSMTDisabled();
    void preLoadIsHighResolution();
    void loadIsHighResolution();
    void postLoadIsHighResolution();

    // The bottle's Wine settings as last loaded, and their changes (off the main thread; the
    // next post-load step shows the new value).
    bool isX11Driver() const;
    bool isCSMTDisabled() const;
    bool isHighResolution() const;
    void enableX11Driver();
    void disableX11Driver();
    void enableCSMT();
    void disableCSMT();
    void enableHighResolution();
    void disableHighResolution();

    // The control panels: loadControlPanelInfo runs off the main thread and throws
    // tq::EngineException when the engine raises; the post step publishes "control_panel_table"
    // (entries "exe", "name", "icon", "description") and "control_panel_ready".
    void preLoadControlPanelInfo();
    void loadControlPanelInfo();
    void postLoadControlPanelInfo();
    bool controlPanelReady() const;
    bool controlPanelLoading() const;
    QVariantList controlPanelTable() const;

    void refreshUpToDate();
    void launchControlPanelApplet(const QString &exe);
    bool fileIsInBottle(const QString &path) const;

    // The bottle information: its template, its description (as last set; setting it stores
    // nothing until writeDescription) and the applications installed into it.
    QString bottleTemplate() const;
    QString currentDescription() const;
    void setCurrentDescription(const QString &description);
    bool writeDescription(); // false (and logged by the engine) when it could not be stored
    QVariantMap installedPackages() const; // package id -> record ("name", ...)
    bool installedPackagesReady() const;

signals:
    void isDefaultChanged();
    void currentDescriptionChanged();
    void upToDateChanged();
    // A key of the engine object changed (on the main thread, after the engine call).
    void engineValueChanged(const tq::EngineChange &change);

private:
    explicit BottleWrapper(const tq::EngineRef &object);

    QVariant send(const char *selector, const QVariantList &args = {}) const;
    QVariant key(const char *key) const;
    tq::EngineRef m_object;
    QString m_name; // the name it was made with (for logs when the engine fails)
};

Q_DECLARE_METATYPE(BottleRef)
