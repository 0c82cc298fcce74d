// What the installer, bottle and summary steps and the install options sheet ask of the wizard:
// its window and predicates, and the install model's answers and operations.
#include "Q9InstallWizardController.h"

#include "BottleCollection.h"
#include "PackageTreeNode.h"
#include "SelectApplicationViewController.h"
#include "TQSetupLib.h"

#include "ui_Q9InstallWizard.h"

#include <QTabBar>

namespace {

QVariant engineKey(const QVariant &object, const char *key)
{
    if (!object.canConvert<tq::EngineRef>())
        return object.toMap().value(QString::fromLatin1(key));
    const tq::EngineRef ref = object.value<tq::EngineRef>();
    if (ref.isNull())
        return QVariant();
    try {
        return ref.valueForKey(QString::fromLatin1(key));
    } catch (const std::exception &) {
        return QVariant();
    }
}

} // namespace

QWidget *Q9InstallWizardController::wizardWindow() const
{
    return const_cast<Q9InstallWizardController *>(this)->window();
}

QTabBar *Q9InstallWizardController::installStepSegmentedControl() const
{
    return ui ? ui->installStepSegmentedControl : nullptr;
}

QString Q9InstallWizardController::softwarePackage() const
{
    PackageTreeNode *node = m_selectApplication ? m_selectApplication->selectedPackage() : nullptr;
    return node ? node->softwarePackage() : QString();
}

QString Q9InstallWizardController::homePageDescription() const
{
    PackageTreeNode *node = m_selectApplication ? m_selectApplication->selectedPackage() : nullptr;
    return node ? node->homePageDescription() : QString();
}

QString Q9InstallWizardController::installerSource() const { return m_installConfiguration->installerSource(); }
QString Q9InstallWizardController::installerDownloadSource() const { return m_installConfiguration->installerDownloadSource(); }
bool Q9InstallWizardController::installWithSteam() const { return m_installConfiguration->installWithSteam(); }
QString Q9InstallWizardController::steamID() const { return m_installConfiguration->steamID(); }
QString Q9InstallWizardController::installerLocale() const { return m_installConfiguration->installerLocale(); }

QVariantMap Q9InstallWizardController::profileDownloadURLs() const
{
    const tq::EngineRef profile = m_installConfiguration->profile();
    if (profile.isNull())
        return {};
    try {
        return profile.valueForKey(QStringLiteral("app_profile.download_urls")).toMap();
    } catch (const std::exception &) {
        return {};
    }
}

void Q9InstallWizardController::setInstallerSourceForUser(const QString &path, bool forUser)
{
    m_installConfiguration->setInstallerSourceForUser(path, forUser);
}

void Q9InstallWizardController::clearInstallerSource() { m_installConfiguration->clearInstallerSource(); }
void Q9InstallWizardController::setInstallerDownload() { m_installConfiguration->setInstallerDownload(); }
void Q9InstallWizardController::setInstallerSteam() { m_installConfiguration->setInstallerSteam(); }

void Q9InstallWizardController::addSourceMediaWithLabelAndDevice(const QString &path, const QString &label,
                                                                 const QString &device)
{
    m_installConfiguration->addSourceMediaWithLabelAndDevice(path, label, device);
}

void Q9InstallWizardController::removeSourceMedia(const QString &path) { m_installConfiguration->removeSourceMedia(path); }

namespace {
Q9InstallWizardController::InstallerVolumeCheck &installerVolumeCheck()
{
    static Q9InstallWizardController::InstallerVolumeCheck check;
    return check;
}
} // namespace

void Q9InstallWizardController::setInstallerVolumeCheck(InstallerVolumeCheck check)
{
    installerVolumeCheck() = std::move(check);
}

bool Q9InstallWizardController::isValidInstallerVolume(const QString &path, bool requireRemovable) const
{
    const InstallerVolumeCheck &check = installerVolumeCheck();
    return check && check(path, requireRemovable);
}

QVariantMap Q9InstallWizardController::templates() const { return m_installConfiguration->templates(); }
QVariantMap Q9InstallWizardController::bottles() const { return m_installConfiguration->bottles(); }
QVariant Q9InstallWizardController::targetBottle() const
{
    const tq::EngineRef target = m_installConfiguration->targetBottle();
    return target.isNull() ? QVariant() : QVariant::fromValue(target);
}

const void *Q9InstallWizardController::identityOfTargetBottle(const QVariant &targetBottle) const
{
    return targetBottle.canConvert<tq::EngineRef>() ? targetBottle.value<tq::EngineRef>().identity() : nullptr;
}

QVariant Q9InstallWizardController::categoryOfTargetBottle(const QVariant &targetBottle) const
{
    if (!targetBottle.canConvert<tq::EngineRef>())
        return QVariant();
    try {
        return targetBottle.value<tq::EngineRef>().call(QStringLiteral("getCategory"));
    } catch (const std::exception &) {
        return QVariant();
    }
}

QVariant Q9InstallWizardController::bottleCategory(const QString &name) const
{
    try {
        return TQSetupLib::tqSetupClass().call(QStringLiteral("bottleCategory:"), {name});
    } catch (const std::exception &) {
        return QVariant();
    }
}

QString Q9InstallWizardController::displayNameForTemplate(const QString &templateId) const
{
    return tq::engine::BottleManagement::displayNameForTemplate(templateId);
}

QVariantList Q9InstallWizardController::sortKeyForTemplate(const QString &templateId) const
{
    return tq::engine::BottleManagement::sortKeyForTemplate(templateId);
}

QString Q9InstallWizardController::bottleName() const { return m_installConfiguration->bottleName(); }
void Q9InstallWizardController::setBottleName(const QString &name) { m_installConfiguration->setBottleName(name); }
bool Q9InstallWizardController::creatingNewBottle() const { return m_installConfiguration->creatingNewBottle(); }
QString Q9InstallWizardController::nameForNewBottle() const { return m_installConfiguration->nameForNewBottle(); }
QString Q9InstallWizardController::templateForNewBottle() const { return m_installConfiguration->templateForNewBottle(); }

void Q9InstallWizardController::createNewBottleTemplate(const QString &name, const QString &templateId)
{
    m_installConfiguration->createNewBottleTemplate(name, templateId);
}

QVariantMap Q9InstallWizardController::installedPackagesOfBottle(const QString &name) const
{
    const BottleRef bottle = m_bottleCollection->bottleWithName(name);
    return bottle ? bottle->installedPackages() : QVariantMap();
}

void Q9InstallWizardController::addBottle(const BottleRef &bottle) { m_installConfiguration->addBottle(bottle); }
void Q9InstallWizardController::removeBottle(const BottleRef &bottle) { m_installConfiguration->removeBottle(bottle); }
void Q9InstallWizardController::installedApplicationsReady(const BottleRef &bottle)
{
    m_installConfiguration->installedApplicationsReady(bottle);
}

bool Q9InstallWizardController::canInstall() const { return m_installConfiguration->canInstall(); }
bool Q9InstallWizardController::hasDependencies() const { return !m_installConfiguration->dependencies().isEmpty(); }

// "analyzed" is a key holding a boolean number (not an operation).
bool Q9InstallWizardController::targetBottleAnalyzed() const
{
    return engineKey(targetBottle(), "analyzed").toBool();
}

QVariantMap Q9InstallWizardController::targetBottleReasons() const { return engineKey(targetBottle(), "reasons").toMap(); }
QVariantMap Q9InstallWizardController::targetBottleInstallers() const { return engineKey(targetBottle(), "installers").toMap(); }
QVariantMap Q9InstallWizardController::dependencyOverrides() const { return m_installConfiguration->dependencyOverrides(); }

InstallDependency::Constants Q9InstallWizardController::dependencyConstants() const
{
    InstallDependency::Constants c;
    c.reasonMain = InstallConfiguration::reasonMain();
    c.reasonSteam = InstallConfiguration::reasonSteam();
    c.reasonOverride = InstallConfiguration::reasonOverride();
    c.reasonDependency = InstallConfiguration::reasonDependency();
    c.overrideExclude = InstallConfiguration::overrideExclude();
    c.overrideInclude = InstallConfiguration::overrideInclude();
    return c;
}

QString Q9InstallWizardController::nameForProfileWithAppID(const QString &appID) const
{
    return m_installConfiguration->nameForProfileWithAppID(appID);
}

bool Q9InstallWizardController::profileIsRanked(const QString &appID) const
{
    const tq::EngineRef profile = m_installConfiguration->profileForAppID(appID);
    try {
        return !profile.isNull() && profile.valueForKey(QStringLiteral("is_ranked")).toBool();
    } catch (const std::exception &) {
        return false;
    }
}

// The summary's installation notes (HTML): the profile's notes, then why the install cannot go
// on yet when everything is chosen but the engine still says no.
QString Q9InstallWizardController::computeInstallationNotes() const
{
    if (!hasPackage())
        return QString();
    QStringList parts;
    const QString notes = m_installConfiguration->installationNotes();
    if (!notes.isEmpty())
        parts << notes;
    if (hasInstallerSource() && hasBottle() && !m_installConfiguration->canInstall())
        parts << (targetBottleAnalyzed()
                      ? tr("The install cannot continue because one or more dependencies are not installed, and an "
                           "installer could not be found automatically.")
                      : tr("The install cannot continue until the ‘%1’ bottle is scanned for dependencies. Please wait.")
                            .arg(m_installConfiguration->bottleName()))
                     .toHtmlEscaped();
    return parts.join(QStringLiteral("<br><br>"));
}

void Q9InstallWizardController::removeDependencyOverrides(const QStringList &appIDs)
{
    try {
        m_installConfiguration->installTask().call(QStringLiteral("removeDependencyOverrides:"), {appIDs});
    } catch (const std::exception &) {
    }
}

void Q9InstallWizardController::addDependencyOverridesOfType(const QStringList &appIDs, const QVariant &type)
{
    try {
        m_installConfiguration->installTask().call(QStringLiteral("addDependencyOverrides:ofType:"), {appIDs, type});
    } catch (const std::exception &) {
    }
}

void Q9InstallWizardController::clearDependencyOverrides()
{
    try {
        m_installConfiguration->installTask().call(QStringLiteral("ClearDependencyOverrides"));
    } catch (const std::exception &) {
    }
}

QStringList Q9InstallWizardController::suggestedDependencyOverrides() const
{
    try {
        return m_installConfiguration->installTask().call(QStringLiteral("SuggestedDependencyOverrides")).toStringList();
    } catch (const std::exception &) {
        return {};
    }
}

QString Q9InstallWizardController::logChannels() const { return m_installConfiguration->logChannels(); }
void Q9InstallWizardController::setLogChannels(const QString &channels) { m_installConfiguration->setLogChannels(channels); }
QUrl Q9InstallWizardController::logFileURL() const { return m_installConfiguration->logFileURL(); }
void Q9InstallWizardController::setLogFileURLForUser(const QUrl &url, bool forUser)
{
    m_installConfiguration->setLogFileURLForUser(url, forUser);
}

void Q9InstallWizardController::addModelListener(InstallModelListener *listener)
{
    if (!m_modelListeners.contains(listener))
        m_modelListeners.append(listener);
}

void Q9InstallWizardController::removeModelListener(InstallModelListener *listener)
{
    m_modelListeners.removeAll(listener);
}
