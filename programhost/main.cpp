// Program Host: the executable of every generated program launcher (the bundle it runs from is
// the launcher). One helper runs per launcher: a second start hands its documents, or the
// request to come forward, to the running one over the session bus and ends.
#include "LaunchFeedback.h"
#include "TQFBHelperApp.h"
#include "TQFBHelperDelegate.h"

#include "TQBundle.h"
#include "appservice/ApplicationService.h"
#include "log/SystemLog.h"
#include "startupnotify/StartupNotification.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>

namespace {

// <launcher>.app/Contents/MacOS/<executable>
QString ownBundlePath()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir::cleanPath(QFileInfo(exe).path() + QStringLiteral("/../.."));
}

// The launcher's bus name: its bundle identifier where that is a bus name, else one made from it.
QString busNameForBundle(const QString &bundlePath)
{
    const auto bundle = TQBundle::bundleWithPath(bundlePath);
    const QString identifier = bundle ? bundle->bundleIdentifier() : QString();
    static const QRegularExpression busName(
        QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    if (identifier.size() <= 255 && busName.match(identifier).hasMatch())
        return identifier;
    const QByteArray key = (identifier.isEmpty() ? bundlePath : identifier).toUtf8();
    return QStringLiteral("com.pelbrook.TamarackHelper.h") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex());
}

} // namespace

int main(int argc, char **argv)
{
    // A window-command tool that has ended must not end the helper with its pipe.
    signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    // The desktop's launch feedback lasts until this launch is complete; the programs started
    // from here do not inherit the id.
    const QString startupId = tq::StartupNotification::takeStartupId();
    QVariantMap startupData;
    if (!startupId.isEmpty())
        startupData.insert(QStringLiteral("desktop-startup-id"), startupId);
    const QString bundlePath = ownBundlePath();
    if (!TQBundle::bundleWithPath(bundlePath)) {
        TQSystemLog("Program Host: %s has no readable Info.plist; it runs nothing.\n", qPrintable(bundlePath));
        tq::StartupNotification::complete(startupId);
        return 1;
    }
    const QList<QUrl> urls = tq::urlsFromArguments(application.arguments().mid(1), QDir::currentPath());
    const QString busName = busNameForBundle(bundlePath);

    // The launcher already runs: it gets the documents, or comes forward (and ends the launch
    // feedback of this start).
    if (tq::ApplicationService::isNameOwned(busName) &&
        tq::ApplicationService::openWithRunningApplication(busName, urls, startupData))
        return 0;

    TQFBHelperApp helper(bundlePath, startupId);
    tq::ApplicationService service;
    const auto startupIdOf = [](const QVariantMap &data) {
        return data.value(QStringLiteral("desktop-startup-id")).toString();
    };
    const bool owner = service.start(
        busName,
        [&](const QList<QUrl> &opened, const QVariantMap &data) { helper.openURLs(opened, startupIdOf(data)); },
        [&](const QVariantMap &data) { helper.reopen(startupIdOf(data)); });
    if (!owner && tq::ApplicationService::openWithRunningApplication(busName, urls, startupData)) {
        helper.launchFeedback()->handOver();  // the running launcher ends its feedback
        return 0;
    }
    service.setActionHandler([&helper](const QString &action) {
        if (action != QLatin1String("quit"))
            return false;
        // Answered first: the quit may end the process at once (a Wine running inside it ends
        // the process when its program ends).
        QMetaObject::invokeMethod(&helper, [&helper] { helper.requestQuit(); }, Qt::QueuedConnection);
        return true;
    });

    if (!helper.finishLaunching(urls))
        return 0;
    return application.exec();
}
