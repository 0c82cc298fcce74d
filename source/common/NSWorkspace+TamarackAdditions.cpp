#include "NSWorkspace+TamarackAdditions.h"

#include "NSFileManager+TamarackAdditions.h"
#include "TQBundle.h"
#include "appservice/ApplicationService.h"
#include "bundles/ApplicationRegistry.h"
#include "log/SystemLog.h"
#include "thread/Assert.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <climits>

namespace TamarackAdditions {

namespace {

void assertIdentifier(const QString &bundleIdentifier)
{
    TQ_ASSERT(!bundleIdentifier.isNull(), QStringLiteral("Invalid parameter not satisfying: %1")
                                              .arg(QLatin1String("bundleIdentifier != nil")));
}

// "<major>.<minor>." at the start of a version (blanks allowed before each number).
bool scanVersion(const QString &version, int *major, int *minor)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)\\.\\s*([+-]?\\d+)\\."));
    const auto m = re.match(version);
    if (!m.hasMatch())
        return false;
    auto clamp = [](const QString &s) {
        bool ok = false;
        const qlonglong v = s.toLongLong(&ok);
        if (!ok)
            return s.startsWith(QLatin1Char('-')) ? INT_MIN : INT_MAX;
        return int(std::clamp<qlonglong>(v, INT_MIN, INT_MAX));
    };
    *major = clamp(m.captured(1));
    *minor = clamp(m.captured(2));
    return true;
}

// How long a started application has to take its bus name before the documents meant for it
// are given up.
constexpr int kBusNameWaitMs = 30000;

// Application identifiers are bus names when they have the form of one.
bool isBusName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    return name.size() <= 255 && re.match(name).hasMatch();
}

// Hands the URLs and the descriptor to the application once it owns its bus name.
void openWhenNameAppears(const QString &busName, const QList<QUrl> &urls, const QVariantMap &descriptor)
{
    auto *watcher = new QDBusServiceWatcher(busName, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForRegistration);
    auto *timer = new QTimer(watcher);
    timer->setSingleShot(true);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, watcher, [=] {
        QString error;
        if (!tq::ApplicationService::openWithRunningApplication(busName, urls, descriptor, &error))
            TQSystemLog("Could not hand the documents to %s: %s", qPrintable(busName), qPrintable(error));
        watcher->deleteLater();
    });
    QObject::connect(timer, &QTimer::timeout, watcher, [=] {
        TQSystemLog("%s did not take its bus name: the documents meant for it are not opened", qPrintable(busName));
        watcher->deleteLater();
    });
    timer->start(kBusNameWaitMs);
    // The name may have appeared before the watcher was made.
    if (tq::ApplicationService::isNameOwned(busName))
        emit watcher->serviceRegistered(busName);
}

} // namespace

QString Workspace::TQ_findRunningAppBundleWithIdentifier(const QString &bundleIdentifier)
{
    assertIdentifier(bundleIdentifier);
    // The copy that answers on this session's bus under its identifier comes first: other
    // copies may run in other sessions of the same user.
    if (isBusName(bundleIdentifier)) {
        if (const qint64 pid = tq::ApplicationService::ownerProcessId(bundleIdentifier)) {
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
            const QString bundle = QDir::cleanPath(QFileInfo(exe).path() + QStringLiteral("/../.."));
            const auto info = TQBundle::bundleWithPath(bundle);
            if (!exe.isEmpty() && info && info->bundleIdentifier() == bundleIdentifier)
                return bundle;
        }
    }
    const QStringList running = tq::ApplicationRegistry::runningApplicationBundles(bundleIdentifier);
    return running.isEmpty() ? QString() : running.first();
}

QString Workspace::TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(const QString &bundleIdentifier,
                                                                                   const QString &scheme)
{
    const QString running = TQ_findRunningAppBundleWithIdentifier(bundleIdentifier);
    if (!running.isEmpty())
        return running;
    if (!scheme.isEmpty()) {
        QString best;
        int bestMajor = 0, bestMinor = 0;
        QDateTime bestDate = QDateTime::fromMSecsSinceEpoch(LLONG_MIN / 2); // the distant past
        FileManager fm = tq_fileManager();
        for (const QString &candidate : tq::ApplicationRegistry::applicationsForURLScheme(scheme)) {
            const auto bundle = TQBundle::bundleWithPath(candidate);
            if (!bundle || bundle->bundleIdentifier().compare(bundleIdentifier, Qt::CaseInsensitive) != 0)
                continue;
            if (!fm.isExecutableFileAtPath(bundle->executablePath()))
                continue;
            const QVariant version = bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion"));
            int major = 0, minor = 0;
            if (version.typeId() != QMetaType::QString || !scanVersion(version.toString(), &major, &minor) ||
                major < 1 || minor < 0)
                continue;
            const QDateTime modified = QFileInfo(QFileInfo(candidate).canonicalFilePath()).lastModified();
            const bool better = best.isNull() || major > bestMajor ||
                                (major == bestMajor && minor > bestMinor) ||
                                (major == bestMajor && minor == bestMinor && modified > bestDate);
            if (better) {
                best = candidate;
                bestMajor = major;
                bestMinor = minor;
                bestDate = modified;
            }
        }
        if (!best.isNull())
            return best;
    }
    return tq::ApplicationRegistry::applicationPathForBundleIdentifier(bundleIdentifier);
}

bool Workspace::TQ_launchAppWithBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
    const QString &bundleIdentifier, const QString &scheme, LaunchOptions options, const QVariantMap &descriptor)
{
    if (!TQ_findRunningAppBundleWithIdentifier(bundleIdentifier).isNull())
        return true;
    return TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        {}, bundleIdentifier, scheme, options, descriptor);
}

bool Workspace::TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
    const QList<QUrl> &urls, const QString &bundleIdentifier, const QString &scheme, LaunchOptions options,
    const QVariantMap &descriptor)
{
    (void)options;
    // An application that the session bus can start (it registered itself so) gets the
    // documents and the descriptor through the bus, which starts it when it is not running.
    if (isBusName(bundleIdentifier) && QDBusConnection::sessionBus().isConnected() &&
        !tq::ApplicationService::isNameOwned(bundleIdentifier) &&
        tq::ApplicationService::isActivatable(bundleIdentifier)) {
        QString error;
        if (tq::ApplicationService::openStartingApplication(bundleIdentifier, urls, descriptor, &error))
            return true;
        TQSystemLog("Could not start %s: %s", qPrintable(bundleIdentifier), qPrintable(error));
        return false;
    }
    const QString app = TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(bundleIdentifier, scheme);
    if (app.isEmpty())
        return false;
    // A running copy gets the documents and the descriptor over the session bus, under the
    // application's identifier, instead of a second copy being started.
    const QString busName = TQBundle::bundleWithPath(app) ? TQBundle::bundleWithPath(app)->bundleIdentifier() : QString();
    const bool onTheBus = isBusName(busName) && QDBusConnection::sessionBus().isConnected();
    if (onTheBus && tq::ApplicationService::isNameOwned(busName)) {
        QString error;
        if (tq::ApplicationService::openWithRunningApplication(busName, urls, descriptor, &error))
            return true;
        TQSystemLog("Could not hand the documents to the running %s: %s", qPrintable(busName), qPrintable(error));
        return false;
    }
    if (descriptor.isEmpty() || urls.isEmpty() || !onTheBus)
        return tq::ApplicationRegistry::openApplication(app, urls);
    // A copy started now is handed the documents with the descriptor once it is on the bus.
    if (!tq::ApplicationRegistry::openApplication(app, {}))
        return false;
    openWhenNameAppears(busName, urls, descriptor);
    return true;
}

} // namespace TamarackAdditions
