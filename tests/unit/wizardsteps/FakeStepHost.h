// An install wizard for the step tests: a window with a step control, and an install model kept
// in memory that answers as the engine's task does in the cases the tests need (sources, Steam
// and download, bottles with categories, analysis results). Changes call the steps back the way
// the wizard routes the model's callbacks.
#pragma once

#include "EngineInterface.h"
#include "InstallStepHost.h"

#include <QHash>
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <map>

class FakeStepHost : public InstallStepHost
{
public:
    FakeStepHost()
    {
        window.resize(640, 480);
        for (const char *title : {"Application", "Installer", "Bottle", "Install"})
            tabs->addTab(QString::fromLatin1(title));
    }

    QWidget window;
    QTabBar *tabs = new QTabBar(&window);

    // The model.
    bool package = false, isVirtual = false, started = false;
    QString source, download, steam, locale, softwareName = "Fixture App", homePage;
    bool withSteam = false;
    bool sourceForUser = false;
    QVariantMap downloadURLs;
    QStringList media;            // addSourceMedia calls, in order
    QStringList removedMedia;
    QSet<QString> validVolumes;   // folders that hold an installer
    QVariantMap templateMap, bottleMap;
    QHash<QString, int> categories; // target name -> category
    QString bottle, newName, newTemplate;
    bool creating = false;
    QStringList existingBottles; // the collection's names
    QVariantMap installed;       // installed packages of the target bottle
    bool analyzed = false;
    QVariantMap reasons, installers, overrides;
    QString notes;
    QString channels;
    QUrl logURL;
    QStringList calls;
    std::function<void()> sourceChanged; // the wizard's reaction to a source change
    std::function<void()> bottleChanged;
    QList<InstallModelListener *> listeners;

    QWidget *wizardWindow() const override { return const_cast<QWidget *>(&window); }
    QTabBar *installStepSegmentedControl() const override { return tabs; }
    bool installStarted() const override { return started; }
    void updateInstallButton() override { calls << "updateInstallButton"; }
    QString softwarePackage() const override { return softwareName; }
    QString homePageDescription() const override { return homePage; }

    bool hasPackage() const override { return package; }
    bool packageIsVirtual() const override { return isVirtual; }
    bool hasInstallerSource() const override { return !source.isEmpty() || !download.isEmpty() || withSteam || isVirtual; }
    bool newBottleCollidesWithExistingBottle() const override
    {
        if (!creating)
            return false;
        for (const QString &name : existingBottles)
            if (name.compare(newName, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    bool hasBottle() const override { return !newBottleCollidesWithExistingBottle() && !bottleName().isEmpty(); }
    bool bottleIsCompatibleWithPackage() const override
    {
        return !package || categoryOfTargetBottle(targetBottle()) != QVariant(3);
    }

    QString installerSource() const override { return source; }
    QString installerDownloadSource() const override { return download; }
    bool installWithSteam() const override { return withSteam; }
    QString steamID() const override { return steam; }
    QString installerLocale() const override { return locale; }
    QVariantMap profileDownloadURLs() const override { return downloadURLs; }
    void setInstallerSourceForUser(const QString &path, bool forUser) override
    {
        source = path, download.clear(), withSteam = false, sourceForUser = forUser;
        changed();
    }
    void clearInstallerSource() override
    {
        calls << "clearInstallerSource";
        source.clear(), download.clear(), withSteam = false;
        changed();
    }
    void setInstallerDownload() override
    {
        source.clear(), withSteam = false, download = downloadURLs.value(locale).toString();
        changed();
    }
    void setInstallerSteam() override
    {
        source.clear(), download.clear(), withSteam = true;
        changed();
    }
    void addSourceMediaWithLabelAndDevice(const QString &path, const QString &label, const QString &device) override
    {
        media << path + "|" + label + "|" + device;
    }
    void removeSourceMedia(const QString &path) override { removedMedia << path; }
    bool isValidInstallerVolume(const QString &path, bool) const override { return validVolumes.contains(path); }

    QVariantMap templates() const override { return templateMap; }
    QVariantMap bottles() const override
    {
        QVariantMap all = bottleMap;
        for (const QString &name : taskBottles)
            all.insert(name, "bottle:" + name);
        return all;
    }
    QVariant targetBottle() const override { return creating ? QVariant("template:" + newTemplate) : (bottle.isEmpty() ? QVariant() : QVariant("bottle:" + bottle)); }
    const void *identityOfTargetBottle(const QVariant &target) const override
    {
        // Equal strings are the same object.
        static std::map<QString, int> identities; // nodes stay where they are
        if (!target.isValid())
            return nullptr;
        return &identities[target.toString()];
    }
    QVariant categoryOfTargetBottle(const QVariant &target) const override
    {
        if (!target.isValid())
            return {};
        return categories.value(target.toString(), 0);
    }
    QVariant bottleCategory(const QString &name) const override
    {
        const QStringList names = {"NONE", "RECOMMENDED", "COMPATIBLE", "INCOMPATIBLE"};
        return int(names.indexOf(name));
    }
    QString displayNameForTemplate(const QString &id) const override { return id == "win10" ? "Windows 10" : "Windows XP"; }
    QVariantList sortKeyForTemplate(const QString &id) const override { return {id}; }
    QString bottleName() const override { return creating ? newName : bottle; }
    void setBottleName(const QString &name) override
    {
        calls << "setBottleName:" + name;
        bottle = name, creating = false;
        bottleDidChange();
    }
    bool creatingNewBottle() const override { return creating; }
    QString nameForNewBottle() const override { return newName; }
    QString templateForNewBottle() const override { return newTemplate; }
    void createNewBottleTemplate(const QString &name, const QString &templateId) override
    {
        calls << "createNewBottle:" + name + "|" + templateId;
        creating = true;
        if (!templateId.isEmpty())
            newTemplate = templateId;
        newName = name.isEmpty() ? "Fixture App" : name;
        bottleDidChange();
    }
    QVariantMap installedPackagesOfBottle(const QString &name) const override { return name == bottle ? installed : QVariantMap(); }
    QStringList taskBottles; // the bottles the task knows
    void addBottle(const BottleRef &bottle) override
    {
        calls << "addBottle:" + bottle->name();
        taskBottles << bottle->name();
    }
    void removeBottle(const BottleRef &bottle) override
    {
        calls << "removeBottle:" + bottle->name();
        taskBottles.removeAll(bottle->name());
    }
    void installedApplicationsReady(const BottleRef &bottle) override
    {
        calls << "installedApplicationsReady:" + bottle->name();
    }

    bool canInstall() const override { return package && hasBottle() && hasInstallerSource() && analyzed; }
    bool hasDependencies() const override { return installers.size() > 1; }
    bool targetBottleAnalyzed() const override { return analyzed; }
    QVariantMap targetBottleReasons() const override { return reasons; }
    QVariantMap targetBottleInstallers() const override { return installers; }
    QVariantMap dependencyOverrides() const override { return overrides; }
    InstallDependency::Constants dependencyConstants() const override { return {1, 2, 3, 4, 10, 11}; }
    QString nameForProfileWithAppID(const QString &id) const override { return id.toUpper(); }
    bool profileIsRanked(const QString &id) const override { return !id.startsWith("untested"); }
    QString computeInstallationNotes() const override { return notes; }

    // Overrides re-analyse: an excluded application and the dependencies only it needs go.
    QVariantMap fullInstallers, fullReasons;
    void reanalyse()
    {
        installers = fullInstallers;
        reasons = fullReasons;
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
            if (it.value() == QVariant(10))
                for (auto r = reasons.cbegin(); r != reasons.cend(); ++r)
                    if (r.key() == it.key() || r.value().toList().value(1).toString() == it.key())
                        installers.remove(r.key());
            if (it.value() == QVariant(11)) {
                reasons.insert(it.key(), QVariantList{3, QVariant()});
                installers.insert(it.key(), 1);
            }
        }
        for (InstallModelListener *l : listeners)
            l->analyzedBottle(targetBottle());
    }
    void removeDependencyOverrides(const QStringList &ids) override
    {
        for (const QString &id : ids)
            overrides.remove(id);
        reanalyse();
    }
    void addDependencyOverridesOfType(const QStringList &ids, const QVariant &type) override
    {
        for (const QString &id : ids)
            overrides.insert(id, type);
        reanalyse();
    }
    void clearDependencyOverrides() override
    {
        overrides.clear();
        reanalyse();
    }
    QStringList suggestedDependencyOverrides() const override { return {"zlib", "untested-tool", "arc"}; }
    QString logChannels() const override { return channels; }
    void setLogChannels(const QString &c) override { channels = c; }
    QUrl logFileURL() const override { return logURL; }
    void setLogFileURLForUser(const QUrl &url, bool) override { logURL = url; }
    void addModelListener(InstallModelListener *l) override { listeners << l; }
    void removeModelListener(InstallModelListener *l) override { listeners.removeAll(l); }

private:
    void changed()
    {
        if (sourceChanged)
            sourceChanged();
    }
    void bottleDidChange()
    {
        if (bottleChanged)
            bottleChanged();
    }
};
