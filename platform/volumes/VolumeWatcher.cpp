#include "volumes/VolumeMonitor.h"

#include "log/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tq {

struct VolumeWatcher::Private
{
    QString path;
    bool kernelTable = false;
    int fd = -1;                          // the kernel's table, read through the fd it polls
    QSocketNotifier *notifier = nullptr;
    QFileSystemWatcher *fileWatcher = nullptr; // a test's table
    QList<MountedVolume> volumes;

    QByteArray readKernelTable() const
    {
        QByteArray table;
        if (lseek(fd, 0, SEEK_SET) < 0)
            return table;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            table.append(buffer, n);
        }
        return table;
    }

    QList<MountedVolume> read() const
    {
        if (kernelTable && fd >= 0)
            return VolumeMonitor::parseMountInfo(readKernelTable(), path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return VolumeMonitor::parseMountInfo(file.readAll(), path);
    }

    // A replaced file drops out of the watcher; its folder tells of the replacement.
    void watchFile()
    {
        if (QFileInfo::exists(path) && !fileWatcher->files().contains(path))
            fileWatcher->addPath(path);
        const QString folder = QFileInfo(path).absolutePath();
        if (!fileWatcher->directories().contains(folder))
            fileWatcher->addPath(folder);
    }
};

namespace {

QString keyOf(const MountedVolume &volume)
{
    return QString::number(volume.mountId) + QLatin1Char('\n') + volume.mountPoint + QLatin1Char('\n') +
           volume.source;
}

} // namespace

VolumeWatcher::VolumeWatcher(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    qRegisterMetaType<tq::MountedVolume>();
    d->path = VolumeMonitor::mountInfoPath();
    d->kernelTable = d->path.startsWith(QStringLiteral("/proc/"));
    if (d->kernelTable) {
        d->fd = open(QFile::encodeName(d->path).constData(), O_RDONLY | O_CLOEXEC);
        if (d->fd < 0) {
            TQSystemLog("Cannot watch the mount table %s: %s", qPrintable(d->path), strerror(errno));
        } else {
            // The kernel marks the table with POLLPRI (and POLLERR) after each change, until the
            // table is read again through the same descriptor.
            d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Exception, this);
            connect(d->notifier, &QSocketNotifier::activated, this, &VolumeWatcher::refresh);
        }
    } else {
        d->fileWatcher = new QFileSystemWatcher(this);
        connect(d->fileWatcher, &QFileSystemWatcher::fileChanged, this, &VolumeWatcher::refresh);
        connect(d->fileWatcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &) {
            d->watchFile();
            refresh();
        });
        d->watchFile();
    }
    d->volumes = d->read();
    for (MountedVolume &volume : d->volumes)
        volume.removable = VolumeMonitor::isRemovable(volume);
}

VolumeWatcher::~VolumeWatcher()
{
    delete d->notifier;
    d->notifier = nullptr;
    if (d->fd >= 0)
        close(d->fd);
}

QList<MountedVolume> VolumeWatcher::volumes() const
{
    return d->volumes;
}

void VolumeWatcher::refresh()
{
    QList<MountedVolume> now = d->read();
    // A test's table written in place is read while it is being written at most once more.
    if (d->fileWatcher)
        d->watchFile();

    QHash<QString, const MountedVolume *> before;
    before.reserve(d->volumes.size());
    for (const MountedVolume &volume : d->volumes)
        before.insert(keyOf(volume), &volume);
    QHash<QString, int> after;
    after.reserve(now.size());
    for (int i = 0; i < now.size(); i++) {
        auto old = before.constFind(keyOf(now[i]));
        // A known volume keeps what was found out about it when it came.
        now[i].removable = old != before.constEnd() ? (*old)->removable : VolumeMonitor::isRemovable(now[i]);
        after.insert(keyOf(now[i]), i);
    }

    QList<MountedVolume> gone, added;
    for (const MountedVolume &volume : d->volumes)
        if (!after.contains(keyOf(volume)))
            gone << volume;
    for (const MountedVolume &volume : now)
        if (!before.contains(keyOf(volume)))
            added << volume;
    d->volumes = now;

    for (const MountedVolume &volume : gone)
        emit volumeUnmounted(volume);
    for (const MountedVolume &volume : added)
        emit volumeMounted(volume);
}

} // namespace tq
