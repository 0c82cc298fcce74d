#include "CDTools.h"

#include "EngineBridge.h"
#include "EngineInterface.h"
#include "TQLog.h"

#include "appservice/ApplicationService.h"
#include "bundles/ApplicationRegistry.h"
#include "defaults/UserDefaults.h"
#include "loginitems/LoginItems.h"
#include "log/SystemLog.h"
#include "thread/MainThread.h"
#include "volumes/VolumeMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>

namespace {

const char *const kInstallerNames[] = {"autorun.inf", "autorun.exe", "setup.exe",    "setup.bat",
                                       "install.exe", "install.bat", "setuppls.exe", "setupse.exe"};

bool isHelperItem(const tq::LoginItem &item)
{
    return QFileInfo(item.bundlePath).fileName().compare(QLatin1String(CDTools::HelperBundleName),
                                                        Qt::CaseInsensitive) == 0;
}

double bundleVersion(const QString &bundlePath)
{
    return tq::ApplicationRegistry::infoDictionary(bundlePath).value(QStringLiteral("CFBundleVersion")).toDouble();
}

QVariantList asList(const QVariant &answer)
{
    if (answer.metaType().id() == QMetaType::QVariantList)
        return answer.toList();
    return answer.isValid() && !answer.isNull() ? QVariantList{answer} : QVariantList();
}

} // namespace

bool CDTools::isValidInstallerVolumeRequireRemovable(const QString &path, bool requireRemovable)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString ext = info.suffix().toLower();
    if (info.isFile() && (ext == QLatin1String("exe") || ext == QLatin1String("msi") || ext == QLatin1String("inf")))
        return true;
    if (QDir::cleanPath(info.absoluteFilePath()) == QLatin1String("/") || !info.isDir())
        return false;
    if (requireRemovable && tq::VolumeMonitor::isOnRemovableMedia(path) == false)
        return false;
    for (const QString &name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        for (const char *installer : kInstallerNames)
            if (name.compare(QLatin1String(installer), Qt::CaseInsensitive) == 0)
                return true;
    return !identifyInstallablePackagesForVolume(path).isEmpty();
}

QVariantList CDTools::identifyInstallablePackagesForVolume(const QString &path)
{
    if (!tq::isPythonInitialized())
        return {};
    const bool untested = tq::UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("ShowUntestedApps"));
    return asList(tq::engine::CDDetector::findMatchingProfilesForVolumeInProfilesShowUntested(
        path, tq::engine::Q9Profiles::profilesSet(), untested));
}

QVariantList CDTools::identifyInstallablePackagesForAllProductsForVolume(const QString &path)
{
    if (!tq::isPythonInitialized())
        return {};
    return asList(tq::engine::CDDetector::findMatchingProfilesForAllProductsForVolumeInProfiles(
        path, tq::engine::Q9Profiles::profilesSet()));
}

QString CDTools::embeddedHelperPath()
{
    // The running program's own bundle (Contents/MacOS/<program>): the CD helper has none inside.
    QString bundle = QDir::cleanPath(QCoreApplication::applicationDirPath());
    if (bundle.endsWith(QLatin1String("/Contents/MacOS")))
        bundle.chop(int(qstrlen("/Contents/MacOS")));
    return bundle + QStringLiteral("/Contents/Resources/") + QLatin1String(HelperBundleName);
}

bool CDTools::runningCDHelperIsLatestVersion()
{
    const auto items = tq::LoginItems::items();
    if (!items)
        return false;
    const double embedded = bundleVersion(embeddedHelperPath());
    for (const tq::LoginItem &item : *items)
        if (isHelperItem(item))
            return embedded <= bundleVersion(item.bundlePath);
    return false;
}

void CDTools::installAndActivateCDHelper(bool install)
{
    TQ_ASSERT_MAIN_THREAD();
    const QString helper = embeddedHelperPath();
    if (!QFileInfo::exists(helper + QStringLiteral("/Contents/Info.plist")))
        return;
    const auto items = tq::LoginItems::items();
    if (!items)
        return;
    bool found = false;
    for (const tq::LoginItem &item : *items) {
        if (!isHelperItem(item))
            continue;
        if (install && !found)
            found = true;
        else
            tq::LoginItems::remove(item);
    }
    QString error;
    if (install && !found && !tq::LoginItems::add(helper, &error))
        TQSystemLog("installAndActivateCDHelper: %s\n", qPrintable(error));

    const QString id = QLatin1String(HelperIdentifier);
    const QStringList running = tq::ApplicationService::instancesOf(id);
    for (int i = install ? 1 : 0; i < running.size(); i++)
        tq::ApplicationService::askToQuit(running[i], id);
    // An older helper's identifier is no valid bus name: no instance of it can be found here.

    // The instance started last runs a moment before it owns its name: until it is seen on
    // the bus it counts as running, and it is asked to quit by a signal.
    static qint64 startedPid = 0;
    if (!running.isEmpty())
        startedPid = 0;
    const bool starting = startedPid > 0 && ::kill(pid_t(startedPid), 0) == 0;
    if (!install && starting)
        ::kill(pid_t(startedPid), SIGTERM);
    if (!install)
        startedPid = 0;
    if (install && running.isEmpty() && !starting &&
        !tq::ApplicationRegistry::openApplication(helper, {}, &startedPid, &error))
        TQSystemLog("installAndActivateCDHelper: %s\n", qPrintable(error));
}

QVariantList CDTools::getListOfAppsHelpedByTheCDHelper()
{
    QVariantList apps;
    for (const char *product : {"Tamarack", "TamarackGames"}) {
        const QString id = QLatin1String(product);
        apps << QVariantMap{
            {QStringLiteral("ProductID"), id},
            {QStringLiteral("BundleID"), QStringLiteral("com.pelbrook.%1").arg(id)},
            {QStringLiteral("IdentifyingURLScheme"), QStringLiteral("com.pelbrook.private-%1-app-scheme").arg(id)},
        };
    }
    return apps;
}

void CDTools::updateHelperPrefForAllInstallsWithAppIDAndIdentifyingURLScheme(int autoLaunch, const QString &appID,
                                                                          const QString &scheme)
{
    if (autoLaunch == 2)
        installAndActivateCDHelper(false);
    for (const QVariant &app : getListOfAppsHelpedByTheCDHelper()) {
        const QString domain = app.toMap().value(QStringLiteral("BundleID")).toString();
        if (!tq::UserDefaults::persistentDomainExists(domain))
            continue;
        tq::UserDefaults *defaults = tq::UserDefaults::forDomain(domain);
        if (!defaults)
            continue;
        defaults->setIntegerForKey(autoLaunch, QStringLiteral("AutoLaunch"));
        defaults->setObjectForKey(appID, QStringLiteral("AutoLaunchAppID"));
        defaults->setObjectForKey(scheme, QStringLiteral("AutoLaunchAppIdentifyingURLScheme"));
        defaults->synchronize();
    }
}
