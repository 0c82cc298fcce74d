#include "operations/OperationQueue.h"

#include "thread/Assert.h"
#include "thread/MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tq {

namespace {

// Worker threads of every ordinary queue. Generous, because operations may block (waiting for
// the main thread or for a child process); each queue applies its own limit.
QThreadPool *workerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // lives for the whole process
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

thread_local OperationQueue *tlsCurrentQueue = nullptr;

} // namespace

bool OperationQueue::waitForWorkersToFinish(int timeoutMs)
{
    QThreadPool *pool = workerPool();
    QCoreApplication *app = QCoreApplication::instance();
    const bool onMain = app && QThread::currentThread() == app->thread();
    QElapsedTimer waited;
    waited.start();
    while (pool->activeThreadCount() > 0) {
        if (waited.elapsed() >= timeoutMs)
            return false;
        if (onMain)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        pool->waitForDone(20);
    }
    return true;
}

struct OperationQueue::Impl : std::enable_shared_from_this<OperationQueue::Impl>
{
    OperationQueue *handle = nullptr;
    const bool isMain;
    mutable std::mutex mutex;
    std::condition_variable emptied;
    struct Entry
    {
        std::shared_ptr<Operation> op;
        quint64 serial;
        bool dispatched;
    };
    std::vector<Entry> entries; // not finished yet
    quint64 nextSerial = 0;
    int running = 0;
    int maxConcurrent = DefaultMaxConcurrentOperationCount;
    bool suspended = false;
    QString name;

    explicit Impl(bool main) : isMain(main) {}

    void pump();
    void run(const std::shared_ptr<Operation> &op);
};

namespace {

std::mutex registryMutex;
std::vector<std::weak_ptr<OperationQueue::Impl>> registry;

void registerQueue(const std::shared_ptr<OperationQueue::Impl> &impl)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    std::erase_if(registry, [](const auto &w) { return w.expired(); });
    registry.push_back(impl);
}

} // namespace

namespace detail {
void operationStateChanged()
{
    std::vector<std::shared_ptr<OperationQueue::Impl>> queues;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        for (const auto &w : registry)
            if (auto q = w.lock())
                queues.push_back(std::move(q));
    }
    for (const auto &q : queues)
        q->pump();
}
} // namespace detail

void OperationQueue::Impl::pump()
{
    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int limit = isMain ? 1 : maxConcurrent;
        while (!suspended && (limit < 0 || running < limit)) {
            Entry *best = nullptr;
            for (Entry &e : entries) {
                if (e.dispatched || !e.op->isReady())
                    continue;
                if (!best || e.op->queuePriority() > best->op->queuePriority())
                    best = &e; // entries are in serial order: the first of a priority wins
            }
            if (!best)
                break;
            best->dispatched = true;
            ++running;
            toStart.push_back(best->op);
        }
    }
    if (toStart.empty())
        return;
    std::shared_ptr<Impl> self = shared_from_this();
    for (auto &op : toStart) {
        if (isMain && QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self, op] { self->run(op); }, Qt::QueuedConnection);
        } else if (isMain) {
            run(op);
        } else {
            workerPool()->start([self, op] { self->run(op); });
        }
    }
}

void OperationQueue::Impl::run(const std::shared_ptr<Operation> &op)
{
    OperationQueue *previous = tlsCurrentQueue;
    tlsCurrentQueue = handle;
    op->start();
    tlsCurrentQueue = previous;
    {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        std::erase_if(entries, [&](const Entry &e) { return e.op == op; });
        if (entries.empty())
            emptied.notify_all();
    }
    pump();
}

OperationQueue::OperationQueue() : OperationQueue(false) {}

OperationQueue::OperationQueue(bool main) : d(std::make_shared<Impl>(main))
{
    d->handle = this;
    registerQueue(d);
}

OperationQueue::~OperationQueue()
{
    // Cancelled operations still pass through the queue to finish (their dependents wait for
    // that), so a suspended queue is resumed first.
    cancelAllOperations();
    setSuspended(false);
    if (!d->isMain)
        waitUntilAllOperationsAreFinished();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->handle = nullptr;
}

OperationQueue &OperationQueue::mainQueue()
{
    static OperationQueue *queue = [] {
        auto *q = new OperationQueue(true); // lives for the whole process
        q->setName(QStringLiteral("main"));
        return q;
    }();
    return *queue;
}

OperationQueue *OperationQueue::currentQueue()
{
    if (tlsCurrentQueue)
        return tlsCurrentQueue;
    return nullptr;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation> &op)
{
    if (!op)
        return;
    TQ_ASSERT(!op->isExecuting() && !op->isFinished(),
              QStringLiteral("operation is already running or finished"));
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->entries.push_back({op, d->nextSerial++, false});
    }
    d->pump();
}

void OperationQueue::addOperations(const QList<std::shared_ptr<Operation>> &ops, bool waitUntilFinished)
{
    for (const auto &op : ops)
        addOperation(op);
    if (waitUntilFinished)
        for (const auto &op : ops)
            op->waitUntilFinished();
}

std::shared_ptr<BlockOperation> OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    auto op = makeBlockOperation(std::move(block));
    addOperation(op);
    return op;
}

QList<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    QList<std::shared_ptr<Operation>> list;
    for (const auto &e : d->entries)
        list.append(e.op);
    return list;
}

int OperationQueue::operationCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->entries.size());
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->isMain ? 1 : d->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->maxConcurrent = count < 0 ? DefaultMaxConcurrentOperationCount : count;
    }
    d->pump();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->suspended;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->suspended = suspended;
    }
    d->pump();
}

QString OperationQueue::name() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->name;
}

void OperationQueue::setName(const QString &name)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->name = name;
}

void OperationQueue::cancelAllOperations()
{
    for (const auto &op : operations())
        op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    if (d->isMain && isMainThread()) {
        while (operationCount() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (operationCount() > 0)
                QThread::msleep(1);
        }
        return;
    }
    std::unique_lock<std::mutex> lock(d->mutex);
    d->emptied.wait(lock, [this] { return d->entries.empty(); });
}

} // namespace tq
