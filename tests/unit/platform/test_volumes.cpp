// The volume monitor: mount tables with awkward mount points, and the watcher's reports of
// mounts and unmounts, from a test's own table and from the kernel's table in a private mount
// namespace.
#include "TestSupport.h"
#include "volumes/VolumeMonitor.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using tq::MountedVolume;
using tq::VolumeMonitor;
using tq::VolumeWatcher;

namespace {

QString escaped(QString path)
{
    return path.replace("\\", "\\134").replace(" ", "\\040").replace("\t", "\\011").replace("\n", "\\012");
}

QByteArray line(int id, const QString &mountPoint, const QString &type, const QString &source)
{
    return QStringLiteral("%1 22 8:1 / %2 rw,relatime shared:%1 - %3 %4 rw\n")
        .arg(id)
        .arg(escaped(mountPoint), type, escaped(source))
        .toUtf8();
}

// A table replaced in one step, as a test must write it.
void writeTable(const QString &path, const QByteArray &table)
{
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(table);
    ASSERT_TRUE(file.commit());
}

class Volumes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        table = dir.path() + "/mountinfo";
        // sr0 and sdb are removable, sda is not; loop0 holds a disc image, loop1 nothing.
        const QString sys = dir.path() + "/sys";
        tqtest::writeFile(sys + "/devices/sr0/removable", "1\n");
        tqtest::writeFile(sys + "/devices/sda/removable", "0\n");
        tqtest::writeFile(sys + "/devices/loop0/removable", "0\n");
        tqtest::writeFile(sys + "/devices/loop0/loop/backing_file", "/home/u/disc.iso\n");
        tqtest::writeFile(sys + "/devices/loop1/removable", "0\n");
        QDir().mkpath(sys + "/class");
        for (const char *name : {"sr0", "sda", "loop0", "loop1"})
            QFile::link(sys + "/devices/" + name, sys + "/class/" + name);
        VolumeMonitor::setMountInfoPathForTesting(table);
        VolumeMonitor::setBlockDeviceFolderForTesting(sys + "/class");
    }
    void TearDown() override
    {
        VolumeMonitor::setMountInfoPathForTesting({});
        VolumeMonitor::setBlockDeviceFolderForTesting({});
    }

    QTemporaryDir dir;
    QString table;
    const QByteArray root = line(22, "/", "ext4", "/dev/root");
};

} // namespace

TEST_F(Volumes, MountPointsWithSpacesEscapesAndNewlinesReadBack)
{
    const QStringList points = {"/media/My Disc", "/media/back\\040slash", "/media/two\nlines",
                                "/media/tab\there", "/media/ünïcode"};
    QByteArray text = root;
    for (int i = 0; i < points.size(); i++)
        text += line(30 + i, points[i], "iso9660", "/dev/sr0");
    text += "31 22 0:41 / /bad\\9 rw - tmpfs tmpfs rw\n"; // not an octal escape
    text += "32 22 0:41 / relative rw - tmpfs tmpfs rw\n";
    text += "x 22 0:41 / /no-id rw - tmpfs tmpfs rw\n";
    writeTable(table, text);

    const QList<MountedVolume> volumes = VolumeMonitor::mountedVolumes();
    ASSERT_EQ(volumes.size(), points.size() + 1);
    for (int i = 0; i < points.size(); i++) {
        EXPECT_EQ(volumes[i + 1].mountPoint, points[i]);
        EXPECT_EQ(volumes[i + 1].mountId, 30 + i);
        EXPECT_EQ(volumes[i + 1].source, "/dev/sr0");
    }
}

TEST_F(Volumes, RemovableAndHidden)
{
    struct Case
    {
        MountedVolume volume;
        std::optional<bool> removable;
        bool hidden;
    } cases[] = {
        {{"/media/cd", "iso9660", "/dev/sr0"}, true, false},
        {{"/run/media/u/STICK", "vfat", "/dev/sda"}, false, false},
        {{"/mnt/image", "iso9660", "/dev/loop0"}, true, false}, // a disc image
        {{"/mnt/loop", "ext4", "/dev/loop1"}, false, false},
        {{"/tmp/folder", "tmpfs", "tmpfs"}, std::nullopt, false},
        {{"/run/user/1000", "tmpfs", "tmpfs"}, std::nullopt, true},
        {{"/proc", "proc", "proc"}, std::nullopt, true},
        {{"/sys/fs/cgroup", "cgroup2", "cgroup2"}, std::nullopt, true},
        {{"/dev/shm", "tmpfs", "tmpfs"}, std::nullopt, true},
        {{"/snap/core/1", "squashfs", "/dev/loop1"}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume.mountPoint.toStdString());
        EXPECT_EQ(VolumeMonitor::isRemovable(c.volume), c.removable);
        EXPECT_EQ(c.volume.isHidden(), c.hidden);
    }
}

TEST_F(Volumes, WatcherReportsMountsAndUnmountsOfATestTable)
{
    writeTable(table, root + line(30, "/media/Fixed Disk", "ext4", "/dev/sda"));
    VolumeWatcher watcher;
    ASSERT_EQ(watcher.volumes().size(), 2);
    EXPECT_EQ(watcher.volumes()[1].removable, false);
    QSignalSpy mounted(&watcher, &VolumeWatcher::volumeMounted);
    QSignalSpy unmounted(&watcher, &VolumeWatcher::volumeUnmounted);

    // A disc and an image arrive.
    const QByteArray withDiscs = root + line(30, "/media/Fixed Disk", "ext4", "/dev/sda") +
                                 line(31, "/media/My CD", "iso9660", "/dev/sr0") +
                                 line(32, "/media/image\nfile", "udf", "/dev/loop0");
    writeTable(table, withDiscs);
    ASSERT_TRUE(tqtest::waitFor([&] { return mounted.size() == 2; }, 5000));
    auto at = [](QSignalSpy &spy, int i) { return spy.at(i).at(0).value<MountedVolume>(); };
    EXPECT_EQ(at(mounted, 0).mountPoint, "/media/My CD");
    EXPECT_EQ(at(mounted, 0).removable, true);
    EXPECT_EQ(at(mounted, 1).mountPoint, "/media/image\nfile");
    EXPECT_EQ(at(mounted, 1).removable, true);
    EXPECT_TRUE(unmounted.isEmpty());

    // The CD goes; another medium is mounted at the same place (a new mount id): gone, then new,
    // and the image stays unreported.
    writeTable(table, root + line(30, "/media/Fixed Disk", "ext4", "/dev/sda") +
                          line(33, "/media/My CD", "iso9660", "/dev/sr0") +
                          line(32, "/media/image\nfile", "udf", "/dev/loop0"));
    ASSERT_TRUE(tqtest::waitFor([&] { return mounted.size() == 3; }, 5000));
    ASSERT_EQ(unmounted.size(), 1);
    EXPECT_EQ(at(unmounted, 0).mountId, 31);
    EXPECT_EQ(at(unmounted, 0).removable, true); // as found when it came
    EXPECT_EQ(at(mounted, 2).mountId, 33);

    // An unreadable table counts as empty; when it is back, so are its volumes.
    QFile::remove(table);
    ASSERT_TRUE(tqtest::waitFor([&] { return unmounted.size() == 5; }, 5000));
    EXPECT_TRUE(watcher.volumes().isEmpty());
    writeTable(table, withDiscs);
    ASSERT_TRUE(tqtest::waitFor([&] { return mounted.size() == 7; }, 5000));
    EXPECT_EQ(watcher.volumes().size(), 4);
}

TEST_F(Volumes, FiveHundredMountsComeAndGo)
{
    writeTable(table, root);
    VolumeWatcher watcher;
    QSignalSpy mounted(&watcher, &VolumeWatcher::volumeMounted);
    QSignalSpy unmounted(&watcher, &VolumeWatcher::volumeUnmounted);
    QByteArray many = root;
    for (int i = 0; i < 500; i++)
        many += line(100 + i, QStringLiteral("/media/disc %1").arg(i), "iso9660", i % 2 ? "/dev/sr0" : "tmpfs");
    writeTable(table, many);
    ASSERT_TRUE(tqtest::waitFor([&] { return mounted.size() == 500; }, 10000));
    for (int i = 0; i < 500; i++) {
        const MountedVolume volume = mounted.at(i).at(0).value<MountedVolume>();
        ASSERT_EQ(volume.mountPoint, QStringLiteral("/media/disc %1").arg(i)); // in table order
        ASSERT_EQ(volume.removable, i % 2 ? std::optional<bool>(true) : std::nullopt);
    }
    writeTable(table, root);
    ASSERT_TRUE(tqtest::waitFor([&] { return unmounted.size() == 500; }, 10000));
    EXPECT_EQ(watcher.volumes().size(), 1);
    EXPECT_EQ(mounted.size(), 500);
}

// The kernel's own table, in a mount namespace of this test process: a tmpfs mounted at a
// folder whose name holds a space and a newline is reported, and so is its unmount.
TEST(KernelVolumes, MountInAPrivateNamespaceIsReported)
{
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "needs the right to make a mount namespace";
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    VolumeMonitor::setMountInfoPathForTesting({});
    QTemporaryDir dir;
    const QString point = dir.path() + "/My Disc\nTwo";
    ASSERT_TRUE(QDir().mkpath(point));

    VolumeWatcher watcher;
    QSignalSpy mounted(&watcher, &VolumeWatcher::volumeMounted);
    QSignalSpy unmounted(&watcher, &VolumeWatcher::volumeUnmounted);
    ASSERT_EQ(mount("tqtest", QFile::encodeName(point).constData(), "tmpfs", 0, "size=64k"), 0);
    ASSERT_TRUE(tqtest::waitFor([&] { return !mounted.isEmpty(); }, 5000));
    const MountedVolume volume = mounted.at(0).at(0).value<MountedVolume>();
    EXPECT_EQ(volume.mountPoint, point);
    EXPECT_EQ(volume.source, "tqtest");
    EXPECT_EQ(volume.removable, std::nullopt);

    ASSERT_EQ(umount(QFile::encodeName(point).constData()), 0);
    ASSERT_TRUE(tqtest::waitFor([&] { return !unmounted.isEmpty(); }, 5000));
    EXPECT_EQ(unmounted.at(0).at(0).value<MountedVolume>().mountPoint, point);
    EXPECT_EQ(mounted.size(), 1);
}
