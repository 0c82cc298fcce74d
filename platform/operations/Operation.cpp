#include "operations/Operation.h"

#include "SystemLog.h"

#include <exception>

namespace tq {

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::addDependency(const std::shared_ptr<Operation> &op)
{
    if (!op || op.get() == this)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &d : m_dependencies)
            if (d == op)
                return;
        m_dependencies.push_back(op);
    }
    detail::operationStateChanged();
}

void Operation::removeDependency(const std::shared_ptr<Operation> &op)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase(m_dependencies, op);
    }
    detail::operationStateChanged();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dependencies;
}

Operation::QueuePriority Operation::queuePriority() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_priority;
}

void Operation::setQueuePriority(QueuePriority priority)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_priority = priority;
    }
    detail::operationStateChanged();
}

QString Operation::name() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

void Operation::setName(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = name;
}

bool Operation::isReady() const
{
    std::vector<std::shared_ptr<Operation>> deps;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::Pending)
            return false;
        if (m_cancelled)
            return true;
        deps = m_dependencies;
    }
    for (const auto &d : deps)
        if (!d->isFinished())
            return false;
    return true;
}

bool Operation::isExecuting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::Executing;
}

bool Operation::isFinished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::Finished;
}

bool Operation::isCancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

void Operation::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cancelled || m_state == State::Finished)
            return;
        m_cancelled = true;
    }
    detail::operationStateChanged();
}

void Operation::start()
{
    bool cancelled;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::Pending)
            return;
        m_state = State::Executing;
        cancelled = m_cancelled;
    }
    // Keeps the operation alive while it runs even if its queue lets go of it.
    std::shared_ptr<Operation> self = weak_from_this().lock();
    if (!cancelled) {
        try {
            main();
        } catch (const std::exception &e) {
            TQSystemLog("%s: ignoring exception: %s", Q_FUNC_INFO, e.what());
        } catch (...) {
            TQSystemLog("%s: ignoring unknown exception", Q_FUNC_INFO);
        }
    }
    std::function<void()> completion;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = State::Finished;
        completion = std::move(m_completion);
        m_completion = nullptr;
        // Finished operations no longer need what they waited for.
        m_dependencies.clear();
    }
    m_finishedCondition.notify_all();
    if (completion) {
        try {
            completion();
        } catch (const std::exception &e) {
            TQSystemLog("%s: ignoring exception in completion block: %s", Q_FUNC_INFO, e.what());
        }
    }
    detail::operationStateChanged();
}

void Operation::waitUntilFinished()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finishedCondition.wait(lock, [this] { return m_state == State::Finished; });
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_completion = std::move(block);
}

void BlockOperation::main()
{
    if (m_block)
        m_block();
}

void InvocationOperation::main()
{
    if (m_body)
        m_body();
}

std::shared_ptr<BlockOperation> makeBlockOperation(std::function<void()> block)
{
    return std::make_shared<BlockOperation>(std::move(block));
}

} // namespace tq
