#include "TaskStatus.h"

#include "BottleCollection.h"
#include "log/SystemLog.h"
#include "thread/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

TaskStatusRef TaskStatus::initWithTaskDescription(const QString &description)
{
    auto deleter = [](TaskStatus *status) {
        if (!QCoreApplication::instance() || QThread::currentThread() == status->thread())
            delete status;
        else
            status->deleteLater();
    };
    TaskStatusRef status(new TaskStatus, deleter);
    status->m_taskDescription = description;
    return status;
}

void TaskStatus::setTaskDescription(const QString &description)
{
    TQ_ASSERT_MAIN_THREAD();
    if (description == m_taskDescription && description.isNull() == m_taskDescription.isNull())
        return;
    m_taskDescription = description;
    emit taskDescriptionChanged();
}

void TaskStatus::setStatus(const QString &status)
{
    TQ_ASSERT_MAIN_THREAD();
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void TaskStatus::setFlags(bool running, bool finished, bool failed)
{
    const bool r = running != m_running, fi = finished != m_finished, fa = failed != m_failed;
    m_running = running;
    m_finished = finished;
    m_failed = failed;
    if (r)
        emit runningChanged();
    if (fi)
        emit finishedChanged();
    if (fa)
        emit failedChanged();
}

void TaskStatus::setRunning(bool running)
{
    TQ_ASSERT_MAIN_THREAD();
    if (running)
        setFlags(true, false, false);
    else
        setFlags(false, m_finished, m_failed);
}

void TaskStatus::setFinished(bool finished)
{
    TQ_ASSERT_MAIN_THREAD();
    if (finished)
        setFlags(false, true, false);
    else
        setFlags(m_running, false, m_failed);
}

void TaskStatus::setFailed(bool failed)
{
    TQ_ASSERT_MAIN_THREAD();
    if (failed)
        setFlags(false, false, true);
    else
        setFlags(m_running, m_finished, false);
}

void TaskStatus::setProgressMax(double kib)
{
    TQ_ASSERT_MAIN_THREAD();
    if (kib == m_progressMax)
        return;
    m_progressMax = kib;
    emit progressMaxChanged();
}

void TaskStatus::setProgress(double kib)
{
    TQ_ASSERT_MAIN_THREAD();
    if (kib == m_progress)
        return;
    m_progress = kib;
    emit progressChanged();
}

AIETaskRef TaskStatus::task() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_task;
}

void TaskStatus::setTask(const AIETaskRef &task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_task = task;
}

std::shared_ptr<InstallationOperation> TaskStatus::installOp() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_installOp;
}

void TaskStatus::setInstallOp(const std::shared_ptr<InstallationOperation> &op)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_installOp = op;
}

QVariant TaskStatus::hasSizeAndProgress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasSizeAndProgress;
}

void TaskStatus::setHasSizeAndProgress(const QVariant &known)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasSizeAndProgress = known;
}

// --- InstallationOperation -----------------------------------------------------------------------

namespace {
std::mutex g_handlerMutex;
std::function<void()> g_bottlesChanged;
} // namespace

void InstallationOperation::setBottlesChangedHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_bottlesChanged = std::move(handler);
}

InstallationOperation::InstallationOperation(const TaskStatusRef &taskStatus, QObject *target,
                                             Completion completion)
    : m_taskStatus(taskStatus), m_target(target), m_completion(std::move(completion))
{
}

void InstallationOperation::main()
{
    const AIETaskRef task = m_taskStatus->task();
    bool result = false;
    try {
        result = task->main();
    } catch (const tq::EngineException &e) {
        QString label;
        try {
            label = task->valueForKey(QStringLiteral("label")).toString();
        } catch (const tq::EngineException &) {
        }
        if (!label.isEmpty())
            TQSystemLog("Exception when running installation subtask '%s'. %s\n",
                        label.toUtf8().constData(), e.what());
        else
            TQSystemLog("Exception when running unlabeled installation subtask. %s\n", e.what());
    }
    bool createsBottle = false;
    try {
        createsBottle = task->createsBottle();
    } catch (const tq::EngineException &e) {
        TQSystemLog("createsBottle: ignoring exception: %s\n", e.what());
    }
    if (createsBottle) {
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> lock(g_handlerMutex);
            handler = g_bottlesChanged;
        }
        tq::runOnMainThread(handler ? handler : [] { BottleCollection::sharedCollection()->addOtherBottlesToBottleList(); },
                            false);
    }
    if (isCancelled())
        return;
    m_taskStatus->setSuccess(result);
    const TaskStatusRef status = m_taskStatus;
    const QPointer<QObject> target = m_target;
    const Completion completion = m_completion;
    tq::runOnMainThread([status, target, completion] {
        if (target && completion)
            completion(status);
    }, false);
}
