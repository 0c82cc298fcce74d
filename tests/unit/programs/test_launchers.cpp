// Generated program launchers on disk, made from fixture menu lists: creation with identifier,
// menu path, icon and desktop entry; naming with several bottles; launchers the user renamed or
// moved; sweeping only the folders the product made; and bad input that is skipped while the
// other launchers stay as they are.
#include "LauncherFixture.h"

#include "LauncherIdentifiers.h"
#include "NSFileManager+TamarackAdditions.h"
#include "bundles/DesktopEntry.h"
#include "icons/IconFamily.h"
#include "plist/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <sys/stat.h>

using namespace programs;

namespace {

TEST_F(LauncherTest, MakesALauncherWithItsIdentifierIconAndDesktopEntry)
{
    addBottle("b1");
    writeMenu("b1", {"Programs/Games/Chess", "Programs/StartUp/Daemon"});
    EXPECT_TRUE(update());

    EXPECT_EQ(bundlesOnDisk(), QStringList{"Games/Chess.app"});
    const QVariantMap i = info("Games/Chess.app");
    EXPECT_EQ(i.value("CFBundleIdentifier"),
              "com.pelbrook.TamarackHelper." + MD5("b1") + "." + MD5("Games/.Chess"));
    EXPECT_EQ(i.value("CFBundleName"), "Chess");
    EXPECT_EQ(i.value("TamarackHelperMenuPath"), "StartMenu/Programs/Games/Chess.lnk");
    EXPECT_EQ(i.value("TQHelperAppBottleName"), "b1");
    EXPECT_EQ(i.value("TQHelperAppBottleTag"), "tag-b1");
    EXPECT_EQ(i.value("TQOriginalMenuName"), "Chess");
    EXPECT_EQ(i.value("CFBundleExecutable"), "Program Host");
    EXPECT_FALSE(i.contains("CFBundleURLTypes"));
    const QVariantMap docType = i.value("CFBundleDocumentTypes").toList().value(0).toMap();
    EXPECT_EQ(docType.value("LSItemContentTypes").toList(), QVariantList{MenuDummyType});
    EXPECT_TRUE(QFileInfo(programs() + "/Games/Chess.app/Contents/MacOS/Program Host").isExecutable());
    EXPECT_TRUE(tq::IconFamily::fromFile(programs() + "/Games/Chess.app/Contents/Resources/TamarackHelper.icns"));
    // Where the product root leads to Wine, the launcher leads to Wine's data and loader from its
    // executable's folder, as a Wine running inside it looks for them.
    if (QFileInfo(TQ_ROOT_DIR "/share/wine/wine.inf").exists()) {
        EXPECT_TRUE(QFileInfo(programs() + "/Games/Chess.app/Contents/MacOS/../../share/wine/wine.inf").exists());
        EXPECT_TRUE(QFileInfo(programs() + "/Games/Chess.app/Contents/MacOS/wine64").isExecutable() ||
                    QFileInfo(programs() + "/Games/Chess.app/Contents/MacOS/wine").isExecutable());
    }

    const auto entry = desktopEntry("Games/Chess.app");
    EXPECT_EQ(entry.value("Name"), "Chess");
    EXPECT_FALSE(entry.contains("NoDisplay"));
    EXPECT_EQ(entry.value("X-Tamarack-BundleID"), i.value("CFBundleIdentifier"));
    // The program's path has a blank: the entry names the start file that runs it.
    QFile start(tq::DesktopEntry::startFileOf(entry.value("Exec")));
    ASSERT_TRUE(start.open(QIODevice::ReadOnly)) << entry.value("Exec").toStdString();
    const QString started = QString::fromUtf8(start.readAll());
    EXPECT_TRUE(started.contains("/Contents/MacOS/Program Host'")) << started.toStdString();
    EXPECT_TRUE(started.contains("'TQ_ROOT=" TQ_ROOT_DIR "'")) << started.toStdString();
    EXPECT_TRUE(tq::DesktopEntry::splitList(entry.value("MimeType")).contains("application/x-tamarack-menudummy"));
    EXPECT_FALSE(QImage(entry.value("Icon")).isNull());

    // Unchanged lists touch nothing.
    const QDateTime before = QFileInfo(programs() + "/Games/Chess.app/Contents/Info.plist").lastModified();
    EXPECT_FALSE(update());
    EXPECT_EQ(QFileInfo(programs() + "/Games/Chess.app/Contents/Info.plist").lastModified(), before);
}

TEST_F(LauncherTest, IconsComeFromTheEntryOrTheProductsExeIcon)
{
    const QString prefix = addBottle("b1");
    QImage big(32, 32, QImage::Format_ARGB32);
    big.fill(Qt::green);
    ASSERT_TRUE(big.save(prefix + "/desktopdata/icon.png") || (QDir().mkpath(prefix + "/desktopdata") &&
                                                                 big.save(prefix + "/desktopdata/icon.png")));
    ASSERT_TRUE(tqtest::writeFile(prefix + "/broken.ico", "not an image"));
    writeMenu("b1", {"Programs/Robust"}, {{"RobustIcon", "%WINEPREFIX%/desktopdata/icon.png"}});
    ASSERT_TRUE(update());
    auto robust = tq::IconFamily::fromFile(programs() + "/Robust.app/Contents/Resources/TamarackHelper.icns");
    ASSERT_TRUE(robust);
    EXPECT_EQ(robust->largestImage().pixelColor(5, 5), QColor(Qt::green));

    // An icon that does not decode, and a robust icon that names a missing file: "exeIcon".
    writeMenu("b1", {"Programs/Robust"},
              {{"RobustIcon", "%WINEPREFIX%/missing.png"}, {"Icon", prefix + "/broken.ico"}});
    ASSERT_TRUE(update());
    QFile a(programs() + "/Robust.app/Contents/Resources/TamarackHelper.icns"), b(TQ_RESOURCES_DIR "/exeIcon.icns");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

TEST_F(LauncherTest, TwoBottlesNameTheirLaunchersAndOneDroppingItRenamesTheOtherBack)
{
    addBottle("b1");
    addBottle("b2");
    writeMenu("b1", {"Programs/Games/Chess"});
    ASSERT_TRUE(update());
    writeMenu("b2", {"Programs/Games/Chess", "Programs/Games/Go"});
    ASSERT_TRUE(update());
    EXPECT_EQ(bundlesOnDisk(), (QStringList{"Games/Chess (b1).app", "Games/Chess (b2).app", "Games/Go.app"}));
    EXPECT_EQ(info("Games/Chess (b1).app").value("CFBundleName"), "Chess (b1)");
    EXPECT_EQ(info("Games/Chess (b1).app").value("TQOriginalMenuName"), "Chess");
    EXPECT_EQ(desktopEntry("Games/Chess (b2).app").value("Name"), "Chess (b2)");
    EXPECT_TRUE(desktopEntry("Games/Chess.app").isEmpty());

    writeMenu("b2", {"Programs/Games/Go"});
    ASSERT_TRUE(update());
    EXPECT_EQ(bundlesOnDisk(), (QStringList{"Games/Chess.app", "Games/Go.app"}));
    EXPECT_EQ(info("Games/Chess.app").value("CFBundleName"), "Chess");
    EXPECT_EQ(info("Games/Chess.app").value("TQHelperAppBottleName"), "b1");
    EXPECT_EQ(desktopEntry("Games/Chess.app").value("Name"), "Chess");
    EXPECT_TRUE(desktopEntry("Games/Chess (b2).app").isEmpty());

    // The last program of a folder the product made goes with its folder.
    writeMenu("b2", {});
    writeMenu("b1", {"Programs/Editor"});
    ASSERT_TRUE(update());
    EXPECT_EQ(bundlesOnDisk(), QStringList{"Editor.app"});
    EXPECT_FALSE(QFileInfo::exists(programs() + "/Games"));
}

TEST_F(LauncherTest, LaunchersTheUserRenamedOrMovedAreUpdatedWhereTheyAre)
{
    addBottle("b1");
    writeMenu("b1", {"Programs/Games/Chess", "Programs/Games/Go"});
    ASSERT_TRUE(update());
    // The user renames one launcher and moves the other into a folder of their own.
    ASSERT_TRUE(QDir().rename(programs() + "/Games/Chess.app", programs() + "/Games/My Chess.app"));
    ASSERT_TRUE(QDir().mkpath(programs() + "/Mine"));
    ASSERT_TRUE(QDir().rename(programs() + "/Games/Go.app", programs() + "/Mine/Go.app"));

    writeMenu("b1", {"Programs/Games/Chess", "Programs/Games/Go"}, {{"Comment", "changed"}});
    ASSERT_TRUE(update());
    EXPECT_EQ(bundlesOnDisk(), (QStringList{"Games/My Chess.app", "Mine/Go.app"}));
    EXPECT_EQ(info("Games/My Chess.app").value("CFBundleName"), "Chess");
    EXPECT_EQ(info("Games/My Chess.app").value("TamarackHelperMenuPath"), "StartMenu/Programs/Games/Chess.lnk");
    EXPECT_EQ(desktopEntry("Mine/Go.app").value("Name"), "Go");

    // Dropped from the menu: deleted where they are; the user's folder stays, empty.
    writeMenu("b1", {});
    ASSERT_TRUE(update());
    EXPECT_TRUE(bundlesOnDisk().isEmpty());
    EXPECT_TRUE(QFileInfo(programs() + "/Mine").isDir());
    EXPECT_FALSE(QFileInfo::exists(programs() + "/Games"));
}

TEST_F(LauncherTest, OnlyTheProductsOwnBundlesAreTouched)
{
    addBottle("b1");
    // A foreign application where a launcher would go, and one that merely looks similar.
    const QString foreign = programs() + "/Chess.app";
    ASSERT_TRUE(tqtest::writeFile(foreign + "/Contents/Info.plist",
                                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                                  "<string>org.example.chess</string><key>TamarackHelperCommand</key><string>x</string>"
                                  "</dict></plist>"));
    writeMenu("b1", {"Programs/Chess", "Programs/Go"});
    update();
    EXPECT_EQ(tq::PropertyList::readFile(foreign + "/Contents/Info.plist")->toMap().value("CFBundleIdentifier"),
              "org.example.chess");
    EXPECT_TRUE(QFileInfo(programs() + "/Go.app").isDir());
    writeMenu("b1", {});
    update();
    EXPECT_TRUE(QFileInfo(foreign + "/Contents/Info.plist").isFile());
    EXPECT_FALSE(QFileInfo::exists(programs() + "/Go.app"));
}

TEST_F(LauncherTest, BadMenuListsAreSkippedAndOtherLaunchersStay)
{
    addBottle("good");
    const QString bad = addBottle("bad");
    writeMenu("good", {"Programs/Editor"});
    ASSERT_TRUE(update());

    // Not a property list, then a list whose top level is not a dictionary.
    QDir().mkpath(programs::menuListFolder(bad));
    ASSERT_TRUE(tqtest::writeFile(programs::menuListPath(bad), "<?xml version=\"1.0\"?><plist><dict><key>"));
    EXPECT_FALSE(update());
    ASSERT_TRUE(tqtest::writeFile(programs::menuListPath(bad),
                                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"));
    EXPECT_FALSE(update());
    EXPECT_EQ(bundlesOnDisk(), QStringList{"Editor.app"});
}

TEST_F(LauncherTest, AnUnsafeProgramsFolderIsLeftAlone)
{
    addBottle("b1");
    writeMenu("b1", {"Programs/Chess"});
    QDir().mkpath(programs());
    ASSERT_EQ(::chmod(QFile::encodeName(programs()).constData(), 0777), 0);
    EXPECT_FALSE(update());
    EXPECT_TRUE(bundlesOnDisk().isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(programs()).constData(), 0755), 0);
    // Nothing was remembered, so the next update makes the launcher.
    EXPECT_TRUE(update());
    EXPECT_EQ(bundlesOnDisk(), QStringList{"Chess.app"});
}

TEST_F(LauncherTest, AFailedWriteKeepsTheOldLauncherAndIsTriedAgain)
{
    // Resources of our own whose template can be broken.
    const QString resources = m_home->path() + "/Resources";
    TamarackAdditions::FileManager fm = TamarackAdditions::tq_fileManager();
    ASSERT_TRUE(fm.copyItemAtPathToPathError(TQ_RESOURCES_DIR "/Program Host.apptemplate",
                                             resources + "/Program Host.apptemplate") ||
                (QDir().mkpath(resources) && fm.copyItemAtPathToPathError(TQ_RESOURCES_DIR "/Program Host.apptemplate",
                                                                          resources + "/Program Host.apptemplate")));
    ASSERT_TRUE(QFile::copy(TQ_RESOURCES_DIR "/exeIcon.icns", resources + "/exeIcon.icns"));
    LauncherEnvironment env = environment();
    env.resourcesFolder = resources;
    m_launchers = std::make_unique<ProgramLaunchers>(env);
    m_launchers->setProgramsFolder(programs());
    const QString templateInfo = resources + "/Program Host.apptemplate/Contents/Info.plist";
    QFile good(templateInfo);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray goodInfo = good.readAll();
    good.close();

    addBottle("b1");
    writeMenu("b1", {"Programs/Chess"});
    ASSERT_TRUE(update());
    ASSERT_TRUE(tqtest::writeFile(templateInfo, "not a property list"));
    writeMenu("b1", {"Programs/Chess"}, {{"Comment", "new"}});
    update();
    // The old launcher is whole and no build folder is left.
    EXPECT_EQ(bundlesOnDisk(), QStringList{"Chess.app"});
    EXPECT_EQ(info("Chess.app").value("CFBundleName"), "Chess");
    EXPECT_TRUE(QFileInfo(programs() + "/Chess.app/Contents/MacOS/Program Host").isExecutable());

    // With the template mended, the next update writes the entry although the list is unchanged.
    ASSERT_TRUE(tqtest::writeFile(templateInfo, goodInfo));
    EXPECT_TRUE(update());
    EXPECT_TRUE(update() == false);
    EXPECT_EQ(bundlesOnDisk(), QStringList{"Chess.app"});
}

TEST_F(LauncherTest, URLSchemesOfKnownPrograms)
{
    addBottle("b1");
    writeMenu("b1", {"Programs/Steam", "Programs/biztel"});
    ASSERT_TRUE(update());
    auto schemes = [this](const QString &bundle) {
        QStringList out;
        for (const QVariant &t : info(bundle).value("CFBundleURLTypes").toList())
            out << t.toMap().value("CFBundleURLSchemes").toStringList();
        return out;
    };
    EXPECT_EQ(schemes("Steam.app"), QStringList{"steam"});
    EXPECT_EQ(schemes("biztel.app"), QStringList{"callto"});
    EXPECT_TRUE(tq::DesktopEntry::splitList(desktopEntry("Steam.app").value("MimeType"))
                    .contains("x-scheme-handler/steam"));
}

} // namespace
