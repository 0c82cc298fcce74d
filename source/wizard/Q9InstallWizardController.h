// The install wizard: one window that leads the user through four steps (the application, the
// installer source, the bottle, review and install), over one InstallConfiguration.
//
// There is one wizard at a time (sharedWizard). It lives until its window closes; the next
// sharedWizard makes a fresh one with a fresh configuration. Every way in goes through it: the
// application menu's "Install Windows Software…", the main window's welcome view and its
// install command (setBottle before the window loads), installers, volumes and recipes opened
// as documents (autoPlay, autoPlayWithAutorunFile).
//
// Step pages: step 1 is SelectApplicationViewController; step 2 an InstallerSourcesStep and
// step 3 a BottleChoiceStep and step 4 an InstallSummaryStep, all over this wizard as their
// InstallStepHost (Q9InstallWizardStepHost.cpp; the step updates the model's callbacks run are
// in Q9InstallWizardStepPages.cpp).
//
// Main thread only, apart from the recipe preparation and catalog reload of auto-play.
#pragma once

#include "EngineInterface.h"
#include "InstallConfiguration.h"
#include "InstallStepHost.h"
#include "TQWindowController.h"
#include "TaskStatus.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class BottleChoiceStep;
class InstallFinishedView;
class InstallProgressView;
class QStackedWidget;
class BottleCollection;
class InstallerSourcesStep;
class InstallSummaryStep;
class QLabel;
class QTimer;
class SelectApplicationViewController;
class QWidget;

namespace tq {
class OperationQueue;
}

namespace Ui {
class Q9InstallWizard;
}

class Q9InstallWizardController : public TQWindowController,
                                  public InstallConfigurationDelegate,
                                  public InstallStepHost
{
    Q_OBJECT
    Q_PROPERTY(bool installStarted READ installStarted)
    Q_PROPERTY(bool showInstallButton READ showInstallButton)
    Q_PROPERTY(bool showToggleApplicationsButton READ showToggleApplicationsButton)
    Q_PROPERTY(bool showEditInstallOptionsButton READ showEditInstallOptionsButton)
    Q_PROPERTY(bool updatingTrellises READ updatingTrellises WRITE setUpdatingTrellises NOTIFY updatingTrellisesChanged)
    Q_PROPERTY(bool packageUpdateViewIsVisible READ packageUpdateViewIsVisible NOTIFY
                   packageUpdateViewIsVisibleChanged)
public:
    // The one wizard, made on first use; never nullptr.
    static Q9InstallWizardController *sharedWizard();
    // A new wizard, or nullptr while one exists.
    static Q9InstallWizardController *newWizard();
    // The wizard that exists now, or nullptr (makes none).
    static Q9InstallWizardController *existingWizard();
    // How the wizards tell an installer volume, folder or file (the application hands in its
    // CD tools; without one nothing counts as an installer volume).
    using InstallerVolumeCheck = std::function<bool(const QString &path, bool requireRemovable)>;
    static void setInstallerVolumeCheck(InstallerVolumeCheck check);
    // The application's recipe settings: whether recipes update on their own (the user's
    // choice, else the updater's), storing that choice, and the feed's status line. Without
    // them only a stored "AutoUpdateTrellises" counts and the bar has no tool tip.
    struct RecipeUpdateSettings
    {
        std::function<bool()> shouldAutoUpdateTrellises;
        std::function<void(bool)> setShouldAutoUpdateTrellises;
        std::function<QString()> trellisModDateString;
    };
    static void setRecipeUpdateSettings(RecipeUpdateSettings settings);
    ~Q9InstallWizardController() override;

    InstallConfiguration *installConfiguration() const { return m_installConfiguration; }
    SelectApplicationViewController *selectionApplicationViewController() const { return m_selectApplication; }
    BottleCollection *bottleCollection() const { return m_bottleCollection; }

    bool installStarted() const override { return m_installStarted; }
    void setInstallStarted(bool started);
    bool installFinished() const { return m_installFinished; }

    // The bottle to install into, given before the window loads.
    void setBottle(const BottleRef &bottle) { m_targetBottle = bottle; }
    BottleRef bottle() const { return m_targetBottle; }

    // --- Auto-play (recipes, installers, volumes) ---
    // A recipe or profile file ("trl", "trl-Tamarack", "q9p"): the engine tastes it; an
    // untrusted one is loaded only when the user agrees. Main thread only.
    void autoPlayWithAutorunFile(const QString &path);
    // An installer file, folder or volume as the installer source.
    void autoPlay(const QString &path);
    void autoPlayWithParsedFile(const QVariant &recipe);
    void autoPlayPackageKeyWithBottleWithParsedAutorunFile(const QString &path, const QString &packageKey,
                                                           const QString &bottleName, const QVariant &recipe);
    // Reloads the catalog; returns when it is in place (background threads only).
    void updatePackageTree();

    // --- Recipe updates: the bar at the top of the window (Q9InstallWizardRecipeUpdates.cpp) ---
    bool updatingTrellises() const { return m_updatingTrellises; }
    void setUpdatingTrellises(bool updating);
    bool packageUpdateViewIsVisible() const { return m_packageUpdateViewIsVisible; }
    // This wizard has asked the engine for the feed (once per wizard).
    bool updatedQ9Ps() const;
    // Fetches the feed once per wizard and reloads the catalog when it changed; then closes
    // the bar (background threads only).
    void updateQ9Ps();
    void openUpdatePanelWithCompletionHandler(std::function<void()> handler);
    void closeUpdatePanel();
    void updatePressed(QObject *sender = nullptr);
    void updateAlwaysPressed(QObject *sender = nullptr);
    void neverUpdatePressed(QObject *sender = nullptr);
    void closeUpdatePanelPressed(QObject *sender = nullptr);
    QWidget *packageUpdateView() const;

    // --- Steps ---
    int selectApplicationInstallStep() const override { return m_selectApplicationInstallStep; }
    int selectInstallerInstallStep() const override { return m_selectInstallerInstallStep; }
    int selectBottleInstallStep() const override { return m_selectBottleInstallStep; }
    int summaryInstallAndFinishInstallStep() const { return m_summaryInstallAndFinishInstallStep; }
    int currentInstallStep() const;
    void proceed(QObject *sender = nullptr);
    void selectInstallStep(int step);
    void updateInstallButton() override;
    void cancelPressed();
    void finishPressed();
    void showHelp();
    void editInstallOptions();

    bool showInstallButton() const { return m_showInstallButton; }
    bool showToggleApplicationsButton() const { return m_showToggleApplicationsButton; }
    bool showEditInstallOptionsButton() const { return m_showEditInstallOptionsButton; }

    // The step containers (see above).
    QWidget *selectInstallerView() const { return m_selectInstallerView; }
    QWidget *selectBottleView() const { return m_selectBottleView; }
    QWidget *summaryView() const { return m_summaryView; }

    // --- Step predicates ---
    bool hasPackage() const override;
    bool packageIsVirtual() const override;
    bool hasInstallerSource() const override;
    bool newBottleCollidesWithExistingBottle() const override;
    bool newBottleNameRefused() const override;
    QString newBottleNameShown() const override;
    bool hasBottle() const override;
    bool bottleIsCompatibleWithPackage() const override;

    // --- InstallStepHost (Q9InstallWizardStepHost.cpp) ---
    QWidget *wizardWindow() const override;
    QTabBar *installStepSegmentedControl() const override;
    QString softwarePackage() const override;
    QString homePageDescription() const override;
    QString installerSource() const override;
    QString installerDownloadSource() const override;
    bool installWithSteam() const override;
    QString steamID() const override;
    QString installerLocale() const override;
    QVariantMap profileDownloadURLs() const override;
    void setInstallerSourceForUser(const QString &path, bool forUser) override;
    void clearInstallerSource() override;
    void setInstallerDownload() override;
    void setInstallerSteam() override;
    void addSourceMediaWithLabelAndDevice(const QString &path, const QString &label, const QString &device) override;
    void removeSourceMedia(const QString &path) override;
    bool isValidInstallerVolume(const QString &path, bool requireRemovable) const override;
    QVariantMap templates() const override;
    QVariantMap bottles() const override;
    QVariant targetBottle() const override;
    const void *identityOfTargetBottle(const QVariant &targetBottle) const override;
    QVariant categoryOfTargetBottle(const QVariant &targetBottle) const override;
    QVariant bottleCategory(const QString &name) const override;
    QString displayNameForTemplate(const QString &templateId) const override;
    QVariantList sortKeyForTemplate(const QString &templateId) const override;
    QString bottleName() const override;
    void setBottleName(const QString &name) override;
    bool creatingNewBottle() const override;
    QString nameForNewBottle() const override;
    QString templateForNewBottle() const override;
    void createNewBottleTemplate(const QString &name, const QString &templateId) override;
    QVariantMap installedPackagesOfBottle(const QString &name) const override;
    void addBottle(const BottleRef &bottle) override;
    void removeBottle(const BottleRef &bottle) override;
    void installedApplicationsReady(const BottleRef &bottle) override;
    bool canInstall() const override;
    bool hasDependencies() const override;
    bool targetBottleAnalyzed() const override;
    QVariantMap targetBottleReasons() const override;
    QVariantMap targetBottleInstallers() const override;
    QVariantMap dependencyOverrides() const override;
    InstallDependency::Constants dependencyConstants() const override;
    QString nameForProfileWithAppID(const QString &appID) const override;
    bool profileIsRanked(const QString &appID) const override;
    QString computeInstallationNotes() const override;
    void removeDependencyOverrides(const QStringList &appIDs) override;
    void addDependencyOverridesOfType(const QStringList &appIDs, const QVariant &type) override;
    void clearDependencyOverrides() override;
    QStringList suggestedDependencyOverrides() const override;
    QString logChannels() const override;
    void setLogChannels(const QString &channels) override;
    QUrl logFileURL() const override;
    void setLogFileURLForUser(const QUrl &url, bool forUser) override;
    void addModelListener(InstallModelListener *listener) override;
    void removeModelListener(InstallModelListener *listener) override;

    // --- InstallConfigurationDelegate ---
    void profileMediaAdded(const QString &path) override;
    void profileMediaRemoved(const QString &path) override;
    void profileChanged() override;
    void sourceChanged() override;
    void bottleCreateChanged() override;
    void bottleNewnameChanged() override;
    void bottleTemplateChanged() override;
    void bottleNameChanged() override;
    void categorizedAllBottles() override;
    void invalidNewBottleName() override;
    void analyzedBottle(const tq::EngineRef &targetBottle) override;
    void installConfigurationWillChangeProfileForUser(InstallConfiguration *configuration,
                                                      const tq::EngineRef &profile, bool forUser) override;
    void installConfigurationDidChangeInstallerLocale(InstallConfiguration *configuration) override;
    void installConfigurationDidChangeSelectedPackage(InstallConfiguration *configuration) override;

    // --- Step updates (Q9InstallWizardStepPages.cpp) ---
    void updateSelectInstallerLabel();
    void updateSummaryDetails();
    void updateSelectInstallerDoneIndicator();
    void updateSelectBottleDoneIndicator();
    void updateInstallationNotes();
    void bottleDidChange() override;
    InstallerSourcesStep *installerSourcesStep() const { return m_installerSources; }
    BottleChoiceStep *bottleChoiceStep() const { return m_bottleChoice; }
    InstallSummaryStep *summaryStep() const { return m_summary; }

    // --- Install run (Q9InstallWizardInstallRun.cpp) ---
    void beginInstall(QObject *sender = nullptr);
    void spoolAvailableTasks();
    void addTaskToQueue(const tq::EngineRef &subtask);
    void queueInstallOperationWithTaskStatus(const TaskStatusRef &status);
    void updateTaskProgress();
    void taskCompleted(const TaskStatusRef &status);
    void continueInstallation();
    void displayNextFailureMessage();
    void installationOver();
    void getCompletionMessageNotes(QString *message, QString *notes) const;
    void setCompletionNotesWithHTMLString(const QString &html);
    // The Eject button of an install from a volume or folder: asks, then ejects the installer
    // disc through the target bottle's Wine (so that a set-up program can ask for its next disc).
    void eject(QObject *sender = nullptr);
    // One step of the progress list cancelled (and the run continued); the internal form only
    // cancels it.
    void cancelInstallStep(const TaskStatusRef &status);
    void cancelInstallStepInternal(const TaskStatusRef &status);
    QList<TaskStatusRef> displayedInstallTasks() const { return m_displayedInstallTasks; }
    int totalInstallSteps() const { return m_totalInstallSteps; }
    int installStepsCompleted() const { return m_installStepsCompleted; }
    QString completionMessage() const { return m_completionMessage; }
    QString completionNotes() const { return m_completionNotes; }
    InstallProgressView *installProgressView() const { return m_installProgressView; }
    InstallFinishedView *installFinishedView() const { return m_installFinishedView; }

signals:
    void updatingTrellisesChanged();
    void packageUpdateViewIsVisibleChanged();

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;
    void windowWillClose(QWidget *closingWindow) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Q9InstallWizardController();
    void finishGUISetup();
    void bottleSettingChanged(void (BottleChoiceStep::*step)(), void (InstallModelListener::*listener)());
    void logState() const;
    void logButtons();
    QString m_lastLoggedButtons;
    void makeStepPages();
    void observeBottleList();
    void displayLoadingSheetAndPrepareTrellis(const QString &path);
    void prepareDropinQ9pAndAutorun(const QString &path);
    void displayEmptyFileAlert(const QString &path);
    void displayRevokedFileAlert(const QVariant &result);
    void closeUnlessLoadedBeforeAutoPlay();
    void setUpPackageUpdateView();
    void showPackageUpdateViewAtLoad();
    void runUpdateQ9PsInBackground();
    void slideUpdatePanel(bool in, std::function<void()> completion);

    Ui::Q9InstallWizard *ui = nullptr;
    BottleCollection *m_bottleCollection = nullptr;
    InstallConfiguration *m_installConfiguration = nullptr;
    SelectApplicationViewController *m_selectApplication = nullptr;
    QPointer<QWidget> m_selectInstallerView;
    QPointer<QWidget> m_selectBottleView;
    QPointer<QWidget> m_summaryView;
    InstallerSourcesStep *m_installerSources = nullptr;
    BottleChoiceStep *m_bottleChoice = nullptr;
    InstallSummaryStep *m_summary = nullptr;
    QList<InstallModelListener *> m_modelListeners;
    QList<QMetaObject::Connection> m_bottleListConnections;
    int m_selectApplicationInstallStep = -1;
    int m_selectInstallerInstallStep = -1;
    int m_selectBottleInstallStep = -1;
    int m_summaryInstallAndFinishInstallStep = -1;
    bool m_showInstallButton = false;
    bool m_showToggleApplicationsButton = false;
    bool m_showEditInstallOptionsButton = false;
    bool m_installStarted = false;
    bool m_installFinished = false;
    bool m_canClose = true;
    bool m_windowWasLoadedBeforeAutoPlay = false;
    bool m_closing = false;
    BottleRef m_targetBottle;

    // Recipe updates.
    bool m_updatingTrellises = false;
    bool m_packageUpdateViewIsVisible = false;
    // Shared with the update running in the background, which may outlive the window.
    std::shared_ptr<std::atomic<bool>> m_updatedQ9Ps = std::make_shared<std::atomic<bool>>(false);
    QPointer<QObject> m_updatePanelAnimation;

    // The install run.
    void endInstallRun();
    void stopUpdateStatusTimer();
    void failureAnswered(const TaskStatusRef &status, int result);
    void showInstallPage(QWidget *page);
    void insertObjectInDisplayedInstallTasksAtIndex(const TaskStatusRef &status, int index);
    void setInstallStepsCompleted(int count);
    QStackedWidget *m_summaryStepPages = nullptr; // summary, progress, finished
    InstallProgressView *m_installProgressView = nullptr;
    InstallFinishedView *m_installFinishedView = nullptr;
    std::unique_ptr<tq::OperationQueue> m_installQueue;
    tq::EngineRef m_installEngine;
    QTimer *m_updateStatusTimer = nullptr;
    QList<TaskStatusRef> m_currentSteps;
    QList<TaskStatusRef> m_failedSteps;
    QList<TaskStatusRef> m_displayedInstallTasks;
    int m_totalInstallSteps = 0;
    int m_installStepsCompleted = 0;
    bool m_cancelInstall = false;
    bool m_someTasksSkipped = false;
    bool m_someTasksCancelled = false;
    bool m_installFromVolume = false; // the run's installer source is a volume or folder
    QString m_completionMessage;
    QString m_completionNotes;
    QString m_installAppName; // the application's display name when the install began
};
