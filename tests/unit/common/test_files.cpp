#include "NSFileManager+TamarackAdditions.h"
#include "NSWorkspace+TamarackAdditions.h"
#include "TestSupport.h"
#include "bundles/ApplicationRegistry.h"
#include "plist/PropertyList.h"
#include "thread/Assert.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace TamarackAdditions;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(CreateDirectory, SystemFoldersArePrivateAndMarkedOrdinaryFoldersAreNot)
{
    tqtest::PrivateHome home;
    FileManager fm = tq_fileManager();
    // The user's application-support folder is a system folder.
    ASSERT_TRUE(QDir(home.data()).removeRecursively());
    ASSERT_TRUE(FileManager::systemPaths().contains(home.data()));
    ASSERT_TRUE(fm.createDirectoryAtPathAttributesRecursively(home.data() + "/Tamarack/Bottles", {}, true));
    EXPECT_EQ(modeOf(home.data()), 0700u);
    EXPECT_TRUE(QFileInfo(home.data() + "/.localized").isFile());
    EXPECT_EQ(QFileInfo(home.data() + "/.localized").size(), 0);
    EXPECT_FALSE(QFileInfo::exists(home.data() + "/Tamarack/.localized")) << "ordinary folders get none";
    EXPECT_FALSE(QFileInfo::exists(home.data() + "/Tamarack/Bottles/.localized"));
    EXPECT_TRUE(QFileInfo(home.data() + "/Tamarack/Bottles").isDir());

    struct Case
    {
        const char *name;
        QString path;
        QVariantMap attributes;
        bool recursive;
        bool expected;
    };
    ASSERT_TRUE(tqtest::writeFile(home.path() + "/file", "keep"));
    QDir().mkpath(home.path() + "/existing");
    const Case cases[] = {
        {"a regular file stands there", home.path() + "/file", {}, true, false},
        {"a folder stands there", home.path() + "/existing", {}, true, true},
        {"missing parent, not recursive", home.path() + "/none/child", {}, false, false},
        {"with permissions", home.path() + "/perm/x", {{NSFilePosixPermissions, 0750}}, true, true},
        {"inside a file", home.path() + "/file/child", {}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fm.createDirectoryAtPathAttributesRecursively(c.path, c.attributes, c.recursive), c.expected);
    }
    QFile f(home.path() + "/file");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep") << "the file in the way is unchanged";
    EXPECT_EQ(modeOf(home.path() + "/perm/x"), 0750u);
    EXPECT_EQ(modeOf(home.path() + "/perm"), 0750u) << "parents get the same attributes";
}

TEST(FileIdentity, IsFileInDirectoryBySameFileNotByText)
{
    tqtest::PrivateHome home;
    FileManager fm = tq_fileManager();
    const QString dir = home.path() + "/dir";
    ASSERT_TRUE(tqtest::writeFile(dir + "/sub/file", "x"));
    ASSERT_TRUE(QFile::link(dir, home.path() + "/link"));
    struct Case
    {
        const char *name;
        QString path, folder;
        bool expected;
    };
    const Case cases[] = {
        {"itself", dir, dir, true},
        {"inside", dir + "/sub/file", dir, true},
        {"missing file inside", dir + "/sub/missing", dir, false},
        {"reached through a link to the folder", dir + "/sub/file", home.path() + "/link", true},
        {"outside", home.path(), dir, false},
        {"text prefix only", home.path() + "/dir2", dir, false},
        {"null path", QString(), dir, false},
        {"null folder", dir, QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fm.isFileInDirectory(c.path, c.folder), c.expected) << c.name;
    EXPECT_TRUE(fm.isSameFileAsFile(home.path() + "/link/sub/file", dir + "/sub/file"));
    EXPECT_FALSE(fm.isSameFileAsFile(dir, QString()));
}

TEST(RemoveFolderIfEmpty, RemovesAnEmptiedChainUpToButNeverTheLimit)
{
    tqtest::PrivateHome home;
    FileManager fm = tq_fileManager();
    const QString a = home.path() + "/a";
    ASSERT_TRUE(tqtest::writeFile(a + "/b/c/.DS_Store", ""));
    fm.removeFolderIfEmptyUpTo(a + "/b/c", a);
    EXPECT_FALSE(QFileInfo::exists(a + "/b"));
    EXPECT_TRUE(QFileInfo(a).isDir()) << "the limit stays";

    // A folder with something in it stops the walk; its emptied child still goes.
    ASSERT_TRUE(tqtest::writeFile(a + "/x/keep.txt", "k"));
    QDir().mkpath(a + "/x/y");
    fm.removeFolderIfEmptyUpTo(a + "/x/y", a);
    EXPECT_FALSE(QFileInfo::exists(a + "/x/y"));
    EXPECT_TRUE(QFileInfo::exists(a + "/x/keep.txt"));

    // Outside the limit, or the limit itself: nothing happens.
    QDir().mkpath(home.path() + "/outside");
    fm.removeFolderIfEmptyUpTo(home.path() + "/outside", a);
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/outside"));
    QDir().mkpath(home.path() + "/empty-limit");
    fm.removeFolderIfEmptyUpTo(home.path() + "/empty-limit", home.path() + "/empty-limit");
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/empty-limit"));
    // ".DS_Store" is matched ignoring case; any other file keeps the folder.
    ASSERT_TRUE(tqtest::writeFile(a + "/d/.ds_store", ""));
    ASSERT_TRUE(tqtest::writeFile(a + "/e/.hidden", ""));
    fm.removeFolderIfEmptyUpTo(a + "/d", a);
    fm.removeFolderIfEmptyUpTo(a + "/e", a);
    EXPECT_FALSE(QFileInfo::exists(a + "/d"));
    EXPECT_TRUE(QFileInfo::exists(a + "/e/.hidden"));
}

TEST(PathsForPeople, DisplayStringAndTemporaryNames)
{
    tqtest::PrivateHome home;
    FileManager fm = tq_fileManager();
    const QString user = fm.getDisplayStringForPath(home.home());
    EXPECT_FALSE(user.isEmpty());
    EXPECT_FALSE(user.contains("/"));
    EXPECT_EQ(fm.getDisplayStringForPath(home.home() + "/Documents/x.txt"),
              user + " \u25B9 Documents \u25B9 x.txt");
    EXPECT_EQ(fm.getDisplayStringForPath("/usr/share"), "/ \u25B9 usr \u25B9 share");

    const QString t = fm.temporaryPathFromTemplate("tqtestXXXXXX");
    EXPECT_TRUE(t.startsWith(QDir::tempPath() + "/tqtest"));
    EXPECT_EQ(QFileInfo(t).fileName().size(), 12);
    EXPECT_FALSE(QFileInfo(t).fileName().endsWith("XXXXXX"));
    EXPECT_FALSE(QFileInfo::exists(t)) << "nothing is created";
}

TEST(Bookmarks, FollowAMovedFolderAndRefuseTheTrash)
{
    tqtest::PrivateHome home;
    FileManager fm = tq_fileManager();
    const QString programs = home.home() + "/Programs";
    QDir().mkpath(programs);
    const QByteArray mark = fm.bookmarkDataFromPath(programs);
    ASSERT_FALSE(mark.isEmpty());
    bool stale = true;
    EXPECT_EQ(fm.pathFromBookmarkDataStale(mark, &stale), programs);
    EXPECT_FALSE(stale);

    QDir().mkpath(home.home() + "/Elsewhere/deeper");
    ASSERT_TRUE(QDir().rename(programs, home.home() + "/Elsewhere/deeper/Renamed"));
    EXPECT_EQ(fm.pathFromBookmarkDataStale(mark, &stale), home.home() + "/Elsewhere/deeper/Renamed");
    EXPECT_TRUE(stale);

    QString trashed;
    ASSERT_TRUE(fm.trashItemAtPathResultingItemPathError(home.home() + "/Elsewhere/deeper/Renamed", &trashed));
    EXPECT_TRUE(fm.isFileInTrash(trashed));
    EXPECT_EQ(fm.trashForFile(home.home()), home.data() + "/Trash");
    EXPECT_TRUE(fm.pathFromBookmarkDataStale(mark, &stale).isNull()) << "a trashed target gives nothing";

    EXPECT_TRUE(fm.pathFromBookmarkDataStale(QByteArray(), nullptr).isNull());
    EXPECT_TRUE(fm.pathFromBookmarkDataStale("not a bookmark", nullptr).isNull());
    QDir().mkpath(home.home() + "/gone");
    const QByteArray goneMark = fm.bookmarkDataFromPath(home.home() + "/gone");
    QDir(home.home() + "/gone").removeRecursively();
    EXPECT_TRUE(fm.pathFromBookmarkDataStale(goneMark, nullptr).isNull());
}

// A deleted file's inode number is soon given to a new file: the bookmark of the deleted file
// must not find the new one. (The new file here stands for the one that got the number.)
TEST(Bookmarks, ANewFileWithTheDeletedOnesNumberIsNotIt)
{
    tqtest::PrivateHome home;
    FileManager fm = tq_fileManager();
    const QString old = home.home() + "/old.txt", fresh = home.home() + "/fresh.txt";
    ASSERT_TRUE(tqtest::writeFile(old, "old"));
    const QByteArray mark = fm.bookmarkDataFromPath(old);
    ASSERT_TRUE(QFile::remove(old));
    usleep(20000);
    ASSERT_TRUE(tqtest::writeFile(fresh, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    QVariantMap reused = tq::PropertyList::fromData(mark)->toMap();
    if (!reused.contains("birth"))
        GTEST_SKIP() << "the file system records no birth times";
    reused.insert("inode", qlonglong(st.st_ino));
    const QByteArray reusedMark = tq::PropertyList::toData(reused, tq::PlistFormat::Binary);
    EXPECT_TRUE(fm.pathFromBookmarkDataStale(reusedMark, nullptr).isNull());
    // A new file under the old name is found by its name, as a stale bookmark.
    ASSERT_TRUE(QFile::rename(fresh, old));
    bool stale = false;
    EXPECT_EQ(fm.pathFromBookmarkDataStale(reusedMark, &stale), old);
    EXPECT_TRUE(stale);
}

// Two items that this user may not change: one log line, NO, and every other item fixed. A
// process that is not the owner cannot change permissions, so the walk runs as "nobody" over a
// tree in which two items belong to root.
TEST(MakeWritable, FailuresAreLoggedOnceAndTheWalkGoesOn)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to prepare files another user cannot change";
    tqtest::PrivateHome home;
    const QString root = home.path() + "/tree";
    const QStringList mine{root + "/a", root + "/sub", root + "/sub/b", root + "/sub/c"};
    const QStringList foreign{root + "/sub/root1", root + "/root2"};
    for (const QString &p : {root + "/a", root + "/sub/b", root + "/sub/c", root + "/sub/root1", root + "/root2"})
        ASSERT_TRUE(tqtest::writeFile(p, "x"));
    const uid_t nobody = 65534;
    for (QString p = home.path(); p != "/"; p = QFileInfo(p).path())
        ::chmod(QFile::encodeName(p).constData(), modeOf(p) | 0755);
    for (const QString &p : mine + QStringList{root}) {
        ASSERT_EQ(::chown(QFile::encodeName(p).constData(), nobody, nobody), 0);
        ::chmod(QFile::encodeName(p).constData(), QFileInfo(p).isDir() ? 0555 : 0444);
    }
    for (const QString &p : foreign)
        ::chmod(QFile::encodeName(p).constData(), 0444);

    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        const bool ok = tq_fileManager().makeWritableAtPathRecursively(root, true);
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipefd[1]);
    QByteArray log;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        log.append(buf, n);
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the result is NO";
    EXPECT_EQ(log.count("Could not change file attributes"), 1) << log.toStdString();
    for (const QString &p : mine + QStringList{root})
        EXPECT_TRUE(modeOf(p) & 0200) << p.toStdString();
    for (const QString &p : foreign)
        EXPECT_FALSE(modeOf(p) & 0200) << p.toStdString();
}

TEST(MakeWritable, SingleItemAndMissingItem)
{
    tqtest::PrivateHome home;
    const QString f = home.path() + "/ro";
    ASSERT_TRUE(tqtest::writeFile(f, "x"));
    ::chmod(QFile::encodeName(f).constData(), 0444);
    EXPECT_TRUE(tq_fileManager().makeWritableAtPathRecursively(f, false));
    EXPECT_EQ(modeOf(f), 0644u);
    EXPECT_FALSE(tq_fileManager().makeWritableAtPathRecursively(home.path() + "/missing", false));
}

TEST(Quarantine, CopyClearsTheAttributeInTheWholeTree)
{
    tqtest::PrivateHome home;
    const QString src = home.path() + "/src";
    ASSERT_TRUE(tqtest::writeFile(src + "/inner/file", "data"));
    ASSERT_TRUE(QFile::link("inner/file", src + "/link"));
    const char *attr = "user.com.apple.quarantine";
    if (::setxattr(QFile::encodeName(src + "/inner/file").constData(), attr, "q", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    ::setxattr(QFile::encodeName(src).constData(), attr, "q", 1, 0);
    QString error;
    ASSERT_TRUE(tq_fileManager().copyAndClearQuarantineItemAtPathToPathError(src, home.path() + "/dst", &error))
        << error.toStdString();
    char value[8];
    EXPECT_LT(::getxattr(QFile::encodeName(home.path() + "/dst/inner/file").constData(), attr, value, sizeof value), 0);
    EXPECT_LT(::getxattr(QFile::encodeName(home.path() + "/dst").constData(), attr, value, sizeof value), 0);
    EXPECT_GT(::getxattr(QFile::encodeName(src + "/inner/file").constData(), attr, value, sizeof value), 0)
        << "the source keeps its attribute";
    EXPECT_EQ(QFile::symLinkTarget(home.path() + "/dst/link"), home.path() + "/dst/inner/file");
    EXPECT_FALSE(tq_fileManager().copyItemAtPathToPathError(src, home.path() + "/dst", &error))
        << "an existing destination is never replaced";
}

namespace {

// A fixture application bundle registered in the desktop-entry registry.
struct Fixture
{
    QString path;
};

Fixture makeApp(const QString &path, const QString &id, const QVariant &version, bool withExecutable,
                const QByteArray &script = "#!/bin/sh\nexit 0\n", qint64 mtimeSecs = 0)
{
    QDir().mkpath(path + "/Contents/MacOS");
    QVariantMap info{{"CFBundleIdentifier", id},
                     {"CFBundleExecutable", "Tamarack"},
                     {"CFBundleURLTypes", QVariantList{QVariantMap{
                                              {"CFBundleURLSchemes",
                                               QVariantList{"com.pelbrook.private-Tamarack-app-scheme"}}}}}};
    if (version.isValid())
        info["CFBundleVersion"] = version;
    EXPECT_TRUE(tq::PropertyList::writeFile(path + "/Contents/Info.plist", info, tq::PlistFormat::Binary));
    if (withExecutable) {
        EXPECT_TRUE(tqtest::writeFile(path + "/Contents/MacOS/Tamarack", script));
        ::chmod(QFile::encodeName(path + "/Contents/MacOS/Tamarack").constData(), 0755);
    }
    EXPECT_TRUE(tq::ApplicationRegistry::registerBundle(path));
    if (mtimeSecs) {
        struct timeval tv[2] = {{mtimeSecs, 0}, {mtimeSecs, 0}};
        ::utimes(QFile::encodeName(path).constData(), tv);
    }
    return {path};
}

// Not the product's own identifier: Tamarack copies that other tests run would count as the
// running application.
const QString kId = "com.pelbrook.Tamarack.VersionRuleTest";
const QString kScheme = "com.pelbrook.private-Tamarack-app-scheme";

} // namespace

TEST(FindApplication, VersionRuleThenModificationTime)
{
    struct Candidate
    {
        const char *name;
        QString id;
        QVariant version;
        bool executable;
        qint64 mtime;
    };
    struct Case
    {
        const char *what;
        QList<Candidate> candidates;
        const char *expected; // name of the chosen bundle, or "" for none by the scheme rule
    };
    const qint64 t0 = 1700000000;
    const QList<Case> cases{
        {"higher minor wins", {{"new", kId, "15.1.0.1", true, t0}, {"old", kId, "15.0.9", true, t0 + 100}}, "new"},
        {"higher major wins", {{"a", kId, "14.9.9", true, t0 + 100}, {"b", kId, "15.0.0", true, t0}}, "b"},
        {"same major and minor: later modification", {{"older", kId, "15.1.0.1", true, t0}, {"newer", kId, "15.1.0.2", true, t0 + 50}}, "newer"},
        {"version with one dot only is never chosen", {{"short", kId, "16.1", true, t0 + 100}, {"ok", kId, "15.0.1", true, t0}}, "ok"},
        {"version 15 alone is never chosen", {{"bare", kId, "15", true, t0 + 100}, {"ok", kId, "14.0.1", true, t0}}, "ok"},
        {"missing executable is never chosen", {{"noexe", kId, "16.0.0", false, t0 + 100}, {"ok", kId, "15.0.0", true, t0}}, "ok"},
        {"major 0 is refused", {{"zero", kId, "0.5.0", true, t0 + 100}, {"ok", kId, "1.0.0", true, t0}}, "ok"},
        {"identifier compared ignoring case", {{"upper", kId.toUpper(), "15.1.0", true, t0}}, "upper"},
        {"another identifier is ignored", {{"other", "org.example.Other", "99.0.0", true, t0 + 100}, {"ok", kId, "15.0.0", true, t0}}, "ok"},
        {"a version that is not a string is refused", {{"number", kId, qlonglong(16), true, t0 + 100}, {"ok", kId, "15.0.0", true, t0}}, "ok"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::PrivateHome home;
        for (const Candidate &cand : c.candidates)
            makeApp(home.path() + "/apps/" + cand.name + "/Tamarack.app", cand.id, cand.version, cand.executable,
                    "#!/bin/sh\nexit 0\n", cand.mtime);
        const QString found =
            Workspace::TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(kId, kScheme);
        EXPECT_EQ(found, home.path() + "/apps/" + c.expected + "/Tamarack.app");
    }
}

TEST(FindApplication, RunningCopyWinsAndRegistryIsTheLastResort)
{
    // Programs run under an identifier of this test's own: tests running at the same time look
    // for running copies of theirs.
    const QString kId = "com.pelbrook.Tamarack.RunningCopyTest";
    tqtest::PrivateHome home;
    // Only a bundle the scheme rule refuses: the registry's lookup by identifier answers.
    makeApp(home.path() + "/apps/bare/Tamarack.app", kId, "15", true);
    EXPECT_EQ(Workspace::TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(kId, kScheme),
              home.path() + "/apps/bare/Tamarack.app");
    EXPECT_TRUE(Workspace::TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme("org.none", kScheme).isNull());

    // A running copy (its executable is a real program inside the bundle) wins over the rule.
    makeApp(home.path() + "/apps/best/Tamarack.app", kId, "99.0.0", true);
    const QString runningApp = home.path() + "/apps/running/Tamarack.app";
    makeApp(runningApp, kId, "1.0.0", false);
    ASSERT_TRUE(QFile::copy("/bin/sleep", runningApp + "/Contents/MacOS/Tamarack"));
    QProcess p;
    p.start(runningApp + "/Contents/MacOS/Tamarack", {"60"});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_TRUE(tqtest::waitFor([&] {
        return Workspace::TQ_findRunningAppBundleWithIdentifier(kId) == runningApp;
    }));
    EXPECT_EQ(Workspace::TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(kId, kScheme), runningApp);
    EXPECT_TRUE(Workspace::TQ_launchAppWithBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        kId, kScheme, LaunchDefault, {}));
    p.kill();
    p.waitForFinished();

    EXPECT_THROW(Workspace::TQ_findRunningAppBundleWithIdentifier(QString()), tq::AssertionFailure);
    try {
        Workspace::TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(QString(), kScheme);
    } catch (const tq::AssertionFailure &e) {
        EXPECT_EQ(e.message(), "Invalid parameter not satisfying: bundleIdentifier != nil");
    }
}

TEST(LaunchApplication, OpensTheBundleWithADocumentInARealProcess)
{
    // The launched program runs under an identifier of this test's own (see above).
    const QString kId = "com.pelbrook.Tamarack.LaunchTest";
    tqtest::PrivateHome home;
    const QString out = home.path() + "/launched.txt";
    const QByteArray script = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                              out.toUtf8() + ".part'\nmv '" + out.toUtf8() + ".part' '" + out.toUtf8() + "'\n";
    makeApp(home.path() + "/apps/Tamarack.app", kId, "15.1.0.29653", true, script);
    const QString doc = home.home() + "/My Setup (1).exe";
    ASSERT_TRUE(tqtest::writeFile(doc, "MZ"));
    ASSERT_TRUE(Workspace::TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        {QUrl::fromLocalFile(doc)}, kId, kScheme, LaunchDefault, {}));
    ASSERT_TRUE(tqtest::waitFor([&] { return QFile::exists(out); }));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), home.home() + "\n" + doc + "\n");

    EXPECT_FALSE(Workspace::TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        {}, "org.nothing.here", QString(), LaunchDefault, {}));
}
