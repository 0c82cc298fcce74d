// The web download against the tests' local web server: files arrive whole under a name that
// replaces nothing, redirects are followed to web addresses only, and every failure (error
// statuses, redirect loops and other schemes, a cut-off body, a silent server) is reported once,
// in words, with no file left behind.
#include "webdownload/WebDownload.h"

#include "HttpFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Recorder : tq::WebDownloadDelegate
{
    QString folder;
    QString name = QStringLiteral("file.bin");
    QStringList suggested;
    QString created;
    qint64 expected = -2;
    qint64 received = 0;
    int finished = 0;
    QStringList failures;

    void downloadDidReceiveResponse(tq::WebDownload *, qint64 length) override { expected = length; }
    void downloadDidReceiveDataOfLength(tq::WebDownload *, qint64 length) override { received += length; }
    QString downloadDecideDestinationWithSuggestedFilename(tq::WebDownload *, const QString &s) override
    {
        suggested.append(s);
        return folder + "/" + name;
    }
    void downloadDidCreateDestination(tq::WebDownload *, const QString &path) override { created = path; }
    void downloadDidFinish(tq::WebDownload *) override { ++finished; }
    void downloadDidFailWithError(tq::WebDownload *, const QString &d) override { failures.append(d); }
    bool ended() const { return finished + failures.size() > 0; }
};

class WebDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        payload = QByteArray(300000, 'a') + QByteArray("tail");
        ASSERT_TRUE(tqtest::writeFile(served.path() + "/setup.exe", payload));
        server = std::make_unique<tqtest::HttpFixture>(served.path());
        ASSERT_TRUE(server->isRunning());
        r.folder = cache.path();
    }
    // Runs a download of that path to its end.
    void run(const QString &path)
    {
        QNetworkRequest request{QUrl(path.startsWith("/") ? server->url(path) : path)};
        request.setRawHeader("User-Agent", "Agent/1 (test)");
        download = std::make_unique<tq::WebDownload>(request, &r);
        ASSERT_TRUE(tqtest::waitFor([&] { return r.ended(); }, 30000)) << path.toStdString();
        QCoreApplication::processEvents();
    }
    QStringList cacheFiles() const { return QDir(cache.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir served, cache;
    QByteArray payload;
    std::unique_ptr<tqtest::HttpFixture> server;
    std::unique_ptr<tq::WebDownload> download;
    Recorder r;
};

TEST_F(WebDownloadTest, FilesArriveWholeWithTheRequestsHeaders)
{
    struct Case { const char *path; qint64 expected; const char *suggested; };
    const Case cases[] = {
        {"/files/setup.exe", 300004, "setup.exe"},
        {"/nolength/setup.exe", -1, "setup.exe"},
        {"/redirect/3/setup.exe", 300004, "setup.exe"},
        {"/disposition/setup.exe?name=../../x", 300004, "../../x"},
        {"/disposition/setup.exe?name=/etc/passwd", 300004, "/etc/passwd"},
    };
    for (const Case &c : cases) {
        r = Recorder();
        r.folder = cache.path();
        r.name = QString("got-%1.exe").arg(&c - cases);
        run(c.path);
        EXPECT_EQ(r.finished, 1) << c.path << " " << r.failures.join("|").toStdString();
        EXPECT_EQ(r.expected, c.expected) << c.path;
        EXPECT_EQ(r.received, payload.size()) << c.path;
        EXPECT_EQ(r.suggested, QStringList{c.suggested}) << c.path;
        QFile f(r.created);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.path;
        EXPECT_EQ(f.readAll(), payload) << c.path;
    }
    const QStringList log = server->requests();
    ASSERT_FALSE(log.isEmpty());
    for (const QString &line : log)
        EXPECT_TRUE(line.endsWith(" Agent/1 (test)")) << line.toStdString();
}

TEST_F(WebDownloadTest, AnExistingFileIsNotReplaced)
{
    ASSERT_TRUE(tqtest::writeFile(cache.path() + "/file.bin", "mine"));
    ASSERT_TRUE(tqtest::writeFile(cache.path() + "/file-1.bin", "mine too"));
    ASSERT_TRUE(QFile::link(cache.path() + "/elsewhere", cache.path() + "/file-2.bin"));
    run("/files/setup.exe");
    EXPECT_EQ(r.finished, 1);
    EXPECT_EQ(r.created, cache.path() + "/file-3.bin");
    QFile mine(cache.path() + "/file.bin");
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "mine");
    EXPECT_FALSE(QFile::exists(cache.path() + "/elsewhere"));
}

TEST_F(WebDownloadTest, FailuresAreReportedOnceAndLeaveNoFile)
{
    tq::WebDownload::setStallTimeout(1500);
    struct Case { const char *path; const char *says; };
    const Case cases[] = {
        {"/loop", "too many times"},
        {"/to-file", "file:///etc/passwd"},
        {"/to-ftp", "not a web address"},
        {"/status/404", "404 Not Found"},
        {"/status/500", "500 Internal Server Error"},
        {"/truncated/setup.exe", ""},
        {"/stall", "stopped sending data"},
        {"file:///etc/passwd", "not a web address"},
        {"http://127.0.0.1:1/none", ""},
    };
    for (const Case &c : cases) {
        r = Recorder();
        r.folder = cache.path();
        run(c.path);
        ASSERT_EQ(r.failures.size(), 1) << c.path;
        EXPECT_EQ(r.finished, 0) << c.path;
        EXPECT_TRUE(r.failures.first().contains(c.says)) << c.path << ": " << r.failures.first().toStdString();
        EXPECT_EQ(cacheFiles(), QStringList()) << c.path;
        download.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(r.failures.size(), 1) << c.path;
    }
    tq::WebDownload::setStallTimeout(60000);
}

TEST_F(WebDownloadTest, CancellingRemovesThePartialFileSilently)
{
    QNetworkRequest request{QUrl(server->url("/stall"))};
    download = std::make_unique<tq::WebDownload>(request, &r);
    ASSERT_TRUE(tqtest::waitFor([&] { return !r.created.isEmpty(); }, 30000));
    EXPECT_EQ(r.expected, 1000);
    download->cancel();
    EXPECT_FALSE(download->isRunning());
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.ended());
    EXPECT_EQ(cacheFiles(), QStringList());
}

} // namespace
