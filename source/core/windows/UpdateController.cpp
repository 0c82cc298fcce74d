#include "UpdateController.h"
#include "process/ChildProcess.h"

#include "BottleCollection.h"
#include "BottleWork.h"
#include "TQLog.h"
#include "ui_Update.h"

#include "SystemLog.h"
#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"
#include "operations/OperationQueue.h"
#include "privileged/PrivilegedRunner.h"
#include "thread/MainThread.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>

#include <chrono>
#include <thread>

namespace {

struct ToolRun
{
    bool started = false;
    int status = -1;
    QByteArray output;
};

// A plain child with its output collected, waited for.
ToolRun runTool(const QString &program, const QStringList &arguments)
{
    ToolRun run;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    tq::prepareChildProcess(process);
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return run;
    run.started = true;
    process.waitForFinished(-1);
    run.output = process.readAll();
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The queue of the upgrade work; it lives as long as the process.
tq::OperationQueue &updateQueue()
{
    static auto *queue = [] {
        auto *q = new tq::OperationQueue;
        q->setName(QStringLiteral("Bottle update"));
        q->setMaxConcurrentOperationCount(1);
        return q;
    }();
    return *queue;
}

} // namespace

UpdateController::UpdateController(const QList<BottleRef> &managedBottles, QObject *parent)
    : TQWindowController(parent), m_bottles(managedBottles)
{
    m_bottles.removeAll(BottleRef());
    m_updateManaged = !m_bottles.isEmpty();
    m_updatePending = tq::UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("tqupdatePending"));
}

UpdateController::~UpdateController()
{
    delete m_ui;
}

QStringList UpdateController::productUpgradeArguments(const QString &firstRunVersion)
{
    QStringList args{QStringLiteral("--productid"), QStringLiteral("Tamarack")};
    if (!firstRunVersion.isEmpty()) {
        args << QStringLiteral("--old-version") << firstRunVersion;
        if (firstRunVersion.startsWith(QLatin1String("6.0.0b")))
            args << QStringLiteral("--install-bottles");
    }
    return args;
}

QStringList UpdateController::managedUpgradeArguments(const QString &bottle)
{
    return {QStringLiteral("wine"),    QStringLiteral("--bottle"), bottle, QStringLiteral("--scope"),
            QStringLiteral("managed"), QStringLiteral("--ux-app"), QStringLiteral("true")};
}

QStringList UpdateController::wineUpgradeArguments(const QString &bottle)
{
    return {QStringLiteral("--bottle"), bottle, QStringLiteral("--ux-app"), QStringLiteral("true")};
}

void UpdateController::runModalWindow()
{
    const QString bottleDir = tq::UserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("BottleDir"));
    if (!QFileInfo::exists(bottleDir) && m_bottles.isEmpty()) {
        for (const QString &failure : runProductUpgrade())
            TQSystemLog("Upgrade failed: %s\n", qPrintable(failure));
        return;
    }
    QDialog *d = dialog();
    if (!d)
        return;
    m_runningModal = true;
    d->setWindowModality(Qt::ApplicationModal);
    d->exec();
    m_runningModal = false;
}

QWidget *UpdateController::loadWindow()
{
    auto *dialog = new QDialog(nullptr, Qt::Dialog);
    m_ui = new Ui::Update;
    m_ui->setupUi(dialog);
    for (const BottleRef &bottle : m_bottles)
        m_ui->bottleTableScrollView->addItem(bottle->displayName().isEmpty() ? bottle->name() : bottle->displayName());
    connect(m_ui->upgradePublishedCheckbox, &QCheckBox::toggled, this, &UpdateController::setUpdateManaged);
    connect(m_ui->upgradeButton, &QPushButton::clicked, this, &UpdateController::updatePressed);
    connect(m_ui->upgradeLaterButton, &QPushButton::clicked, this, &UpdateController::updateLaterPressed);
    connect(m_ui->quitButton, &QPushButton::clicked, this, &UpdateController::quitPressed);
    return dialog;
}

void UpdateController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    // The rows that apply: the bottles only when there are some; "Update Later" while the
    // product upgrade is pending, "Quit" otherwise.
    const bool bottles = !m_bottles.isEmpty();
    m_ui->message2TextField->setVisible(bottles);
    m_ui->bottleTableScrollView->setVisible(bottles);
    m_ui->upgradePublishedCheckbox->setVisible(bottles);
    m_ui->upgradeLaterButton->setVisible(m_updatePending);
    m_ui->quitButton->setVisible(!m_updatePending);
    syncControls();
}

QDialog *UpdateController::dialog()
{
    return qobject_cast<QDialog *>(window());
}

void UpdateController::syncControls()
{
    if (!m_ui)
        return;
    m_ui->upgradePublishedCheckbox->setChecked(m_updateManaged);
    m_ui->upgradePublishedCheckbox->setEnabled(!m_upgradeInProgress);
    m_ui->upgradeButton->setEnabled(!m_upgradeInProgress);
    m_ui->upgradeLaterButton->setEnabled(!m_upgradeInProgress);
    m_ui->quitButton->setEnabled(!m_upgradeInProgress);
    m_ui->progressIndicator->setVisible(m_upgradeInProgress);
    m_ui->workingLabel->setVisible(m_upgradeInProgress);
}

void UpdateController::setUpdateManaged(bool update)
{
    if (update == m_updateManaged)
        return;
    m_updateManaged = update;
    emit updateManagedChanged();
    syncControls();
}

void UpdateController::setUpgradeInProgress(bool inProgress)
{
    if (inProgress == m_upgradeInProgress)
        return;
    m_upgradeInProgress = inProgress;
    emit upgradeInProgressChanged();
    syncControls();
}

void UpdateController::updatePressed()
{
    if (m_upgradeInProgress)
        return;
    setUpgradeInProgress(true);
    bool authorized = false;
    if (m_updateManaged) {
        authorized = tq::PrivilegedRunner::current().obtainAuthorization();
        if (!authorized) {
            setUpgradeInProgress(false);
            return;
        }
    }
    // The work thread uses only its own copies: the window may close meanwhile.
    QPointer<UpdateController> self(this);
    const QList<BottleRef> bottles = m_updateManaged ? m_bottles : QList<BottleRef>();
    // On a worker of the operation queues, which the application waits for when it ends.
    updateQueue().addOperationWithBlock([self, authorized, bottles] {
        QStringList failures = runProductUpgrade();
        for (const BottleRef &bottle : bottles) {
            TQLog("Updating %s\n", qPrintable(bottle->name()));
            failures += updateBottle(bottle, authorized);
        }
        tq::runOnMainThread(
            [self, failures] {
                if (self) {
                    self->m_failures = failures;
                    self->finish();
                }
            },
            false);
    });
}

QStringList UpdateController::runProductUpgrade()
{
    QStringList failures;
    QString firstRun;
    tq::runOnMainThread([&] {
        firstRun = tq::UserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("FirstRunVersion"));
    }, true);
    const QString tool = bottlewindows::productRoot() + QStringLiteral("/lib/tqupgrade");
    const ToolRun run = runTool(tool, productUpgradeArguments(firstRun));
    if (!run.started || run.status != 0) {
        TQSystemLog("The product upgrade (%s) failed (status %d): %s\n", qPrintable(tool), run.status,
                    run.output.constData());
        failures.append(tr("Tamarack's own upgrade"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    tq::runOnMainThread([] {
        tq::UserDefaults::standardUserDefaults()->setBoolForKey(false, QStringLiteral("tqupdatePending"));
    }, true);
    return failures;
}

QStringList UpdateController::updateBottle(const BottleRef &bottle, bool authorized)
{
    QStringList failures;
    const QString name = bottle->name();
    if (bottle->isManaged()) {
        if (!authorized) {
            TQSystemLog("We're trying to update a mananged bottle but we aren't authorized.\n");
            return failures;
        }
        const tq::PrivilegedResult result = tq::PrivilegedRunner::current().run(
            bottlewindows::productRoot() + QStringLiteral("/bin/tqbounce"), managedUpgradeArguments(name));
        if (result.status != tq::PrivilegedResult::Status::Finished) {
            TQSystemLog("Update of %s failed.\n", qPrintable(name));
        } else {
            if (!result.output.isEmpty())
                TQSystemLog("Output from update: %s\n", result.output.constData());
            if (result.exitCode != 0)
                TQSystemLog("Update of %s failed: %s\n", qPrintable(name), result.errorOutput.constData());
        }
        if (!result.succeeded())
            failures.append(name);
    } else {
        const ToolRun run = runTool(bottlewindows::productRoot() + QStringLiteral("/bin/wine"), wineUpgradeArguments(name));
        if (!run.started || run.status != 0) {
            TQSystemLog("Update of %s failed: %s\n", qPrintable(name), run.output.constData());
            failures.append(name);
        }
    }
    tq::runOnMainThread([bottle] {
        bottle->refreshUpToDate();
        if (BottleCollection *collection = BottleCollection::sharedCollection())
            collection->queueBottleInitialization(bottle);
    }, true);
    return failures;
}

void UpdateController::finish()
{
    setUpgradeInProgress(false);
    if (!m_failures.isEmpty()) {
        tq::Alert alert;
        alert.messageText = tr("Some bottles could not be updated");
        alert.informativeText = m_failures.join(QStringLiteral(", "));
        alert.buttons = {tr("OK")};
        m_failures.clear();
        tq::AlertPresenter::current().runModal(alert);
    }
    if (QDialog *d = dialog(); d && m_runningModal)
        d->done(0);
    close();
    emit finished();
}

void UpdateController::quitPressed()
{
    close();
    if (QDialog *d = dialog(); d && m_runningModal)
        d->done(0);
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}
