// Process launching and launch feedback: the arguments' bytes, the task's end notice, the
// launch-notify socket against real peers, the badge placement, the animation frames and the
// alerts that the tools' error output gives.
#include "CommandRunner.h"
#include "LaunchFeedbackDrawing.h"
#include "LaunchFeedbackInfo.h"
#include "TQTask.h"
#include "TestSupport.h"

#include "alerts/AlertPresenter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <pthread.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What this process writes to its standard error (the system log's copy) meanwhile.
class StderrCapture
{
public:
    StderrCapture()
    {
        fflush(stderr);
        m_saved = dup(2);
        m_file = std::tmpfile();
        dup2(fileno(m_file), 2);
    }
    ~StderrCapture() { restore(); }
    QByteArray text()
    {
        restore();
        std::rewind(m_file);
        QByteArray all;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            all.append(buffer, qsizetype(n));
        return all;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    int m_saved = -1;
    FILE *m_file = nullptr;
};

// A peer of the launch-notify socket.
int connectTo(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    memcpy(address.sun_path, p.constData(), size_t(p.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

QImage solid(QColor color, int size = 32)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

} // namespace

// ----------------------------------------------------------------------------- TQTask

TEST(TQTask, ArgumentsReachTheChildAsTheirPlainUtf8BytesAndTheEndIsAnnouncedOnce)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("args");
    const QString cafe = QString::fromUtf8("Caf\xC3\xA9"); // precomposed é
    TQTask task;
    task.setLaunchPath("/bin/sh");
    task.setArguments(QVariantList{"-c", "printf '%s|%s' \"$1\" \"$2\" > \"$3\"", "sh", cafe, 42, out});
    int ends = 0;
    TQTask *sender = nullptr;
    QObject::connect(&task, &TQTask::didTerminate, [&](TQTask *t) {
        ends++;
        sender = t;
    });
    ASSERT_TRUE(task.launch());
    ASSERT_TRUE(tqtest::waitFor([&] { return ends > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(sender, &task);
    EXPECT_EQ(readFile(out), QByteArray("Caf\xC3\xA9|42"));
    EXPECT_EQ(task.terminationStatus(), 0);

    const QVariantList wrapped = TQTask::argumentsWithStringsReplacedBySpecialStrings({cafe, 7});
    EXPECT_EQ(wrapped[0].value<TQTaskSpecialString>().fileSystemRepresentation(), QByteArray("Caf\xC3\xA9"));
    EXPECT_EQ(wrapped[1], QVariant(7));
}

TEST(TQTask, TheChildStartsWithTheDefaultSignalStateWhateverThisThreadBlocks)
{
    // This application's threads block the termination signals and ignore broken pipes; a
    // program started from them must still end on SIGTERM.
    sigset_t blocked, old;
    sigemptyset(&blocked);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGPIPE})
        sigaddset(&blocked, sig);
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    struct sigaction ignore {}, oldPipe {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe);

    QTemporaryDir dir;
    const QString out = dir.filePath("signals");
    TQTask task;
    // grep itself, not a shell: a shell clears its mask on start and would hide the fault.
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    task.setLaunchPath("/bin/grep");
    task.setArguments(QStringList{"-E", "^Sig(Blk|Ign)", "/proc/self/status"});
    task.setStandardOutputDescriptor(file.handle());
    bool ended = false;
    QObject::connect(&task, &TQTask::didTerminate, [&](TQTask *) { ended = true; });
    const bool launched = task.launch();
    sigaction(SIGPIPE, &oldPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(launched);
    ASSERT_TRUE(tqtest::waitFor([&] { return ended; }));
    EXPECT_EQ(readFile(out), QByteArray("SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"));
}

TEST(TQTask, AStreamGivenAsThisProcesssOwnIsInherited)
{
    // Standard output and error handed over as this process's own reach where this process's
    // go (here: files), not the null device.
    QTemporaryDir dir;
    QFile out(dir.filePath("out")), err(dir.filePath("err"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && err.open(QIODevice::WriteOnly));
    const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    fflush(stdout);
    fflush(stderr);
    dup2(out.handle(), STDOUT_FILENO);
    dup2(err.handle(), STDERR_FILENO);
    TQTask task;
    task.setLaunchPath("/bin/sh");
    task.setArguments(QStringList{"-c", "echo to-out; echo to-err >&2"});
    task.setStandardOutputDescriptor(STDOUT_FILENO);
    task.setStandardErrorDescriptor(STDERR_FILENO);
    bool ended = false;
    QObject::connect(&task, &TQTask::didTerminate, [&](TQTask *) { ended = true; });
    const bool launched = task.launch();
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    ASSERT_TRUE(launched);
    ASSERT_TRUE(tqtest::waitFor([&] { return ended; }));
    EXPECT_EQ(readFile(dir.filePath("out")), QByteArray("to-out\n"));
    EXPECT_EQ(readFile(dir.filePath("err")), QByteArray("to-err\n"));
}

// ----------------------------------------------------------------------------- the socket

TEST(LaunchFeedbackInfo, TheSocketIsPrivateAndGoesWithTheObject)
{
    LaunchFeedbackInfo *info = LaunchFeedbackInfo::initWithIcon(solid(Qt::red, 64));
    ASSERT_TRUE(info);
    const QString path = info->socketPath();
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(info->badgeIcon().size(), QSize(32, 32));
    EXPECT_EQ(info->lifeCounter(), 0);
    EXPECT_FALSE(info->notified());
    delete info;
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
}

TEST(LaunchFeedbackInfo, ReportsFromPeers)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool closeAfter;
        bool logged;
    };
    const Case cases[] = {
        {"the launch-notify word", QByteArray("\x21\x01\x00\x00", 4), true, false},
        {"a wrong word", QByteArray("\x01\x00\x00\x00", 4), true, true},
        {"two bytes, then closed", QByteArray("\x21\x01", 2), true, true},
        {"nothing, closed at once", QByteArray(), true, true},
        {"nothing, kept open", QByteArray(), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LaunchFeedbackInfo> info(LaunchFeedbackInfo::initWithIcon(solid(Qt::blue)));
        ASSERT_TRUE(info);
        StderrCapture log;
        const int fd = connectTo(info->socketPath());
        ASSERT_GE(fd, 0);
        if (!c.bytes.isEmpty())
            ASSERT_EQ(write(fd, c.bytes.constData(), size_t(c.bytes.size())), c.bytes.size());
        if (c.closeAfter)
            close(fd);
        // The main thread keeps running while a peer stays silent.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ticks++; });
        ticker.start(20);
        EXPECT_TRUE(tqtest::waitFor([&] { return info->notified(); }, LaunchFeedbackInfo::ReportTimeoutMs + 10000));
        if (!c.closeAfter) {
            EXPECT_GT(ticks, 5);
            close(fd);
        }
        const QByteArray text = log.text();
        EXPECT_EQ(text.contains("got an unexpected launch-notify response"), c.logged) << text.constData();
    }
}

TEST(LaunchFeedbackInfo, OnlyTheFirstConnectionCounts)
{
    std::unique_ptr<LaunchFeedbackInfo> info(LaunchFeedbackInfo::initWithIcon(solid(Qt::blue)));
    ASSERT_TRUE(info);
    const int first = connectTo(info->socketPath());
    ASSERT_EQ(write(first, "\x21\x01\x00\x00", 4), 4);
    close(first);
    ASSERT_TRUE(tqtest::waitFor([&] { return info->notified(); }));
    info->setNotified(false);
    const int second = connectTo(info->socketPath());
    if (second >= 0) {
        (void)write(second, "\x21\x01\x00\x00", 4);
        close(second);
    }
    tqtest::waitFor([] { return false; }, 300);
    EXPECT_FALSE(info->notified());
}

// ----------------------------------------------------------------------------- badge placement

TEST(LaunchFeedbackDrawing, BadgePlacement)
{
    struct Case
    {
        const char *orientation;
        bool bounce;
        int position;
        int lifeCounter;
        QPoint origin;
    };
    // Icon 128 by 128, badge 32 by 32. With c = 4: t = trunc(sin(1.3333) * 6) = 5, d = 1.
    // With c = 0: d = 6; with c = 5: sin(1.6667) * 6 = 5.97, t = 5, d = 1.
    const Case cases[] = {
        {"bottom", false, 0, 0, {0, 96}},
        {"bottom", false, 1, 0, {37, 96}},
        {"bottom", false, 2, 9, {74, 96}},
        {"left", false, 0, 0, {96, 96}},
        {"left", false, 1, 0, {96, 59}},
        {"right", false, 0, 0, {0, 96}},
        {"right", false, 2, 0, {0, 22}},
        {"bottom", true, 0, 0, {0, 90}},
        {"bottom", true, 1, 4, {37, 95}},
        {"bottom", true, 0, 5, {0, 95}},
        {"left", true, 0, 0, {90, 96}},
        {"left", true, 1, 4, {95, 59}},
        {"right", true, 0, 0, {6, 96}},
        {"right", true, 1, 4, {1, 59}},
        {"top", true, 0, 4, {0, 95}},
        {"top", false, 1, 0, {0, 59}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 bounce %2 k %3 c %4").arg(c.orientation).arg(c.bounce).arg(c.position).arg(c.lifeCounter).toStdString());
        const QVariantMap info{{"imageSize", QSize(128, 128)}, {"bounce", c.bounce}, {"orientation", c.orientation}};
        EXPECT_EQ(launchfeedback::badgeOrigin(info, QSize(32, 32), c.position, c.lifeCounter), c.origin);
    }
    // The Dock's preferences: missing entries mean a bouncing Dock at the bottom.
    const QVariantMap plain = launchfeedback::drawInfoForImageSize({}, QSize(128, 128));
    EXPECT_EQ(plain.value("bounce"), QVariant(true));
    EXPECT_EQ(plain.value("orientation"), QVariant("bottom"));
    const QVariantMap side = launchfeedback::drawInfoForImageSize({{"launchanim", false}, {"orientation", "left"}}, QSize(64, 64));
    EXPECT_EQ(side.value("bounce"), QVariant(false));
    EXPECT_EQ(side.value("orientation"), QVariant("left"));
}

// ----------------------------------------------------------------------------- frames

namespace {

// Draws badges the product's way and keeps every frame.
class FrameRecorder : public CommandRunnerDelegate
{
public:
    QMap<QString, QString> environment;
    QList<QImage> frames;
    int finished = 0;
    QMap<QString, QString> environmentForCommands() override { return environment; }
    QVariantMap launchFeedbackDrawInfoForImageSize(const QSize &size) override
    {
        return launchfeedback::drawInfoForImageSize({{"launchanim", false}}, size);
    }
    void drawLaunchFeedbackPositionInfo(QPainter &painter, LaunchFeedbackInfo *info, int position,
                                        const QVariantMap &drawInfo) override
    {
        launchfeedback::drawBadge(painter, info->badgeIcon(), drawInfo, position, info->lifeCounter());
    }
    QImage applicationIcon() override { return solid(Qt::white, 128); }
    void setApplicationIconImage(const QImage &image) override { frames.append(image); }
    void finishedLaunches() override { finished++; }
};

class Runner : public ::testing::Test
{
protected:
    void SetUp() override { CommandRunner::shared()->setDelegate(&recorder); }
    void TearDown() override
    {
        for (LaunchFeedbackInfo *info : CommandRunner::shared()->pendingAppLaunches())
            info->setNotified(true);
        tqtest::waitFor([] { return !CommandRunner::shared()->launchFeedbackTimerActive(); }, 5000);
        tqtest::waitFor([] { return CommandRunner::shared()->tasksInProgressCount() == 0; }, 10000);
        CommandRunner::shared()->setDelegate(nullptr);
    }
    FrameRecorder recorder;
    tq::ScriptedAlertPresenter alerts;
};

// The top-left pixel of the first badge of a Dock at the bottom (no bounce).
QRgb badgePixel(const QImage &frame)
{
    return frame.pixel(0, 0);
}

} // namespace

TEST_F(Runner, BadgesUntilReportedThenThePlainIcon)
{
    CommandRunner *runner = CommandRunner::shared();
    LaunchFeedbackInfo *reported = runner->startLaunchNotify(solid(Qt::red));
    LaunchFeedbackInfo *silent = runner->startLaunchNotify(solid(Qt::blue));
    ASSERT_TRUE(reported && silent);
    runner->updateLaunchNotify();
    ASSERT_EQ(recorder.frames.size(), 1);
    EXPECT_EQ(badgePixel(recorder.frames[0]), QColor(Qt::red).rgb());
    EXPECT_EQ(recorder.frames[0].pixel(37, 0), QColor(Qt::blue).rgb());

    // Reported: gone in the next frame; the other moves to the first place.
    reported->setNotified(true);
    runner->updateLaunchNotify();
    EXPECT_EQ(badgePixel(recorder.frames.last()), QColor(Qt::blue).rgb());
    EXPECT_EQ(runner->pendingAppLaunches(), QList<LaunchFeedbackInfo *>{silent});

    // Never reported: drawn while its counter is at most 800, gone in the frame after.
    while (silent->lifeCounter() <= 800)
        runner->updateLaunchNotify();
    EXPECT_EQ(badgePixel(recorder.frames.last()), QColor(Qt::blue).rgb());
    runner->updateLaunchNotify();
    EXPECT_EQ(badgePixel(recorder.frames.last()), QColor(Qt::white).rgb());
    EXPECT_TRUE(runner->pendingAppLaunches().isEmpty());
    EXPECT_EQ(recorder.finished, 0);
    // The next frame finds nothing pending: the timer pauses.
    const int frames = recorder.frames.size();
    runner->updateLaunchNotify();
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(recorder.frames.size(), frames);
    EXPECT_FALSE(runner->launchFeedbackTimerActive());
}

TEST_F(Runner, TheCommandGetsTheSocketOnlyWithAnIcon)
{
    QTemporaryDir dir;
    recorder.environment = {{"PATH", "/usr/bin:/bin"}, {"TQ_MARK", "x"}};
    const QString plain = dir.filePath("plain"), fed = dir.filePath("fed");
    const QString line = "printf '%s|%s' \"$TQ_MARK\" \"$TQ_LAUNCH_NOTIFY_SOCKET\" > ";
    CommandRunner::shared()->forkExecCommand(line + plain);
    CommandRunner::shared()->forkExecCommandWithArgs(
        line + fed + "; printf '\\041\\001\\000\\000' | /usr/bin/python3 -c 'import socket,os,sys; "
                     "s=socket.socket(socket.AF_UNIX); s.connect(os.environ[\"TQ_LAUNCH_NOTIFY_SOCKET\"]); "
                     "s.sendall(sys.stdin.buffer.read())'",
        {{"icon", solid(Qt::green)}});
    ASSERT_EQ(CommandRunner::shared()->pendingAppLaunches().size(), 1);
    LaunchFeedbackInfo *info = CommandRunner::shared()->pendingAppLaunches().first();
    QPointer<LaunchFeedbackInfo> watch(info);
    const QString socket = info->socketPath();
    ASSERT_TRUE(tqtest::waitFor([&] { return !watch || info->notified(); }));
    ASSERT_TRUE(tqtest::waitFor([] { return CommandRunner::shared()->tasksInProgressCount() == 0; }));
    EXPECT_EQ(readFile(plain), QByteArray("x|"));
    EXPECT_EQ(readFile(fed), ("x|" + socket).toUtf8());
    EXPECT_TRUE(alerts.shown().isEmpty());
    // Feedback ended: the socket is gone with its object.
    ASSERT_TRUE(tqtest::waitFor([&] { return !watch; }));
    EXPECT_FALSE(QFileInfo::exists(socket));
}

TEST_F(Runner, ErrorOutputAndFailedStartsGiveTheirAlerts)
{
    struct Case
    {
        const char *stderrText;
        QString doc;
        QString message;
    };
    const Case cases[] = {
        {"tqstart: (error 31) no program", "/docs/a b.txt", "Tamarack was unable to open /docs/a b.txt."},
        {"wine: x.exe: No such file or directory", "/docs/x.exe", "Tamarack was unable to start /docs/x.exe."},
        {"No such file or directory (error 31)", "/docs/both", "Tamarack was unable to open /docs/both."},
        {"(error 31)", QString(), "Tamarack was unable to open this document."},
        {"No such file or directory", QString(), "Tamarack was unable to start this application."},
        {"some other complaint", "/docs/c", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stderrText);
        const int before = alerts.shown().size();
        QVariantMap args{{"icon", solid(Qt::red)}};
        if (!c.doc.isEmpty())
            args.insert("doc", c.doc);
        // The program exits at once; its error output ends the feedback.
        CommandRunner::shared()->forkExecCommandWithArgs(QStringLiteral("echo '%1' >&2").arg(c.stderrText), args);
        ASSERT_TRUE(tqtest::waitFor([] { return CommandRunner::shared()->tasksInProgressCount() == 0; }));
        ASSERT_TRUE(tqtest::waitFor([] { return CommandRunner::shared()->pendingAppLaunches().isEmpty(); }));
        EXPECT_EQ(alerts.shown().size(), before + (c.message.isEmpty() ? 0 : 1));
        if (!c.message.isEmpty())
            EXPECT_EQ(alerts.shown().last().messageText, c.message);
    }

    // A start failure (no descriptor left for the error pipe).
    rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    int highest = 0;
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries))
        highest = qMax(highest, fd.fileName().toInt());
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(highest + 1);
    // Every descriptor below the limit is taken now.
    QList<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fillers.size() < 4096;)
        fillers.append(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    CommandRunner::shared()->forkExecCommand("true");
    setrlimit(RLIMIT_NOFILE, &saved);
    for (int fd : fillers)
        close(fd);
    ASSERT_FALSE(alerts.shown().isEmpty());
    EXPECT_EQ(alerts.shown().last().messageText, "Tamarack could not open the document or program.");
    EXPECT_EQ(alerts.shown().last().informativeText, "An error occurred when attempting to launch a new task.");
}

TEST_F(Runner, CommandLinesWithQuotesNewlinesAndNonAsciiTextRunAsGiven)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("o\xC3\xBC t"); // "oü t"
    const QString text = QString::fromUtf8("it's \"quoted\"\nline 2 \xE2\x9C\x93");
    QString quoted = text;
    quoted.replace("'", "'\\''");
    CommandRunner::shared()->forkExecCommandWithArgs(QStringLiteral("printf '%s' '%1' > '%2'").arg(quoted, out),
                                                     {{"workdir", dir.path()}});
    // An empty command line still runs (sh -c '').
    CommandRunner::shared()->forkExecCommand(QString());
    ASSERT_TRUE(tqtest::waitFor([] { return CommandRunner::shared()->tasksInProgressCount() == 0; }));
    EXPECT_EQ(readFile(out), text.toUtf8());
    EXPECT_TRUE(alerts.shown().isEmpty());
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
