#include "TQServerTamarack.h"

#include "BottleCollection.h"
#include "BottleWindows.h"
#include "BottleWork.h"
#include "LaunchFeedbackDrawing.h"
#include "LaunchFeedbackInfo.h"
#include "CDTools.h"
#include "LauncherTreeNodes.h"
#include "RunCommandController.h"
#include "CollectionPrograms.h"
#include "PreferencesController.h"
#include "MainWindowController.h"
#include "Q9InstallWizardController.h"
#include "StartupOperations.h"
#include "TQApplication.h"
#include "TQLog.h"

#include "SystemLog.h"
#include "bundles/ApplicationRegistry.h"
#include "bundles/DefaultHandlers.h"
#include "defaults/UserDefaults.h"
#include "thread/MainThread.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>

#include "quartzCommon.h"

namespace {

const QDateTime kDistantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
const char *const kTrellisScheme = "com-pelbrook-tamarack-trellis";

QString trellisLauncherPath()
{
    return TQApplication::mainBundlePath() + QStringLiteral("/Contents/Resources/Tamarack Trellis Launcher.app");
}

// Recipe and profile files, as the desktop knows them by their extension.
const QList<tq::MimeTypeDefinition> &recipeMimeTypes()
{
    static const QList<tq::MimeTypeDefinition> types{
        {QStringLiteral("application/x-trl"), QStringLiteral("Tamarack installer recipe"), {QStringLiteral("*.trl")}},
        {QStringLiteral("application/x-q9p"), QStringLiteral("Tamarack install profile"), {QStringLiteral("*.q9p")}},
        // The recipes of one product: the Trellis Launcher opens them with that product.
        {QStringLiteral("application/x-trl-tamarack"), QStringLiteral("Tamarack installer recipe"),
         {QStringLiteral("*.trl-Tamarack")}},
        {QStringLiteral("application/x-trl-tamarackgames"), QStringLiteral("Tamarack Games installer recipe"),
         {QStringLiteral("*.trl-TamarackGames")}},
    };
    return types;
}

// The Run Command window as the main window's launcher tree opens it.
class RunCommandWindowAdapter : public RunCommandWindow
{
public:
    RunCommandWindowAdapter() : m_controller(new RunCommandController) {}
    ~RunCommandWindowAdapter() override
    {
        if (m_controller)
            m_controller->release();
    }
    void loadWindow() override { m_controller->window(); }
    void setSelectedBottle(const BottleRef &bottle) override { m_controller->setSelectedBottle(bottle); }
    void showWindow() override { m_controller->showWindow(); }
    void setOwnsSelf(bool ownsSelf) override { m_controller->setOwnsSelf(ownsSelf); }

private:
    QPointer<RunCommandController> m_controller;
};

} // namespace

TQServerTamarack::TQServerTamarack()
{
    tq::UserDefaults::standardUserDefaults()->registerDefaults(productDefaults());
    bottlewindows::setSystemInformationProvider([] {
        TQApplication *app = TQApplication::instance();
        return app ? app->systemInformationString() : QString();
    });
    RunCommandLauncherTreeNode::setWindowFactory([] { return std::make_shared<RunCommandWindowAdapter>(); });
    MainWindowController::setApplicationDelegate(this);
    tq::SoftwareUpdater *updater = softwareUpdater();
    updater->setDelegate(this);
    connect(updater, &tq::SoftwareUpdater::automaticallyChecksForUpdatesChanged, this,
            &TQServerTamarack::shouldAutoUpdateTrellisesChanged);
    connect(tq::UserDefaults::standardUserDefaults(), &tq::UserDefaults::valueChanged, this,
            [this](const QString &key) {
                if (key == QLatin1String("AutoUpdateTrellises"))
                    emit shouldAutoUpdateTrellisesChanged();
            });
    // The install wizard's update bar reads and sets the recipe setting here.
    QPointer<TQServerTamarack> self(this);
    Q9InstallWizardController::setRecipeUpdateSettings({
        [self] { return self ? self->shouldAutoUpdateTrellises() : false; },
        [self](bool on) {
            if (self)
                self->setShouldAutoUpdateTrellises(on);
        },
        [] { return trellisModDateString(); },
    });
}

TQServerTamarack::~TQServerTamarack()
{
    if (softwareUpdater()->delegate() == this)
        softwareUpdater()->setDelegate(nullptr);
    delete m_preferencesController.data();
    delete m_mainWindowController.data();
}

TQServerTamarack *TQServerTamarack::shared()
{
    return qobject_cast<TQServerTamarack *>(XServer::oneXServer);
}

QVariantMap TQServerTamarack::productDefaults()
{
    return {
        {QStringLiteral("AutoLaunch"), 0},
        {QStringLiteral("AutoLaunchAppID"), QStringLiteral("com.pelbrook.Tamarack")},
        {QStringLiteral("LastUpdatedAssociations_v2"), kDistantPast},
        {QStringLiteral("ProgramsFolderPath"), QDir::homePath() + QStringLiteral("/Applications/Tamarack")},
        {QStringLiteral("LastCheckedTQMenuPlist"), kDistantPast},
        {QStringLiteral("MostRecentTQFBMenuPlist"), QVariantMap()},
        {QStringLiteral("UpdateCheckFrequency"), 7},
        {QStringLiteral("LastUpdateCheck"), kDistantPast},
        {QStringLiteral("DocTypeToMenuPathMap"), QVariantMap()},
        {QStringLiteral("LastHelperVersion"), 0},
        {QStringLiteral("tqupdatePending"), false},
        {QStringLiteral("EnableSendControlBreak"), false},
    };
}

std::shared_ptr<tq::Operation> TQServerTamarack::startedXGateOp()
{
    return m_updateCheckOp ? m_updateCheckOp : TQServer::startedXGateOp();
}

std::shared_ptr<tq::Operation> TQServerTamarack::newAskUpdateBottlesOp()
{
    return std::make_shared<AskUpdateBottlesOp>();
}

std::shared_ptr<tq::Operation> TQServerTamarack::newSetupCDHelperByPrefsOp()
{
    return std::make_shared<SetupCDHelperByPrefsOp>();
}

std::shared_ptr<tq::Operation> TQServerTamarack::newAskCollectUsageOp()
{
    return std::make_shared<AskCollectUsageOp>();
}

std::shared_ptr<tq::Operation> TQServerTamarack::collectionInitializationOperation()
{
    return BottleCollection::initializationOperation();
}

void TQServerTamarack::showMainWindowAtStartup()
{
    if (MainWindowController *controller = mainWindowController())
        controller->showWindow(nullptr);
    TQLog("Main window shown.\n");
}

// ============================================================================= launch

void TQServerTamarack::applicationWillFinishLaunching()
{
    tq::OperationQueue &mainQueue = tq::OperationQueue::mainQueue();
    m_updateCheckOp = newAskUpdateBottlesOp();
    m_updateCheckOp->addDependency(startXOp());
    mainQueue.addOperation(m_updateCheckOp);

    TQServer::applicationWillFinishLaunching();
    registerTrellisLauncher();

    auto cdHelper = newSetupCDHelperByPrefsOp();
    cdHelper->addDependency(startXOp());
    mainQueue.addOperation(cdHelper);

    auto initialization = collectionInitializationOperation();
    initialization->addDependency(m_updateCheckOp);
    backgroundQueue().addOperation(initialization);

    auto usage = newAskCollectUsageOp();
    usage->addDependency(m_updateCheckOp);
    usage->setQueuePriority(tq::Operation::QueuePriorityLow);
    mainQueue.addOperation(usage);

    // The application menu holds the place of "Send Control-Break".
    QMenu *menu = applicationMenu();
    m_separatorBeforeSendControlBreak = menu->insertSeparator(menu->actions().value(0));
}

bool TQServerTamarack::applicationOpenUntitledFile(QObject *sender)
{
    auto show = tq::makeBlockOperation([this] { showMainWindowAtStartup(); });
    show->setName(QStringLiteral("showMainWindow"));
    show->setQueuePriority(tq::Operation::QueuePriorityHigh);
    show->addDependency(m_updateCheckOp ? m_updateCheckOp : startXOp());
    tq::OperationQueue::mainQueue().addOperation(show);
    return TQServer::applicationOpenUntitledFile(sender);
}

void TQServerTamarack::applicationDidFinishLaunching()
{
    TQServer::applicationDidFinishLaunching();
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    if (defaults->boolForKey(QStringLiteral("EnableSendControlBreak")))
        addSendControlBreakItem();
    // A helper older than the embedded one is replaced by it.
    if (defaults->integerForKey(QStringLiteral("AutoLaunch")) != 2 && !CDTools::runningCDHelperIsLatestVersion()) {
        CDTools::installAndActivateCDHelper(false);
        CDTools::installAndActivateCDHelper(true);
    }
}

QMenu *TQServerTamarack::applicationDockMenu()
{
    return m_programs ? m_programs->menu().dockMenu(dockMenu()) : nullptr;
}

void TQServerTamarack::continueLaunching()
{
    // The generated launchers follow the bottles' menu lists from now on (the whole update
    // when the first-run step asked for it).
    m_programs = std::make_unique<programs::ApplicationPrograms>(TQApplication::mainBundlePath(),
                                                                 [this] { runCommand(this); });
    bottlewindows::setRefreshProgramsHandler([this] {
        if (m_programs)
            m_programs->folder().refreshPrograms(this);
    });
    m_programs->installMenuItems(applicationMenu());
    connect(&m_programs->menu(), &programs::ProgramsMenu::programsMenuChanged, this, [this] { updateTrayMenu(); });
    if (m_mainWindowController)
        m_mainWindowController->setLauncherSource(&m_programs->menu());
    bottlewindows::setMainWindowProvider(
        [this]() -> QWidget * {
            MainWindowController *main = mainWindowController();
            if (!main)
                return nullptr;
            main->showWindow(nullptr);
            return main->window();
        },
        mainWindowController());
    addBottleMenuItems();
    addApplicationMenuItems();
    arrangeApplicationMenu();
    m_programs->start(m_refreshProgramsUpdateIsForced);
    TQServer::continueLaunching();
}

void TQServerTamarack::processFirstRun(bool firstRunBefore)
{
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    defaults->setObjectForKey(QDateTime::currentDateTimeUtc(), QStringLiteral("FirstRunDate"));
    TQServer::processFirstRun(firstRunBefore);
    if (defaults->objectForKey(QStringLiteral("MostRecentTQMenuPlist")).isValid() ||
        defaults->objectForKey(QStringLiteral("LastUpdatedAssociations")).isValid()) {
        defaults->removeObjectForKey(QStringLiteral("MostRecentTQFBMenuPlist"));
        defaults->removeObjectForKey(QStringLiteral("LastUpdatedAssociations_v2"));
        m_refreshProgramsUpdateIsForced = true;
        defaults->removeObjectForKey(QStringLiteral("MostRecentTQMenuPlist"));
        defaults->removeObjectForKey(QStringLiteral("LastUpdatedAssociations"));
    }
    if (defaults->integerForKey(QStringLiteral("LastHelperVersion")) != 19) {
        m_refreshProgramsUpdateIsForced = true;
        defaults->setIntegerForKey(19, QStringLiteral("LastHelperVersion"));
    }
}

MainWindowController *TQServerTamarack::mainWindowController()
{
    if (!m_mainWindowController) {
        m_mainWindowController = new MainWindowController;
        if (m_programs)
            m_mainWindowController->setLauncherSource(&m_programs->menu());
    }
    return m_mainWindowController;
}

void TQServerTamarack::runInstallWizard(QObject *)
{
    Q9InstallWizardController::sharedWizard()->showWindow(nullptr);
}

// ============================================================================= Trellis Launcher

void TQServerTamarack::registerTrellisLauncher()
{
    const QString launcher = trellisLauncherPath();
    if (!QFileInfo(launcher + QStringLiteral("/Contents/Info.plist")).isFile())
        return;
    QString error;
    tq::ApplicationRegistry::RegistrationOptions options;
    options.mimeTypes = {QStringLiteral("application/x-trl"), QStringLiteral("application/x-q9p")};
    if (!tq::ApplicationRegistry::registerBundle(launcher, options, &error)) {
        TQSystemLog("registerTrellisLauncher: %s\n", qPrintable(error));
        return;
    }
    tq::ApplicationRegistry::openApplication(launcher, {});

    if (!tq::DefaultHandlers::installMimeTypes(QStringLiteral("tamarack"), recipeMimeTypes()))
        TQSystemLog("registerTrellisLauncher: the recipe file types could not be registered.\n");
    setApplicationAsDefaultHandlerForExtension(launcher, QStringLiteral("trl"));
    setApplicationAsDefaultHandlerForExtension(launcher, QStringLiteral("q9p"));

    const QString schemeType = QStringLiteral("x-scheme-handler/") + QLatin1String(kTrellisScheme);
    if (tq::DefaultHandlers::defaultHandler(schemeType).isEmpty())
        tq::DefaultHandlers::setDefaultHandler(schemeType, tq::DefaultHandlers::desktopIdForBundle(launcher));
}

void TQServerTamarack::setApplicationAsDefaultHandlerForExtension(const QString &bundlePath, const QString &extension)
{
    QString type = tq::DefaultHandlers::mimeTypeForExtension(extension);
    if (type.isEmpty()) {
        // The desktop's database may not have our types yet in this process.
        for (const tq::MimeTypeDefinition &t : recipeMimeTypes())
            if (t.globs.contains(QStringLiteral("*.") + extension))
                type = t.type;
    }
    const QString id = tq::DefaultHandlers::desktopIdForBundle(bundlePath);
    if (type.isEmpty() || id.isEmpty() || !tq::DefaultHandlers::defaultHandler(type).isEmpty())
        return;
    tq::DefaultHandlers::setDefaultHandler(type, id);
}

// ============================================================================= bottle windows

void TQServerTamarack::addBottleMenuItems()
{
    QMenu *menu = applicationMenu();
    if (!menu)
        return;
    QAction *first = menu->actions().value(0);
    auto *newBottle = new QAction(tr("New Bottle…"), menu);
    newBottle->setObjectName(QStringLiteral("newBottle:"));
    connect(newBottle, &QAction::triggered, this,
            [] { bottlewindows::newBottle(bottlewindows::shownMainWindow(), bottlewindows::mainWindowPoster()); });
    auto *import = new QAction(tr("Import Bottle Archive…"), menu);
    import->setObjectName(QStringLiteral("importBottleArchive:"));
    connect(import, &QAction::triggered, this, [] {
        bottlewindows::chooseAndImportBottleArchive(bottlewindows::shownMainWindow(), bottlewindows::mainWindowPoster());
    });
    auto *runCommand = new QAction(tr("Run Command…"), menu);
    runCommand->setObjectName(QStringLiteral("runCommand:"));
    connect(runCommand, &QAction::triggered, this, [this] { this->runCommand(this); });
    menu->insertAction(first, newBottle);
    menu->insertAction(first, import);
    menu->insertAction(first, runCommand);
    menu->insertSeparator(first);
}

// The application menu in the order a desktop user looks for its items: About, the settings,
// documents, bottles and software, programs, the main window, the license, Quit.
void TQServerTamarack::arrangeApplicationMenu()
{
    QMenu *menu = applicationMenu();
    if (!menu)
        return;
    auto key = [](QAction *a) {
        if (a->menu())
            return a->menu()->title();
        const QString selector = a->property("selector").toString();
        return selector.isEmpty() ? a->objectName() : selector;
    };
    const QList<QStringList> groups{
        {QStringLiteral("orderFrontStandardAboutPanel:")},
        {QStringLiteral("showPreferencesWindow:"), QStringLiteral("x11Preferences:")},
        {QStringLiteral("openDocument:"), tr("Open Recent")},
        {QStringLiteral("newBottle:"), QStringLiteral("importBottleArchive:"), QStringLiteral("runCommand:"),
         QStringLiteral("runInstallWizard:")},
        {tr("Programs"), QStringLiteral("refreshPrograms:"), QStringLiteral("rebuildMenus:")},
        {QStringLiteral("showMainWindow:")},
        {QStringLiteral("showLicense:")},
        {QStringLiteral("terminate:")},
    };
    QList<QAction *> items = menu->actions();
    QList<QAction *> arranged;
    for (const QStringList &group : groups) {
        if (!arranged.isEmpty())
            arranged << nullptr; // a separator
        for (const QString &name : group)
            for (QAction *a : items)
                if (!a->isSeparator() && key(a) == name && !arranged.contains(a))
                    arranged << a;
        // "Send Control-Break" goes behind its separator, before the license.
        if (group.contains(QStringLiteral("showMainWindow:")) && m_separatorBeforeSendControlBreak)
            arranged << m_separatorBeforeSendControlBreak.data();
    }
    // Items of other parts keep their place at the end, before Quit.
    for (QAction *a : items)
        if (!a->isSeparator() && !arranged.contains(a))
            arranged.insert(arranged.size() - 2, a);
    for (QAction *a : items) {
        menu->removeAction(a);
        if (a->isSeparator() && a != m_separatorBeforeSendControlBreak && a->parent() == menu)
            a->deleteLater();
    }
    for (QAction *a : arranged) {
        if (a)
            menu->addAction(a);
        else
            menu->addSeparator();
    }
}

// ============================================================================= Control-Break

void TQServerTamarack::addSendControlBreakItem()
{
    QAction *separator = m_separatorBeforeSendControlBreak;
    auto *menu = separator ? qobject_cast<QMenu *>(separator->parent()) : nullptr;
    if (!menu)
        return;
    const QList<QAction *> actions = menu->actions();
    QAction *behind = actions.value(actions.indexOf(separator) + 1);
    auto *item = new QAction(tr("Send Control-Break"), menu);
    item->setObjectName(QStringLiteral("sendControlBreakToX:"));
    item->setProperty("selector", QStringLiteral("sendControlBreakToX:"));
    // Control-Break is Control with the Pause key of a PC keyboard.
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Pause));
    connect(item, &QAction::triggered, this, [this] { sendControlBreakToX(); });
    menu->insertAction(behind, item);
    menu->insertSeparator(behind);
}

void TQServerTamarack::sendControlBreakToX()
{
    QuartzMessageServerThread(kQuartzEventControlBreak, 0);
}

// ============================================================================= launch feedback

void TQServerTamarack::willStartLaunchNotify()
{
    m_dockPrefs = tq::UserDefaults::persistentDomainForName(QStringLiteral("com.apple.dock"));
}

QVariantMap TQServerTamarack::launchFeedbackDrawInfoForImageSize(const QSize &size)
{
    return launchfeedback::drawInfoForImageSize(m_dockPrefs, size);
}

void TQServerTamarack::drawLaunchFeedbackPositionInfo(QPainter &painter, LaunchFeedbackInfo *info, int position,
                                                      const QVariantMap &drawInfo)
{
    launchfeedback::drawBadge(painter, info->badgeIcon(), drawInfo, position, info->lifeCounter());
}
