// The cache of downloaded installers: the folder "installers" in the product's
// application-support folder, and the text of the preferences window's size label.
//
// A cached installer is a regular file directly in the folder whose name is at least 34
// characters long, begins with 32 lower-case hexadecimal digits and has "." as its 33rd
// character; nothing else in the folder is counted or removed.
//
// Sizing and clearing run one after another on a serial queue of their own
// ("com.pelbrook.Tamarack.installer-cache-sizing", low priority); changes in the folder (files
// added, removed or written) are collected for 2.0 seconds and then size it again. The label
// text is handed to the main thread through sizeLabelChanged.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <functional>

class QFileSystemWatcher;

class InstallerCache : public QObject
{
    Q_OBJECT
public:
    // Watches the folder (made when missing) and sizes it at once ("Calculating…" first).
    explicit InstallerCache(const QString &folder, QObject *parent = nullptr);
    // Waits for the sizing or clearing that runs.
    ~InstallerCache() override;

    QString folder() const { return m_folder; }
    QString sizeLabel() const { return m_label; }

    static QString installerCacheSizeStringWhileCalculating();
    static QString installerCacheSizeStringWhileClearing();
    static bool isCachedInstallerName(const QString &fileName);
    // The size text of a number of bytes (decimal units, as file sizes are shown).
    static QString formattedSize(quint64 bytes);

    // Calls the block with the path of each cached installer (links in the folder's path
    // resolved; sub-folders not entered). Any thread.
    void enumerateCachedInstallersWithBlock(const std::function<void(const QString &path)> &block) const;
    // Sums the space taken by the cached installers and shows it. On the queue.
    void calculateInstallerCacheSize();
    // A batch of changes in the folder: "Calculating…", then the size. On the queue.
    void installersCacheEventStreamCallback();
    // Removes every cached installer ("Clearing…", then the size); a removal that fails is
    // logged and the rest are still removed.
    void clearInstallerCache();
    // Shows the folder in the file manager.
    void openInstallerCache();

    // Tests: waits until the queue is idle.
    void waitForQueue();

signals:
    void sizeLabelChanged(const QString &text);

private:
    void setLabel(const QString &text); // from any thread; delivered on the main thread
    void folderChanged();
    void watchFiles();

    QString m_folder;
    QString m_label;
    QThreadPool m_queue;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer m_latency;
};
