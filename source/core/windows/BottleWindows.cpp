#include "BottleWindows.h"

#include "BottleCollection.h"
#include "NewBottleController.h"
#include "NoBottleController.h"
#include "PublishController.h"
#include "RunCommandController.h"
#include "UpdateController.h"

#include "notify/NotificationCenter.h"

#include <QDir>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace bottlewindows {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("BottleWindows", text);
}

// Runs a prepared sheet controller and adds its bottle on return code 1.
template <typename Controller>
void runSheet(Controller *controller, QWidget *window, QObject *poster, BottleAdded added)
{
    QPointer<QObject> posterGuard(poster);
    controller->beginSheetForWindow(window, [controller, posterGuard, added](int code) {
        const BottleRef bottle = controller->bottle();
        controller->release();
        if (code != 1 || !bottle)
            return;
        if (BottleCollection *collection = BottleCollection::sharedCollection())
            collection->addBottleObjToList(bottle);
        tq::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(BottleCollectionChanged),
                                                                     posterGuard.data());
        if (added)
            added(bottle);
    });
}

void runNewBottleSheet(QWidget *window, bool copy, const QString &source, const QString &suggestion,
                       const QUrl &archive, QObject *poster, BottleAdded added)
{
    auto *controller = new NewBottleController;
    controller->setCopyModeWithBottleToCopy(copy, source);
    if (!suggestion.isEmpty())
        controller->suggestNewBottleName(suggestion);
    if (archive.isValid())
        controller->setArchiveURL(archive);
    controller->setupGUI();
    runSheet(controller, window, poster, std::move(added));
}

} // namespace

void newBottle(QWidget *window, QObject *poster, BottleAdded added)
{
    runNewBottleSheet(window, false, QString(), QString(), QUrl(), poster, std::move(added));
}

void duplicateBottle(QWidget *window, const BottleRef &source, QObject *poster, BottleAdded added)
{
    if (!source)
        return;
    runNewBottleSheet(window, true, source->name(), tr("copy of %1").arg(source->name()), QUrl(), poster,
                      std::move(added));
}

void importBottleArchive(QWidget *window, const QUrl &archive, QObject *poster, BottleAdded added)
{
    runNewBottleSheet(window, false, QString(), QFileInfo(archive.toLocalFile()).completeBaseName(), archive,
                      poster, std::move(added));
}

void chooseAndImportBottleArchive(QWidget *window, QObject *poster, BottleAdded added)
{
    auto *panel = new QFileDialog(window, tr("Restore Bottle Archive"), QDir::homePath());
    panel->setObjectName(QStringLiteral("restoreBottlePanel"));
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, tr("Restore"));
    panel->setNameFilter(tr("Bottle archives (*.tqarchive)"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> guard(window);
    QPointer<QObject> posterGuard(poster);
    // The restore sheet begins once the panel has ended: while the panel shows, it is the
    // window's attached sheet, and a sheet begun then would wait behind it for good.
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, guard, posterGuard, added](int result) {
        const QStringList chosen = panel->selectedFiles();
        if (result == QDialog::Accepted && chosen.size() == 1 && guard)
            importBottleArchive(guard, QUrl::fromLocalFile(chosen.first()), posterGuard.data(), added);
    });
    panel->open();
}

void publishBottle(QWidget *window, const BottleRef &source, QObject *poster, BottleAdded added)
{
    if (!source)
        return;
    auto *controller = new PublishController;
    controller->setupGUI();
    controller->setSourceBottle(source->name());
    runSheet(controller, window, poster, std::move(added));
}

void updateBottles(const QList<BottleRef> &bottles)
{
    auto *controller = new UpdateController(bottles);
    controller->setOwnsSelf(true);
    controller->showWindow();
    controller->release();
}

void openRunCommand(const BottleRef &bottle, const QString &fileToRun, const std::shared_ptr<LauncherApp> &launcher)
{
    auto *controller = fileToRun.isEmpty() ? new RunCommandController : new RunCommandController(fileToRun);
    if (launcher)
        controller->setLauncher(launcher);
    controller->window();
    if (bottle)
        controller->setSelectedBottle(bottle);
    controller->showWindow();
    controller->setOwnsSelf(true);
    controller->release();
}

void openNoBottle(const QString &fileToLaunch)
{
    auto *controller = new NoBottleController(fileToLaunch);
    controller->showWindow();
    controller->setOwnsSelf(true);
    controller->release();
}

void openProgramWithoutBottle(const QString &path)
{
    BottleCollection *collection = BottleCollection::sharedCollection();
    if (!collection || collection->countOfBottleList() == 0)
        openNoBottle(path);
    else
        openRunCommand({}, path);
}

} // namespace bottlewindows
