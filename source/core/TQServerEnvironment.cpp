// TQServer: the environment that child processes inherit, set once at start-up through the
// engine (which keeps it for the tools it runs and sets it in this process), and the HTTP proxy
// kept current from the desktop's setting.
#include "TQServer.h"

#include "EngineInterface.h"
#include "TQApplication.h"
#include "TQLog.h"
#include "TQSetupLib.h"

#include "SystemLog.h"
#include "defaults/UserDefaults.h"
#include "environment/Environment.h"
#include "proxy/ProxySettings.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <pwd.h>
#include <unistd.h>

namespace {

bool envVarsHaveBeenSet = false;

bool hasComponent(const QString &list, const QString &component)
{
    return list.split(QLatin1Char(':')).contains(component);
}

QString userHomeFolder()
{
    const struct passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir ? QString::fromLocal8Bit(pw->pw_dir) : QDir::rootPath();
}

} // namespace

void TQServer::setEnvValueForKey(const QString &value, const QString &key)
{
    // The engine starts before the lock is taken: starting it reads the environment too.
    TQSetupLib::initialize();
    tq::env::withLock([&] {
        tq::engine::TQSetup::setEnvValueForKey(value, key);
        tq::env::set(key, value);
    });
}

void TQServer::unsetEnvValueForKey(const QString &key)
{
    TQSetupLib::initialize();
    tq::env::withLock([&] {
        tq::engine::TQSetup::unsetEnvValueForKey(key);
        tq::env::unset(key);
    });
}

void TQServer::resetEnvironmentForTesting()
{
    envVarsHaveBeenSet = false;
}

void TQServer::setEnvironmentVariables()
{
    if (envVarsHaveBeenSet)
        return;
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();

    QString home = tq::env::value(QStringLiteral("HOME"));
    if (home.isEmpty() || !QFileInfo(home).isDir()) {
        home = userHomeFolder();
        TQLog("Setting HOME=%s\n", qPrintable(home));
        setEnvValueForKey(home, QStringLiteral("HOME"));
    }

    if (defaults->boolForKey(QStringLiteral("UseFallbackLibraryPath"))) {
        QString path = tq::env::value(QStringLiteral("DYLD_FALLBACK_LIBRARY_PATH"));
        if (path.isEmpty())
            path = home + QStringLiteral("/lib:/lib:/usr/lib");
        const QString legacyX11 = QStringLiteral("/usr/X11/lib");
        if (QFileInfo(legacyX11).isReadable() && !hasComponent(path, legacyX11))
            path += QLatin1Char(':') + legacyX11;
        const QString fallback = defaults->stringForKey(QStringLiteral("FallbackLibraryPath"));
        if (!hasComponent(path, fallback)) {
            const QString value = fallback + QLatin1Char(':') + path;
            TQLog("Setting DYLD_FALLBACK_LIBRARY_PATH=%s\n", qPrintable(value));
            setEnvValueForKey(value, QStringLiteral("DYLD_FALLBACK_LIBRARY_PATH"));
            setEnvValueForKey(value, QStringLiteral("TQ_DYLD_FALLBACK_LIBRARY_PATH"));
        }
    }

    // Names are kept as given: this file system stores them as they are.
    const QString x11 = x11Root();
    setEnvValueForKey(x11, QStringLiteral("FONTCONFIG_ROOT"));
    setEnvValueForKey(x11 + QStringLiteral("/etc/fonts"), QStringLiteral("TQ_FONTCONFIG_PATH"));
    setEnvValueForKey(x11 + QStringLiteral("/lib/X11/fonts/encodings/encodings.dir"),
                      QStringLiteral("FONT_ENCODINGS_DIRECTORY"));
    setEnvValueForKey(getBottleDir(), QStringLiteral("TQ_BOTTLE_PATH"));
    const QString managed = managedBottlePath();
    if (!managed.isNull())
        setEnvValueForKey(managed, QStringLiteral("TQ_MANAGED_BOTTLE_PATH"));
    setEnvValueForKey(QStringLiteral("yes"), QStringLiteral("VERSIONER_PERL_PREFER_32_BIT"));
    beginMonitoringSystemConfigurationProxy();
    envVarsHaveBeenSet = true;
}

QString TQServer::managedBottlePath() const
{
    if (tq::env::isSet(QStringLiteral("TQ_MANAGED_BOTTLE_PATH"))) {
        const QString value = tq::env::value(QStringLiteral("TQ_MANAGED_BOTTLE_PATH"));
        return value.isNull() ? QStringLiteral("") : value;
    }
    const QVariant dirs = tq::UserDefaults::standardUserDefaults()->objectForKey(QStringLiteral("ManagedBottleDirs"));
    QString joined;
    if (dirs.typeId() == QMetaType::QVariantList || dirs.typeId() == QMetaType::QStringList)
        joined = dirs.toStringList().join(QLatin1Char(':'));
    else if (dirs.typeId() == QMetaType::QString)
        joined = dirs.toString();
    return joined.isEmpty() ? QString() : joined;
}

void TQServer::setProxySettingsSource(ProxySettingsSource *source)
{
    if (m_proxySource)
        m_proxySource->disconnect(this);
    m_proxySource = source;
}

void TQServer::beginMonitoringSystemConfigurationProxy()
{
    if (!m_proxySource)
        m_proxySource = ProxySettingsSource::systemSource();
    connect(m_proxySource, &ProxySettingsSource::changed, this, &TQServer::observeProxyChange, Qt::UniqueConnection);
    m_proxySource->startWatching();
    setHttpProxyEnvironmentVariableFromSystemConfiguration();
}

void TQServer::observeProxyChange()
{
    try {
        setHttpProxyEnvironmentVariableFromSystemConfiguration();
    } catch (const std::exception &e) {
        TQSystemLog("%s: ignoring exception: %s\n", "void observeProxyChange(SCDynamicStoreRef, CFArrayRef, void *)",
                    e.what());
    }
}

void TQServer::setHttpProxyEnvironmentVariableFromSystemConfiguration()
{
    const ProxySettingsSource::HttpProxy proxy = m_proxySource ? m_proxySource->httpProxy()
                                                               : ProxySettingsSource::HttpProxy();
    if (proxy.enabled && !proxy.host.isEmpty())
        setEnvValueForKey(QStringLiteral("http://%1:%2/").arg(proxy.host, proxy.port), QStringLiteral("http_proxy"));
    else
        unsetEnvValueForKey(QStringLiteral("http_proxy"));
}
