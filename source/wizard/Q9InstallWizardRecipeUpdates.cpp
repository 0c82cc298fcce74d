// The recipe update bar at the top of the wizard's window, and the update of the recipe feed it
// runs (at most once per wizard).
//
// The bar sits above the steps at no height until it slides in (its maximum height animated);
// it offers "Update", "Always Update" and "Never Update", or shows a running indicator while
// the update runs. A user who never chose sees it with its buttons; one who chose to update
// always sees it only while the update runs; one who chose never does not see it.
#include "Q9InstallWizardController.h"

#include "EngineInterface.h"
#include "SelectApplicationViewController.h"
#include "defaults/UserDefaults.h"
#include "log/SystemLog.h"
#include "thread/MainThread.h"

#include "ui_Q9InstallWizard.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>

namespace {

const QString kAutoUpdateTrellisesKey = QStringLiteral("AutoUpdateTrellises");
const int kSlideMilliseconds = 250;

Q9InstallWizardController::RecipeUpdateSettings &recipeUpdateSettings()
{
    static Q9InstallWizardController::RecipeUpdateSettings settings;
    return settings;
}

bool autoUpdateChoiceIsSet()
{
    return tq::UserDefaults::standardUserDefaults()->objectForKey(kAutoUpdateTrellisesKey).isValid();
}

bool shouldAutoUpdateTrellises()
{
    const auto &settings = recipeUpdateSettings();
    if (settings.shouldAutoUpdateTrellises)
        return settings.shouldAutoUpdateTrellises();
    return tq::UserDefaults::standardUserDefaults()->boolForKey(kAutoUpdateTrellisesKey);
}

void setShouldAutoUpdateTrellises(bool on)
{
    const auto &settings = recipeUpdateSettings();
    if (settings.setShouldAutoUpdateTrellises)
        settings.setShouldAutoUpdateTrellises(on);
    else
        tq::UserDefaults::standardUserDefaults()->setBoolForKey(on, kAutoUpdateTrellisesKey);
}

} // namespace

void Q9InstallWizardController::setRecipeUpdateSettings(RecipeUpdateSettings settings)
{
    recipeUpdateSettings() = std::move(settings);
}

QWidget *Q9InstallWizardController::packageUpdateView() const
{
    return ui ? ui->packageUpdateView : nullptr;
}

bool Q9InstallWizardController::updatedQ9Ps() const
{
    return m_updatedQ9Ps->load();
}

// At load: the bar out of sight, its buttons wired.
void Q9InstallWizardController::setUpPackageUpdateView()
{
    QWidget *bar = ui->packageUpdateView;
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setMaximumHeight(0);
    ui->packageUpdateProgress->hide();
    connect(ui->updateButton, &QPushButton::clicked, this, [this] { updatePressed(ui->updateButton); });
    connect(ui->updateAlwaysButton, &QPushButton::clicked, this, [this] { updateAlwaysPressed(ui->updateAlwaysButton); });
    connect(ui->neverUpdateButton, &QPushButton::clicked, this, [this] { neverUpdatePressed(ui->neverUpdateButton); });
    connect(ui->closeUpdatePanelButton, &QToolButton::clicked, this,
            [this] { closeUpdatePanelPressed(ui->closeUpdatePanelButton); });
}

// Once the window is set up: the bar with the feed's status as its tool tip, opened unless the
// user chose never to update; updating at once when recipes update on their own.
void Q9InstallWizardController::showPackageUpdateViewAtLoad()
{
    TQ_ASSERT_MAIN_THREAD();
    const auto &settings = recipeUpdateSettings();
    if (settings.trellisModDateString)
        ui->packageUpdateView->setToolTip(settings.trellisModDateString());
    const bool automatic = shouldAutoUpdateTrellises();
    if (!autoUpdateChoiceIsSet() || automatic) {
        QPointer<Q9InstallWizardController> self(this);
        openUpdatePanelWithCompletionHandler([self] {
            if (self && self->m_updatingTrellises)
                self->ui->packageUpdateProgress->show();
        });
    }
    if (automatic) {
        setUpdatingTrellises(true);
        runUpdateQ9PsInBackground();
    }
}

void Q9InstallWizardController::setUpdatingTrellises(bool updating)
{
    if (m_updatingTrellises == updating)
        return;
    m_updatingTrellises = updating;
    if (ui) {
        // While the update runs the bar shows its indicator in place of the buttons.
        for (QWidget *button : {static_cast<QWidget *>(ui->updateButton), static_cast<QWidget *>(ui->updateAlwaysButton),
                                static_cast<QWidget *>(ui->neverUpdateButton)})
            button->setVisible(!updating);
        ui->packageUpdateLabel->setText(updating ? tr("Updating the installation recipes…")
                                                 : tr("Updated installation recipes may be available."));
    }
    emit updatingTrellisesChanged();
}

void Q9InstallWizardController::updatePressed(QObject *)
{
    TQ_ASSERT_MAIN_THREAD();
    setUpdatingTrellises(true);
    ui->packageUpdateProgress->show();
    runUpdateQ9PsInBackground();
}

void Q9InstallWizardController::updateAlwaysPressed(QObject *sender)
{
    TQ_ASSERT_MAIN_THREAD();
    setShouldAutoUpdateTrellises(true);
    updatePressed(sender);
}

void Q9InstallWizardController::neverUpdatePressed(QObject *)
{
    TQ_ASSERT_MAIN_THREAD();
    setShouldAutoUpdateTrellises(false);
    closeUpdatePanel();
}

void Q9InstallWizardController::closeUpdatePanelPressed(QObject *)
{
    TQ_ASSERT_MAIN_THREAD();
    closeUpdatePanel();
}

void Q9InstallWizardController::runUpdateQ9PsInBackground()
{
    QPointer<Q9InstallWizardController> self(this);
    QThreadPool::globalInstance()->start([self] {
        if (self)
            self->updateQ9Ps();
    });
}

void Q9InstallWizardController::updateQ9Ps()
{
    TQ_ASSERT_BACKGROUND_THREAD();
    QPointer<Q9InstallWizardController> self(this);
    // Once per wizard, however many updates were asked for at the same time: the first one
    // claims it before fetching (two at once would both fetch otherwise).
    if (!m_updatedQ9Ps->exchange(true)) {
        const QVariant feed = tq::UserDefaults::standardUserDefaults()->objectForKey(QStringLiteral("TrlURL"));
        TQSystemLog("Install wizard: updating the installation recipes from %s", qPrintable(feed.toString()));
        if (tq::engine::Q9Profiles::updateOnlineProfilesFromURL(feed)) {
            TQSystemLog("Install wizard: the installation recipes changed");
            updatePackageTree();
            tq::runOnMainThread([self] {
                if (self && !self->m_installStarted)
                    self->m_installConfiguration->updateProfiles();
            },
                                false);
        }
    }
    tq::runOnMainThread([self] {
        if (!self || !self->ui)
            return;
        QProgressBar *progress = self->ui->packageUpdateProgress;
        progress->setRange(0, 1);
        progress->setValue(1);
        self->slideUpdatePanel(false, [self] {
            if (!self)
                return;
            self->setUpdatingTrellises(false);
            self->ui->packageUpdateProgress->setRange(0, 0);
        });
    },
                        false);
}

void Q9InstallWizardController::openUpdatePanelWithCompletionHandler(std::function<void()> handler)
{
    TQ_ASSERT_MAIN_THREAD();
    if (m_packageUpdateViewIsVisible) {
        if (handler)
            handler();
        return;
    }
    slideUpdatePanel(true, std::move(handler));
}

void Q9InstallWizardController::closeUpdatePanel()
{
    TQ_ASSERT_MAIN_THREAD();
    slideUpdatePanel(false, nullptr);
}

// Slides the bar in from above the steps or back out of sight (its height animated from where
// it is now); the visible flag is set as it starts coming in and cleared once it is gone.
void Q9InstallWizardController::slideUpdatePanel(bool in, std::function<void()> completion)
{
    if (!ui || (!in && !m_packageUpdateViewIsVisible)) {
        if (completion)
            completion();
        return;
    }
    QWidget *bar = ui->packageUpdateView;
    // A slide still running ends where it was going first (its completion runs).
    if (auto *running = qobject_cast<QPropertyAnimation *>(m_updatePanelAnimation.data()))
        running->setCurrentTime(running->duration());
    if (in) {
        m_packageUpdateViewIsVisible = true;
        emit packageUpdateViewIsVisibleChanged();
    }
    auto *animation = new QPropertyAnimation(bar, "maximumHeight", this);
    animation->setDuration(kSlideMilliseconds);
    animation->setStartValue(bar->height());
    animation->setEndValue(in ? bar->sizeHint().height() : 0);
    m_updatePanelAnimation = animation;
    QPointer<Q9InstallWizardController> self(this);
    connect(animation, &QPropertyAnimation::finished, this, [self, in, completion] {
        if (!self)
            return;
        if (!in) {
            self->m_packageUpdateViewIsVisible = false;
            self->ui->packageUpdateProgress->hide();
            emit self->packageUpdateViewIsVisibleChanged();
        }
        if (completion)
            completion();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
