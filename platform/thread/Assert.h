// Assertions of the product: programming errors that stop the operation with a message.
//
// A failed assertion writes "*** Assertion failure in <function>, <file>:<line>" and the
// message to the system log and then calls the assertion handler. The default handler throws
// tq::AssertionFailure (a std::logic_error whose what() is the message), so the failing
// operation is abandoned; a test can catch it or install its own handler.
#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

namespace tq {

class AssertionFailure : public std::logic_error
{
public:
    AssertionFailure(const QString &message, const char *function, const char *file, int line);
    QString message() const { return m_message; }
    const char *function() const { return m_function; }
    const char *file() const { return m_file; }
    int line() const { return m_line; }

private:
    QString m_message;
    const char *m_function;
    const char *m_file;
    int m_line;
};

using AssertionHandler =
    std::function<void(const QString &message, const char *function, const char *file, int line)>;

// Replaces the handler (an empty one restores the default); answers the previous one.
AssertionHandler setAssertionHandler(AssertionHandler handler);

// Logs the failure and calls the handler. Returns only when a handler returns.
void assertionFailed(const QString &message, const char *function, const char *file, int line);

} // namespace tq

// TQ_ASSERT(condition, message): fails with the message (a QString) when condition is false.
#define TQ_ASSERT(condition, message)                                                            \
    do {                                                                                          \
        if (!(condition))                                                                         \
            ::tq::assertionFailed((message), Q_FUNC_INFO, __FILE__, __LINE__);                   \
    } while (0)

// TQ_PARAMETER_ASSERT(condition): "Invalid parameter not satisfying: <condition>".
#define TQ_PARAMETER_ASSERT(condition)                                                           \
    TQ_ASSERT(condition, QStringLiteral("Invalid parameter not satisfying: %1")                  \
                             .arg(QLatin1String(#condition)))
