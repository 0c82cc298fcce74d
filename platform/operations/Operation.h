// Operations: units of work with dependencies and a priority, run by an OperationQueue (or
// started directly with start()). Shared through std::shared_ptr; every member is thread-safe.
//
// Life of an operation: pending -> executing -> finished. It is ready when it is pending and
// every dependency has finished (or when it was cancelled: a cancelled operation no longer
// waits for its dependencies, so that a queue can clear it out; its main() is skipped, but it
// still finishes, and operations depending on it then run as usual).
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tq {

class Operation : public std::enable_shared_from_this<Operation>
{
public:
    enum QueuePriority {
        QueuePriorityVeryLow = -8,
        QueuePriorityLow = -4,
        QueuePriorityNormal = 0,
        QueuePriorityHigh = 4,
        QueuePriorityVeryHigh = 8,
    };

    Operation();
    virtual ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    // Dependencies may be in any queue, or in none (started directly).
    void addDependency(const std::shared_ptr<Operation> &op);
    void removeDependency(const std::shared_ptr<Operation> &op);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    QueuePriority queuePriority() const;
    void setQueuePriority(QueuePriority priority);

    QString name() const;
    void setName(const QString &name);

    bool isReady() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isCancelled() const;

    void cancel();

    // Runs the operation on the calling thread now (main() unless cancelled), marks it finished
    // and runs the completion block. Does nothing when it has already started. An exception
    // leaving main() is logged and the operation still finishes.
    void start();

    // Blocks until the operation has finished. Never call it on the main thread for an
    // operation of the main queue.
    void waitUntilFinished();

    // Runs on the thread that finished the operation, after it is marked finished.
    void setCompletionBlock(std::function<void()> block);

protected:
    virtual void main() = 0;

private:
    enum class State { Pending, Executing, Finished };
    mutable std::mutex m_mutex;
    std::condition_variable m_finishedCondition;
    State m_state = State::Pending;
    bool m_cancelled = false;
    QueuePriority m_priority = QueuePriorityNormal;
    QString m_name;
    std::vector<std::shared_ptr<Operation>> m_dependencies;
    std::function<void()> m_completion;
};

// An operation that runs one function.
class BlockOperation : public Operation
{
public:
    explicit BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}

protected:
    void main() override;

private:
    std::function<void()> m_block;
};

// An operation that sends a message: a target object, the name of what it calls and its
// arguments stay readable while it waits (for instance to find the pending work for one
// object), and body does the work.
class InvocationOperation : public Operation
{
public:
    InvocationOperation(QObject *target, const QString &selector, const QVariantList &arguments,
                        std::function<void()> body)
        : m_target(target), m_selector(selector), m_arguments(arguments), m_body(std::move(body))
    {
    }

    QObject *target() const { return m_target; }
    QString selector() const { return m_selector; }
    QVariantList arguments() const { return m_arguments; }

protected:
    void main() override;

private:
    QPointer<QObject> m_target;
    QString m_selector;
    QVariantList m_arguments;
    std::function<void()> m_body;
};

std::shared_ptr<BlockOperation> makeBlockOperation(std::function<void()> block);

namespace detail {
// Tells every queue that some operation changed state (finished, cancelled, new dependency
// or priority), so that waiting operations may now start.
void operationStateChanged();
} // namespace detail

} // namespace tq
