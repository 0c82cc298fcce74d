// The install run: the install button starts the engine's subtasks on a queue of the wizard's
// own, the progress page follows them, each failure waits for the user's decision (cancel the
// installation, skip the step, pick an installer file, try again), and the end writes the
// completion message and notes, refreshes the bottle and tells the application.
#include "Q9InstallWizardController.h"

#include "AIEMacDownloadTask.h"
#include "BottleChoiceStep.h"
#include "BottleCollection.h"
#include "InstallRunViews.h"
#include "InstallerSourcesStep.h"
#include "SelectApplicationViewController.h"
#include "alerts/AlertPresenter.h"
#include "log/SystemLog.h"
#include "notify/NotificationCenter.h"
#include "operations/OperationQueue.h"
#include "thread/MainThread.h"

#include "ui_Q9InstallWizard.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

namespace {

QList<tq::EngineRef> subtasks(const tq::EngineRef &engine, const QString &selector)
{
    QList<tq::EngineRef> out;
    for (const QVariant &item : engine.call(selector).toList())
        out.append(item.value<tq::EngineRef>());
    return out;
}

QString byteCount(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

void Q9InstallWizardController::showInstallPage(QWidget *page)
{
    m_summaryStepPages->setCurrentWidget(page);
}

void Q9InstallWizardController::setInstallStepsCompleted(int count)
{
    m_installStepsCompleted = count;
    if (m_installProgressView)
        m_installProgressView->setStepCounts(m_installStepsCompleted, m_totalInstallSteps);
}

void Q9InstallWizardController::insertObjectInDisplayedInstallTasksAtIndex(const TaskStatusRef &status, int index)
{
    TQ_ASSERT_MAIN_THREAD();
    m_displayedInstallTasks.insert(index, status);
    m_installProgressView->setDisplayedInstallTasks(m_displayedInstallTasks);
}

void Q9InstallWizardController::beginInstall(QObject *)
{
    TQ_ASSERT_MAIN_THREAD();
    if (!ui || m_installStarted)
        return;
    if (!m_installConfiguration->installWithSteam()) {
        const QString source = m_installConfiguration->installerSource();
        if (!source.isEmpty() && !QFileInfo(source).isReadable()) {
            m_installerSources->delRemovableVolume(source);
            return;
        }
    }
    if (!hasPackage() || !hasBottle() || !hasInstallerSource()) {
        proceed(nullptr);
        return;
    }
    if (!m_installConfiguration->canInstall()) {
        QApplication::beep();
        TQSystemLog("In beginInstall: but installTask doesn't think it's OK to install, yet");
        return;
    }
    m_installAppName = softwarePackage();
    m_installFromVolume = !m_installConfiguration->installWithSteam() &&
                          QFileInfo(m_installConfiguration->installerSource()).isDir();
    closeUpdatePanel();
    m_installerSources->stopObservingMounts();
    m_canClose = false;
    m_installConfiguration->removeDelegate(this);
    for (const QMetaObject::Connection &connection : std::as_const(m_bottleListConnections))
        disconnect(connection);
    m_bottleListConnections.clear();
    m_bottleChoice->stopObservingBottles();
    m_currentSteps.clear();
    m_failedSteps.clear();
    m_someTasksSkipped = m_someTasksCancelled = false;
    setInstallStarted(true); // the application page lets go of the model
    m_installFinished = false;
    m_installerSources->setIgnoreSelectedInstallerOptionChange(true);
    m_installProgressView->installingApplicationLabel()->setText(tr("Installing %1…").arg(m_installAppName));
    showInstallPage(m_installProgressView);
    QTabBar *steps = ui->installStepSegmentedControl;
    for (int step : {m_selectApplicationInstallStep, m_selectInstallerInstallStep, m_selectBottleInstallStep})
        steps->setTabEnabled(step, false);
    selectInstallStep(m_summaryInstallAndFinishInstallStep);

    m_installQueue = std::make_unique<tq::OperationQueue>();
    m_installQueue->setName(QStringLiteral("install run"));
    m_cancelInstall = false;
    m_installEngine = m_installConfiguration->newInstallEngine();
    try {
        m_totalInstallSteps = m_installEngine.isNull() ? 0 : int(m_installEngine.call(QStringLiteral("sortedTasks")).toList().size());
    } catch (const tq::EngineException &e) {
        TQSystemLog("sortedTasks: %s", e.what());
        m_totalInstallSteps = 0;
    }
    setInstallStepsCompleted(0);
    TQSystemLog("Install wizard: installing %s into the bottle “%s” in %d steps", qPrintable(m_installAppName),
                qPrintable(m_installConfiguration->bottleName()), m_totalInstallSteps);
    if (m_totalInstallSteps == 0) {
        // No engine, or one with nothing to do: that install failed.
        m_someTasksCancelled = true;
        installationOver();
        return;
    }
    spoolAvailableTasks();
    m_updateStatusTimer = new QTimer(this);
    m_updateStatusTimer->setInterval(200);
    connect(m_updateStatusTimer, &QTimer::timeout, this, [this] { updateTaskProgress(); });
    m_updateStatusTimer->start();
}

void Q9InstallWizardController::spoolAvailableTasks()
{
    TQ_ASSERT_MAIN_THREAD();
    if (!m_failedSteps.isEmpty()) {
        displayNextFailureMessage();
        return;
    }
    try {
        for (const tq::EngineRef &subtask : subtasks(m_installEngine, QStringLiteral("sortedRunnable")))
            addTaskToQueue(subtask);
    } catch (const tq::EngineException &e) {
        TQSystemLog("sortedRunnable: %s", e.what());
    }
}

void Q9InstallWizardController::addTaskToQueue(const tq::EngineRef &subtask)
{
    if (!m_installEngine.call(QStringLiteral("schedule:"), {QVariant::fromValue(subtask)}).toBool())
        return;
    TaskStatusRef status = TaskStatus::initWithTaskDescription();
    bool needsDownload = false;
    try {
        needsDownload = subtask.valueForKey(QStringLiteral("needs_download")).toBool();
    } catch (const tq::EngineException &) {
    }
    if (needsDownload)
        status->setTask(std::make_shared<AIEMacDownloadTask>(subtask, window()));
    else
        status->setTask(std::make_shared<EngineSubtask>(subtask));
    QString label;
    try {
        label = subtask.valueForKey(QStringLiteral("label")).toString();
    } catch (const tq::EngineException &) {
    }
    if (!label.isEmpty()) {
        status->setTaskDescription(label);
        status->setStatus(tr("In Process…"));
        status->setRunning(true);
        insertObjectInDisplayedInstallTasksAtIndex(status, 0);
    }
    m_currentSteps.append(status);
    queueInstallOperationWithTaskStatus(status);
}

void Q9InstallWizardController::queueInstallOperationWithTaskStatus(const TaskStatusRef &status)
{
    auto op = std::make_shared<InstallationOperation>(status, this, [this](const TaskStatusRef &done) { taskCompleted(done); });
    status->setInstallOp(op);
    m_installQueue->addOperation(op);
}

void Q9InstallWizardController::updateTaskProgress()
{
    for (const TaskStatusRef &status : QList<TaskStatusRef>(m_currentSteps)) {
        const QVariant known = status->hasSizeAndProgress();
        if (known.isValid() && !known.toBool())
            continue;
        try {
            const AIETaskRef task = status->task();
            const qint64 size = task->valueForKey(QStringLiteral("size")).toLongLong();
            const qint64 downloaded = task->valueForKey(QStringLiteral("downloaded")).toLongLong();
            status->setProgressMax(size * (1.0 / 1024));
            status->setProgress(downloaded * (1.0 / 1024));
            if (size > 0 && downloaded > 0)
                status->setStatus(tr("Downloaded %1 of %2.").arg(byteCount(downloaded), byteCount(size)));
            status->setHasSizeAndProgress(true);
        } catch (const tq::EngineException &) {
            status->setHasSizeAndProgress(false);
        }
    }
}

void Q9InstallWizardController::taskCompleted(const TaskStatusRef &status)
{
    TQ_ASSERT_MAIN_THREAD();
    const std::shared_ptr<InstallationOperation> op = status->installOp();
    if ((op && op->isCancelled()) || m_installFinished)
        return;
    const AIETaskRef task = status->task();
    BottleRef created;
    bool createsBottle = false;
    try {
        createsBottle = task->createsBottle();
    } catch (const tq::EngineException &) {
    }
    if (status->success() && createsBottle) {
        BottleCollection::sharedCollection()->addOtherBottlesToBottleList();
        created = BottleCollection::sharedCollection()->bottleWithName(m_installConfiguration->bottleName());
        if (!created)
            status->setSuccess(false); // reported success, but there is no such bottle
    }
    if (status->success()) {
        try {
            task->done();
        } catch (const tq::EngineException &e) {
            TQSystemLog("done: %s", e.what());
        }
        status->setFinished(true);
        status->setStatus(tr("Finished."));
        if (created) {
            m_bottleChoice->addBottleToInstallTask(created);
            setBottle(created);
        }
        status->setInstallOp(nullptr);
        m_currentSteps.removeAll(status);
        setInstallStepsCompleted(m_installStepsCompleted + 1);
    } else {
        status->setStatus(tr("Failed."));
        status->setFailed(true);
        m_failedSteps.append(status);
    }
    continueInstallation();
}

void Q9InstallWizardController::continueInstallation()
{
    TQ_ASSERT_MAIN_THREAD();
    if (m_installFinished || m_installEngine.isNull())
        return;
    bool allDone = false;
    try {
        allDone = m_installEngine.call(QStringLiteral("allDone")).toBool();
    } catch (const tq::EngineException &e) {
        TQSystemLog("allDone: %s", e.what());
    }
    if (allDone || m_cancelInstall)
        installationOver();
    else
        spoolAvailableTasks();
}
