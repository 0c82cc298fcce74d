// The product's software updater, as far as this version has one: its settings (whether it
// checks for updates automatically, kept in the application's user defaults under
// "SUEnableAutomaticChecks"), the delegate that decides which update items this host supports
// and whether a check may run now, and the standard comparison of version strings. It fetches
// nothing from the network.
// Main thread only, except compareVersions.
#pragma once

#include <QObject>
#include <QString>

namespace tq {

class SoftwareUpdater;

// One update offered by a feed.
struct UpdateItem
{
    QString version;
    QString minimumSystemVersion; // empty: any system
};

class SoftwareUpdaterDelegate
{
public:
    virtual ~SoftwareUpdaterDelegate() = default;
    virtual bool hostSupportsItem(const UpdateItem &item) = 0;
    virtual bool updaterMayCheckForUpdates(SoftwareUpdater *updater) = 0;
};

class SoftwareUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
public:
    static SoftwareUpdater *sharedUpdater();

    void setDelegate(SoftwareUpdaterDelegate *delegate) { m_delegate = delegate; }
    SoftwareUpdaterDelegate *delegate() const { return m_delegate; }

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    // What the delegate answers (without one: yes).
    bool mayCheckForUpdates();
    bool supportsItem(const UpdateItem &item);

    // < 0 when a is older than b, 0 when equal, > 0 when newer. Versions are split into runs of
    // digits (compared as numbers), runs of other characters (compared as text) and periods;
    // a number is newer than text at the same place; of two versions equal up to the end of
    // the shorter, the longer is newer unless what follows is text ("1.0" is newer than
    // "1.0b1", "1.0.1" newer than "1.0").
    static int compareVersions(const QString &a, const QString &b);

signals:
    void automaticallyChecksForUpdatesChanged();

private:
    SoftwareUpdater();
    SoftwareUpdaterDelegate *m_delegate = nullptr;
};

} // namespace tq
