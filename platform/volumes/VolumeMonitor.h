// Mounted volumes as the kernel lists them in /proc/self/mountinfo, and whether the medium
// behind one is removable (a CD, a USB stick), as the block device's "removable" attribute in
// /sys says.
//
// Tests point the monitor at a mount table and a block-device folder of their own.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tq {

struct MountedVolume
{
    QString mountPoint; // unescaped ("\040" is a space)
    QString fileSystemType;
    QString source;     // "/dev/sr0", "tmpfs", ...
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

    // One line of a mount table; nullopt when it is not well formed.
    static std::optional<MountedVolume> parseMountInfoLine(const QString &line);

    // Tests: another mount table and block-device folder ("/sys/class/block"); empty restores
    // the system's.
    static void setMountInfoPathForTesting(const QString &path);
    static void setBlockDeviceFolderForTesting(const QString &path);
};

} // namespace tq
