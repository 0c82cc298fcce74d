// The model of one guided install: which application profile is installed, from which installer
// source, in which language, into which bottle, with which dependency overrides, Wine debug
// channels and log file.
//
// Almost nothing is stored here. The state lives in the engine's InstallTask, which the
// configuration makes and owns; every call to the task goes through the configuration, except
// the dependency-override calls of the install options, which reach it through installTask().
//
// Three kinds of member:
//  - explicit operations that call the task (some do a little more: log naming, notices);
//  - forwarded properties without storage of their own: reading one reads the task's attribute
//    of that key, writing one writes it (booleans cross as numbers, objects unchanged);
//  - a list of delegates (not owned, in order of registration) to which every callback of the
//    task is passed, plus four notices of the configuration itself.
//
// Main thread only. The task's callbacks come from whatever engine thread made them and are
// delivered here on the main thread, in the order the engine made them, after the engine call
// that made them has returned. Engine values are read at each use, never cached.
//
// Change signals: the writers of selectedPackage, logChannels, logFileURL and
// unknownProfileTitle notify (selectedPackage only when the node changes). The notify signal of
// a forwarded property fires when the configuration writes it, and when the engine reports a
// change of that attribute of its task (a key notice); engine changes are otherwise announced by
// the delegate callbacks, after which observers re-read what they show.
//
// Engine failures never reach the caller: a call that raises is logged and answers an empty
// value (false, an empty string, an empty list or map, a null reference).
#pragma once

#include "EngineBridge.h"
#include "EngineInterface.h"
#include "TQObject.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class InstallConfiguration;

// What a window or page of the install wizard answers of the configuration. Every method is
// optional (the defaults do nothing). A delegate is not owned by the configurations it is
// registered with; it removes itself before it goes away (removeDelegate). As a safety net, a
// delegate being destroyed also leaves every configuration it is still registered with.
class InstallConfigurationDelegate
{
public:
    InstallConfigurationDelegate() = default;
    InstallConfigurationDelegate(const InstallConfigurationDelegate &) = delete;
    InstallConfigurationDelegate &operator=(const InstallConfigurationDelegate &) = delete;
    virtual ~InstallConfigurationDelegate();

    // The task's callbacks, passed on in this order of declaration's numbering (1-12).
    virtual void profileMediaAdded(const QString &path) { Q_UNUSED(path); }
    virtual void profileMediaRemoved(const QString &path) { Q_UNUSED(path); }
    virtual void profileChanged() {}
    virtual void sourceChanged() {}
    virtual void bottleCreateChanged() {}
    virtual void bottleNewnameChanged() {}
    virtual void bottleTemplateChanged() {}
    virtual void bottleNameChanged() {}
    // The engine's bottle object (the one the task categorised).
    virtual void categorizedBottle(const tq::EngineRef &bottle) { Q_UNUSED(bottle); }
    virtual void categorizedAllBottles() {}
    // The engine's TargetBottle that was analysed.
    virtual void analyzedBottle(const tq::EngineRef &targetBottle) { Q_UNUSED(targetBottle); }
    virtual void invalidNewBottleName() {}

    // Notices of the configuration itself (13-16).
    // setProfileForUser with another profile, before the task hears of it.
    virtual void installConfigurationWillChangeProfileForUser(InstallConfiguration *configuration,
                                                              const tq::EngineRef &profile,
                                                              bool forUser)
    {
        Q_UNUSED(configuration); Q_UNUSED(profile); Q_UNUSED(forUser);
    }
    virtual void installConfigurationDidChangeInstallerLocale(InstallConfiguration *configuration)
    {
        Q_UNUSED(configuration);
    }
    virtual void installConfigurationDidChangeSelectedPackage(InstallConfiguration *configuration)
    {
        Q_UNUSED(configuration);
    }
    virtual void installConfigurationDidChangeShowUntestedApps(InstallConfiguration *configuration)
    {
        Q_UNUSED(configuration);
    }

private:
    friend class InstallConfiguration;
    QList<QPointer<InstallConfiguration>> m_registeredWith;
};

// One forwarded property: the task's attribute, whether the value is a boolean, and the names
// of its reading and (for a writable one) writing operation.
class PropertyDescriptor : public TQObject
{
    Q_OBJECT
public:
    PropertyDescriptor(const QString &installTaskAttribute, bool boolTyped, const QString &getter,
                       const QString &setter);
    QString installTaskAttribute() const { return m_installTaskAttribute; }
    bool boolTyped() const { return m_boolTyped; }
    QString getter() const { return m_getter; }
    QString setter() const { return m_setter; } // empty for a read-only property
    // "<base> installTaskAttribute <attr> bool YES|NO getter <getter> setter <setter>"
    QString description() const;

private:
    QString m_installTaskAttribute;
    bool m_boolTyped;
    QString m_getter;
    QString m_setter;
};

class InstallConfiguration : public TQObject
{
    Q_OBJECT
    Q_PROPERTY(tq::EngineRef installTask READ installTask CONSTANT)
    // Forwarded (the task attribute in the comment).
    Q_PROPERTY(QString bottleName READ bottleName WRITE setBottleName NOTIFY bottleNameChanged) // "bottlename"
    Q_PROPERTY(QVariantMap bottles READ bottles NOTIFY bottlesChanged) // name -> TargetBottle
    Q_PROPERTY(QVariantMap dependencyOverrides READ dependencyOverrides NOTIFY dependencyOverridesChanged) // "dependency_overrides"
    Q_PROPERTY(QString installationNotes READ installationNotes NOTIFY installationNotesChanged)
    Q_PROPERTY(QString installerDownloadSource READ installerDownloadSource NOTIFY installerDownloadSourceChanged)
    Q_PROPERTY(QString installerLocale READ installerLocale WRITE setInstallerLocale NOTIFY installerLocaleChanged)
    Q_PROPERTY(QString installerSource READ installerSource NOTIFY installerSourceChanged)
    Q_PROPERTY(bool installWithSteam READ installWithSteam NOTIFY installWithSteamChanged)
    Q_PROPERTY(QString nameForNewBottle READ nameForNewBottle NOTIFY nameForNewBottleChanged) // "newBottleName"
    Q_PROPERTY(bool nameForNewBottleIsForUser READ nameForNewBottleIsForUser NOTIFY nameForNewBottleIsForUserChanged) // "newBottleNameRequested"
    Q_PROPERTY(QString postInstallURL READ postInstallURL NOTIFY postInstallURLChanged) // "post_install_url"
    Q_PROPERTY(tq::EngineRef profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(tq::EngineRef targetBottle READ targetBottle NOTIFY targetBottleChanged) // "target_bottle"
    Q_PROPERTY(bool targetBottleIsForUser READ targetBottleIsForUser NOTIFY targetBottleIsForUserChanged) // "targetBottleRequested"
    Q_PROPERTY(QVariantMap templates READ templates NOTIFY templatesChanged) // id -> TargetBottle
    Q_PROPERTY(bool virtual READ isVirtual NOTIFY virtualChanged)
    Q_PROPERTY(bool showUntestedApps READ showUntestedApps WRITE setShowUntestedApps NOTIFY showUntestedAppsChanged) // "show_untested_apps"
    // Explicit.
    Q_PROPERTY(bool canInstall READ canInstall NOTIFY canInstallChanged)
    Q_PROPERTY(bool creatingNewBottle READ creatingNewBottle)
    Q_PROPERTY(QVariantList dependencies READ dependencies)
    Q_PROPERTY(QVariantList profileLanguages READ profileLanguages)
    Q_PROPERTY(QString steamID READ steamID)
    Q_PROPERTY(QString templateForNewBottle READ templateForNewBottle)
    // Stored here.
    Q_PROPERTY(QString logChannels READ logChannels WRITE setLogChannels NOTIFY logChannelsChanged)
    Q_PROPERTY(QUrl logFileURL READ logFileURL WRITE setLogFileURL NOTIFY logFileURLChanged)
    Q_PROPERTY(QObject *selectedPackage READ selectedPackage NOTIFY selectedPackageChanged)
    Q_PROPERTY(QString unknownProfileTitle READ unknownProfileTitle WRITE setUnknownProfileTitle NOTIFY unknownProfileTitleChanged)

public:
    // Makes the task (InstallTask initWithDelegate:showUntestedApps: with the user default
    // "ShowUntestedApps"), becomes its delegate and follows that default.
    explicit InstallConfiguration(QObject *parent = nullptr);
    // Leaves the task without a delegate.
    ~InstallConfiguration() override;

    tq::EngineRef installTask() const { return m_installTask; }

    // --- Forwarded properties ---
    QString bottleName() const;
    void setBottleName(const QString &name);
    QVariantMap bottles() const;
    QVariantMap dependencyOverrides() const;
    QString installationNotes() const;
    QString installerDownloadSource() const;
    QString installerLocale() const;
    QString installerSource() const;
    bool installWithSteam() const;
    QString nameForNewBottle() const;
    bool nameForNewBottleIsForUser() const;
    QString postInstallURL() const;
    tq::EngineRef profile() const;
    tq::EngineRef targetBottle() const;
    bool targetBottleIsForUser() const;
    QVariantMap templates() const;
    bool isVirtual() const;
    bool showUntestedApps() const;
    void setShowUntestedApps(bool show);

    // The table of forwarded operations: reading and writing operation names ("isVirtual",
    // "setBottleName:") to their descriptors, made once. None for any other name (a read-only
    // property has no writing operation).
    static const PropertyDescriptor *descriptorForSelector(const QString &selector);

    // --- Explicit operations (all on the main thread) ---
    bool canInstall() const;
    bool creatingNewBottle() const;
    QVariantList dependencies() const;
    QVariantList profileLanguages() const;
    QString steamID() const;
    QString templateForNewBottle() const;

    // Task setLocale:, then notice 14.
    void setInstallerLocale(const QString &locale);
    void setInstallerSourceForUser(const QString &path, bool forUser);
    // Nothing for the current profile (same object); else notice 13 to the delegates, and only
    // then the task's setProfile:forUser:.
    void setProfileForUser(const tq::EngineRef &profile, bool forUser);
    // The catalog node the user picked (a PackageTreeNode; its key "packageobject" is the
    // profile). Held weakly: a node that is deleted reads as none. Nothing for the current
    // node; else stored between change notices; with forUser the node's profile becomes the
    // task's (setProfileForUser(.., true)); then notice 15.
    QObject *selectedPackage() const { return m_selectedPackage.data(); }
    void setSelectedPackageForUser(QObject *node, bool forUser);
    QString unknownProfileTitle() const { return m_unknownProfileTitle; }
    // Stores the title (none for an empty one) and passes it to the task's
    // setNewBottleNameForUnknown:.
    void setUnknownProfileTitle(const QString &title);

    QString logChannels() const { return m_logChannels; }
    void setLogChannels(const QString &channels);
    QUrl logFileURL() const { return m_logFileURL; }
    bool logFileURLIsForUser() const { return m_logFileURLIsForUser; }
    // Stores the URL when forUser is set or the current one was not the user's choice.
    void setLogFileURLForUser(const QUrl &url, bool forUser);
    void setLogFileURL(const QUrl &url) { setLogFileURLForUser(url, true); }

    void clearInstallerSource();
    void setInstallerDownload();
    void setInstallerSteam();
    void updateProfiles();
    void autoFillSettings();
    void createNewBottleTemplate(const QString &name, const QString &templateId);
    void createNewBottleTemplateForUser(const QString &name, const QString &templateId, bool forUser);
    void addSourceMediaWithLabelAndDevice(const QString &path, const QString &label,
                                          const QString &device);
    void removeSourceMedia(const QString &path);
    QVariantList languagesForProfile(const tq::EngineRef &profile) const;
    QVariant addBottle(const BottleRef &bottle);
    void removeBottle(const BottleRef &bottle);
    void installedApplicationsReady(const BottleRef &bottle);
    // A parsed recipe (the engine's dropinQ9PFile:withSig: answer).
    void useAutorunFile(const QVariant &recipe);
    // The task's "profiles" as application id -> profile (its contentsDict).
    QVariantMap profiles() const;
    tq::EngineRef profileForAppID(const QString &appID) const;
    // "Unlisted application" / "Unlisted application “%1”" for "com.pelbrook.unknown", else the
    // profile's "name".
    QString nameForProfileWithAppID(const QString &appID) const;

    // The automatic log name, unless the user chose the log file: <logs>/Tamarack/
    // Install[-<bottle>][-<application>].tqlog, numbered " 2", " 3"... on collision.
    void updateLogFileURL();
    // A new engine (Engine initWithInstallTask:logFile:channels:) for the task, with the log
    // renamed first unless the user chose it; channels none when logChannels is empty. A null
    // reference when the engine refused. The caller owns it.
    tq::EngineRef newInstallEngine();

    void addDelegate(InstallConfigurationDelegate *delegate);
    void removeDelegate(InstallConfigurationDelegate *delegate);
    QList<InstallConfigurationDelegate *> delegates() const { return m_delegates; }

    // The engine's constants (asked of TQSetup at each call); compare them as numbers.
    static QVariant reasonMain();
    static QVariant reasonSteam();
    static QVariant reasonOverride();
    static QVariant reasonDependency();
    static QVariant overrideExclude();
    static QVariant overrideInclude();

    // The folder of the install logs (<user logs>/Tamarack); not created here.
    static QString logsFolder();

signals:
    void bottleNameChanged();
    void bottlesChanged();
    void dependencyOverridesChanged();
    void installationNotesChanged();
    void installerDownloadSourceChanged();
    void installerLocaleChanged();
    void installerSourceChanged();
    void installWithSteamChanged();
    void nameForNewBottleChanged();
    void nameForNewBottleIsForUserChanged();
    void postInstallURLChanged();
    void profileChanged();
    void targetBottleChanged();
    void targetBottleIsForUserChanged();
    void templatesChanged();
    void virtualChanged();
    void showUntestedAppsChanged();
    void canInstallChanged();
    void logChannelsChanged();
    void logFileURLChanged();
    void selectedPackageChanged();
    void unknownProfileTitleChanged();
    // Every key notice the engine reports of the task, as it came (main thread).
    void installTaskValueChanged(const tq::EngineChange &change);

private:
    friend class InstallConfigurationDelegate;
    void deliverDelegateCall(const QString &selector, const QVariantList &args);
    void deliverTaskChange(const tq::EngineChange &change);
    void showUntestedAppsDefaultChanged();
    QVariant forwardedValue(const char *getter) const;
    void setForwardedValue(const char *setter, const QVariant &value);
    QVariant send(const char *selector, const QVariantList &args = {}) const;
    template <class Fn> void toDelegates(Fn fn);

    tq::EngineRef m_installTask;
    tq::EngineRef m_delegateHandle; // what the task knows us by
    QList<InstallConfigurationDelegate *> m_delegates;
    QString m_logChannels;
    QUrl m_logFileURL;
    bool m_logFileURLIsForUser = false;
    QPointer<QObject> m_selectedPackage;
    QString m_unknownProfileTitle;
};
