#include "trash/Trash.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

TEST(Trash, HomeTrashTakesItemsWithInfoAndUniqueNames)
{
    tqtest::PrivateHome home;
    const QString trash = home.data() + "/Trash";
    EXPECT_EQ(tq::Trash::trashDirectoryForPath(home.home() + "/Documents/not-yet", false), QString())
        << "without create nothing is made";
    EXPECT_EQ(tq::Trash::trashDirectoryForPath(home.home() + "/Documents/not-yet"), trash);
    EXPECT_TRUE(QFileInfo(trash + "/files").isDir());
    EXPECT_TRUE(QFileInfo(trash + "/info").isDir());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(trash).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString a = home.home() + "/Docs/Café 100%.txt";
    const QString b = home.home() + "/Other/Café 100%.txt";
    ASSERT_TRUE(tqtest::writeFile(a, "first"));
    ASSERT_TRUE(tqtest::writeFile(b, "second"));
    QString ta, tb;
    ASSERT_TRUE(tq::Trash::moveToTrash(a, &ta));
    ASSERT_TRUE(tq::Trash::moveToTrash(b, &tb));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(ta, trash + "/files/Café 100%.txt");
    EXPECT_EQ(tb, trash + "/files/Café 100%.2.txt");
    EXPECT_EQ(readAll(tb), "second");
    const QString info = readAll(trash + "/info/Café 100%.txt.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QString(QUrl::toPercentEncoding(a, "/")) + "\n"))
        << info.toStdString();
    EXPECT_TRUE(info.contains("\nDeletionDate=20"));

    // A folder moves whole.
    ASSERT_TRUE(tqtest::writeFile(home.home() + "/Tree/sub/file", "x"));
    QString tt;
    ASSERT_TRUE(tq::Trash::moveToTrash(home.home() + "/Tree", &tt));
    EXPECT_TRUE(QFile::exists(tt + "/sub/file"));

    QString error;
    EXPECT_FALSE(tq::Trash::moveToTrash(home.home() + "/missing", nullptr, &error));
    EXPECT_TRUE(error.contains("missing"));
    EXPECT_FALSE(tq::Trash::moveToTrash(ta, nullptr, &error)) << "nothing moves within the trash";
}

// Another file system gets the trash at its top folder. /dev/shm is a separate tmpfs on most
// machines; the test is skipped where it is not.
TEST(Trash, OtherFileSystemUsesTopDirectoryTrash)
{
    tqtest::PrivateHome home;
    struct stat shm {}, mine {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(home.data()).constData(), &mine) != 0 ||
        shm.st_dev == mine.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    struct stat root {};
    ::stat("/dev", &root);
    if (root.st_dev == shm.st_dev)
        GTEST_SKIP() << "/dev/shm is not a mount point";
    const QString own = "/dev/shm/.Trash-" + QString::number(::getuid());
    const bool existed = QFileInfo::exists(own);
    QTemporaryDir dir("/dev/shm/tq-trash-test-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + "/item";
    ASSERT_TRUE(tqtest::writeFile(file, "x"));
    const bool sharedTrash = QFileInfo("/dev/shm/.Trash").isDir();
    if (sharedTrash)
        GTEST_SKIP() << "an administrator's shared trash exists here";
    EXPECT_EQ(tq::Trash::trashDirectoryForPath(file), own);
    QString trashed;
    ASSERT_TRUE(tq::Trash::moveToTrash(file, &trashed));
    EXPECT_TRUE(trashed.startsWith(own + "/files/item"));
    const QString infoName = QFileInfo(trashed).fileName() + ".trashinfo";
    const QString info = readAll(own + "/info/" + infoName);
    EXPECT_TRUE(info.contains("\nPath=" + QFileInfo(dir.path()).fileName() + "/item\n"))
        << "relative to the top folder: " << info.toStdString();
    QFile::remove(trashed);
    QFile::remove(own + "/info/" + infoName);
    if (!existed)
        QDir(own).removeRecursively();
}
