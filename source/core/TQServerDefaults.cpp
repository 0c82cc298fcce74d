// TQServer: the core defaults table, the first-run step and the support folders.
#include "TQServer.h"

#include "TQApplication.h"
#include "pathmend.h"

#include "defaults/UserDefaults.h"
#include "environment/Environment.h"

#include <QDir>
#include <QStandardPaths>

QString TQServer::x11Root()
{
    if (TQApplication *app = TQApplication::instance())
        return app->x11Root();
    return QString::fromLocal8Bit(PathmendInstalledRoot());
}

QVariantMap TQServer::coreDefaults()
{
    return {
        {QStringLiteral("Display"), 2},
        {QStringLiteral("FakeButtons"), QStringLiteral("NO")},
        {QStringLiteral("Button2Mask"), 0x140000},
        {QStringLiteral("Button3Mask"), 0x40000},
        {QStringLiteral("ShowModePickWindow"), QStringLiteral("NO")},
        {QStringLiteral("UseSystemBeep"), QStringLiteral("YES")},
        {QStringLiteral("FirstRunVersion"), QStringLiteral("")},
        {QStringLiteral("UseFallbackLibraryPath"), true},
        {QStringLiteral("FallbackLibraryPath"), x11Root() + QStringLiteral("/lib")},
        {QStringLiteral("RecentItemsCount"), 10},
        {QStringLiteral("LeftOptionSendsAlt"), true},
        {QStringLiteral("ForwardClipboardActions"), true},
        {QStringLiteral("RightOptionSendsAlt"), false},
        {QStringLiteral("CommandSendsControl"), false},
        {QStringLiteral("ScrollWheelThreshold.2"), 1},
        {QStringLiteral("AllowGamma"), QStringLiteral("fullscreen")},
        {QStringLiteral("BottleDir"), givenBottleDir()},
        // Bottles published for all users (the privileged launcher's folder).
        {QStringLiteral("ManagedBottleDirs"), QVariantList{QStringLiteral("/var/lib/tamarack/bottles")}},
        {QStringLiteral("DisableScrollAcceleration"), false},
        {QStringLiteral("RecentItems"), QVariantList()},
        {QStringLiteral("FullScreenCoolOffSeconds"), 5},
        // The recipe feed comes over an authenticated connection: it decides what is downloaded
        // and installed.
        {QStringLiteral("TrlURL"), QStringLiteral("https://downloads.pelbrook.com/pub/tamarack/trl/tamarack.trl.gz")},
        {QStringLiteral("LoadBridgeStringFix"), true},
        {QStringLiteral("ShowUntestedApps"), false},
        {QStringLiteral("InstallExeFiles"), true},
    };
}

void TQServer::processFirstRun(bool firstRunBefore)
{
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    defaults->setObjectForKey(QString::fromLatin1(CurrentVersion), QStringLiteral("FirstRunVersion"));
    if (firstRunBefore)
        defaults->setBoolForKey(true, QStringLiteral("tqupdatePending"));
}

QString TQServer::getAppSupportDirForProductNamed(const QString &product)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + product;
}

QString TQServer::getSystemAppSupportDirForProductNamed(const QString &product)
{
    // The all-users folder: the first system data folder (normally /usr/local/share).
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    dirs.removeAll(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    const QString base = dirs.isEmpty() ? QStringLiteral("/usr/local/share") : dirs.first();
    return QDir::cleanPath(base) + QLatin1Char('/') + product;
}

QString TQServer::getAppSupportDir()
{
    return getAppSupportDirForProductNamed(QStringLiteral("Tamarack"));
}

QString TQServer::getSystemAppSupportDir()
{
    return getSystemAppSupportDirForProductNamed(QStringLiteral("Tamarack"));
}

QString TQServer::getDefaultBottleDir()
{
    return getAppSupportDir() + QStringLiteral("/Bottles");
}

QString TQServer::givenBottleDir()
{
    // A bottle folder Tamarack was started with (as the engine's tools are) is the one its
    // children and its own engine use, unless the user stored another; without one, the
    // product's own folder.
    const QString given = tq::env::value(QStringLiteral("TQ_BOTTLE_PATH"));
    return given.isEmpty() ? getDefaultBottleDir() : given;
}

QString TQServer::getBottleDir()
{
    return tq::UserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("BottleDir"));
}
