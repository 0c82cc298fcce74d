#include "thread/Assert.h"

#include "SystemLog.h"

#include <mutex>

namespace tq {

namespace {
std::mutex handlerMutex;
AssertionHandler currentHandler;
} // namespace

AssertionFailure::AssertionFailure(const QString &message, const char *function, const char *file,
                                   int line)
    : std::logic_error(message.toStdString()), m_message(message), m_function(function),
      m_file(file), m_line(line)
{
}

AssertionHandler setAssertionHandler(AssertionHandler handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    AssertionHandler old = std::move(currentHandler);
    currentHandler = std::move(handler);
    return old;
}

void assertionFailed(const QString &message, const char *function, const char *file, int line)
{
    TQSystemLog("*** Assertion failure in %s, %s:%d", function ? function : "?", file ? file : "?",
                line);
    TQSystemLog("%s", message.toUtf8().constData());
    AssertionHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        handler = currentHandler;
    }
    if (handler)
        handler(message, function, file, line);
    else
        throw AssertionFailure(message, function, file, line);
}

} // namespace tq
