// Mounted volumes as the kernel lists them in /proc/self/mountinfo, and whether the medium
// behind one is removable (a CD, a USB stick, a disc image), as the block device's attributes
// in /sys say.
//
// VolumeMonitor answers questions about the table as it is now; VolumeWatcher reports mounts
// and unmounts as they happen.
//
// Tests point the monitor at a mount table and a block-device folder of their own, in the
// process (the setters below) or for a whole program through the environment:
// TQ_MOUNTINFO_PATH and TQ_BLOCK_DEVICE_FOLDER.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tq {

struct MountedVolume
{
    QString mountPoint; // unescaped ("\040" is a space)
    QString fileSystemType;
    QString source;     // "/dev/sr0", "tmpfs", ...
    int mountId = -1;   // the table's first field; unique among the volumes mounted at once
    // Filled in by VolumeWatcher (nullopt where it cannot be told); VolumeMonitor's table leaves
    // it unset.
    std::optional<bool> removable;

    // A volume a user does not think of as a disc or a folder of theirs: kernel and system file
    // systems, and mounts below /proc, /sys, /dev and /run (but /run/media, where the desktop
    // mounts media, is shown).
    bool isHidden() const;
    bool sameMount(const MountedVolume &other) const
    {
        return mountId == other.mountId && mountPoint == other.mountPoint && source == other.source;
    }
};

class VolumeMonitor
{
public:
    // Every volume of the mount table, in its order. A line that cannot be read is skipped
    // with a line in the system log; an unreadable table gives none.
    static QList<MountedVolume> mountedVolumes();
    // The volume whose mount point holds path (the longest mount point that is a prefix of its
    // absolute, link-resolved path), if the table knows one.
    static std::optional<MountedVolume> volumeForPath(const QString &path);
    // Whether path lies on removable media; nullopt when that cannot be told (no mount table
    // entry, a source that is not a block device, no "removable" attribute).
    static std::optional<bool> isOnRemovableMedia(const QString &path);
    // The same for a volume of the table. A loop device backed by a file (a mounted disc image)
    // counts as removable, as the image can be ejected like a disc.
    static std::optional<bool> isRemovable(const MountedVolume &volume);

    // One line of a mount table; nullopt when it is not well formed.
    static std::optional<MountedVolume> parseMountInfoLine(const QString &line);
    // A whole table; lines that are not well formed are skipped (and logged, naming `origin`).
    static QList<MountedVolume> parseMountInfo(const QByteArray &table, const QString &origin);

    // The mount table and block-device folder in use.
    static QString mountInfoPath();
    static QString blockDeviceFolder();

    // Tests: another mount table and block-device folder ("/sys/class/block"); empty restores
    // the environment's, else the system's.
    static void setMountInfoPathForTesting(const QString &path);
    static void setBlockDeviceFolderForTesting(const QString &path);
};

// Reports the volumes that are mounted and unmounted while it exists, on the thread it lives on
// (a thread with an event loop). The kernel's table is watched for its change signal (poll's
// POLLPRI); a test's own table, a plain file, is watched for writes and for being replaced by a
// rename (write a new table atomically: a half-written table reads as volumes gone).
//
// After each change the table is read again and compared with the last one: the volumes gone are
// reported first, then the new ones, each in table order. A volume remounted at the same place is
// reported as gone and new. An unreadable table counts as empty until it can be read again.
class VolumeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit VolumeWatcher(QObject *parent = nullptr);
    ~VolumeWatcher() override;

    // The volumes as of the last reading (made when the watcher starts), with `removable`.
    QList<MountedVolume> volumes() const;

    // Reads the table now and reports what changed (also done on every change signal).
    void refresh();

signals:
    void volumeMounted(const tq::MountedVolume &volume);
    void volumeUnmounted(const tq::MountedVolume &volume);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tq

Q_DECLARE_METATYPE(tq::MountedVolume)
