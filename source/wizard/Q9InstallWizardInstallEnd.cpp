// The install run's failures and its end: the failure alert and what each of its buttons does,
// cancelling single steps, the end of the run with its completion message and notes, and the
// installation notes of the summary page.
#include "Q9InstallWizardController.h"

#include "AIEMacDownloadTask.h"
#include "BottleCollection.h"
#include "InstallRunViews.h"
#include "NSString+TamarackAdditions.h"
#include "alerts/AlertPresenter.h"
#include "alerts/SheetQueue.h"
#include "log/SystemLog.h"
#include "notify/NotificationCenter.h"
#include "operations/OperationQueue.h"
#include "thread/MainThread.h"

#include "ui_Q9InstallWizard.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int SkipThisStep = 1001;
constexpr int PickInstallerFile = 1002;
constexpr int TryAgain = 1003;

} // namespace

void Q9InstallWizardController::displayNextFailureMessage()
{
    TQ_ASSERT_MAIN_THREAD();
    if (!ui || tq::SheetQueue::attachedSheet(window()) || m_failedSteps.isEmpty())
        return;
    const TaskStatusRef status = m_failedSteps.takeFirst();
    status->setInstallOp(nullptr);
    const AIETaskRef task = status->task();
    QString name;
    try {
        name = task->valueForKey(QStringLiteral("label")).toString();
    } catch (const tq::EngineException &e) {
        if (!QString::fromUtf8(e.what()).contains(QLatin1String("AttributeError")))
            TQSystemLog("Exception while retrieving label for failed task %s: %s", qPrintable(task->description()), e.what());
    }
    if (name.isEmpty())
        name = task->description();
    QString error;
    try {
        error = task->valueForKey(QStringLiteral("error")).toString();
    } catch (const tq::EngineException &) {
    }
    const bool isDownload = bool(std::dynamic_pointer_cast<AIEMacDownloadTask>(task));

    tq::Alert alert;
    alert.messageText = name.isEmpty() ? tr("An unknown installer task failed.") : tr("The ‘%1’ task failed.").arg(name);
    alert.informativeText = tr("Continuing with the install may produce unpredictable results.");
    if (!error.isEmpty())
        alert.informativeText = error + QLatin1Char('\n') + alert.informativeText;
    // Button codes: the default (Cancel Installation) answers 1; the others their tags.
    QList<int> codes{1, SkipThisStep};
    alert.buttons = {tr("Cancel Installation"), tr("Skip This Step")};
    if (isDownload) {
        alert.buttons << tr("Pick Installer File");
        codes << PickInstallerFile;
    }
    alert.buttons << tr("Try Again");
    codes << TryAgain;
    TQSystemLog("Install wizard: the step “%s” failed%s%s", qPrintable(name), error.isEmpty() ? "" : ": ",
                qPrintable(error));
    m_installQueue->setSuspended(true);
    QPointer<Q9InstallWizardController> self(this);
    tq::AlertPresenter::current().beginSheet(alert, window(), [self, status, codes](const tq::AlertResponse &response) {
        if (!self)
            return;
        const int index = response.code - tq::AlertFirstButtonReturn;
        const int result = index >= 0 && index < codes.size() ? codes[index] : SkipThisStep;
        self->failureAnswered(status, result);
    });
}

void Q9InstallWizardController::failureAnswered(const TaskStatusRef &status, int result)
{
    const AIETaskRef task = status->task();
    auto settle = [&task] {
        try {
            task->done();
        } catch (const tq::EngineException &e) {
            TQSystemLog("done: %s", e.what());
        }
    };
    switch (result) {
    case TryAgain:
        TQSystemLog("Install wizard: trying “%s” again", qPrintable(status->taskDescription()));
        status->setRunning(true);
        status->setStatus(tr("Retrying…"));
        queueInstallOperationWithTaskStatus(status);
        m_installQueue->setSuspended(false);
        continueInstallation();
        break;
    case PickInstallerFile: {
        QString appName;
        try {
            appName = task->valueForKey(QStringLiteral("AIEDownload.aiecore.name")).toString();
        } catch (const tq::EngineException &) {
        }
        auto *panel = new QFileDialog(window(), tr("Please locate the installer file for %1").arg(appName),
                                      QDir::homePath());
        panel->setFileMode(QFileDialog::ExistingFile);
        panel->setLabelText(QFileDialog::Accept, tr("Use this installer"));
        panel->setNameFilter(tr("Installers (*.exe *.msi *.msp *.zip *.ttf *.otf *.ttc *.cab *.rar)"));
        QPointer<Q9InstallWizardController> self(this);
        tq::SheetQueue::beginSheet(window(), panel, [self, panel, status, task](int code) {
            panel->deleteLater();
            if (!self)
                return;
            const QStringList files = panel->selectedFiles();
            if (code == QDialog::Accepted && !files.isEmpty()) {
                try {
                    task->setValueForKey(TamarackAdditions::stringInFileSystemRepresentationForm(files.first()),
                                         QStringLiteral("AIEDownload.aiecore.state.install_source"));
                } catch (const tq::EngineException &e) {
                    TQSystemLog("install_source: %s", e.what());
                }
                status->setRunning(true);
                status->setStatus(self->tr("Retrying…"));
                self->queueInstallOperationWithTaskStatus(status);
                self->m_installQueue->setSuspended(false);
            } else {
                self->m_failedSteps.prepend(status);
                self->displayNextFailureMessage();
                self->m_installQueue->setSuspended(false);
            }
        });
        break;
    }
    case 1: // Cancel Installation
        m_cancelInstall = true;
        settle();
        m_someTasksCancelled = true;
        status->setStatus(tr("Failed."));
        m_installQueue->setSuspended(false);
        continueInstallation();
        break;
    default: // Skip This Step
        TQSystemLog("Install wizard: skipping “%s”", qPrintable(status->taskDescription()));
        settle();
        status->setStatus(tr("Skipped."));
        m_someTasksSkipped = true;
        m_currentSteps.removeAll(status);
        setInstallStepsCompleted(m_installStepsCompleted + 1);
        m_installQueue->setSuspended(false);
        continueInstallation();
        break;
    }
}

void Q9InstallWizardController::cancelInstallStepInternal(const TaskStatusRef &status)
{
    if (const std::shared_ptr<InstallationOperation> op = status->installOp())
        op->cancel();
    status->setInstallOp(nullptr);
    const AIETaskRef task = status->task();
    try {
        if (task->canCancel())
            task->cancel();
        task->done();
    } catch (const tq::EngineException &e) {
        TQSystemLog("cancelling a step: %s", e.what());
    }
    status->setSuccess(false);
    status->setStatus(tr("Canceled."));
    status->setFailed(true);
    const TaskStatusRef keep = status;
    m_currentSteps.removeAll(keep);
    m_failedSteps.removeAll(keep);
}

void Q9InstallWizardController::cancelInstallStep(const TaskStatusRef &status)
{
    cancelInstallStepInternal(status);
    m_someTasksSkipped = true;
    setInstallStepsCompleted(m_installStepsCompleted + 1);
    continueInstallation();
}

void Q9InstallWizardController::stopUpdateStatusTimer()
{
    if (m_updateStatusTimer) {
        m_updateStatusTimer->stop();
        m_updateStatusTimer->deleteLater();
        m_updateStatusTimer = nullptr;
    }
}

void Q9InstallWizardController::endInstallRun()
{
    stopUpdateStatusTimer();
    if (m_installQueue)
        m_installQueue->cancelAllOperations();
    for (const TaskStatusRef &status : m_currentSteps + m_failedSteps)
        status->setInstallOp(nullptr);
}

void Q9InstallWizardController::installationOver()
{
    TQ_ASSERT_MAIN_THREAD();
    m_canClose = true;
    if (m_installQueue)
        m_installQueue->cancelAllOperations();
    while (!m_currentSteps.isEmpty())
        cancelInstallStepInternal(m_currentSteps.first());
    while (!m_failedSteps.isEmpty())
        cancelInstallStepInternal(m_failedSteps.first());
    // Every step settled; an engine that offers nothing more while not done cannot hold this.
    try {
        while (!m_installEngine.isNull() && !m_installEngine.call(QStringLiteral("allDone")).toBool()) {
            const QVariantList runnable = m_installEngine.call(QStringLiteral("sortedRunnable")).toList();
            if (runnable.isEmpty())
                break;
            for (const QVariant &subtask : runnable)
                subtask.value<tq::EngineRef>().call(QStringLiteral("done"));
        }
    } catch (const tq::EngineException &e) {
        TQSystemLog("ending the install: %s", e.what());
    }

    QString message, notes;
    getCompletionMessageNotes(&message, &notes);
    m_completionMessage = message;
    QString html;
    if (!notes.isEmpty())
        html += QStringLiteral("<p>") + notes.toHtmlEscaped() + QStringLiteral("</p>");
    QString logfile;
    try {
        if (!m_installEngine.isNull())
            logfile = m_installEngine.valueForKey(QStringLiteral("logfile")).toString();
    } catch (const tq::EngineException &) {
    }
    if (!logfile.isEmpty())
        html += QStringLiteral("<p>") +
                tr("More diagnostic information can be found in the <a href = \"%1\">debug log</a>.")
                    .arg(QUrl::fromLocalFile(QFileInfo(logfile).absoluteFilePath()).toString(QUrl::FullyEncoded).toHtmlEscaped()) +
                QStringLiteral("</p>");
    if (!html.isEmpty())
        html = QStringLiteral("<head> <style type=\"text/css\"> body {text-align: center} </style> <body> ") + html +
               QStringLiteral(" </body> </head>");
    setCompletionNotesWithHTMLString(html);
    m_installFinished = true;
    stopUpdateStatusTimer();
    TQSystemLog("Install wizard: %s", qPrintable(message));

    BottleCollection *collection = BottleCollection::sharedCollection();
    if (BottleRef bottle = collection ? collection->bottleWithName(m_installConfiguration->bottleName()) : BottleRef()) {
        try {
            bottle->engineObject().setValueForKey(false, QStringLiteral("control_panel_ready"));
        } catch (const tq::EngineException &) {
        }
        collection->queueBottleInitialization(bottle); // its details and programs again
    }
    tq::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(BottleCollectionChanged), this);
    m_installFinishedView->setCompletionMessage(m_completionMessage);
    m_installFinishedView->setCompletionNotes(m_completionNotes);
    showInstallPage(m_installFinishedView);
    selectInstallStep(m_summaryInstallAndFinishInstallStep);

    if (!m_cancelInstall && !m_someTasksCancelled) {
        const QUrl url(m_installConfiguration->postInstallURL());
        if (url.isValid() && !url.isEmpty())
            QDesktopServices::openUrl(url);
    }
}

void Q9InstallWizardController::getCompletionMessageNotes(QString *message, QString *notes) const
{
    const QString app = m_installAppName;
    notes->clear();
    if (m_someTasksCancelled) {
        *message = tr("The installation of %1 failed.").arg(app);
    } else if (m_cancelInstall) {
        *message = tr("The installation of %1 was canceled.").arg(app);
    } else if (m_installConfiguration->installWithSteam()) {
        *message = tr("The installation of %1 has been handed off to Steam.").arg(app);
        *notes = tr("%1 has configured the bottle ‘%2’ for installing %3 via Steam. You will need to finish the "
                    "installation in Steam.")
                     .arg(QStringLiteral("Tamarack"), m_installConfiguration->bottleName(), app);
    } else if (m_someTasksSkipped) {
        *message = tr("The installation of %1 completed, but some tasks were skipped.").arg(app);
    } else {
        *message = tr("The installation of %1 completed.").arg(app);
    }
}

void Q9InstallWizardController::setCompletionNotesWithHTMLString(const QString &html)
{
    TQ_ASSERT_MAIN_THREAD();
    m_completionNotes = html;
}

void Q9InstallWizardController::eject(QObject *)
{
    TQ_ASSERT_MAIN_THREAD();
    const QString bottleName = m_installConfiguration->bottleName();
    if (!ui || m_installConfiguration->targetBottle().isNull() || bottleName.isEmpty()) {
        TQSystemLog("Eject was clicked, but there is no targetBottle.  This shouldn't be possible.");
        return;
    }
    tq::Alert alert;
    alert.messageText = tr("Eject CD?");
    alert.informativeText = tr("Ejecting this volume will interrupt any %1 processes that are currently accessing "
                               "files on this disk. Are you sure you want to eject?")
                                .arg(QStringLiteral("Tamarack"));
    alert.buttons = {tr("Cancel"), tr("Eject")};
    TQSystemLog("Install wizard: asking whether to eject the disc of the bottle “%s”", qPrintable(bottleName));
    tq::AlertPresenter::current().beginSheet(alert, window(), [bottleName](const tq::AlertResponse &response) {
        if (response.code != tq::AlertSecondButtonReturn)
            return;
        // Wine's eject runs for as long as the disc takes: not on the main thread.
        BottleCollection *collection = BottleCollection::sharedCollection();
        QThreadPool::globalInstance()->start([collection, bottleName] {
            const bool ejected = collection && collection->doWineEject(bottleName);
            TQSystemLog("Install wizard: ejecting through the bottle “%s” %s", qPrintable(bottleName),
                        ejected ? "succeeded" : "failed");
        });
    });
}
