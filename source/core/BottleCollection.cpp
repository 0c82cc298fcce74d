#include "BottleCollection.h"

#include "TQLog.h"
#include "TQSetupLib.h"
#include "alerts/AlertPresenter.h"
#include "log/SystemLog.h"
#include "notify/NotificationCenter.h"
#include "thread/Assert.h"
#include "thread/MainThread.h"

#include <QCollator>
#include <QCoreApplication>
#include <QMetaObject>
#include <QRecursiveMutex>
#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <thread>

const char *const BottleLoadedInfo = "BottleLoadedInfo";
const char *const BottleCollectionChanged = "BottleCollectionChanged";

using tq::engine::BottleManagement;
using tq::engine::BottleQuery;

namespace {

struct ClassState
{
    QRecursiveMutex mutex;
    std::atomic<BottleCollection *> instance{nullptr};
    std::atomic<bool> failed{false};
    bool creating = false;
    std::mutex queueMutex;
    std::unique_ptr<tq::OperationQueue> queue;
    std::shared_ptr<tq::Operation> initializationOperation;
    std::atomic<bool> loadingStopped{false}; // the application ends: the queue never opens again
};

ClassState &classState()
{
    static ClassState *state = new ClassState; // lives as long as the process
    return *state;
}

bool outdatedManaged(const BottleRef &bottle)
{
    // "is_managed != FALSE AND up_to_date == FALSE"
    return bottle && bottle->isManaged() && !bottle->upToDate();
}

} // namespace

// --- Class side ---------------------------------------------------------------------------------

tq::OperationQueue &BottleCollection::operationQueue()
{
    ClassState &s = classState();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    if (!s.queue) {
        s.queue = std::make_unique<tq::OperationQueue>();
        s.queue->setName(QStringLiteral("BottleCollection loading"));
        s.queue->setMaxConcurrentOperationCount(2);
        s.queue->setSuspended(true);
    }
    return *s.queue;
}

std::shared_ptr<tq::Operation> BottleCollection::initializationOperation()
{
    ClassState &s = classState();
    tq::OperationQueue *queue = &operationQueue();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    if (!s.initializationOperation) {
        s.initializationOperation = tq::makeBlockOperation([queue] {
            if (!classState().loadingStopped.load())
                queue->setSuspended(false);
        });
        s.initializationOperation->setName(QStringLiteral("BottleCollection initialization"));
    }
    return s.initializationOperation;
}

BottleCollection *BottleCollection::sharedCollection()
{
    ClassState &s = classState();
    if (s.failed.load())
        return nullptr;
    if (BottleCollection *instance = s.instance.load())
        return instance;
    if (!tq::isMainThread()) {
        // The list is filled on the main thread; never wait for it while holding the lock.
        tq::runOnMainThread([] { sharedCollection(); }, true);
        return s.failed.load() ? nullptr : s.instance.load();
    }
    QMutexLocker lock(&s.mutex);
    if (BottleCollection *instance = s.instance.load())
        return instance;
    if (s.creating || s.failed.load())
        return nullptr;
    s.creating = true;
    BottleCollection *made = nullptr;
    try {
        made = new BottleCollection();
    } catch (const std::exception &e) {
        TQSystemLog("BottleCollection: %s\n", e.what());
        made = nullptr;
    }
    s.creating = false;
    if (!made) {
        s.failed = true;
        tq::Alert alert;
        alert.messageText = QCoreApplication::translate("BottleCollection", "Failed to initialize");
        alert.informativeText =
            QCoreApplication::translate("BottleCollection",
                                        "%1 is unable to initialize a critical component. Without "
                                        "this, %1 is unable to run, and will now exit.\n")
                .arg(QStringLiteral("Tamarack"));
        alert.buttons = {QCoreApplication::translate("BottleCollection", "OK")};
        alert.style = tq::AlertStyle::Critical;
        tq::AlertPresenter::current().runModal(alert);
        TQSetupLib::terminateApplication();
        return nullptr;
    }
    // Published before the list is filled, so that code run meanwhile finds the collection.
    s.instance = made;
    made->populateBottleList();
    return made;
}

void BottleCollection::stopLoading()
{
    ClassState &s = classState();
    s.loadingStopped = true;
    tq::OperationQueue &queue = operationQueue();
    queue.setSuspended(true);
    queue.cancelAllOperations();
    if (BottleCollection *instance = s.instance.load()) {
        if (instance->m_shutdownThread.joinable())
            instance->m_shutdownThread.join();
    }
}

void BottleCollection::resetForTesting()
{
    ClassState &s = classState();
    QMutexLocker lock(&s.mutex);
    std::unique_ptr<tq::OperationQueue> old;
    {
        std::lock_guard<std::mutex> queueLock(s.queueMutex);
        old = std::move(s.queue);
        s.initializationOperation.reset();
    }
    old.reset(); // cancels what it holds and waits for what runs
    s.instance = nullptr; // the old instance is immortal: it is left alone, not deleted
    s.failed = false;
    s.loadingStopped = false;
}

BottleCollection::BottleCollection()
{
    if (!TQSetupLib::isReady())
        throw std::runtime_error("the engine is not available");
    // The configuration settings object is fetched once and read later (it stays current).
    m_configSettings = tq::engine::TamarackConfig::tamarackConfigSettings();
    m_canRunFilterPredicate = [](const BottleRef &bottle) {
        return bottle && bottle->canRunCommands(); // "can_run_commands != FALSE"
    };
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

// --- The list -----------------------------------------------------------------------------------

QList<BottleRef> BottleCollection::bottleList() const
{
    QMutexLocker lock(&m_listMutex);
    return m_bottleList;
}

int BottleCollection::countOfBottleList() const
{
    QMutexLocker lock(&m_listMutex);
    return int(m_bottleList.size());
}

BottleRef BottleCollection::objectInBottleListAtIndex(int index) const
{
    QMutexLocker lock(&m_listMutex);
    return index >= 0 && index < m_bottleList.size() ? m_bottleList.at(index) : nullptr;
}

void BottleCollection::insertObjectInBottleListAtIndex(const BottleRef &bottle, int index)
{
    if (!tq::isMainThread()) {
        tq::runOnMainThread([this, bottle, index] { insertObjectInBottleListAtIndex(bottle, index); },
                            true);
        return;
    }
    {
        QMutexLocker lock(&m_listMutex);
        index = std::clamp(index, 0, int(m_bottleList.size()));
        m_bottleList.insert(index, bottle);
    }
    emit bottleListInserted(index);
}

void BottleCollection::removeObjectFromBottleListAtIndex(int index)
{
    removeBottleListAtIndexes({index});
}

void BottleCollection::removeBottleListAtIndexes(const QList<int> &indexes)
{
    if (!tq::isMainThread()) {
        tq::runOnMainThread([this, indexes] { removeBottleListAtIndexes(indexes); }, true);
        return;
    }
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QList<int> removed;
    {
        QMutexLocker lock(&m_listMutex);
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            if (*it >= 0 && *it < m_bottleList.size()) {
                m_bottleList.removeAt(*it);
                removed.prepend(*it);
            }
        }
    }
    if (!removed.isEmpty())
        emit bottleListRemoved(removed);
}

void BottleCollection::populateBottleList()
{
    if (!tq::isMainThread()) {
        tq::runOnMainThread([this] { populateBottleList(); }, true);
        return;
    }
    QList<int> all;
    for (int i = 0; i < countOfBottleList(); ++i)
        all.append(i);
    removeBottleListAtIndexes(all);

    const QString defaultName = BottleQuery::defaultBottle();
    if (!defaultName.isEmpty()) {
        addBottleToListByName(defaultName);
        if (countOfBottleList() > 0)
            prioritizeInitializationOfBottle(objectInBottleListAtIndex(0));
    }

    addOtherBottlesToBottleList();
}

void BottleCollection::addBottleToListByName(const QString &name)
{
    if (BottleRef bottle = BottleWrapper::initWithName(name))
        addBottleObjToList(bottle);
}

bool BottleCollection::addBottleObjToList(const BottleRef &bottle)
{
    if (!bottle)
        return false;
    insertObjectInBottleListAtIndex(bottle, countOfBottleList());
    // An outdated managed bottle is listed but loaded only after its upgrade queues it.
    if (outdatedManaged(bottle))
        return true;
    queueBottleInitialization(bottle);
    return true;
}

void BottleCollection::addOtherBottlesToBottleList()
{
    QStringList names = BottleQuery::bottles();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    for (const QString &name : names) {
        bool listed = false;
        for (const BottleRef &bottle : bottleList()) {
            if (bottle->name() == name) {
                listed = true;
                break;
            }
        }
        if (!listed)
            addBottleToListByName(name);
    }
}

void BottleCollection::removeBottleFromList(const QString &name)
{
    int index = indexOfBottleWithName(name);
    if (index >= 0)
        removeObjectFromBottleListAtIndex(index);
}

int BottleCollection::indexOfBottleWithName(const QString &name) const
{
    if (name.isNull())
        return -1;
    const QList<BottleRef> list = bottleList();
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        if (list.at(i)->name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

BottleRef BottleCollection::bottleWithName(const QString &name) const
{
    return objectInBottleListAtIndex(indexOfBottleWithName(name));
}

// --- Default bottle and other services ----------------------------------------------------------

BottleRef BottleCollection::getDefaultBottle() const
{
    const QString name = BottleQuery::defaultBottle();
    if (name.isEmpty())
        return nullptr;
    for (const BottleRef &bottle : bottleList()) {
        if (bottle->name() == name)
            return bottle;
    }
    return nullptr;
}

void BottleCollection::toggleDefault(const BottleRef &bottle)
{
    if (!bottle)
        return;
    BottleRef current = getDefaultBottle();
    const bool makeDefault = bottle != current;
    if (makeDefault && current)
        current->setIsDefault(false);
    BottleManagement::setBottleIsDefault(bottle->name(), makeDefault);
    bottle->setIsDefault(makeDefault);
}

void BottleCollection::setDefault(const BottleRef &bottle)
{
    if (bottle && bottle != getDefaultBottle())
        toggleDefault(bottle);
}

QList<BottleRef> BottleCollection::managedBottlesNeedingUpdate() const
{
    QList<BottleRef> result;
    for (const BottleRef &bottle : bottleList()) {
        if (outdatedManaged(bottle))
            result.append(bottle);
    }
    return result;
}

bool BottleCollection::deleteBottle(const QString &name, QString *errorString)
{
    tq::engine::ChangeResult result = BottleManagement::deleteBottle(name);
    if (errorString)
        *errorString = result.error;
    return result.ok;
}

QString BottleCollection::getUniqueBottleName(const QString &baseName) const
{
    if (!bottleWithName(baseName))
        return baseName;
    for (int n = 2;; ++n) {
        QString candidate = QStringLiteral("%1-%2").arg(baseName).arg(n);
        if (!bottleWithName(candidate))
            return candidate;
    }
}

bool BottleCollection::doWineEject(const QString &name)
{
    return BottleManagement::wineEjectForBottle(name);
}

QString BottleCollection::getWineReportingState() const
{
    try {
        QVariant value = m_configSettings.objectForKey(QStringLiteral("ReportWineUsage"));
        return value.isValid() ? value.toString() : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

void BottleCollection::setWineReportingState(const QString &state)
{
    tq::engine::TamarackConfig::setReportWineUsage(state);
}

// --- Loading ------------------------------------------------------------------------------------

void BottleCollection::queueBottleInitialization(const BottleRef &bottle)
{
    if (!bottle)
        return;
    const QVariantList args{QVariant::fromValue(bottle)};
    auto load = std::make_shared<tq::InvocationOperation>(
        this, QStringLiteral("loadInfoForBottle:"), args, [this, bottle] { loadInfoForBottle(bottle); });
    auto notify = std::make_shared<tq::InvocationOperation>(
        this, QStringLiteral("postBottleLoadedNotification:"), args,
        [this, bottle] { postBottleLoadedNotification(bottle); });
    notify->addDependency(load);
    operationQueue().addOperation(load);
    tq::OperationQueue::mainQueue().addOperation(notify);
}

void BottleCollection::prioritizeInitializationOfBottle(const BottleRef &bottle)
{
    for (const std::shared_ptr<tq::Operation> &op : operationQueue().operations()) {
        auto invocation = std::dynamic_pointer_cast<tq::InvocationOperation>(op);
        if (!invocation || invocation->arguments().isEmpty())
            continue;
        BottleRef queued = invocation->arguments().constFirst().value<BottleRef>();
        invocation->setQueuePriority(queued == bottle ? tq::Operation::QueuePriorityHigh
                                                      : tq::Operation::QueuePriorityNormal);
    }
}

void BottleCollection::loadApplicationsForBottle(const BottleRef &bottle)
{
    tq::runOnMainThread([bottle] { bottle->preLoadInstalledApplications(); }, true);
    bottle->loadInstalledApplications();
    tq::runOnMainThread([bottle] { bottle->postLoadInstalledApplications(); }, false);
}

void BottleCollection::loadInfoForBottle(const BottleRef &bottle)
{
    loadApplicationsForBottle(bottle);

    tq::runOnMainThread([bottle] { bottle->preLoadIsX11Driver(); }, true);
    bottle->loadIsX11Driver();
    tq::runOnMainThread([bottle] { bottle->postLoadIsX11Driver(); }, true);

    tq::runOnMainThread([bottle] { bottle->preLoadIsCSMTDisabled(); }, true);
    bottle->loadIsCSMTDisabled();
    tq::runOnMainThread([bottle] { bottle->postLoadIsCSMTDisabled(); }, true);

    tq::runOnMainThread([bottle] { bottle->preLoadIsHighResolution(); }, true);
    bottle->loadIsHighResolution();
    tq::runOnMainThread([bottle] { bottle->postLoadIsHighResolution(); }, true);
}

void BottleCollection::postBottleLoadedNotification(const BottleRef &bottle)
{
    tq::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(BottleLoadedInfo), bottle.get(),
        {{QStringLiteral("bottle"), QVariant::fromValue(bottle)}});
}

// --- Shutdown -----------------------------------------------------------------------------------

void BottleCollection::shutdownAllBottles(QObject *target, ShutdownCallback callback)
{
    TQLog("Shutting down all bottles.\n");
    m_shutdownTarget = target;
    m_shutdownCallback = std::move(callback);
    // The thread works on the list as it is now: nothing added meanwhile changes it under it.
    QList<BottleRef> bottles = bottleList();
    // Joined by stopLoading when the application ends, or by the next shutdown.
    if (m_shutdownThread.joinable())
        m_shutdownThread.join();
    m_shutdownThread = std::thread([this, bottles] { shutdownAllBottlesBackground(bottles); });
}

void BottleCollection::shutdownAllBottlesBackground(QList<BottleRef> bottles)
{
    operationQueue().setSuspended(true);
    for (const BottleRef &bottle : bottles) {
        tq::runOnMainThread([bottle] { bottle->preQuit(); }, false);
        const bool quit = bottle->doQuit();
        tq::runOnMainThread([bottle, quit] { bottle->postQuit(quit); }, false);
        if (!quit || m_cancelShutdown) {
            if (m_forceShutdown) {
                TQLog("Forcing shutdown.\n");
            } else {
                TQLog("Canceling shutdown.\n");
                m_cancelShutdown = true;
            }
            break;
        }
        if (m_forceShutdown) {
            TQLog("Forcing shutdown.\n");
            break;
        }
    }
    if (m_forceShutdown && !m_cancelShutdown) {
        m_forceShutdown = false;
        killAllBottles(bottles);
    }

    const bool succeeded = !m_cancelShutdown;
    QPointer<QObject> target = m_shutdownTarget;
    ShutdownCallback callback = m_shutdownCallback;
    const bool hadTarget = !target.isNull();
    if (callback) {
        tq::runOnMainThread([target, hadTarget, callback, succeeded] {
            if (!hadTarget || target)
                callback(succeeded);
        }, false);
    }

    if (m_cancelShutdown) {
        for (const BottleRef &bottle : bottles)
            bottle->cancelShutdown();
        m_cancelShutdown = false;
        m_forceShutdown = false;
        operationQueue().setSuspended(false);
    }
}

void BottleCollection::killAllBottles(const QList<BottleRef> &bottles)
{
    for (const BottleRef &bottle : bottles) {
        if (m_cancelShutdown)
            break;
        tq::runOnMainThread([bottle] { bottle->preForceQuit(); }, false);
        const bool killed = bottle->doForceQuit();
        tq::runOnMainThread([bottle, killed] { bottle->postForceQuit(killed); }, false);
    }
}

void BottleCollection::resetBottleDidPreQuit(const BottleRef &bottle, bool didPreQuit)
{
    TQ_ASSERT_MAIN_THREAD();
    if (!bottle)
        return;
    if (!didPreQuit)
        bottle->preQuit();
    QThreadPool::globalInstance()->start([bottle] {
        const bool quit = bottle->doQuit();
        tq::runOnMainThread([bottle, quit] {
            bottle->postQuit(quit);
            bottle->cancelShutdown();
        }, false);
    });
}

void BottleCollection::killBottle(const BottleRef &bottle)
{
    TQ_ASSERT_MAIN_THREAD();
    if (!bottle)
        return;
    bottle->preForceQuit();
    QThreadPool::globalInstance()->start([bottle] {
        const bool killed = bottle->doForceQuit();
        tq::runOnMainThread([bottle, killed] {
            bottle->postForceQuit(killed);
            bottle->cancelShutdown();
        }, false);
    });
}
