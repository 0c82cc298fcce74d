// What the installer-source, bottle and summary steps and the install options sheet need of the
// install wizard that shows them: its window, its state and step predicates, its other
// refreshes, and the install model's answers and operations. The wizard implements it over its
// InstallConfiguration; tests implement it over a model of their own.
//
// Values of the engine (the profile, target bottles) pass as QVariant; a TargetBottle is an
// engine object whose identity tells rows apart.
//
// How the wizard uses the steps: it makes an InstallerSourcesStep, a BottleChoiceStep and an
// InstallSummaryStep over itself, adds their page() to its installer, bottle and summary steps,
// and calls their operations where it reacts to the model: on loading the window
// appendFixedInstallerSources, updateInstallerSourceCollectionViewContent, updateDownloadHomePage,
// populateInstallerSourcesWithMountedVolumes and updateBottleTable; after its set-up
// chooseFirstInstallerSourceIfNone; the bottle list's changes to trackBottle/stopTrackingBottle;
// profile, source and bottle callbacks to the update operations of the steps that show them;
// editInstallOptions opens an InstallOptionsSheetController over itself as a sheet.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "InstallDependency.h"

#include <QUrl>

#include <memory>

class BottleWrapper;
using BottleRef = std::shared_ptr<BottleWrapper>;
class QTabBar;
class QWidget;

// The install model's change callbacks that the install options sheet answers.
class InstallModelListener
{
public:
    virtual ~InstallModelListener() = default;
    virtual void profileChanged() {}
    virtual void sourceChanged() {}
    virtual void bottleCreateChanged() {}
    virtual void bottleNewnameChanged() {}
    virtual void bottleTemplateChanged() {}
    virtual void bottleNameChanged() {}
    virtual void analyzedBottle(const QVariant &targetBottle) { (void)targetBottle; }
};

class InstallStepHost
{
public:
    virtual ~InstallStepHost() = default;

    // ---- the wizard
    virtual QWidget *wizardWindow() const = 0;
    // The step control: one tab per step, at the step indexes below.
    virtual QTabBar *installStepSegmentedControl() const = 0;
    virtual int selectApplicationInstallStep() const { return 0; }
    virtual int selectInstallerInstallStep() const { return 1; }
    virtual int selectBottleInstallStep() const { return 2; }
    virtual bool installStarted() const = 0;
    virtual void updateInstallButton() = 0;
    // The refresh after the bottle settings changed (indicators, summary, warning, buttons).
    virtual void bottleDidChange() {}
    // The selected catalog node's display name and download home page sentence (HTML).
    virtual QString softwarePackage() const = 0;
    virtual QString homePageDescription() const = 0;

    // ---- the wizard's step predicates
    virtual bool hasPackage() const = 0;
    virtual bool packageIsVirtual() const = 0;
    virtual bool hasInstallerSource() const = 0;
    virtual bool newBottleCollidesWithExistingBottle() const = 0;
    // The name the user typed for the new bottle was not taken by the task (an invalid name).
    virtual bool newBottleNameRefused() const { return false; }
    // The name in the new-bottle field (what the user typed, else the task's own).
    virtual QString newBottleNameShown() const { return nameForNewBottle(); }
    virtual bool hasBottle() const = 0;
    virtual bool bottleIsCompatibleWithPackage() const = 0;

    // ---- the install model: installer sources
    virtual QString installerSource() const = 0;
    virtual QString installerDownloadSource() const = 0;
    virtual bool installWithSteam() const = 0;
    virtual QString steamID() const = 0;
    virtual QString installerLocale() const = 0;
    // The profile's "app_profile.download_urls": installer language -> address.
    virtual QVariantMap profileDownloadURLs() const = 0;
    virtual void setInstallerSourceForUser(const QString &path, bool forUser) = 0;
    virtual void clearInstallerSource() = 0;
    virtual void setInstallerDownload() = 0;
    virtual void setInstallerSteam() = 0;
    virtual void addSourceMediaWithLabelAndDevice(const QString &path, const QString &label, const QString &device) = 0;
    virtual void removeSourceMedia(const QString &path) = 0;
    // A mounted volume, a folder or a file that holds a Windows installer (CDTools).
    virtual bool isValidInstallerVolume(const QString &path, bool requireRemovable) const = 0;

    // ---- the install model: bottles
    virtual QVariantMap templates() const = 0; // template id -> TargetBottle
    virtual QVariantMap bottles() const = 0;   // bottle name -> TargetBottle
    virtual QVariant targetBottle() const = 0;
    // Which engine object a TargetBottle is (nullptr for none).
    virtual const void *identityOfTargetBottle(const QVariant &targetBottle) const = 0;
    // A TargetBottle's getCategory, and the engine's category constant of a name.
    virtual QVariant categoryOfTargetBottle(const QVariant &targetBottle) const = 0;
    virtual QVariant bottleCategory(const QString &name) const = 0;
    virtual QString displayNameForTemplate(const QString &templateId) const = 0;
    virtual QVariantList sortKeyForTemplate(const QString &templateId) const = 0;
    virtual QString bottleName() const = 0;
    virtual void setBottleName(const QString &name) = 0;
    virtual bool creatingNewBottle() const = 0;
    virtual QString nameForNewBottle() const = 0;
    virtual QString templateForNewBottle() const = 0;
    // Empty name or template: the task keeps (or chooses) its own.
    virtual void createNewBottleTemplate(const QString &name, const QString &templateId) = 0;
    // The installed packages of the collection's bottle of that name (package id -> record).
    virtual QVariantMap installedPackagesOfBottle(const QString &name) const = 0;
    // The bottles the task knows.
    virtual void addBottle(const BottleRef &bottle) = 0;
    virtual void removeBottle(const BottleRef &bottle) = 0;
    virtual void installedApplicationsReady(const BottleRef &bottle) = 0;

    // ---- the install model: analysis, dependencies, notes
    virtual bool canInstall() const = 0;
    virtual bool hasDependencies() const = 0; // the task's getDependencies is not empty
    virtual bool targetBottleAnalyzed() const = 0;
    virtual QVariantMap targetBottleReasons() const = 0;    // app id -> [reason, parent id or null]
    virtual QVariantMap targetBottleInstallers() const = 0; // app id -> installer
    virtual QVariantMap dependencyOverrides() const = 0;    // app id -> override
    virtual InstallDependency::Constants dependencyConstants() const = 0;
    virtual QString nameForProfileWithAppID(const QString &appID) const = 0;
    virtual bool profileIsRanked(const QString &appID) const = 0;
    // The installation notes as HTML (the install run computes them).
    virtual QString computeInstallationNotes() const = 0;

    // ---- the install model: what the install options sheet changes
    virtual void removeDependencyOverrides(const QStringList &appIDs) = 0;
    virtual void addDependencyOverridesOfType(const QStringList &appIDs, const QVariant &type) = 0;
    virtual void clearDependencyOverrides() = 0;
    virtual QStringList suggestedDependencyOverrides() const = 0;
    virtual QString logChannels() const = 0;
    virtual void setLogChannels(const QString &channels) = 0; // empty: none
    virtual QUrl logFileURL() const = 0;
    virtual void setLogFileURLForUser(const QUrl &url, bool forUser) = 0;
    virtual void addModelListener(InstallModelListener *listener) = 0;
    virtual void removeModelListener(InstallModelListener *listener) = 0;
};
