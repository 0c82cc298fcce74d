// The quit decision of the application delegate, the reply owed while the server starts, and
// documents opened as X clients.
#include "DelegateTestSupport.h"
#include "XApplication.h"

#include "alerts/AlertPresenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace {

// Holds the server lock on a thread of its own, as the X server thread does while it runs.
class FakeServerThread
{
public:
    explicit FakeServerThread(XServer &server)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_thread = std::thread([this, &server] {
            server.serverLock().lock();
            {
                std::lock_guard<std::mutex> l(m_mutex);
                m_holding = true;
            }
            m_changed.notify_all();
            std::unique_lock<std::mutex> l(m_mutex);
            m_changed.wait(l, [this] { return m_release; });
            server.serverLock().unlock();
        });
        m_changed.wait(lock, [this] { return m_holding; });
    }
    ~FakeServerThread() { release(); }
    void release()
    {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_release = false;
    std::thread m_thread;
};

struct QuitCase {
    const char *name;
    int state;
    bool serverRuns;        // a server thread holds the lock
    bool quitWithoutQuery;
    bool clientRunning;
    int startClients;
    int answer;             // alert button, 0 when no alert is expected
    XServer::TerminateReply reply;
    bool quitEventSent;
};

class QuitDecision : public ::testing::TestWithParam<QuitCase> {
protected:
    void SetUp() override
    {
        probe_reset_ring();
        quartzServerQuitting = 0;
        quartzRootless = 1;
    }
    void TearDown() override
    {
        quartzServerQuitting = 0;
        quartzStartClients = 1;
        probe_reset_ring();
    }
};

TEST_P(QuitDecision, AnswersAsTheTableSays)
{
    const QuitCase &c = GetParam();
    TestServer server;
    server.m_serverState = c.state;
    server.m_sendServerEvents = c.state == XServer::Running;
    server.m_quitWithoutQuery = c.quitWithoutQuery;
    server.clientRunning = c.clientRunning;
    quartzStartClients = c.startClients;
    tq::ScriptedAlertPresenter alerts;
    if (c.answer)
        alerts.queueButton(c.answer);

    std::unique_ptr<FakeServerThread> thread;
    if (c.serverRuns)
        thread = std::make_unique<FakeServerThread>(server);
    XServer::TerminateReply reply = server.applicationShouldTerminate();
    std::vector<int> types = queuedTypes();
    thread.reset();

    EXPECT_EQ(reply, c.reply);
    ASSERT_EQ(alerts.shown().size(), c.answer ? 1 : 0);
    if (c.answer) {
        EXPECT_EQ(alerts.shown()[0].messageText, "Quit X server?");
        EXPECT_EQ(alerts.shown()[0].informativeText,
                  "Quitting the X server will terminate any running X Window System programs.");
        EXPECT_EQ(alerts.shown()[0].buttons, (QStringList{"Quit", "Cancel"}));
    }
    bool quitSent = std::find(types.begin(), types.end(), int(kQuartzEventQuit)) != types.end();
    EXPECT_EQ(quitSent, c.quitEventSent);
    if (reply == XServer::TerminateCancel) {
        EXPECT_EQ(quartzServerQuitting, 0);
        EXPECT_EQ(server.interrupts, 0);
        EXPECT_EQ(server.sendServerEvents(), c.state == XServer::Running);
    } else {
        EXPECT_EQ(quartzServerQuitting, 1);
        EXPECT_EQ(server.interrupts, 1);
    }
    EXPECT_EQ(server.pendingAppQuitReply(), reply == XServer::TerminateLater);
    if (!c.serverRuns)
        EXPECT_EQ(server.serverState(), XServer::Ended);
    else if (quitSent)
        EXPECT_EQ(server.serverState(), XServer::Quitting);
    if (!c.serverRuns)
        server.serverLock().unlock();
}

constexpr int Quit = tq::AlertFirstButtonReturn, Cancel = tq::AlertSecondButtonReturn;
using R = XServer::TerminateReply;

INSTANTIATE_TEST_SUITE_P(
    Table, QuitDecision,
    ::testing::Values(
        QuitCase{"RunningNoClientClientsStarted", 2, true, false, false, 1, 0, R::TerminateNow, true},
        QuitCase{"RunningNoClientsStartedAsks", 2, true, false, false, 0, Quit, R::TerminateNow, true},
        QuitCase{"RunningCancelKeepsRunning", 2, true, false, false, 0, Cancel, R::TerminateCancel, false},
        QuitCase{"RunningClientAsks", 2, true, false, true, 1, Quit, R::TerminateNow, true},
        QuitCase{"RunningClientCancel", 2, true, false, true, 1, Cancel, R::TerminateCancel, false},
        QuitCase{"WindowManagerSaysNoQuery", 2, true, true, true, 0, 0, R::TerminateNow, true},
        QuitCase{"StartingRepliesLater", 1, true, false, false, 1, 0, R::TerminateLater, false},
        QuitCase{"StartingAsksThenLater", 1, true, false, false, 0, Quit, R::TerminateLater, false},
        QuitCase{"StartingCancel", 1, true, false, true, 1, Cancel, R::TerminateCancel, false},
        QuitCase{"NoServerThreadQuitsAtOnce", 1, false, false, true, 0, 0, R::TerminateNow, false},
        QuitCase{"NotStartedQuitsAtOnce", 0, false, false, false, 1, 0, R::TerminateNow, false},
        QuitCase{"QuittingAlreadyQuitsNow", 3, true, true, false, 1, 0, R::TerminateNow, false}),
    [](const ::testing::TestParamInfo<QuitCase> &info) { return std::string(info.param.name); });

// A quit asked for while the server starts is answered when the server reports that it has
// started: then the server is quit and the application ends.
TEST(QuitWhileStarting, IsAnsweredOnceTheServerHasStarted)
{
    probe_reset_ring();
    quartzServerQuitting = 0;
    quartzStartClients = 1;
    quartzRootless = 1;
    auto *app = qobject_cast<XApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    TestServer server;
    app->setXServer(&server);
    server.m_serverState = XServer::Starting;
    auto thread = std::make_unique<FakeServerThread>(server);

    bool startedReported = false;
    bool quitAfterStart = false;
    std::thread watcher;
    QTimer::singleShot(0, app, [&] { app->terminate(); });
    QTimer::singleShot(300, app, [&] {
        // Still running: nothing has been answered yet.
        EXPECT_TRUE(server.pendingAppQuitReply());
        startedReported = true;
        // The server thread ends its run once it sees the quit event.
        watcher = std::thread([&] {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 10000) {
                bool quit = false;
                for (int type : queuedTypes())
                    quit |= type == kQuartzEventQuit;
                if (quit)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            thread->release();
        });
        server.handlePortMessage(kQuartzMsgServerStarted, QByteArray());
    });
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [&] { quitAfterStart = startedReported; });
    QTimer::singleShot(15000, app, [&] { app->exit(2); });
    int result = app->exec();
    if (watcher.joinable())
        watcher.join();

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(quitAfterStart);
    EXPECT_FALSE(server.pendingAppQuitReply());
    EXPECT_EQ(server.serverState(), XServer::Quitting);
    server.serverLock().unlock();
    app->setXServer(nullptr);
    quartzServerQuitting = 0;
}

// The quit question's alert, answered from inside its modal loop after the server has
// reported a new generation's start (as it does after its last client left).
class StartReportedWhileAsking : public tq::AlertPresenter
{
public:
    StartReportedWhileAsking(TestServer &server, int answer)
        : m_server(server), m_answer(answer), m_previous(&tq::AlertPresenter::current())
    {
        setCurrent(this);
    }
    ~StartReportedWhileAsking() override { setCurrent(m_previous); }

    tq::AlertResponse runModal(const tq::Alert &) override
    {
        QuartzMessageMainThread(kQuartzMsgServerStarted, nullptr, 0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        eventsFlowedWhileAsking = m_server.sendServerEvents();
        return {m_answer, false};
    }
    void beginSheet(const tq::Alert &, QWidget *, Handler) override {}

    bool eventsFlowedWhileAsking = true;

private:
    TestServer &m_server;
    int m_answer;
    tq::AlertPresenter *m_previous;
};

// Keys typed into the question belong to it: a start report arriving meanwhile waits for the
// answer, and is then handled (events flow again after Cancel; after Quit the server is quit).
TEST(QuitQuestion, ServerMessagesWaitForTheAnswer)
{
    for (int answer : {int(tq::AlertSecondButtonReturn), int(tq::AlertFirstButtonReturn)}) {
        probe_reset_ring();
        quartzServerQuitting = 0;
        quartzStartClients = 1;
        quartzRootless = 0;
        TestServer server;
        server.m_serverState = XServer::Running;
        server.m_sendServerEvents = true;
        server.clientRunning = true;
        FakeServerThread thread(server);
        StartReportedWhileAsking alerts(server, answer);

        XServer::TerminateReply reply = server.applicationShouldTerminate();
        EXPECT_FALSE(alerts.eventsFlowedWhileAsking) << answer;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        std::vector<int> types = queuedTypes();
        bool quitSent = std::find(types.begin(), types.end(), int(kQuartzEventQuit)) != types.end();
        if (answer == tq::AlertSecondButtonReturn) {
            EXPECT_EQ(reply, XServer::TerminateCancel);
            EXPECT_TRUE(server.sendServerEvents());
            // The start report was handled after the answer: the keymap is read again.
            EXPECT_NE(std::find(types.begin(), types.end(), int(kQuartzEventReloadKeymap)), types.end());
            EXPECT_FALSE(quitSent);
        } else {
            EXPECT_EQ(reply, XServer::TerminateNow);
            EXPECT_TRUE(quitSent);
        }
        thread.release();
    }
    quartzServerQuitting = 0;
    quartzRootless = 1;
    probe_reset_ring();
}

TEST(OpenFile, PerServerState)
{
    quartzServerQuitting = 0;
    TestServer server;
    server.m_serverState = XServer::NotStarted;
    EXPECT_FALSE(server.applicationOpenFile(":1"));
    EXPECT_TRUE(server.applicationOpenFile("/usr/bin/xlogo"));
    server.m_serverState = XServer::Starting;
    EXPECT_FALSE(server.applicationOpenFile(":0"));
    EXPECT_TRUE(server.applicationOpenFile("/usr/bin/xeyes"));
    for (int state : {XServer::Quitting, XServer::Ended}) {
        server.m_serverState = state;
        EXPECT_FALSE(server.applicationOpenFile("/usr/bin/xlogo")) << state;
    }
}

TEST(MakeSafePath, QuotesForTheShell)
{
    const std::pair<const char *, const char *> cases[] = {
        {"it's", "'it'\\''s'"},
        {"/usr/bin/xterm", "'/usr/bin/xterm'"},
        {"a b;$(rm -rf x)`y`", "'a b;$(rm -rf x)`y`'"},
        {"''", "''\\'''\\'''"},
        {"", "''"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(XServer::makeSafePath(in), QString(out)) << in;
}

} // namespace
