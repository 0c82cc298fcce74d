// The offer to move the application into an Applications folder, decided over a file system
// whose answers each case gives: where the application lies, what the user's Applications
// folder holds, who may write the destination, and the alert's texts.
#include "MoveApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

// The server's main never runs in these tests.
extern "C" int QuartzRunServerMain(void)
{
    return 0;
}

namespace {

// Paths are compared as text; links are given as a map.
class FakeFileSystem : public MoveFileSystem
{
public:
    QSet<QString> existing, folders, writable, withApplications;
    QMap<QString, QString> links;

    bool isSameFile(const QString &a, const QString &b) override
    {
        return exists(a) && exists(b) && resolve(a) == resolve(b);
    }
    bool exists(const QString &path) override { return existing.contains(resolve(path)) || folders.contains(resolve(path)); }
    bool isDirectory(const QString &path) override { return folders.contains(resolve(path)); }
    bool isWritable(const QString &path) override { return writable.contains(resolve(path)); }
    bool holdsApplication(const QString &folder) override { return withApplications.contains(resolve(folder)); }
    QString resolve(const QString &path) override { return links.value(path, path); }
};

const QString kHome = QDir::homePath();

struct Case
{
    const char *what;
    QString bundle;
    bool suppressed = false;
    bool homeHoldsApps = true;
    bool destinationWritable = true;
    // expected
    bool offer = false;
    QString destination;
    bool inHome = false;
    bool needsRights = false;
    bool downloadsNote = false;
};

TEST(MoveDecision, Table)
{
    const QString apps = kHome + "/Applications";
    const QString downloads = kHome + "/Downloads";
    const Case cases[] = {
        {"from Downloads into the user's folder", downloads + "/Tamarack.app", false, true, true, true,
         apps + "/Tamarack.app", true, false, true},
        {"suppressed", downloads + "/Tamarack.app", true, true, true, false},
        {"already in the user's folder", apps + "/Tamarack.app", false, true, true, false},
        {"already in the install prefix", "/opt/tamarack/Tamarack.app", false, true, true, false},
        {"inside a folder named Applications", "/srv/Applications/x/Tamarack.app", false, true, true, false},
        {"inside SteamApps in other letters", kHome + "/steamapps/common/Tamarack.app", false, true, true, false},
        {"no application in the user's folder: the install prefix, never offered", downloads + "/Tamarack.app",
         false, false, true, false, "/opt/tamarack/Tamarack.app", false, true, false},
        {"the user's folder not writable", kHome + "/tmp/Tamarack.app", false, true, false, false,
         apps + "/Tamarack.app", true, true, false},
        {"elsewhere in the home folder", kHome + "/tmp/Tamarack.app", false, true, true, true,
         apps + "/Tamarack.app", true, false, false},
    };
    for (const Case &c : cases) {
        FakeFileSystem fs;
        fs.folders = {kHome, apps, downloads, "/opt/tamarack", kHome + "/tmp", kHome + "/steamapps",
                      "/srv/Applications"};
        fs.writable = {kHome, downloads, kHome + "/tmp", "/opt/tamarack"};
        if (c.destinationWritable)
            fs.writable << apps;
        if (c.homeHoldsApps)
            fs.withApplications << apps;
        fs.existing << c.bundle;
        const MoveFolders folders{apps, "/opt/tamarack", {downloads}};
        const MoveDecision d = decideMoveToApplicationsFolder(c.bundle, c.suppressed, folders, fs);
        EXPECT_EQ(d.offer, c.offer) << c.what;
        if (c.destination.isEmpty())
            continue;
        EXPECT_EQ(d.destination, c.destination) << c.what;
        EXPECT_EQ(d.inHomeFolder, c.inHome) << c.what;
        EXPECT_EQ(d.needsRights, c.needsRights) << c.what;
        EXPECT_EQ(d.title, c.inHome ? "Move to Applications folder in your Home folder?" : "Move to Applications folder?")
            << c.what;
        QString text = "I can move myself to the Applications folder if you'd like.";
        if (c.needsRights)
            text += " Note that this will require an administrator password.";
        else if (c.downloadsNote)
            text += " This will keep your Downloads folder uncluttered.";
        EXPECT_EQ(d.text, text) << c.what;
    }
}

TEST(MoveDecision, PathsWithinFoldersByFileIdentity)
{
    FakeFileSystem fs;
    fs.folders = {"/a", "/a/b", "/l", "/l/b"};
    fs.links = {{"/l/b", "/a/b"}};
    EXPECT_TRUE(PathIsWithinPath("/a/b/c.app", "/a/b", fs));
    EXPECT_TRUE(PathIsWithinPath("/l/b/c.app", "/a/b", fs));
    EXPECT_TRUE(PathIsWithinPath("/a/b", "/a/b", fs));
    EXPECT_FALSE(PathIsWithinPath("/a", "/a/b", fs));
    EXPECT_FALSE(PathIsWithinPath("/x/b/c.app", "/a/b", fs));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
