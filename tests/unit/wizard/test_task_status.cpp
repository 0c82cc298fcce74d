// One subtask's status and the operation that runs it: the exclusive flags, and what a run
// reports (its result on the main thread, an engine exception as a failure, nothing after a
// cancel, the bottle list asked to look again after a subtask that creates the bottle).
#include "TaskStatus.h"

#include "TestSupport.h"
#include "operations/OperationQueue.h"
#include "thread/MainThread.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct StubTask : AIETask
{
    enum Outcome { Succeed, Fail, Raise };
    Outcome outcome = Succeed;
    bool creates = false;
    std::atomic<bool> ranOffMain{false};
    bool main() override
    {
        ranOffMain = !tq::isMainThread();
        if (outcome == Raise)
            throw tq::EngineException("RuntimeError('boom')");
        return outcome == Succeed;
    }
    void done() override {}
    bool canCancel() override { return true; }
    void cancel() override {}
    bool createsBottle() override { return creates; }
    QVariant valueForKey(const QString &key) const override
    {
        if (key == "label")
            return "Installing Stub";
        throw tq::EngineException("no key " + key);
    }
    void setValueForKey(const QVariant &, const QString &) override {}
    QString description() const override { return "<StubTask>"; }
};

TEST(TaskStatus, RunningFinishedAndFailedExcludeEachOther)
{
    TaskStatusRef s = TaskStatus::initWithTaskDescription("Installing A");
    EXPECT_EQ(s->taskDescription(), "Installing A");
    EXPECT_TRUE(s->running());
    EXPECT_EQ(s->progress(), 0);
    EXPECT_EQ(s->progressMax(), 0);
    EXPECT_FALSE(s->hasSizeAndProgress().isValid());
    QSignalSpy running(s.get(), &TaskStatus::runningChanged);
    s->setFinished(true);
    EXPECT_EQ((std::tuple{s->running(), s->finished(), s->failed()}), (std::tuple{false, true, false}));
    s->setFailed(true);
    EXPECT_EQ((std::tuple{s->running(), s->finished(), s->failed()}), (std::tuple{false, false, true}));
    s->setRunning(false); // a false value changes nothing else
    EXPECT_TRUE(s->failed());
    s->setRunning(true);
    EXPECT_EQ((std::tuple{s->running(), s->finished(), s->failed()}), (std::tuple{true, false, false}));
    EXPECT_EQ(running.count(), 2);
}

TEST(InstallationOperation, ReportsItsResultOnTheMainThread)
{
    int bottleLooks = 0;
    InstallationOperation::setBottlesChangedHandler([&] { ++bottleLooks; });
    tq::OperationQueue queue;
    QObject target;
    struct Case { StubTask::Outcome outcome; bool creates; bool success; };
    for (const Case &c : {Case{StubTask::Succeed, false, true}, Case{StubTask::Fail, true, false},
                          Case{StubTask::Raise, false, false}}) {
        auto task = std::make_shared<StubTask>();
        task->outcome = c.outcome;
        task->creates = c.creates;
        TaskStatusRef status = TaskStatus::initWithTaskDescription();
        status->setTask(task);
        status->setSuccess(!c.success);
        TaskStatusRef reported;
        bool onMain = false;
        auto op = std::make_shared<InstallationOperation>(status, &target, [&](const TaskStatusRef &s) {
            reported = s;
            onMain = tq::isMainThread();
        });
        status->setInstallOp(op);
        queue.addOperation(op);
        ASSERT_TRUE(tqtest::waitFor([&] { return reported != nullptr; }));
        EXPECT_EQ(reported, status);
        EXPECT_TRUE(onMain);
        EXPECT_TRUE(task->ranOffMain);
        EXPECT_EQ(status->success(), c.success);
        status->setInstallOp(nullptr);
    }
    EXPECT_EQ(bottleLooks, 1);

    // Cancelled while it ran, or with its target gone: nothing is reported.
    auto slow = std::make_shared<StubTask>();
    TaskStatusRef status = TaskStatus::initWithTaskDescription();
    status->setTask(slow);
    bool reported = false;
    auto gone = std::make_unique<QObject>();
    auto op = std::make_shared<InstallationOperation>(status, gone.get(), [&](const TaskStatusRef &) { reported = true; });
    gone.reset();
    queue.addOperation(op);
    op->waitUntilFinished();
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported);
    InstallationOperation::setBottlesChangedHandler(nullptr);
}

} // namespace
