// The wizard filling itself in from a recipe file or an installer handed over from elsewhere.
#include "Q9InstallWizardController.h"

#include "InstallerSourcesStep.h"
#include "LoadingTrellisSheetController.h"
#include "SelectApplicationViewController.h"
#include "TQSetupLib.h"
#include "alerts/AlertPresenter.h"
#include "alerts/SheetQueue.h"
#include "defaults/UserDefaults.h"
#include "log/SystemLog.h"
#include "thread/MainThread.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

namespace {

QString displayName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QVariant recipeValue(const QVariant &recipe, const QString &key)
{
    if (recipe.canConvert<tq::EngineRef>()) {
        try {
            return recipe.value<tq::EngineRef>().valueForKey(key);
        } catch (const std::exception &) {
            return QVariant();
        }
    }
    return recipe.toMap().value(key);
}

QVariant q9Profiles(const char *selector, const QVariantList &args)
{
    const tq::EngineRef profiles = TQSetupLib::q9ProfilesClass();
    if (profiles.isNull())
        return QVariant();
    try {
        return profiles.call(QString::fromLatin1(selector), args);
    } catch (const std::exception &e) {
        TQSystemLog("%s: ignoring exception: %s\n", selector, e.what());
        return QVariant();
    }
}

} // namespace

void Q9InstallWizardController::autoPlayWithAutorunFile(const QString &path)
{
    TQ_ASSERT_MAIN_THREAD();
    TQSystemLog("Install wizard: auto-play of the recipe %s", qPrintable(path));
    m_windowWasLoadedBeforeAutoPlay = isWindowLoaded();
    const bool trusted = q9Profiles("tasteQ9PFile:", {path}).toBool();
    showWindow(nullptr);
    if (trusted) {
        displayLoadingSheetAndPrepareTrellis(path);
        return;
    }
    tq::Alert alert;
    alert.messageText = tr("Load untrusted Trellis file?");
    alert.informativeText =
        tr("The Trellis file ‘%1’ is not from a trusted source!\n\nThis means that Pelbrook has no knowledge or control "
           "over what actions profiles from this file may attempt. Be VERY cautious loading untrusted Trellises as "
           "they can cause great damage to your computer. Pelbrook will not provide technical support for issues "
           "related to the use of untrusted Trellis files.\n")
            .arg(displayName(path));
    alert.buttons = {tr("Don’t Load"), tr("Load")};
    alert.escapeButton = 0;
    QPointer<Q9InstallWizardController> self(this);
    tq::AlertPresenter::current().beginSheet(alert, window(), [self, path](const tq::AlertResponse &response) {
        if (!self)
            return;
        if (response.code == tq::AlertSecondButtonReturn)
            self->displayLoadingSheetAndPrepareTrellis(path);
        else
            self->closeUnlessLoadedBeforeAutoPlay();
    });
}

void Q9InstallWizardController::closeUnlessLoadedBeforeAutoPlay()
{
    if (!m_windowWasLoadedBeforeAutoPlay)
        close();
}

void Q9InstallWizardController::displayLoadingSheetAndPrepareTrellis(const QString &path)
{
    TQ_ASSERT_MAIN_THREAD();
    auto *sheet = new LoadingTrellisSheetController;
    sheet->setTrellisDisplayName(displayName(path));
    tq::SheetQueue::beginSheet(window(), sheet->dialog(), [sheet](int) { sheet->deleteLater(); });
    QPointer<Q9InstallWizardController> self(this);
    QPointer<QDialog> dialog = sheet->dialog();
    QThreadPool::globalInstance()->start([self, path, dialog] {
        if (self)
            self->prepareDropinQ9pAndAutorun(path);
        tq::runOnMainThread([dialog] {
            if (dialog)
                tq::SheetQueue::endSheet(dialog);
        },
                            false);
    });
}

void Q9InstallWizardController::prepareDropinQ9pAndAutorun(const QString &path)
{
    TQ_ASSERT_BACKGROUND_THREAD();
    const QVariantList prepared = q9Profiles("prepareSingleUseQ9PFile:", {path}).toList();
    if (prepared.size() != 2 || !prepared.at(0).isValid())
        return; // the loading sheet simply ends
    const QVariant result = q9Profiles("dropinQ9PFile:withSig:", {prepared.at(0), prepared.at(1)});
    for (const QVariant &file : prepared)
        if (file.isValid() && !file.toString().isEmpty())
            QFile::remove(file.toString());

    QPointer<Q9InstallWizardController> self(this);
    if (recipeValue(result, QStringLiteral("malware_appid")).isValid() &&
        !recipeValue(result, QStringLiteral("malware_appid")).toString().isEmpty()) {
        tq::runOnMainThread([self, result] {
            if (self)
                self->displayRevokedFileAlert(result);
        },
                            false);
    } else if (recipeValue(result, QStringLiteral("useful_for_current_product")).toBool()) {
        updatePackageTree();
        tq::runOnMainThread([self, result] {
            if (!self)
                return;
            self->m_installConfiguration->updateProfiles();
            self->autoPlayWithParsedFile(result);
        },
                            false);
    } else {
        tq::runOnMainThread([self, path] {
            if (self)
                self->displayEmptyFileAlert(path);
        },
                            false);
    }
}

void Q9InstallWizardController::displayEmptyFileAlert(const QString &path)
{
    TQ_ASSERT_MAIN_THREAD();
    tq::Alert alert;
    alert.messageText = tr("Invalid File");
    alert.informativeText =
        tr("The Trellis file ‘%1’ does not contain installation profiles for anything that can be installed with "
           "this product.")
            .arg(displayName(path));
    alert.buttons = {tr("OK")};
    tq::AlertPresenter::current().beginSheet(alert, window(), nullptr);
}

void Q9InstallWizardController::displayRevokedFileAlert(const QVariant &result)
{
    TQ_ASSERT_MAIN_THREAD();
    tq::Alert alert;
    alert.messageText = tr("Malware Detected");
    alert.informativeText =
        tr("This file cannot be used because it would install malicious software or otherwise harm your computer.");
    alert.buttons = {tr("OK"), tr("More Info")};
    alert.style = tq::AlertStyle::Critical;
    const QString appid = recipeValue(result, QStringLiteral("malware_appid")).toString();
    QPointer<Q9InstallWizardController> self(this);
    tq::AlertPresenter::current().beginSheet(alert, window(), [self, appid](const tq::AlertResponse &response) {
        if (response.code == tq::AlertSecondButtonReturn) {
            // The maker's page about this application (its address is a setting).
            QString site = tq::UserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("MakerWebSite"));
            if (site.isEmpty())
                site = QStringLiteral("https://www.pelbrook.com");
            const QUrl url(site + QStringLiteral("/support/wiki/malware/") +
                           QString::fromLatin1(QUrl::toPercentEncoding(appid)));
            if (url.isValid() && url.scheme() == QLatin1String("https"))
                QDesktopServices::openUrl(url);
        }
        if (self)
            self->closeUnlessLoadedBeforeAutoPlay();
    });
}

void Q9InstallWizardController::autoPlay(const QString &path)
{
    TQSystemLog("Install wizard: auto-play of the installer %s", qPrintable(path));
    autoPlayPackageKeyWithBottleWithParsedAutorunFile(path, QString(), QString(), QVariant());
}

void Q9InstallWizardController::autoPlayWithParsedFile(const QVariant &recipe)
{
    autoPlayPackageKeyWithBottleWithParsedAutorunFile(QString(), QString(), QString(), recipe);
}

void Q9InstallWizardController::autoPlayPackageKeyWithBottleWithParsedAutorunFile(const QString &path,
                                                                                   const QString &, const QString &,
                                                                                   const QVariant &recipe)
{
    TQ_ASSERT_MAIN_THREAD();
    showWindow(nullptr);
    if (recipe.isValid()) {
        m_installConfiguration->setSelectedPackageForUser(nullptr, true);
        m_installConfiguration->useAutorunFile(recipe);
        m_installConfiguration->autoFillSettings();
        if (!hasPackage())
            return;
        proceed(nullptr);
    }
    if (!path.isEmpty() && m_installerSources)
        m_installerSources->addIconForInstallerSource(QFileInfo(path).absoluteFilePath(), true, false, true);
}

void Q9InstallWizardController::updatePackageTree()
{
    if (m_selectApplication)
        m_selectApplication->updatePackages();
}
