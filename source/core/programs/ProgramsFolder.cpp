#include "ProgramsFolder.h"

#include "LauncherIdentifiers.h"
#include "thread/MainThread.h"
#include "NSFileManager+TamarackAdditions.h"
#include "alerts/AlertPresenter.h"
#include "bundles/ApplicationRegistry.h"
#include "defaults/UserDefaults.h"
#include "notify/NotificationCenter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>
#include <chrono>
#include <future>

namespace programs {

namespace {
const QString kPathKey = QStringLiteral("ProgramsFolderPath");
const QString kBookmarkKey = QStringLiteral("ProgramsFolderBookmark");
const QString kLegacyKey = QStringLiteral("ProgramsFolder");

QString tr(const char *text)
{
    return QCoreApplication::translate("TQServerTamarack", text);
}

QString selectorOf(const QAction *item)
{
    const QVariant s = item->property("selector");
    return s.isValid() ? s.toString() : item->objectName();
}
} // namespace

ProgramsFolder::ProgramsFolder(LauncherEnvironment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment))
{
    LauncherEnvironment threadEnv = m_env;
    auto onMain = m_env.duplicateBottleList;
    threadEnv.duplicateBottleList = [this, onMain]() -> std::optional<QList<BottleRecord>> {
        std::optional<QList<BottleRecord>> list;
        if (!onMain || !runOnMainAndWait([&] { list = onMain(); }))
            return std::nullopt;
        return list;
    };
    m_launchers = std::make_unique<ProgramLaunchers>(threadEnv);
    m_associations = std::make_unique<FileAssociations>(threadEnv, *m_launchers);
    if (m_env.defaults)
        m_env.defaults->registerDefaults({{kPathKey, getDefaultProgramsFolder()},
                                          {QStringLiteral("MostRecentTQFBMenuPlist"), QVariantMap()}});
    m_delayedRefresh.setSingleShot(true);
    m_delayedRefresh.setInterval(1000);
    connect(&m_delayedRefresh, &QTimer::timeout, this, &ProgramsFolder::delayedRefreshFired);
}

ProgramsFolder::~ProgramsFolder()
{
    m_quitting = true;
    if (m_observer)
        tq::NotificationCenter::defaultCenter().removeObserver(m_observer);
    std::list<Worker> threads;
    {
        std::lock_guard<std::mutex> lock(m_threadsLock);
        threads.swap(m_threads);
    }
    for (Worker &w : threads)
        if (w.thread.joinable())
            w.thread.join();
}

QString ProgramsFolder::getDefaultProgramsFolder()
{
    return QDir::homePath() + QStringLiteral("/Applications/Tamarack");
}

QString ProgramsFolder::getProgramsFolder()
{
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    TamarackAdditions::FileManager fm = TamarackAdditions::tq_fileManager();
    QByteArray bookmark;
    const QVariant legacy = defaults->objectForKey(kLegacyKey);
    if (legacy.typeId() == QMetaType::QByteArray) {
        // An older record: our bookmark form, or the folder's path as text.
        defaults->removeObjectForKey(kLegacyKey);
        const QByteArray old = legacy.toByteArray();
        if (!fm.pathFromBookmarkDataStale(old).isEmpty()) {
            bookmark = old;
        } else {
            const QString path = QString::fromUtf8(old);
            if (QDir::isAbsolutePath(path) && QFileInfo::exists(path))
                bookmark = fm.bookmarkDataFromPath(path);
        }
        if (bookmark.isEmpty())
            defaults->removeObjectForKey(kBookmarkKey);
        else
            defaults->setObjectForKey(bookmark, kBookmarkKey);
    } else {
        bookmark = defaults->dataForKey(kBookmarkKey);
    }
    if (!bookmark.isEmpty()) {
        bool stale = false;
        const QString path = fm.pathFromBookmarkDataStale(bookmark, &stale);
        if (!path.isEmpty()) {
            if (stale) {
                const QByteArray fresh = fm.bookmarkDataFromPath(path);
                if (!fresh.isEmpty())
                    defaults->setObjectForKey(fresh, kBookmarkKey);
            }
            if (defaults->stringForKey(kPathKey) != path)
                defaults->setObjectForKey(path, kPathKey);
            return path;
        }
    }
    const QString path = defaults->stringForKey(kPathKey);
    const QByteArray fresh = path.isEmpty() ? QByteArray() : fm.bookmarkDataFromPath(path);
    if (fresh.isEmpty())
        defaults->removeObjectForKey(kBookmarkKey);
    else
        defaults->setObjectForKey(fresh, kBookmarkKey);
    return path;
}

void ProgramsFolder::startObserving()
{
    if (!m_observer)
        m_observer = tq::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("BottleCollectionChanged"), this, [this](const tq::Notification &) { bottleCollectionChanged(); });
    watchMenuPLists();
}

void ProgramsFolder::setRebuildingPrograms(bool rebuilding)
{
    m_rebuildingPrograms = rebuilding;
    emit rebuildingProgramsChanged(rebuilding);
}

void ProgramsFolder::refreshPrograms(QObject *sender)
{
    setRebuildingPrograms(true);
    const bool updateForced = m_refreshProgramsUpdateIsForced;
    const bool menuForced = m_refreshProgramsCreateIsForced || sender != nullptr;
    m_refreshProgramsUpdateIsForced = m_refreshProgramsCreateIsForced = false;
    m_launchers->setProgramsFolder(getProgramsFolder());
    std::lock_guard<std::mutex> lock(m_threadsLock);
    // Threads that have ended are joined here, so that only running ones are kept.
    m_threads.remove_if([](Worker &w) {
        if (!w.done->load())
            return false;
        w.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_threads.push_back(Worker{std::thread([this, updateForced, menuForced, done] {
                                   refreshProgramsAndAssociationsInBackground(updateForced, menuForced);
                                   *done = true;
                               }),
                               done});
}

void ProgramsFolder::queueRefreshPrograms(const QVariant &object)
{
    setRebuildingPrograms(true);
    if (object.isValid())
        m_refreshProgramsCreateIsForced = true;
    if (object.typeId() == QMetaType::Bool && object.toBool())
        m_refreshProgramsUpdateIsForced = true;
    m_delayedRefresh.start();
}

void ProgramsFolder::delayedRefreshFired()
{
    // The delayed refresh waits while the rebuild question is up (its event loop runs with the
    // associations lock held). Other dialogs and alerts, failure alerts left unanswered among
    // them, keep nothing from being refreshed.
    if (m_askingToRebuild) {
        m_delayedRefresh.start();
        return;
    }
    refreshPrograms(nullptr);
}

bool ProgramsFolder::runOnMainAndWait(const std::function<void()> &fn)
{
    if (tq::isMainThread()) {
        fn();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    QMetaObject::invokeMethod(this, [fn, done] {
        fn();
        done->set_value();
    }, Qt::QueuedConnection);
    while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (m_quitting)
            return false;
    return true;
}

void ProgramsFolder::refreshProgramsAndAssociationsInBackground(bool updateForced, bool menuForced)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_associationsLock);
        if (m_quitting)
            return;
        changed = m_launchers->updateApplicationFolder(updateForced);
        const bool forceMenu = changed || menuForced;
        if (m_steps.createProgramsMenu && !runOnMainAndWait([&] { m_steps.createProgramsMenu(forceMenu); }))
            return;
        if (!m_quitting)
            m_associations->refreshAssociations(updateForced);
    }
    // The desktop's index of types to applications follows the entries just written.
    tq::ApplicationRegistry::updateDesktopDatabase();
    if (m_quitting)
        return;
    QMetaObject::invokeMethod(this, [this, changed] {
        setRebuildingPrograms(false);
        emit refreshFinished(changed);
    }, Qt::QueuedConnection);
}

void ProgramsFolder::bottleCollectionChanged()
{
    m_refreshProgramsCreateIsForced = true;
    queueRefreshPrograms();
    watchMenuPLists();
}

void ProgramsFolder::watchMenuPLists()
{
    TQ_ASSERT_MAIN_THREAD();
    delete m_PListMonitor;
    m_PListMonitor = new QFileSystemWatcher(this);
    connect(m_PListMonitor, &QFileSystemWatcher::directoryChanged, this, &ProgramsFolder::menuPListsChanged);
    const auto bottles = m_env.duplicateBottleList ? m_env.duplicateBottleList() : std::nullopt;
    if (!bottles)
        return;
    for (const BottleRecord &bottle : *bottles) {
        if (bottle.winePrefix.isEmpty())
            continue;
        for (const QString &folder : {menuListFolder(bottle.winePrefix), bottle.winePrefix + QStringLiteral("/desktopdata"),
                                      bottle.winePrefix}) {
            if (QFileInfo(folder).isDir()) {
                m_PListMonitor->addPath(folder);
                break;
            }
        }
        // A file type registered after its program's shortcut changes only the association
        // list: watched too (or the folder it will appear in), so that the desktop learns of
        // it without waiting for a menu change.
        for (const QString &folder : {associationListFolder(bottle.winePrefix), bottle.winePrefix + QStringLiteral("/desktopdata")}) {
            if (QFileInfo(folder).isDir()) {
                if (!m_PListMonitor->directories().contains(folder))
                    m_PListMonitor->addPath(folder);
                break;
            }
        }
    }
}

QStringList ProgramsFolder::watchedFolders() const
{
    return m_PListMonitor ? m_PListMonitor->directories() : QStringList();
}

void ProgramsFolder::menuPListsChanged(const QString &path)
{
    const QString last = QFileInfo(path).fileName();
    if (last != QLatin1String("tqmenu") && last != QLatin1String("tqassoc")) {
        if (last != QLatin1String("desktopdata") && !QFileInfo::exists(path + QStringLiteral("/desktopdata")))
            return; // a bottle folder changed in another way
        watchMenuPLists();
    }
    queueRefreshPrograms();
}

void ProgramsFolder::rebuildMenus()
{
    TQ_ASSERT_MAIN_THREAD();
    std::unique_lock<std::mutex> lock(m_associationsLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        logLine(QStringLiteral("Not rebuilding the programs: a refresh is running"));
        QApplication::beep();
        return;
    }
    TamarackAdditions::FileManager fm = TamarackAdditions::tq_fileManager();
    const QString folder = getProgramsFolder();
    tq::Alert alert;
    alert.messageText = tr("Rebuild Programs");
    alert.informativeText =
        tr("This action will rebuild the %1 Applications folder and the program launchers it contains from "
           "scratch. This will result in the deletion of the %2 folder and any changes that you might have "
           "made to its contents. Are you sure you want to do this?")
            .arg(QStringLiteral("Tamarack"), fm.getDisplayStringForPath(folder));
    alert.buttons = {tr("Cancel"), tr("Rebuild")};
    alert.escapeButton = 0;
    m_askingToRebuild = true;
    const bool rebuild = tq::AlertPresenter::current().runModal(alert).code == tq::AlertSecondButtonReturn;
    m_askingToRebuild = false;
    if (!rebuild)
        return;
    if (m_steps.showLoadingProgramsMenu)
        m_steps.showLoadingProgramsMenu();

    ProgramLaunchers &launchers = *m_launchers;
    launchers.setProgramsFolder(folder);
    if (ProgramLaunchers::programsFolderIsSafe(folder, false)) {
        const QMap<QString, QVariantMap> bundles = launchers.generatedBundles();
        for (auto it = bundles.cbegin(); it != bundles.cend(); ++it) {
            QString error;
            if (fm.removeItemAtPathError(it.key(), &error))
                unregisterGeneratedBundle(it.key());
            else
                logLine(QStringLiteral("Failed to delete %1: %2").arg(it.key(), error));
        }
        const QSet<QString> madeSet = launchers.madeFolders();
        QStringList made(madeSet.cbegin(), madeSet.cend());
        // Deepest first, so that a folder emptied by its children's removal goes too.
        std::sort(made.begin(), made.end(), [](const QString &a, const QString &b) {
            return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
        });
        for (const QString &rel : std::as_const(made))
            launchers.removeMadeFolderIfEmpty(folder + QLatin1Char('/') + rel);
    }
    if (m_env.defaults)
        m_env.defaults->removeObjectForKey(QStringLiteral("MostRecentTQFBMenuPlist"));
    lock.unlock();
    queueRefreshPrograms(QVariant(true));
}

bool ProgramsFolder::validateMenuItem(QAction *item) const
{
    const QString selector = selectorOf(item);
    if (selector == QLatin1String("rebuildMenus:")) {
        item->setText(m_rebuildingPrograms ? tr("Rebuilding Programs…") : tr("Clear and Rebuild Programs…"));
        item->setEnabled(!m_rebuildingPrograms);
        return true;
    }
    if (selector == QLatin1String("refreshPrograms:")) {
        item->setEnabled(!m_rebuildingPrograms);
        return true;
    }
    return false;
}

} // namespace programs
