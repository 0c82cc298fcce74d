// Operation queues over a thread pool, and the main queue on the GUI thread.
//
// A queue starts its ready operations, highest queue priority first and in the order they were
// added within one priority, up to maxConcurrentOperationCount at a time (-1: no limit of its
// own), unless it is suspended. Operations of ordinary queues run on a process-wide pool of
// worker threads; operations of the main queue run one at a time on the main thread from its
// event loop. A finished operation leaves its queue.
//
// Destroying a queue cancels what it still holds and waits for the running operations.
#pragma once

#include "operations/Operation.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tq {

class OperationQueue
{
public:
    static constexpr int DefaultMaxConcurrentOperationCount = -1;

    OperationQueue();
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    // The queue of the main thread (made on first use; needs the application object).
    static OperationQueue &mainQueue();
    // The queue running the calling code, or nullptr.
    static OperationQueue *currentQueue();

    // Adding an operation that is already in a queue, running or finished is a programming
    // error (assertion).
    void addOperation(const std::shared_ptr<Operation> &op);
    void addOperations(const QList<std::shared_ptr<Operation>> &ops, bool waitUntilFinished);
    std::shared_ptr<BlockOperation> addOperationWithBlock(std::function<void()> block);

    // Operations not finished yet, in the order they were added.
    QList<std::shared_ptr<Operation>> operations() const;
    int operationCount() const;

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    bool isSuspended() const;
    void setSuspended(bool suspended);

    QString name() const;
    void setName(const QString &name);

    void cancelAllOperations();
    // On the main thread for the main queue this runs the event loop while it waits.
    void waitUntilAllOperationsAreFinished();

    // Waits until no operation of any ordinary queue runs (suspend or cancel the queues first).
    // On the main thread the event loop answers the workers' calls meanwhile (user input
    // excepted). False when some still run after timeoutMs.
    static bool waitForWorkersToFinish(int timeoutMs);

    struct Impl;

private:
    explicit OperationQueue(bool main);
    std::shared_ptr<Impl> d;
};

} // namespace tq
