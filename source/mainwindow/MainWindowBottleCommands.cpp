// The main window's commands that remove a bottle or write one to a file: deleting a bottle
// (a published one through the privileged launcher) and exporting it to a ".tqarchive".
// The heavy work runs on the global thread pool; every result comes back to the main thread
// through its queue, whose first-in-first-out order keeps postQuit before the list change or
// the alert of the same deletion, and the "ARCHIVING" override added before it is removed.
#include "MainWindowController.h"

#include "BottleCollection.h"
#include "BottleWork.h"
#include "EngineInterface.h"
#include "NSString+TamarackAdditions.h"
#include "TQLog.h"
#include "log/SystemLog.h"

#include "alerts/AlertPresenter.h"
#include "notify/NotificationCenter.h"
#include "privileged/PrivilegedRunner.h"
#include "thread/MainThread.h"

#include <QDir>
#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QThreadPool>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

void showFailure(QWidget *window, const QString &message, const QString &informative)
{
    tq::Alert alert;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = {tr("OK")};
    tq::AlertPresenter::current().beginSheet(alert, window, {});
}

// The bottle goes back to normal: unmarked, its pending shutdown cancelled.
void clearMark(const BottleRef &bottle)
{
    bottle->setMarkedForDeath(false);
    bottle->cancelShutdown();
}

} // namespace

// The bottle of the one bottle node meant (the clicked row of an open contextual menu, or the
// selection), or none.
BottleRef MainWindowController::commandBottle() const
{
    BottleNode *node = selectedBottleNode();
    return node ? node->bottle() : BottleRef();
}

// ============================================================================= delete

void MainWindowController::deleteBottle(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (!bottle)
        return;
    tq::Alert alert;
    alert.messageText = tr("Delete bottle \u2018%1\u2019?").arg(bottle->name());
    alert.informativeText = tr("Deleting this bottle will erase all software installed in it, as well as "
                               "remove all documents in its C: drive. Are you sure you want to do this?");
    alert.buttons = {tr("Cancel"), tr("Delete")};
    alert.escapeButton = 0;
    QPointer<MainWindowController> self(this);
    tq::AlertPresenter::current().beginSheet(alert, window(), [self, bottle](const tq::AlertResponse &r) {
        if (self && r.code == tq::AlertSecondButtonReturn)
            self->deleteConfirmedBottle(bottle);
    });
}

void MainWindowController::deleteConfirmedBottle(const BottleRef &bottle)
{
    TQ_ASSERT_MAIN_THREAD();
    const QString name = bottle->name();
    const bool published = bottle->isManaged();
    // A published bottle's files belong to the administrator: without the authorization
    // nothing is touched.
    if (published && !tq::PrivilegedRunner::current().obtainAuthorization())
        return;
    bottle->setMarkedForDeath(true);
    bottle->preQuit();

    QPointer<MainWindowController> self(this);
    QPointer<QWidget> window(this->window());
    const QString launcher = bottlewindows::productRoot() + QStringLiteral("/bin/tqbounce");
    auto removeFromList = [self, name] {
        if (BottleCollection *collection = BottleCollection::sharedCollection())
            collection->removeBottleFromList(name);
        tq::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(BottleCollectionChanged), self.data());
    };
    QThreadPool::globalInstance()->start([=] {
        const bool quit = bottle->doQuit();
        tq::runOnMainThread([bottle, quit] { bottle->postQuit(quit); }, false);
        if (!quit) {
            tq::runOnMainThread([bottle] { clearMark(bottle); }, false);
            return;
        }
        QString error;
        BottleCollection *collection = BottleCollection::sharedCollection();
        const bool deleted = collection && collection->deleteBottle(name, &error);
        if (deleted)
            tq::runOnMainThread(removeFromList, false);
        if (!published) {
            // A bottle that could not be deleted stays listed and usable, with the reason shown.
            if (!deleted)
                tq::runOnMainThread([=] {
                    clearMark(bottle);
                    showFailure(window, tr("Failed to delete the bottle \u2018%1\u2019.").arg(name), error);
                }, false);
            return;
        }
        // The privileged launcher removes what the administrator owns, also after the engine's
        // own deletion succeeded; its exit status says whether it did.
        const tq::PrivilegedResult tool = tq::PrivilegedRunner::current().run(
            launcher, {QStringLiteral("tqbottle"), QStringLiteral("--delete"), QStringLiteral("--bottle"), name,
                       QStringLiteral("--force"), QStringLiteral("--scope"), QStringLiteral("managed")});
        if (tool.status != tq::PrivilegedResult::Status::Finished) {
            tq::runOnMainThread([=] {
                showFailure(window, tr("Failed to delete the published bottle \u2018%1\u2019.").arg(name),
                            tr("Could not obtain the authorization to delete files owned by the administrator."));
                clearMark(bottle);
            }, false);
            return;
        }
        if (tool.exitCode != 0) {
            const QString reason = QString::fromUtf8(tool.errorOutput).trimmed();
            TQSystemLog("tqbottle --delete %s ended with status %d: %s\n", name.toUtf8().constData(),
                        tool.exitCode, reason.toUtf8().constData());
            if (!deleted)
                tq::runOnMainThread([=] {
                    clearMark(bottle);
                    showFailure(window, tr("Failed to delete the published bottle \u2018%1\u2019.").arg(name),
                                reason.isEmpty() ? error : reason);
                }, false);
            return;
        }
        if (!deleted)
            tq::runOnMainThread(removeFromList, false);
    });
}

// ============================================================================= export

void MainWindowController::exportBottleToArchive(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (!bottle)
        return;
    auto *panel = new QFileDialog(window());
    panel->setObjectName(QStringLiteral("exportBottlePanel"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(tr("Bottle archives (*.tqarchive)"));
    panel->setDefaultSuffix(QStringLiteral("tqarchive"));
    // In the home folder, not wherever Tamarack was started from.
    panel->setDirectory(QDir::homePath());
    panel->selectFile(bottle->name() + QStringLiteral(".tqarchive"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    QPointer<MainWindowController> self(this);
    connect(panel, &QFileDialog::fileSelected, this, [self, bottle](const QString &path) {
        if (self && !path.isEmpty())
            self->exportBottleToPath(bottle, TamarackAdditions::stringInFileSystemRepresentationForm(path));
    });
    panel->open();
}

void MainWindowController::exportBottleToPath(const BottleRef &bottle, const QString &path)
{
    TQ_ASSERT_MAIN_THREAD();
    const QString name = bottle->name();
    const QVariant archiving = tq::engine::TQSetup::bottleStatus(QStringLiteral("ARCHIVING"));
    QPointer<QWidget> window(this->window());
    // The bottle is busy from the next turn of the main queue, before the engine starts writing.
    tq::runOnMainThread([=] {
        bottle->addStatusOverride(archiving);
        QThreadPool::globalInstance()->start([=] {
            const tq::engine::ChangeResult result = tq::engine::BottleManagement::archiveBottleToPath(name, path);
            tq::runOnMainThread([=] {
                if (!result.ok && !result.error.isEmpty())
                    showFailure(window, tr("Failed to export bottle \u2018%1\u2019 to an archive.").arg(name),
                                result.error);
                bottle->removeStatusOverride(archiving);
            }, false);
        });
    }, false);
}
