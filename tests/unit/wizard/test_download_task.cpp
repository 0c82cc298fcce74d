// The installer download task against the tests' local web server, with a stand-in engine
// download subtask that takes the server's suggested name as it comes: main() on a worker waits
// for the download on the main thread, the file always lands in the installer folder, failures
// come back in words with nothing left behind, "Try Again" downloads again, the engine's
// checksum test decides, and cancelling frees the waiting worker.
#include "AIEMacDownloadTask.h"

#include "HttpFixture.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

tq::EngineRef control() { return tq::lookUpEngineClass(QStringLiteral("Control")); }

class DownloadTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        payload = QByteArray(200000, 'i') + "installer";
        sha = QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
        ASSERT_TRUE(tqtest::writeFile(served.path() + "/setup.exe", payload));
        server = std::make_unique<tqtest::HttpFixture>(served.path());
        ASSERT_TRUE(server->isRunning());
        installers = area.path() + "/cache/installers";
    }
    // The engine subtask and the task standing in for it, for a path of the server.
    void make(const QString &path, const QString &checksum = QString())
    {
        step = control()
                   .call("download:folder:sha256:",
                         {server->url(path), installers, checksum.isNull() ? QString(sha) : checksum})
                   .value<tq::EngineRef>();
        task = std::make_unique<AIEMacDownloadTask>(step, nullptr);
    }
    // Runs main() on a worker thread while the main thread serves the download.
    bool runMain()
    {
        std::atomic<int> result{-1};
        std::thread worker([&] {
            try {
                result = task->main() ? 1 : 0;
            } catch (...) {
                result = 2;
            }
        });
        EXPECT_TRUE(tqtest::waitFor([&] { return result != -1; }, 60000));
        worker.join();
        EXPECT_NE(result, 2);
        return result == 1;
    }
    // Every file below the test's area, relative to it.
    QStringList filesInArea() const
    {
        QStringList out;
        QDirIterator it(area.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next().mid(area.path().size() + 1));
        out.sort();
        return out;
    }

    QTemporaryDir served, area;
    QByteArray payload;
    QByteArray sha;
    QString installers;
    std::unique_ptr<tqtest::HttpFixture> server;
    tq::EngineRef step;
    std::unique_ptr<AIEMacDownloadTask> task;
};

TEST_F(DownloadTaskTest, TheInstallerArrivesInTheFolderAndGoesToTheEngine)
{
    make("/files/setup.exe");
    EXPECT_EQ(task->url(), server->url("/files/setup.exe"));
    EXPECT_EQ(task->downloadLocation(), installers);
    EXPECT_TRUE(task->valueForKey("needs_download").toBool());
    EXPECT_EQ(task->valueForKey("label").toString(), "Downloading Main App");
    EXPECT_EQ(task->valueForKey("AIEDownload"), QVariant::fromValue(step));
    EXPECT_EQ(task->valueForKey("AIEDownload.aiecore.name").toString(), "Main App");
    EXPECT_FALSE(task->hasSizeAndProgress());
    EXPECT_THROW(task->valueForKey("nothing"), tq::EngineException);

    EXPECT_TRUE(runMain());
    EXPECT_EQ(task->destFile(), installers + "/setup.exe");
    EXPECT_EQ(step.valueForKey("given").toList(), QVariantList{installers + "/setup.exe"});
    EXPECT_FALSE(task->valueForKey("needs_download").toBool());
    EXPECT_EQ(task->valueForKey("size").toLongLong(), payload.size());
    EXPECT_EQ(task->valueForKey("downloaded").toLongLong(), payload.size());
    EXPECT_TRUE(task->hasSizeAndProgress());
    EXPECT_FALSE(task->valueForKey("error").isValid());
    EXPECT_EQ(filesInArea(), QStringList{"cache/installers/setup.exe"});
    EXPECT_EQ(QFileInfo(installers).permissions() & 0x0077, 0) << "the folder is the user's own";
    const QStringList log = server->requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.first(), "GET /files/setup.exe Mozilla/5.0 (like Gecko) Tamarack");

    // A second download of the same file does not replace the first.
    make("/files/setup.exe");
    EXPECT_TRUE(runMain());
    EXPECT_EQ(task->destFile(), installers + "/setup-1.exe");
}

// Whatever name the server suggests (and the engine passes on), the file stays in the folder.
TEST_F(DownloadTaskTest, SuggestedNamesNeverLeaveTheFolder)
{
    struct Case { const char *name; const char *file; };
    const Case cases[] = {
        {"../../x", "x"},
        {"/etc/evil.exe", "evil.exe"},
        {"..", "installer"},
        {"a%5C..%5C..%5Cb.exe", "b.exe"},
        {"sub/dir/", "installer"},
    };
    for (const Case &c : cases) {
        make(QString("/disposition/setup.exe?name=") + c.name);
        ASSERT_TRUE(runMain()) << c.name << " " << task->error().toStdString();
        EXPECT_EQ(task->destFile(), installers + "/" + c.file) << c.name;
        QFile::remove(task->destFile());
    }
    EXPECT_EQ(filesInArea(), QStringList());
    EXPECT_FALSE(QFile::exists(area.path() + "/x"));
}

TEST_F(DownloadTaskTest, FailuresAreReportedInWordsAndTryAgainDownloadsAgain)
{
    make("/files/later.exe");
    EXPECT_FALSE(runMain());
    EXPECT_EQ(task->error(), "Could not download the Main App installer.\n\nThe server answered “404 Not Found”.");
    EXPECT_EQ(filesInArea(), QStringList());
    EXPECT_TRUE(task->valueForKey("needs_download").toBool());

    // Try Again: the same task downloads anew and waits for that download.
    ASSERT_TRUE(tqtest::writeFile(served.path() + "/later.exe", payload));
    EXPECT_TRUE(runMain());
    EXPECT_EQ(task->destFile(), installers + "/later.exe");
    EXPECT_EQ(server->requests().size(), 2);

    // The engine refuses a file whose checksum differs: a failure, and no file stays.
    make("/files/setup.exe", QString(64, 'f'));
    EXPECT_FALSE(runMain());
    EXPECT_TRUE(task->error().startsWith("Could not download the Main App installer.\n\nThe installer setup.exe does not match"))
        << task->error().toStdString();
    EXPECT_EQ(filesInArea(), QStringList{"cache/installers/later.exe"});
}

// An installer longer than the engine allows is refused, whether the server says so at once or
// only sends too much.
TEST_F(DownloadTaskTest, AnInstallerLargerThanTheEngineAllowsIsRefused)
{
    for (const char *path : {"/files/setup.exe", "/nolength/setup.exe"}) {
        make(path);
        step.setValueForKey(qlonglong(payload.size() - 1), "max_size");
        task = std::make_unique<AIEMacDownloadTask>(step, nullptr);
        EXPECT_FALSE(runMain()) << path;
        EXPECT_TRUE(task->error().startsWith("Could not download the Main App installer.\n\nThe installer is larger than"))
            << path << ": " << task->error().toStdString();
        EXPECT_EQ(filesInArea(), QStringList()) << path;
        EXPECT_TRUE(step.valueForKey("given").toList().isEmpty()) << path;
    }
}

TEST_F(DownloadTaskTest, NothingToDownloadAfterAFileWasPicked)
{
    make("/files/setup.exe");
    task->setValueForKey(QStringLiteral("/home/user/setup.exe"), "AIEDownload.aiecore.state.install_source");
    EXPECT_FALSE(task->valueForKey("needs_download").toBool());
    EXPECT_TRUE(runMain());
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(DownloadTaskTest, CancellingFreesTheWaitingWorker)
{
    make("/stall");
    std::atomic<int> result{-1};
    std::thread worker([&] { result = task->main() ? 1 : 0; });
    ASSERT_TRUE(tqtest::waitFor([&] { return QDir(installers).entryList(QDir::Files).size() == 1; }, 30000));
    EXPECT_EQ(result, -1);
    task->cancel();
    EXPECT_TRUE(tqtest::waitFor([&] { return result != -1; }, 10000));
    worker.join();
    EXPECT_TRUE(step.valueForKey("cancelled").toBool());
    EXPECT_EQ(filesInArea(), QStringList());
    // Once cancelled, every later run succeeds at once without a download.
    const int requests = server->requests().size();
    EXPECT_TRUE(runMain());
    EXPECT_EQ(server->requests().size(), requests);
}

} // namespace
