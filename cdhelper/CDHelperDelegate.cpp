#include "CDHelperDelegate.h"

#include "CDHelper.h"
#include "CDHelperController.h"
#include "CDTools.h"
#include "EngineInterface.h"
#include "NSWorkspace+TamarackAdditions.h"
#include "TQLog.h"
#include "TQSetupLib.h"

#include "bundles/ApplicationRegistry.h"
#include "defaults/UserDefaults.h"
#include "log/SystemLog.h"
#include "thread/Assert.h"
#include "volumes/VolumeMonitor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace {

// The recipe feed of the product's maker.
const char *const kBuiltInFeedAddress = "https://download.pelbrook.com/pub/tamarack/trl/tamarack.trl.gz";

// Copies a bundle folder (files, folders and symbolic links as links) into a new folder.
bool copyBundle(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + source.mid(from.size());
        if (info.isSymLink()) {
            if (!QFile::link(info.symLinkTarget(), target))
                return false;
        } else if (info.isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

// Removes a folder without following links out of it.
void removeTree(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

} // namespace

CDHelperDelegate::CDHelperDelegate(QObject *parent) : TQObject(parent)
{
    m_generalQueue.setMaxThreadCount(1);
}

CDHelperDelegate::~CDHelperDelegate()
{
    m_generalQueue.waitForDone();
}

bool CDHelperDelegate::applicationOpenFile(const QString &path)
{
    if (QFileInfo(path).canonicalFilePath() == QFileInfo(CDHelper::bundlePath()).canonicalFilePath())
        m_isTempDirInstance = true;
    return true;
}

QString CDHelperDelegate::temporaryItemsFolder()
{
    // The user's runtime folder is the user's alone and is emptied when the login session ends.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir())
        return {};
    // One copy per helper bundle and session bus: helpers of other sessions keep theirs.
    const QByteArray key = QCryptographicHash::hash(
        (CDHelper::bundlePath() + QLatin1Char('\n') + qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")).toUtf8(),
        QCryptographicHash::Sha1);
    const QString folder = runtime + QStringLiteral("/Tamarack/TemporaryItems/") + QString::fromLatin1(key.toHex().left(16));
    if (!QDir().mkpath(folder))
        return {};
    QFile::setPermissions(runtime + QStringLiteral("/Tamarack"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

void CDHelperDelegate::applicationDidFinishLaunching()
{
    if (m_isTempDirInstance) {
        startWatching();
        return;
    }
    relaunchFromTemporaryItems();
}

void CDHelperDelegate::relaunchFromTemporaryItems()
{
    const QString folder = temporaryItemsFolder();
    if (folder.isEmpty()) {
        TQSystemLog("Tamarack CD Helper: no temporary-items folder; not watching volumes");
        return;
    }
    const QString own = CDHelper::bundlePath();
    const QString destination = folder + QLatin1Char('/') + QFileInfo(own).fileName();
    removeTree(destination);
    if (copyBundle(own, destination)) {
        QString error;
        if (!tq::ApplicationRegistry::openApplication(destination, {QUrl::fromLocalFile(destination)}, nullptr, &error))
            TQSystemLog("Tamarack CD Helper: cannot start its copy: %s", qPrintable(error));
    } else {
        TQSystemLog("Tamarack CD Helper: cannot copy itself to %s", qPrintable(destination));
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void CDHelperDelegate::startWatching()
{
    auto *watcher = new tq::VolumeWatcher(this);
    m_watcher = watcher;
    connect(watcher, &tq::VolumeWatcher::volumeMounted, this, [this](const tq::MountedVolume &volume) {
        if (!volume.isHidden())
            observeMount(volume.mountPoint);
    });
}

bool CDHelperDelegate::loadEngine()
{
    CDHelper *app = CDHelper::instance();
    if (!app || app->tamarackRoot().isEmpty())
        return false;
    TQSetupLib::initialize();
    return TQSetupLib::isReady();
}

void CDHelperDelegate::observeMount(const QString &path)
{
    TQLog("Mounted: %s\n", qPrintable(path));
    if (!loadEngine())
        return;
    if (!CDTools::isValidInstallerVolumeRequireRemovable(path, true))
        return;

    QString bundleId, scheme;
    tq::UserDefaults *defaults = nullptr;
    for (const QVariant &entry : CDTools::getListOfAppsHelpedByTheCDHelper()) {
        const QVariantMap helped = entry.toMap();
        const QString domain = helped.value(QStringLiteral("BundleID")).toString();
        if (tq::UserDefaults::persistentDomainExists(domain)) {
            defaults = tq::UserDefaults::forDomain(domain);
            bundleId = domain;
            scheme = helped.value(QStringLiteral("IdentifyingURLScheme")).toString();
            break;
        }
    }
    if (!defaults)
        return;
    defaults->synchronize();
    const qlonglong autoLaunch = defaults->integerForKey(QStringLiteral("AutoLaunch"));
    const QString storedId = defaults->stringForKey(QStringLiteral("AutoLaunchAppID"));
    if (!storedId.isEmpty()) {
        bundleId = storedId;
        scheme = defaults->stringForKey(QStringLiteral("AutoLaunchAppIdentifyingURLScheme"));
    }

    const QString key = identifyVolume(path);
    const QString name = getPackageDisplayName(key);

    if (autoLaunch != 2 && defaults->boolForKey(QStringLiteral("AutoUpdateTrellises"))) {
        QString feed = defaults->stringForKey(QStringLiteral("TrlURL"));
        if (feed.isEmpty())
            feed = QLatin1String(kBuiltInFeedAddress);
        TQSystemLog("CD helper: updating the installation recipes from %s", qPrintable(feed));
        m_generalQueue.start([feed] { tq::engine::Q9Profiles::updateOnlineProfilesFromURL(feed); });
    }

    const bool identified = !key.isNull() && key.compare(QLatin1String(UnknownPackageKey), Qt::CaseInsensitive) != 0;
    if (autoLaunch == 1 && identified) {
        launchAndInstallWithIDOrIdentifyingURLScheme(path, bundleId, scheme);
        return;
    }
    if (autoLaunch == 2)
        return;

    auto *controller = new CDHelperController;
    controller->setVolumePath(path);
    controller->setPackageKey(key);
    controller->setPackageName(name);
    int selected = 0;
    const QVariantList apps = CDHelper::instance()->tamarackAppList();
    for (int i = 0; i < apps.size(); ++i)
        if (apps[i].toMap().value(QStringLiteral("ID")).toString() == bundleId) {
            selected = i;
            break;
        }
    controller->setSelectedApp(selected);
    controller->showWindow();
    if (QWidget *window = controller->window()) {
        window->raise();
        window->activateWindow();
    }
    controller->setOwnsSelf(true);
    controller->release();
}

QString CDHelperDelegate::identifyVolume(const QString &path)
{
    QSet<QString> keys;
    for (const QVariant &profile : CDTools::identifyInstallablePackagesForAllProductsForVolume(path)) {
        const tq::EngineRef ref = profile.value<tq::EngineRef>();
        const QString appid = ref.isNull() ? profile.toString() : ref.valueForKey(QStringLiteral("appid")).toString();
        if (!appid.isEmpty())
            keys.insert(appid);
    }
    if (keys.isEmpty())
        return QLatin1String(UnknownPackageKey);
    if (keys.size() == 1)
        return *keys.cbegin();
    return QString();
}

QString CDHelperDelegate::getPackageDisplayName(const QString &packageKey)
{
    TQLog("packageKey: %s\n", packageKey.isNull() ? "(null)" : qPrintable(packageKey));
    if (packageKey.isNull())
        return QString();
    try {
        const tq::EngineRef set = TQSetupLib::q9ProfilesClass().call(QStringLiteral("profilesSet")).value<tq::EngineRef>();
        if (set.isNull())
            return QString();
        const tq::EngineRef profile = set.call(QStringLiteral("profile"), {packageKey}).value<tq::EngineRef>();
        return profile.isNull() ? QString() : profile.valueForKey(QStringLiteral("name")).toString();
    } catch (const tq::EngineException &e) {
        TQSystemLog("getPackageDisplayName: ignoring exception: %s\n", qPrintable(e.message()));
        return QString();
    }
}

void CDHelperDelegate::launchAndInstallWithIDOrIdentifyingURLScheme(const QString &volumePath, const QString &bundleId,
                                                                    const QString &scheme)
{
    TQ_ASSERT(!bundleId.isNull(), QStringLiteral("Invalid parameter not satisfying: bundleID != nil"));
    TQLog("Opening %s with %s\n", qPrintable(volumePath), qPrintable(bundleId));
    if (!TamarackAdditions::Workspace::TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
            {QUrl::fromLocalFile(volumePath)}, bundleId, scheme, TamarackAdditions::LaunchOptions(0x10100), {}))
        TQSystemLog("Tamarack CD Helper: cannot open %s with %s", qPrintable(volumePath), qPrintable(bundleId));
}
