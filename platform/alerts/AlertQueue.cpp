#include "alerts/AlertQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tq {

namespace {

bool sameFailure(const Alert &a, const Alert &b)
{
    return a.messageText == b.messageText && a.informativeText == b.informativeText;
}

} // namespace

AlertQueue &AlertQueue::shared()
{
    static AlertQueue queue;
    return queue;
}

bool AlertQueue::post(const Alert &alert)
{
    for (const Alert &queued : std::as_const(m_alerts))
        if (sameFailure(queued, alert)) {
            delete alert.accessoryView;
            return false;
        }
    m_alerts.append(alert);
    if (!m_showing)
        showNext();
    return true;
}

void AlertQueue::showNext()
{
    if (m_alerts.isEmpty())
        return;
    m_showing = true;
    AlertPresenter::current().show(m_alerts.first(), [this](const AlertResponse &) { answered(); });
}

void AlertQueue::answered()
{
    m_showing = false;
    if (!m_alerts.isEmpty())
        m_alerts.removeFirst();
    // The next one from the event loop, never from inside the answer's own handling.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this] {
        if (!m_showing)
            showNext();
    }, Qt::QueuedConnection);
}

} // namespace tq
