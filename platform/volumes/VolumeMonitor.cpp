#include "volumes/VolumeMonitor.h"

#include "log/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace tq {

namespace {

QMutex g_mutex;
QString g_mountInfoPath;
QString g_blockFolder;

QString chosen(const QString &set, const char *variable, const char *system)
{
    if (!set.isEmpty())
        return set;
    const QString fromEnvironment = qEnvironmentVariable(variable);
    return fromEnvironment.isEmpty() ? QString::fromLatin1(system) : fromEnvironment;
}

// The table escapes space, tab, newline and backslash as three octal digits.
std::optional<QString> unescape(const QString &field)
{
    QString out;
    for (int i = 0; i < field.size(); i++) {
        if (field[i] != QLatin1Char('\\')) {
            out += field[i];
            continue;
        }
        bool ok = false;
        const int code = field.mid(i + 1, 3).toInt(&ok, 8);
        if (!ok || i + 3 >= field.size() || code <= 0 || code > 0377)
            return std::nullopt;
        out += QChar(code);
        i += 3;
    }
    return out;
}

std::optional<bool> readRemovable(const QString &deviceFolder)
{
    QFile file(deviceFolder + QStringLiteral("/removable"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray value = file.readAll().trimmed();
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return std::nullopt;
}

} // namespace

std::optional<MountedVolume> VolumeMonitor::parseMountInfoLine(const QString &line)
{
    const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int separator = fields.indexOf(QStringLiteral("-"));
    // id, parent, device, root, mount point, options, [optional fields], "-", type, source
    if (fields.size() < 10 || separator < 6 || separator + 2 >= fields.size())
        return std::nullopt;
    const auto mountPoint = unescape(fields[4]);
    const auto source = unescape(fields[separator + 2]);
    if (!mountPoint || !source || !mountPoint->startsWith(QLatin1Char('/')))
        return std::nullopt;
    MountedVolume volume{*mountPoint, fields[separator + 1], *source};
    bool ok = false;
    volume.mountId = fields[0].toInt(&ok);
    if (!ok)
        return std::nullopt;
    return volume;
}

QList<MountedVolume> VolumeMonitor::parseMountInfo(const QByteArray &table, const QString &origin)
{
    QList<MountedVolume> volumes;
    int number = 0;
    for (const QByteArray &raw : table.split('\n')) {
        number++;
        if (raw.trimmed().isEmpty())
            continue;
        if (const auto volume = parseMountInfoLine(QString::fromUtf8(raw)))
            volumes << *volume;
        else
            TQSystemLog("Skipping line %d of the mount table %s: not a mount entry", number, qPrintable(origin));
    }
    return volumes;
}

QList<MountedVolume> VolumeMonitor::mountedVolumes()
{
    const QString path = mountInfoPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TQSystemLog("Cannot read the mount table %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return {};
    }
    return parseMountInfo(file.readAll(), path);
}

QString VolumeMonitor::mountInfoPath()
{
    QMutexLocker lock(&g_mutex);
    return chosen(g_mountInfoPath, "TQ_MOUNTINFO_PATH", "/proc/self/mountinfo");
}

QString VolumeMonitor::blockDeviceFolder()
{
    QMutexLocker lock(&g_mutex);
    return chosen(g_blockFolder, "TQ_BLOCK_DEVICE_FOLDER", "/sys/class/block");
}

std::optional<MountedVolume> VolumeMonitor::volumeForPath(const QString &path)
{
    QString absolute = QFileInfo(path).canonicalFilePath();
    if (absolute.isEmpty())
        absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::optional<MountedVolume> best;
    for (const MountedVolume &volume : mountedVolumes()) {
        const QString mp = volume.mountPoint;
        const bool holds = mp == QLatin1String("/") || absolute == mp ||
                           absolute.startsWith(mp + QLatin1Char('/'));
        // Later entries mounted over the same point hide earlier ones.
        if (holds && (!best || mp.size() >= best->mountPoint.size()))
            best = volume;
    }
    return best;
}

std::optional<bool> VolumeMonitor::isOnRemovableMedia(const QString &path)
{
    const auto volume = volumeForPath(path);
    if (!volume)
        return std::nullopt;
    return isRemovable(*volume);
}

std::optional<bool> VolumeMonitor::isRemovable(const MountedVolume &volume)
{
    if (!volume.source.startsWith(QStringLiteral("/dev/")))
        return std::nullopt;
    // "/dev/disk/by-label/..." and the like name the device through a link.
    QString device = QFileInfo(volume.source).canonicalFilePath();
    if (device.isEmpty())
        device = volume.source;
    const QString name = QFileInfo(device).fileName();
    const QString entry = blockDeviceFolder() + QLatin1Char('/') + name;
    // A disc image mounted through a loop device.
    if (name.startsWith(QStringLiteral("loop")) && QFileInfo::exists(entry + QStringLiteral("/loop/backing_file")))
        return true;
    if (const auto removable = readRemovable(entry))
        return removable;
    // A partition: the attribute belongs to the disk that holds it.
    const QString real = QFileInfo(entry).canonicalFilePath();
    if (!real.isEmpty() && QFileInfo::exists(real + QStringLiteral("/partition")))
        return readRemovable(QFileInfo(real).absolutePath());
    return std::nullopt;
}

bool MountedVolume::isHidden() const
{
    static const QStringList systemTypes = {
        QStringLiteral("proc"), QStringLiteral("sysfs"), QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"), QStringLiteral("cgroup"), QStringLiteral("cgroup2"),
        QStringLiteral("mqueue"), QStringLiteral("securityfs"), QStringLiteral("debugfs"),
        QStringLiteral("tracefs"), QStringLiteral("pstore"), QStringLiteral("bpf"),
        QStringLiteral("configfs"), QStringLiteral("fusectl"), QStringLiteral("hugetlbfs"),
        QStringLiteral("autofs"), QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),
        QStringLiteral("nsfs"), QStringLiteral("rpc_pipefs"), QStringLiteral("selinuxfs"),
        QStringLiteral("overlay"), QStringLiteral("squashfs")};
    if (systemTypes.contains(fileSystemType))
        return true;
    auto below = [this](const char *folder) {
        const QString f = QString::fromLatin1(folder);
        return mountPoint == f || mountPoint.startsWith(f + QLatin1Char('/'));
    };
    if (below("/run/media"))
        return false;
    return below("/proc") || below("/sys") || below("/dev") || below("/run");
}

void VolumeMonitor::setMountInfoPathForTesting(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_mountInfoPath = path;
}

void VolumeMonitor::setBlockDeviceFolderForTesting(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_blockFolder = path;
}

} // namespace tq
