#include "proxy/ProxySettings.h"
#include "process/ChildProcess.h"

#include "SystemLog.h"
#include "environment/Environment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>

namespace {

const char *const kProxySchema = "org.gnome.system.proxy";
const char *const kHttpSchema = "org.gnome.system.proxy.http";

// One value through gsettings ("'manual'" -> "manual"); null when the tool or schema is missing.
QString gsettingsValue(const QString &schema, const QString &key)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty())
        return QString();
    QProcess p;
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    tq::prepareChildProcess(p);
    p.start(tool, {QStringLiteral("get"), schema, key});
    if (!p.waitForFinished(3000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(1000);
        return QString();
    }
    QString value = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (value.startsWith(QLatin1String("uint32 ")))
        value = value.mid(7);
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

ProxySettingsSource *ProxySettingsSource::systemSource()
{
    static auto *source = new SystemProxySettings;
    return source;
}

SystemProxySettings::SystemProxySettings(QObject *parent)
    : ProxySettingsSource(parent), m_startupProxy(tq::env::value(QStringLiteral("http_proxy")))
{
}

ProxySettingsSource::HttpProxy SystemProxySettings::httpProxy()
{
    HttpProxy proxy;
    if (!m_startupProxy.isEmpty()) {
        const QUrl url = QUrl::fromUserInput(m_startupProxy);
        proxy.enabled = url.isValid();
        proxy.host = url.host();
        proxy.port = url.port() > 0 ? QString::number(url.port()) : QString();
        return proxy;
    }
    if (gsettingsValue(QLatin1String(kProxySchema), QStringLiteral("mode")) != QLatin1String("manual"))
        return proxy;
    proxy.enabled = true;
    proxy.host = gsettingsValue(QLatin1String(kHttpSchema), QStringLiteral("host"));
    proxy.port = gsettingsValue(QLatin1String(kHttpSchema), QStringLiteral("port"));
    return proxy;
}

void SystemProxySettings::startWatching()
{
    if (!m_startupProxy.isEmpty() || !m_monitors.isEmpty())
        return;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty())
        return;
    // One watcher per schema: the mode lives in one, the host and port in the other. A
    // missing schema ends its watcher at once, and nothing is ever reported.
    for (const char *schema : {kProxySchema, kHttpSchema}) {
        auto *monitor = new QProcess(this);
        monitor->setProcessChannelMode(QProcess::SeparateChannels);
        monitor->setStandardErrorFile(QProcess::nullDevice());
        monitor->setStandardInputFile(QProcess::nullDevice());
        connect(monitor, &QProcess::readyReadStandardOutput, this, [this, monitor] {
            monitor->readAllStandardOutput();
            emit changed();
        });
        // The watcher ends with this process, however it ends.
        tq::prepareChildProcess(*monitor, [] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        monitor->start(tool, {QStringLiteral("monitor"), QLatin1String(schema)});
        m_monitors << monitor;
    }
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        for (QProcess *monitor : std::as_const(m_monitors)) {
            monitor->disconnect(this);
            monitor->kill();
            monitor->waitForFinished(1000);
        }
    });
}
