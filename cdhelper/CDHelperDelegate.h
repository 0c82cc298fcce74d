// The CD helper's work. The instance started at login copies its bundle into the user's
// temporary-items folder (one per login session, emptied when the session ends), starts the
// copy and ends; the copy watches the mounted volumes. For each new volume that holds a Windows
// installer it identifies the program through the engine's profiles, may start a recipe update,
// and then, as the first helped product with settings says ("AutoLaunch"), opens the volume with
// the product application at once, ignores it, or asks with a small window.
// Main thread, but for the recipe update on generalQueue.
#pragma once

#include "TQObject.h"

#include <QString>
#include <QThreadPool>

class CDHelperDelegate : public TQObject
{
    Q_OBJECT
public:
    static constexpr const char *UnknownPackageKey = "com.pelbrook.unknown";

    explicit CDHelperDelegate(QObject *parent = nullptr);
    ~CDHelperDelegate() override;

    bool isTempDirInstance() const { return m_isTempDirInstance; }
    QThreadPool *generalQueue() { return &m_generalQueue; }

    // The copy is started with its own bundle as its document.
    bool applicationOpenFile(const QString &path);
    void applicationDidFinishLaunching();
    // Where the launched instance copies its bundle; empty when there is no such folder.
    static QString temporaryItemsFolder();

    void observeMount(const QString &path);
    // The profile key of the one program the volume installs, "com.pelbrook.unknown" for none,
    // null when several match.
    QString identifyVolume(const QString &path);
    QString getPackageDisplayName(const QString &packageKey);
    void launchAndInstallWithIDOrIdentifyingURLScheme(const QString &volumePath, const QString &bundleId,
                                                      const QString &scheme);

private:
    bool loadEngine();
    void startWatching();
    void relaunchFromTemporaryItems();

    bool m_isTempDirInstance = false;
    QThreadPool m_generalQueue;
    QObject *m_watcher = nullptr;
};
