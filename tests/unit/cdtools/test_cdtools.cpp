// Installer volumes (names, "/", removable media from a mount table of the test's own) and the
// CD helper as the user's login item: the autostart entries in a private home, the real helper
// program on the process's own session bus, and its version against the login item's.
#include "CDToolsTest.h"

#include "CDTools.h"

#include "appservice/ApplicationService.h"
#include "bundles/ApplicationRegistry.h"
#include "bundles/DesktopEntry.h"
#include "defaults/UserDefaults.h"
#include "loginitems/LoginItems.h"
#include "volumes/VolumeMonitor.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace cdtest;

// ---------------------------------------------------------------- installer volumes

class InstallerVolumes : public ::testing::Test
{
protected:
    void TearDown() override
    {
        tq::VolumeMonitor::setMountInfoPathForTesting({});
        tq::VolumeMonitor::setBlockDeviceFolderForTesting({});
    }
    QString make(const QString &relative, const QByteArray &data = "x")
    {
        const QString path = dir.path() + QLatin1Char('/') + relative;
        EXPECT_TRUE(tqtest::writeFile(path, data));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(InstallerVolumes, NamesFilesAndTheRootFolder)
{
    const QString top = QFileInfo(make("top/SETUP.EXE")).absolutePath();
    const QString nested = dir.path() + "/nested";
    make("nested/disk1/setup.exe");
    const QString autorun = QFileInfo(make("autorun/AutoRun.Inf")).absolutePath();
    const QString msi = make("files/Product.MSI");
    const QString text = make("files/readme.txt");
    QDir().mkpath(dir.path() + "/empty");
    struct Case
    {
        QString path;
        bool valid;
    } cases[] = {
        {top, true},        {nested, false},  {autorun, true},
        {msi, true},        {text, false},    {dir.path() + "/empty", false},
        {QStringLiteral("/"), false},         {dir.path() + "/missing", false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CDTools::isValidInstallerVolume(c.path), c.valid) << c.path.toStdString();
}

TEST_F(InstallerVolumes, RemovableMediaFromTheMountTable)
{
    const QString fixed = QFileInfo(make("fixed/setup.exe")).absolutePath();
    const QString cd = QFileInfo(make("cd/setup.exe")).absolutePath();
    const QString stick = QFileInfo(make("stick dir/Install.exe")).absolutePath();
    const QString unknown = QFileInfo(make("tmpfs/setup.exe")).absolutePath();
    // /sys/class/block: sr0 and sdb are removable, sda is not; partitions point into their disk.
    const QString sys = dir.path() + "/sys";
    make("sys/devices/sr0/removable", "1\n");
    make("sys/devices/sda/removable", "0\n");
    make("sys/devices/sda/sda1/partition", "1\n");
    make("sys/devices/sdb/removable", "1\n");
    make("sys/devices/sdb/sdb1/partition", "1\n");
    QDir().mkpath(sys + "/class");
    QFile::link(sys + "/devices/sr0", sys + "/class/sr0");
    QFile::link(sys + "/devices/sda/sda1", sys + "/class/sda1");
    QFile::link(sys + "/devices/sdb/sdb1", sys + "/class/sdb1");
    auto escaped = [](QString path) { return path.replace(" ", "\\040"); };
    const QByteArray table = QStringLiteral(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
        "this line is not a mount entry\n"
        "30 22 8:1 / %1 rw,relatime shared:2 - ext4 /dev/sda1 rw\n"
        "31 22 11:0 / %2 ro,relatime shared:3 - iso9660 /dev/sr0 ro\n"
        "32 22 8:17 / %3 rw,relatime shared:4 - vfat /dev/sdb1 rw\n"
        "33 22 0:40 / %4 rw - tmpfs tmpfs rw\n"
        "34 22 0:41 / /bad\\9 rw - tmpfs tmpfs rw\n")
                                 .arg(fixed, cd, escaped(stick), unknown)
                                 .toUtf8();
    tq::VolumeMonitor::setMountInfoPathForTesting(make("mountinfo", table));
    tq::VolumeMonitor::setBlockDeviceFolderForTesting(sys + "/class");

    EXPECT_EQ(tq::VolumeMonitor::mountedVolumes().size(), 5); // the two bad lines are skipped
    EXPECT_EQ(tq::VolumeMonitor::volumeForPath(stick + "/Install.exe")->mountPoint, stick);
    struct Case
    {
        QString path;
        std::optional<bool> removable;
        bool validWhenRequired;
    } cases[] = {
        {fixed, false, false},
        {cd, true, true},
        {stick, true, true},
        {unknown, std::nullopt, true}, // cannot be told: not refused
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tq::VolumeMonitor::isOnRemovableMedia(c.path), c.removable) << c.path.toStdString();
        EXPECT_EQ(CDTools::isValidInstallerVolumeRequireRemovable(c.path, true), c.validWhenRequired)
            << c.path.toStdString();
        EXPECT_TRUE(CDTools::isValidInstallerVolume(c.path)) << c.path.toStdString();
    }

    tq::VolumeMonitor::setMountInfoPathForTesting(dir.path() + "/no-such-table");
    EXPECT_TRUE(tq::VolumeMonitor::mountedVolumes().isEmpty());
    EXPECT_TRUE(CDTools::isValidInstallerVolumeRequireRemovable(fixed, true));
}

// ---------------------------------------------------------------- the helper as login item

class HelperLoginItem : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()); }
    void TearDown() override { stopAllHelpers(); }

    // An autostart entry of ours for a bundle of the given version in the private home.
    QString makeItem(const QString &name, const QString &version)
    {
        const QString bundle = home.path() + "/old/" + name + "/Tamarack CD Helper.app";
        tqtest::writeFile(bundle + "/Contents/Info.plist",
                          QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                         "<key>CFBundleExecutable</key><string>helper</string>"
                                         "<key>CFBundleIdentifier</key><string>com.pelbrook.TamarackCDHelper</string>"
                                         "<key>CFBundleVersion</key><string>%1</string></dict></plist>")
                              .arg(version)
                              .toUtf8());
        tqtest::writeFile(bundle + "/Contents/MacOS/helper", "#!/bin/sh\n");
        QFile::setPermissions(bundle + "/Contents/MacOS/helper", QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_TRUE(tq::LoginItems::add(bundle));
        return bundle;
    }
    tqtest::PrivateHome home;
};

TEST_F(HelperLoginItem, InstallingKeepsOneEntryAndOneRunningHelper)
{
    // Foreign entries: another program's, and one naming a helper bundle but starting
    // something else. Neither is touched.
    const QString folder = tq::LoginItems::folder();
    QDir().mkpath(folder);
    tq::DesktopEntry::write(folder + "/other.desktop", {{"Type", "Application"}, {"Exec", "true"}});
    const QString impostor = makeItem("impostor", "99");
    tq::DesktopEntry::write(folder + "/zz-impostor.desktop",
                            {{"Type", "Application"}, {"Exec", "/bin/true"},
                             {"X-Tamarack-BundlePath", impostor}});
    QFile::remove(folder + "/com.pelbrook.TamarackCDHelper.desktop");
    makeItem("a", "0.5");
    makeItem("b", "0.5");
    ASSERT_EQ(autostartFiles().size(), 4);
    EXPECT_FALSE(CDTools::runningCDHelperIsLatestVersion()); // 0.5 is older than the embedded 1

    CDTools::installAndActivateCDHelper(true);
    EXPECT_EQ(autostartFiles(), QStringList({"com.pelbrook.TamarackCDHelper-2.desktop", "other.desktop",
                                             "zz-impostor.desktop"}));
    ASSERT_TRUE(tqtest::waitFor([] { return helperInstances().size() == 1; }));

    // Start-up replaces the old item by the embedded helper.
    CDTools::installAndActivateCDHelper(false);
    EXPECT_EQ(autostartFiles(), QStringList({"other.desktop", "zz-impostor.desktop"}));
    ASSERT_TRUE(tqtest::waitFor([] { return helperInstances().isEmpty(); }));
    CDTools::installAndActivateCDHelper(true);
    const auto items = tq::LoginItems::items();
    ASSERT_TRUE(items && items->size() == 1);
    EXPECT_EQ(items->first().bundlePath, CDTools::embeddedHelperPath());
    EXPECT_TRUE(CDTools::runningCDHelperIsLatestVersion());
    ASSERT_TRUE(tqtest::waitFor([] { return helperInstances().size() == 1; }));

    // A second instance started by hand waits behind the first and is asked to quit.
    const QString exe = tq::ApplicationRegistry::executablePath(CDTools::embeddedHelperPath());
    ASSERT_TRUE(tq::ApplicationRegistry::openApplication(CDTools::embeddedHelperPath(), {}));
    ASSERT_TRUE(tqtest::waitFor([] { return helperInstances().size() == 2; }));
    const QString first = helperInstances().first();
    CDTools::installAndActivateCDHelper(true);
    ASSERT_TRUE(tqtest::waitFor([] { return helperInstances().size() == 1; }));
    EXPECT_EQ(helperInstances().first(), first);
    EXPECT_EQ(tq::LoginItems::items()->size(), 1);
}

TEST(HelpedApplications, ProductsInOrder)
{
    const QVariantList apps = CDTools::getListOfAppsHelpedByTheCDHelper();
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[0].toMap(), (QVariantMap{{"ProductID", "Tamarack"},
                                            {"BundleID", "com.pelbrook.Tamarack"},
                                            {"IdentifyingURLScheme", "com.pelbrook.private-Tamarack-app-scheme"}}));
    EXPECT_EQ(apps[1].toMap().value("BundleID"), QVariant("com.pelbrook.TamarackGames"));
}

} // namespace

