// The protocol of the install run's subtasks: the engine's subtasks, and the download task that
// stands in for an engine subtask that needs its installer from the web.
#pragma once

#include "EngineBridge.h"

#include <QString>
#include <QVariant>

#include <memory>

class AIETask
{
public:
    virtual ~AIETask() = default;

    // Runs the subtask once, on an operation thread; true on success. May throw
    // tq::EngineException (the engine raised).
    virtual bool main() = 0;
    // Tells the engine that the subtask's outcome is settled.
    virtual void done() = 0;
    virtual bool canCancel() = 0;
    virtual void cancel() = 0;
    // Running it creates the target bottle.
    virtual bool createsBottle() = 0;
    // "label", "needs_download", "size", "downloaded" (byte counts), "error", and what else the
    // subtask answers; throws tq::EngineException for a key it does not know.
    virtual QVariant valueForKey(const QString &key) const = 0;
    virtual void setValueForKey(const QVariant &value, const QString &key) = 0;
    // How the subtask describes itself (the failure alert names an unlabelled one by it).
    virtual QString description() const = 0;
};

using AIETaskRef = std::shared_ptr<AIETask>;

// One of the engine's subtasks, every call sent on at once.
class EngineSubtask : public AIETask
{
public:
    explicit EngineSubtask(const tq::EngineRef &task) : m_task(task) {}
    tq::EngineRef engineTask() const { return m_task; }

    bool main() override { return m_task.call(QStringLiteral("main")).toBool(); }
    void done() override { m_task.call(QStringLiteral("done")); }
    bool canCancel() override { return m_task.call(QStringLiteral("canCancel")).toBool(); }
    void cancel() override { m_task.call(QStringLiteral("cancel")); }
    bool createsBottle() override { return m_task.call(QStringLiteral("createsBottle")).toBool(); }
    QVariant valueForKey(const QString &key) const override { return m_task.valueForKey(key); }
    void setValueForKey(const QVariant &value, const QString &key) override
    {
        m_task.setValueForKey(value, key);
    }
    QString description() const override { return m_task.description(); }

private:
    tq::EngineRef m_task;
};
