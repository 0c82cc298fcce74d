#include "InstallerCache.h"

#include "log/SystemLog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QPointer>
#include <QUrl>

#include <sys/stat.h>

namespace {

// How long changes in the folder are collected before it is sized again.
constexpr int kLatencyMs = 2000;

bool isLowerHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

} // namespace

InstallerCache::InstallerCache(const QString &folder, QObject *parent) : QObject(parent), m_folder(folder)
{
    QDir().mkpath(m_folder);
    m_queue.setObjectName(QStringLiteral("com.pelbrook.Tamarack.installer-cache-sizing"));
    m_queue.setMaxThreadCount(1);
    m_queue.setThreadPriority(QThread::LowPriority);
    m_latency.setSingleShot(true);
    m_latency.setInterval(kLatencyMs);
    connect(&m_latency, &QTimer::timeout, this, [this] {
        m_queue.start([this] { installersCacheEventStreamCallback(); });
    });
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(m_folder);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { folderChanged(); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { folderChanged(); });
    watchFiles();
    setLabel(installerCacheSizeStringWhileCalculating());
    m_queue.start([this] { calculateInstallerCacheSize(); });
}

InstallerCache::~InstallerCache()
{
    m_latency.stop();
    m_queue.waitForDone();
}

QString InstallerCache::installerCacheSizeStringWhileCalculating()
{
    return QCoreApplication::translate("PreferencesController", "Calculating…");
}

QString InstallerCache::installerCacheSizeStringWhileClearing()
{
    return QCoreApplication::translate("PreferencesController", "Clearing…");
}

bool InstallerCache::isCachedInstallerName(const QString &name)
{
    if (name.size() < 34 || name[32] != QLatin1Char('.'))
        return false;
    for (int i = 0; i < 32; i++)
        if (!isLowerHex(name[i]))
            return false;
    return true;
}

QString InstallerCache::formattedSize(quint64 bytes)
{
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
}

void InstallerCache::enumerateCachedInstallersWithBlock(const std::function<void(const QString &)> &block) const
{
    QString folder = QFileInfo(m_folder).canonicalFilePath();
    if (folder.isEmpty())
        return;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!isCachedInstallerName(it.fileName()))
            continue;
        struct stat st {};
        // A link or an item that cannot be looked at counts as a file.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        block(path);
    }
}

void InstallerCache::calculateInstallerCacheSize()
{
    quint64 total = 0;
    enumerateCachedInstallersWithBlock([&total](const QString &path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            total += quint64(st.st_blocks) * 512u;
    });
    setLabel(formattedSize(total));
}

void InstallerCache::installersCacheEventStreamCallback()
{
    setLabel(installerCacheSizeStringWhileCalculating());
    calculateInstallerCacheSize();
}

void InstallerCache::clearInstallerCache()
{
    m_queue.start(
        [this] {
            setLabel(installerCacheSizeStringWhileClearing());
            QStringList found;
            enumerateCachedInstallersWithBlock([&found](const QString &path) { found << path; });
            for (const QString &path : found) {
                QFile file(path);
                if (!file.remove())
                    TQSystemLog("Failed to delete cached installer %s: %s\n",
                                qPrintable(QUrl::fromLocalFile(path).toString()), qPrintable(file.errorString()));
            }
            calculateInstallerCacheSize();
        },
        0);
}

void InstallerCache::openInstallerCache()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder));
}

void InstallerCache::waitForQueue()
{
    m_queue.waitForDone();
}

void InstallerCache::setLabel(const QString &text)
{
    QPointer<InstallerCache> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, text] {
            if (!self)
                return;
            self->m_label = text;
            emit self->sizeLabelChanged(text);
        },
        Qt::QueuedConnection);
}

void InstallerCache::folderChanged()
{
    // Files written while they are copied in change no folder entry: each is watched too.
    watchFiles();
    if (!m_latency.isActive())
        m_latency.start();
}

void InstallerCache::watchFiles()
{
    if (!m_watcher->directories().contains(m_folder) && QFileInfo(m_folder).isDir())
        m_watcher->addPath(m_folder);
    QStringList files;
    enumerateCachedInstallersWithBlock([&files](const QString &path) { files << path; });
    const QStringList watched = m_watcher->files();
    for (const QString &path : files)
        if (!watched.contains(path))
            m_watcher->addPath(path);
}
