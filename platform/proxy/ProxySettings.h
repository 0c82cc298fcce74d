// The desktop's HTTP proxy setting, and notice when it changes.
//
// The system source answers the http_proxy this process was started with when there was one
// (the user's own choice, as a login shell sets it); otherwise GNOME's proxy settings
// (org.gnome.system.proxy mode "manual" with org.gnome.system.proxy.http host and port), read
// and watched through the gsettings tool; otherwise no proxy. A test gives a fake source.
#pragma once

#include <QObject>
#include <QString>

class QProcess;

class ProxySettingsSource : public QObject
{
    Q_OBJECT
public:
    struct HttpProxy
    {
        bool enabled = false;
        QString host;
        QString port; // as text; empty when none was given
    };

    using QObject::QObject;
    virtual HttpProxy httpProxy() = 0;
    // Starts the change notices (changed() on the main thread).
    virtual void startWatching() {}

    // The desktop's source, made on first use.
    static ProxySettingsSource *systemSource();

signals:
    void changed();
};

class SystemProxySettings : public ProxySettingsSource
{
    Q_OBJECT
public:
    explicit SystemProxySettings(QObject *parent = nullptr);
    HttpProxy httpProxy() override;
    void startWatching() override;

private:
    QString m_startupProxy;
    QList<QProcess *> m_monitors;
};
