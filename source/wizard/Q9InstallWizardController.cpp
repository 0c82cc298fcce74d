#include "Q9InstallWizardController.h"

#include "BottleCollection.h"
#include "BottleChoiceStep.h"
#include "BottleWork.h"
#include "InstallOptionsSheetController.h"
#include "InstallRunViews.h"
#include "InstallSummaryStep.h"
#include "InstallerSourcesStep.h"
#include "alerts/SheetQueue.h"
#include "PackageTreeNode.h"
#include "SelectApplicationViewController.h"
#include "TQSetupLib.h"
#include "WizardText.h"
#include "log/SystemLog.h"
#include "thread/MainThread.h"

#include "ui_Q9InstallWizard.h"

#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <mutex>

namespace {

std::mutex &wizardLock()
{
    static std::mutex mutex;
    return mutex;
}

Q9InstallWizardController *s_shared = nullptr;

} // namespace

// ----------------------------------------------------------------------------- the shared wizard

Q9InstallWizardController *Q9InstallWizardController::newWizard()
{
    {
        std::lock_guard<std::mutex> lock(wizardLock());
        if (s_shared)
            return nullptr;
    }
    return new Q9InstallWizardController;
}

Q9InstallWizardController *Q9InstallWizardController::sharedWizard()
{
    if (Q9InstallWizardController *wizard = existingWizard())
        return wizard;
    return newWizard();
}

Q9InstallWizardController *Q9InstallWizardController::existingWizard()
{
    std::lock_guard<std::mutex> lock(wizardLock());
    return s_shared;
}

Q9InstallWizardController::Q9InstallWizardController()
{
    {
        std::lock_guard<std::mutex> lock(wizardLock());
        s_shared = this;
    }
    m_bottleCollection = BottleCollection::sharedCollection();
    m_installConfiguration = new InstallConfiguration(this);
    m_installConfiguration->addDelegate(this);
}

Q9InstallWizardController::~Q9InstallWizardController()
{
    {
        std::lock_guard<std::mutex> lock(wizardLock());
        if (s_shared == this)
            s_shared = nullptr;
    }
    endInstallRun();
    if (m_installConfiguration)
        m_installConfiguration->removeDelegate(this);
    if (m_selectApplication) {
        m_selectApplication->setRepresentedObject(QVariant());
        delete m_selectApplication;
    }
    delete ui;
}

// ----------------------------------------------------------------------------- the window

QWidget *Q9InstallWizardController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    ui = new Ui::Q9InstallWizard;
    ui->setupUi(window);
    window->setObjectName(QStringLiteral("InstallWizard"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}

void Q9InstallWizardController::makeStepPages()
{
    QStackedWidget *tabs = ui->installStepTabView;
    m_selectApplication = new SelectApplicationViewController;
    m_selectApplication->setRepresentedObject(QVariant::fromValue<QObject *>(m_installConfiguration));
    tabs->addWidget(m_selectApplication->view());
    m_selectApplicationInstallStep = tabs->count() - 1;
    m_installerSources = new InstallerSourcesStep(this, this);
    m_bottleChoice = new BottleChoiceStep(this, this);
    m_summary = new InstallSummaryStep(this, m_installerSources, this);
    for (QPointer<QWidget> *page : {&m_selectInstallerView, &m_selectBottleView, &m_summaryView}) {
        auto *container = new QWidget;
        auto *layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        *page = container;
        tabs->addWidget(container);
        if (page == &m_selectInstallerView) {
            layout->addWidget(m_installerSources->page());
            m_selectInstallerInstallStep = tabs->count() - 1;
        } else if (page == &m_selectBottleView) {
            layout->addWidget(m_bottleChoice->page());
            m_selectBottleInstallStep = tabs->count() - 1;
        } else {
            // The summary, then (once the install begins) the progress and finished pages.
            m_summaryStepPages = new QStackedWidget(container);
            m_summaryStepPages->addWidget(m_summary->page());
            m_installProgressView = new InstallProgressView(m_summaryStepPages);
            m_summaryStepPages->addWidget(m_installProgressView);
            m_installFinishedView = new InstallFinishedView(m_summaryStepPages);
            m_summaryStepPages->addWidget(m_installFinishedView);
            layout->addWidget(m_summaryStepPages);
            m_summaryInstallAndFinishInstallStep = tabs->count() - 1;
        }
    }

    QTabBar *steps = ui->installStepSegmentedControl;
    steps->setExpanding(false);
    steps->setDrawBase(false);
    steps->setDocumentMode(true);
    steps->addTab(tr("Application"));
    steps->addTab(tr("Installer"));
    steps->addTab(tr("Bottle"));
    steps->addTab(tr("Install"));
    steps->setTabToolTip(0, tr("Choose the application to install"));
    steps->setTabToolTip(1, tr("Choose where the installer comes from"));
    steps->setTabToolTip(2, tr("Choose the bottle to install into"));
    steps->setTabToolTip(3, tr("Review and install"));
}

void Q9InstallWizardController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    QWidget *w = window();
    w->installEventFilter(this);
    makeStepPages();
    m_installerSources->appendFixedInstallerSources();
    setUpPackageUpdateView();
    ui->finishedButton->hide();
    connect(ui->installStepSegmentedControl, &QTabBar::tabBarClicked, this,
            [this](int index) {
                if (index >= 0 && ui->installStepSegmentedControl->isTabEnabled(index))
                    selectInstallStep(index);
            });
    connect(ui->continueButton, &QPushButton::clicked, this, [this] { proceed(ui->continueButton); });
    connect(ui->installButton, &QPushButton::clicked, this, [this] { beginInstall(ui->installButton); });
    connect(ui->cancelButton, &QPushButton::clicked, this, [this] { cancelPressed(); });
    connect(ui->finishedButton, &QPushButton::clicked, this, [this] { finishPressed(); });
    connect(ui->helpButton, &QToolButton::clicked, this, [this] { showHelp(); });
    connect(ui->editInstallOptionsButton, &QPushButton::clicked, this, [this] { editInstallOptions(); });
    connect(ui->ejectButton, &QPushButton::clicked, this, [this] { eject(ui->ejectButton); });
    connect(ui->toggleApplicationsButton, &QPushButton::clicked, this, [this] {
        const bool toComplex = !m_selectApplication->complexMode();
        m_selectApplication->toggleComplexMode(ui->toggleApplicationsButton);
        ui->toggleApplicationsButton->setText(toComplex ? tr("Search by Name") : tr("Browse by Category"));
    });

    selectInstallStep(m_selectApplicationInstallStep);
    m_installerSources->updateSelectApplicationDoneIndicator();
    m_installerSources->updateInstallerSourceCollectionViewContent();
    m_installerSources->updateDownloadHomePage();
    sourceChanged();
    bottleDidChange();
    updateInstallButton();
    m_bottleChoice->updateBottleTable();
    QPointer<Q9InstallWizardController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_selectApplication)
            self->m_selectApplication->searchField()->setFocus();
    });
    m_installerSources->populateInstallerSourcesWithMountedVolumes();
    observeBottleList();
    if (m_targetBottle)
        m_installConfiguration->setBottleName(m_targetBottle->name());
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->finishGUISetup();
    });
    m_canClose = true;
    w->setStyleSheet(QStringLiteral("#InstallWizard { background: white; }"));
    w->resize(w->sizeHint().expandedTo(QSize(760, 560)));
}

void Q9InstallWizardController::finishGUISetup()
{
    TQ_ASSERT_MAIN_THREAD();
    showPackageUpdateViewAtLoad();
    // The installer volume found at load becomes the source when nothing else was chosen.
    if (!hasInstallerSource())
        m_installerSources->chooseFirstInstallerSourceIfNone();
}

// The bottles come and go while the wizard is open: the bottle step tracks each one.
void Q9InstallWizardController::observeBottleList()
{
    for (const BottleRef &bottle : m_bottleCollection->bottleList())
        if (bottle)
            m_bottleChoice->trackBottle(bottle);
    auto sync = [this] {
        const QList<BottleRef> list = m_bottleCollection->bottleList();
        QStringList names;
        for (const BottleRef &bottle : list)
            if (bottle) {
                names.append(bottle->name());
                if (!m_bottleChoice->trackedBottleNames().contains(bottle->name()))
                    m_bottleChoice->trackBottle(bottle);
            }
        for (const QString &name : m_bottleChoice->trackedBottleNames())
            if (!names.contains(name))
                if (BottleRef gone = BottleWrapper::initWithName(name))
                    m_bottleChoice->stopTrackingBottle(gone);
    };
    m_bottleListConnections.append(connect(m_bottleCollection, &BottleCollection::bottleListInserted, this, sync));
    m_bottleListConnections.append(connect(m_bottleCollection, &BottleCollection::bottleListRemoved, this, sync));
}

void Q9InstallWizardController::windowWillClose(QWidget *closingWindow)
{
    if (closingWindow != window() || m_closing)
        return;
    m_closing = true;
    if (m_updateStatusTimer)
        m_updateStatusTimer->stop();
    m_installConfiguration->removeDelegate(this);
    if (m_selectApplication) {
        m_selectApplication->windowWillClose();
        m_selectApplication->setRepresentedObject(QVariant());
    }
    {
        // The next sharedWizard makes a new wizard.
        std::lock_guard<std::mutex> lock(wizardLock());
        if (s_shared == this)
            s_shared = nullptr;
    }
    deleteLater();
}

bool Q9InstallWizardController::eventFilter(QObject *watched, QEvent *event)
{
    // Return and Enter that no control took press the step's default button.
    if (ui && watched == window() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            QPushButton *button = m_installFinished ? ui->finishedButton : m_showInstallButton ? ui->installButton : ui->continueButton;
            if (button->isVisible() && button->isEnabled())
                button->animateClick();
            return true;
        }
        if (key->key() == Qt::Key_Escape && !m_installStarted) {
            cancelPressed();
            return true;
        }
    }
    // The window's close button does nothing while the install runs (closes asked for by the
    // application, as when it quits, go through).
    if (ui && watched == window() && event->type() == QEvent::Close && !m_canClose && event->spontaneous()) {
        event->ignore();
        return true;
    }
    // A window that was never shown gets no hide event when it is closed: it closes all the same.
    if (ui && watched == window() && event->type() == QEvent::Close && window()->isHidden())
        QTimer::singleShot(0, this, [this] {
            if (window()->isHidden())
                windowWillClose(window());
        });
    return TQWindowController::eventFilter(watched, event);
}

// ----------------------------------------------------------------------------- steps

int Q9InstallWizardController::currentInstallStep() const
{
    return ui ? ui->installStepTabView->currentIndex() : -1;
}

void Q9InstallWizardController::selectInstallStep(int step)
{
    if (ui->installStepSegmentedControl->currentIndex() != step)
        ui->installStepSegmentedControl->setCurrentIndex(step);
    ui->installStepTabView->setCurrentIndex(step);
    updateInstallButton();
    m_showToggleApplicationsButton = step == m_selectApplicationInstallStep;
    m_showEditInstallOptionsButton = step == m_summaryInstallAndFinishInstallStep;
    m_showInstallButton = step == m_summaryInstallAndFinishInstallStep;
    ui->toggleApplicationsButton->setVisible(m_showToggleApplicationsButton);
    ui->editInstallOptionsButton->setVisible(m_showEditInstallOptionsButton && !m_installStarted);
    ui->installButton->setVisible(m_showInstallButton && !m_installStarted);
    ui->continueButton->setVisible(!m_showInstallButton);
    ui->finishedButton->setVisible(m_installFinished);
    ui->ejectButton->setVisible(m_installStarted && m_installFromVolume);
    // The step's default button takes Return (Finish once the install is over).
    ui->installButton->setDefault(m_showInstallButton && !m_installFinished);
    ui->continueButton->setDefault(!m_showInstallButton && !m_installFinished);
    ui->finishedButton->setDefault(m_installFinished);
    logState();
}

void Q9InstallWizardController::logButtons()
{
    const auto on = [](QWidget *w) { return w->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"); };
    WizardText::logShown(m_lastLoggedButtons, "buttons",
                         QStringLiteral("Continue %1, Install %2").arg(on(ui->continueButton), on(ui->installButton)));
}

// What the wizard shows, for the log (TQ_LOG).
void Q9InstallWizardController::logState() const
{
    if (!ui)
        return;
    PackageTreeNode *node = m_selectApplication ? m_selectApplication->selectedPackage() : nullptr;
    QString source = m_installConfiguration->installerSource();
    if (source.isEmpty())
        source = m_installConfiguration->installerDownloadSource();
    TQSystemLog("Install wizard: step %d of 4, application “%s”, installer “%s”, bottle “%s”",
                currentInstallStep() + 1, qPrintable(node ? node->softwarePackage() : QString()),
                qPrintable(source), qPrintable(m_installConfiguration->bottleName()));
}

void Q9InstallWizardController::proceed(QObject *)
{
    TQ_ASSERT_MAIN_THREAD();
    int step;
    if (hasPackage()) {
        if (!hasInstallerSource())
            step = m_selectInstallerInstallStep;
        else if (!hasBottle())
            step = m_selectBottleInstallStep;
        else
            step = m_summaryInstallAndFinishInstallStep;
    } else {
        step = m_selectApplicationInstallStep;
        if (hasInstallerSource() && m_selectApplication) {
            m_selectApplication->switchToComplexMode();
            ui->toggleApplicationsButton->setText(tr("Search by Name"));
        }
    }
    selectInstallStep(step);
}

void Q9InstallWizardController::updateInstallButton()
{
    TQ_ASSERT_MAIN_THREAD();
    if (!ui)
        return;
    QTabBar *steps = ui->installStepSegmentedControl;
    if (m_installStarted || (hasPackage() && hasBottle() && hasInstallerSource())) {
        ui->continueButton->setEnabled(true);
        ui->installButton->setEnabled(m_installConfiguration->canInstall());
        steps->setTabEnabled(m_summaryInstallAndFinishInstallStep, true);
        logButtons();
        return;
    }
    const int shown = currentInstallStep();
    bool satisfied = false;
    if (shown == m_selectApplicationInstallStep)
        satisfied = hasPackage();
    else if (shown == m_selectInstallerInstallStep)
        satisfied = hasInstallerSource();
    else if (shown == m_selectBottleInstallStep)
        satisfied = hasBottle();
    ui->continueButton->setEnabled(satisfied);
    ui->installButton->setEnabled(false);
    steps->setTabEnabled(m_summaryInstallAndFinishInstallStep, false);
    logButtons();
    if (steps->currentIndex() == m_summaryInstallAndFinishInstallStep)
        proceed(nullptr);
}

void Q9InstallWizardController::setInstallStarted(bool started)
{
    m_installStarted = started;
    if (started && m_selectApplication)
        m_selectApplication->setRepresentedObject(QVariant());
    updateInstallButton();
}

void Q9InstallWizardController::cancelPressed()
{
    TQ_ASSERT_MAIN_THREAD();
    if (!m_installStarted || m_installFinished) {
        close();
        return;
    }
    // During the install: the run ends with what is done so far.
    m_cancelInstall = true;
    m_someTasksCancelled = false;
    continueInstallation();
}

void Q9InstallWizardController::finishPressed()
{
    TQ_ASSERT_MAIN_THREAD();
    close();
}

void Q9InstallWizardController::showHelp()
{
    bottlewindows::showHelpAnchor(QStringLiteral("installwizard"));
}

void Q9InstallWizardController::editInstallOptions()
{
    auto *sheet = new InstallOptionsSheetController(this);
    sheet->setOwnsSelf(true);
    if (auto *dialog = qobject_cast<QDialog *>(sheet->window()))
        tq::SheetQueue::beginSheet(window(), dialog, nullptr);
    sheet->release();
}

// ----------------------------------------------------------------------------- predicates

bool Q9InstallWizardController::hasPackage() const
{
    return !m_installConfiguration->profile().isNull();
}

bool Q9InstallWizardController::packageIsVirtual() const
{
    return m_installConfiguration->isVirtual();
}

bool Q9InstallWizardController::hasInstallerSource() const
{
    return !m_installConfiguration->installerSource().isEmpty() ||
           !m_installConfiguration->installerDownloadSource().isEmpty() || m_installConfiguration->installWithSteam() ||
           packageIsVirtual();
}

bool Q9InstallWizardController::newBottleCollidesWithExistingBottle() const
{
    if (!m_installConfiguration->creatingNewBottle())
        return false;
    const QString name = newBottleNameShown();
    for (const BottleRef &bottle : m_bottleCollection->bottleList())
        if (bottle && bottle->name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The task refuses a name it cannot give a new bottle (taken, or not a bottle name) and keeps its
// earlier one; the name the user typed and sees is then not the one it would install into.
bool Q9InstallWizardController::newBottleNameRefused() const
{
    return m_installConfiguration->creatingNewBottle() && m_bottleChoice && m_bottleChoice->nameForNewBottleRefused();
}

// The task says so (and keeps its earlier name); the name shown is refused if it is not the task's.
void Q9InstallWizardController::invalidNewBottleName()
{
    if (!ui || !m_bottleChoice)
        return;
    m_bottleChoice->taskRefusedNameForNewBottle(m_installConfiguration->nameForNewBottle());
    bottleDidChange();
}

QString Q9InstallWizardController::newBottleNameShown() const
{
    return m_bottleChoice && m_bottleChoice->nameForNewBottleIsTyped() ? m_bottleChoice->nameForNewBottle()
                                                                        : m_installConfiguration->nameForNewBottle();
}

bool Q9InstallWizardController::hasBottle() const
{
    return !newBottleCollidesWithExistingBottle() && !newBottleNameRefused() &&
           !m_installConfiguration->bottleName().isEmpty();
}

bool Q9InstallWizardController::bottleIsCompatibleWithPackage() const
{
    if (!hasPackage())
        return true;
    const tq::EngineRef target = m_installConfiguration->targetBottle();
    if (target.isNull())
        return true;
    try {
        const QVariant category = target.call(QStringLiteral("getCategory"));
        const QVariant incompatible =
            TQSetupLib::tqSetupClass().call(QStringLiteral("bottleCategory:"), {QStringLiteral("INCOMPATIBLE")});
        return !(category.isValid() && incompatible.isValid() && category.toDouble() == incompatible.toDouble());
    } catch (const std::exception &) {
        return true;
    }
}

// ----------------------------------------------------------------------------- model callbacks

void Q9InstallWizardController::profileMediaAdded(const QString &path)
{
    m_installerSources->addIconForInstallerSource(QFileInfo(path).absoluteFilePath(), false, true);
}

void Q9InstallWizardController::profileMediaRemoved(const QString &path)
{
    m_installerSources->delRemovableVolume(QFileInfo(path).absoluteFilePath(), true);
}

void Q9InstallWizardController::profileChanged()
{
    if (!ui)
        return;
    m_installerSources->updateSelectApplicationDoneIndicator();
    updateSelectInstallerLabel();
    updateSummaryDetails();
    updateSelectInstallerDoneIndicator();
    m_installerSources->updateInstallerSourceCollectionViewContent();
    m_installerSources->updateInstallerSourceCollectionViewSelection();
    updateSelectBottleDoneIndicator();
    m_bottleChoice->updateBottleTable();
    m_bottleChoice->updateBottleWarningString();
    updateInstallationNotes();
    updateInstallButton();
    for (InstallModelListener *listener : QList<InstallModelListener *>(m_modelListeners))
        listener->profileChanged();
    logState();
}

void Q9InstallWizardController::sourceChanged()
{
    if (!ui)
        return;
    updateSelectInstallerLabel();
    updateSummaryDetails();
    updateSelectInstallerDoneIndicator();
    m_installerSources->updateInstallerSourceCollectionViewContent();
    m_installerSources->updateInstallerSourceCollectionViewSelection();
    updateInstallationNotes();
    updateInstallButton();
    for (InstallModelListener *listener : QList<InstallModelListener *>(m_modelListeners))
        listener->sourceChanged();
    logState();
}

// The four bottle callbacks: the wizard's own refresh, the bottle step's, then the listeners'.
void Q9InstallWizardController::bottleSettingChanged(void (BottleChoiceStep::*step)(),
                                                     void (InstallModelListener::*listener)())
{
    if (!ui)
        return;
    bottleDidChange();
    (m_bottleChoice->*step)();
    for (InstallModelListener *l : QList<InstallModelListener *>(m_modelListeners))
        (l->*listener)();
}

void Q9InstallWizardController::bottleCreateChanged()
{
    bottleSettingChanged(&BottleChoiceStep::bottleCreateChanged, &InstallModelListener::bottleCreateChanged);
}

void Q9InstallWizardController::bottleNewnameChanged()
{
    bottleSettingChanged(&BottleChoiceStep::bottleNewnameChanged, &InstallModelListener::bottleNewnameChanged);
}

void Q9InstallWizardController::bottleTemplateChanged()
{
    bottleSettingChanged(&BottleChoiceStep::bottleTemplateChanged, &InstallModelListener::bottleTemplateChanged);
}

void Q9InstallWizardController::bottleNameChanged()
{
    bottleSettingChanged(&BottleChoiceStep::bottleNameChanged, &InstallModelListener::bottleNameChanged);
    if (ui)
        logState();
}

void Q9InstallWizardController::categorizedAllBottles()
{
    if (!ui)
        return;
    m_bottleChoice->categorizedAllBottles();
    bottleDidChange();
}

void Q9InstallWizardController::analyzedBottle(const tq::EngineRef &targetBottle)
{
    if (!ui)
        return;
    bottleDidChange();
    for (InstallModelListener *listener : QList<InstallModelListener *>(m_modelListeners))
        listener->analyzedBottle(QVariant::fromValue(targetBottle));
}

void Q9InstallWizardController::installConfigurationWillChangeProfileForUser(InstallConfiguration *,
                                                                             const tq::EngineRef &profile, bool)
{
    if (m_bottleChoice)
        m_bottleChoice->showCurtain(!profile.isNull());
}

void Q9InstallWizardController::installConfigurationDidChangeInstallerLocale(InstallConfiguration *)
{
    if (m_installerSources)
        m_installerSources->updateInstallerSourceCollectionViewContent();
}

void Q9InstallWizardController::installConfigurationDidChangeSelectedPackage(InstallConfiguration *)
{
    if (m_installerSources)
        m_installerSources->updateDownloadHomePage();
    logState();
}
