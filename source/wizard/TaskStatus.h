// The observable state of one subtask of an install run, shown as one row of the progress list,
// and the operation that runs the subtask once on a thread of the run's queue.
#pragma once

#include "AIETask.h"
#include "TQObject.h"
#include "operations/Operation.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class InstallationOperation;
class TaskStatus;
// Statuses are shared by the run's lists and the operation running them; the last holder may
// be a queue thread, the object is deleted on the main thread.
using TaskStatusRef = std::shared_ptr<TaskStatus>;

class TaskStatus : public TQObject
{
    Q_OBJECT
    Q_PROPERTY(QString taskDescription READ taskDescription WRITE setTaskDescription NOTIFY taskDescriptionChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool finished READ finished WRITE setFinished NOTIFY finishedChanged)
    Q_PROPERTY(bool failed READ failed WRITE setFailed NOTIFY failedChanged)
    Q_PROPERTY(double progressMax READ progressMax WRITE setProgressMax NOTIFY progressMaxChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    // Invalid: not known yet whether the subtask reports sizes; true or false once known.
    Q_PROPERTY(QVariant hasSizeAndProgress READ hasSizeAndProgress WRITE setHasSizeAndProgress)
    Q_PROPERTY(bool success READ success WRITE setSuccess)

public:
    // initWithTaskDescription: running, no progress. Made on the main thread.
    static TaskStatusRef initWithTaskDescription(const QString &description = QString());

    // The writers of these assert the main thread.
    QString taskDescription() const { return m_taskDescription; }
    void setTaskDescription(const QString &description);
    QString status() const { return m_status; }
    void setStatus(const QString &status);
    // running, finished and failed exclude each other: setting one true clears the others.
    bool running() const { return m_running; }
    void setRunning(bool running);
    bool finished() const { return m_finished; }
    void setFinished(bool finished);
    bool failed() const { return m_failed; }
    void setFailed(bool failed);
    double progressMax() const { return m_progressMax; }
    void setProgressMax(double kib);
    double progress() const { return m_progress; }
    void setProgress(double kib);

    // Any thread.
    AIETaskRef task() const;
    void setTask(const AIETaskRef &task);
    std::shared_ptr<InstallationOperation> installOp() const;
    void setInstallOp(const std::shared_ptr<InstallationOperation> &op);
    QVariant hasSizeAndProgress() const;
    void setHasSizeAndProgress(const QVariant &known);
    bool success() const { return m_success; }
    void setSuccess(bool success) { m_success = success; }

signals:
    void taskDescriptionChanged();
    void statusChanged();
    void runningChanged();
    void finishedChanged();
    void failedChanged();
    void progressMaxChanged();
    void progressChanged();

private:
    TaskStatus() = default;
    void setFlags(bool running, bool finished, bool failed);

    QString m_taskDescription;
    QString m_status;
    bool m_running = true;
    bool m_finished = false;
    bool m_failed = false;
    double m_progressMax = 0;
    double m_progress = 0;
    mutable std::mutex m_mutex; // task, installOp, hasSizeAndProgress
    AIETaskRef m_task;
    std::shared_ptr<InstallationOperation> m_installOp;
    QVariant m_hasSizeAndProgress;
    std::atomic<bool> m_success{false};
};

// Runs its status's subtask once (initWithTaskStatus:completionSelector:andTarget:): on the
// queue's thread it calls the task's main() (an engine exception counts as a failure and is
// logged), asks the bottle list to take in other bottles when the subtask creates the bottle,
// and, unless cancelled meanwhile, stores the result in the status and calls the completion on
// the main thread with the status, while the target lives (it is not owned).
class InstallationOperation : public tq::Operation
{
public:
    using Completion = std::function<void(const TaskStatusRef &)>;
    InstallationOperation(const TaskStatusRef &taskStatus, QObject *target, Completion completion);
    TaskStatusRef taskStatus() const { return m_taskStatus; }

    // What a subtask that creates the bottle asks for afterwards (the bottle collection's
    // addOtherBottlesToBottleList on the main thread); settable for tests.
    static void setBottlesChangedHandler(std::function<void()> handler);

protected:
    void main() override;

private:
    TaskStatusRef m_taskStatus;
    QPointer<QObject> m_target;
    Completion m_completion;
};
