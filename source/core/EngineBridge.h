// The bridge to the engine: the embedded Python interpreter that runs the engine scripts, and
// references to the objects those scripts define.
//
// InitializePython starts the interpreter once per process and runs the base script and a named
// script in it. Afterwards no thread holds the interpreter lock: every call through an EngineRef
// takes it for the duration of that one call, on whatever thread makes it, and releases it before
// returning. Code must therefore never wait for another thread while inside an engine call (the
// engine never calls back into C++ code that waits).
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tq {

// A failure of the bridge itself (the platform's internal-inconsistency kind of exception).
class InternalInconsistencyException : public std::runtime_error
{
public:
    explicit InternalInconsistencyException(const QString &reason)
        : std::runtime_error(reason.toStdString()), m_reason(reason) {}
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

// A Python exception raised by an engine call; the message is the exception's repr().
class EngineException : public std::runtime_error
{
public:
    explicit EngineException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A reference to a Python object of the engine (a class, a bottle, a settings object).
// Copying and destroying it need no interpreter lock; the last copy releases the object.
// Two references are equal when they name the same Python object.
class EngineRef
{
public:
    EngineRef() = default;

    // No object, or Python's None.
    bool isNull() const;

    // Sends a message: the method named by the selector with each ":" turned into "_"
    // ("createBottle:fromTemplate:" calls createBottle_fromTemplate_). Arguments and results
    // cross as QVariant: None <-> invalid, bool, qlonglong, double, QString, QVariantList,
    // QVariantMap (string keys); any other Python object comes back as an EngineRef (and an
    // EngineRef argument passes its object). Throws EngineException.
    QVariant call(const QString &selector, const QVariantList &args = {}) const;

    // Attributes by key (key paths with "." walk attributes). Throws EngineException.
    QVariant valueForKey(const QString &key) const;
    void setValueForKey(const QVariant &value, const QString &key) const;

    // dict-like lookup (obj[key]); throws EngineException (KeyError included).
    QVariant objectForKey(const QString &key) const;

    // The object's printable form (Python's str()); empty for no object.
    QString description() const;

    bool operator==(const EngineRef &other) const { return identity() == other.identity(); }
    bool operator!=(const EngineRef &other) const { return !(*this == other); }
    const void *identity() const;

    // Python's name for selectors: "a:b:" -> "a_b_".
    static QString pythonName(const QString &selector);

    struct Holder;
    explicit EngineRef(std::shared_ptr<Holder> holder) : m(std::move(holder)) {}
    std::shared_ptr<Holder> holder() const { return m; }

private:
    std::shared_ptr<Holder> m;
};

// A change of a key of an engine object, as the engine reports it (its observers module): the
// kind (1 setting, 2 insertion, 3 removal, 4 replacement), the list indexes changed (for the
// last three), the old and the new value.
struct EngineChange
{
    QString key;
    int kind = 1;
    QList<int> indexes;
    QVariant oldValue;
    QVariant newValue;
};

// Receives every change the engine reports once it has been made (not the notices before it).
// It is called on the thread that changed the object, inside the engine call, with the
// interpreter lock held: it must not wait for another thread. Installed once, for good; the
// engine's scripts need not have started yet.
using EngineChangeHandler = std::function<void(const EngineRef &object, const EngineChange &change)>;
void setEngineChangeHandler(EngineChangeHandler handler);

// Receives every call the engine makes of a delegate it was given (its observers module's
// call_delegate): the delegate object, the selector as the engine names it ("analyzedBottle:"),
// and the arguments. Like the change handler it is called on the engine's thread, inside the
// engine call, with the interpreter lock held, and must not wait for another thread. Installed
// once, for good.
using EngineDelegateHandler =
    std::function<void(const EngineRef &delegate, const QString &selector, const QVariantList &args)>;
void setEngineDelegateHandler(EngineDelegateHandler handler);

// A new plain Python object to give the engine as a delegate; the engine hands it back with
// each of its calls, so that the delegate handler can tell whose call it is. Null before the
// interpreter runs.
EngineRef newEngineDelegateHandle();

// Where InitializePython takes the product root from. The main application installs
// TQApplication's tamarackRoot; each helper answers its own (the main application's root).
void setTamarackRootProvider(std::function<QString()> provider);
QString tamarackRootForEngine();

// Starts the interpreter and runs the engine scripts (see the .cpp for the steps). Throws
// InternalInconsistencyException with the product's texts. Runs once per process; a second
// call throws.
void InitializePython(const QString &script);

bool isPythonInitialized();

// The object named `name` in the scripts' main module, or a null reference.
EngineRef lookUpEngineClass(const QString &name);

} // namespace tq

Q_DECLARE_METATYPE(tq::EngineRef)
Q_DECLARE_METATYPE(tq::EngineChange)
