// Alerts that report failures as they happen (a command that failed in the background): each
// is shown application-modal without a nested event loop, one at a time, in the order they
// came; the next appears once the one shown has been answered. An alert equal to one shown or
// waiting (the same message for the same failure) is dropped. Nothing waits for the answer:
// the event loop, and with it every other part of the application, goes on meanwhile.
// Main thread only.
#pragma once

#include "alerts/AlertPresenter.h"

#include <QList>

namespace tq {

class AlertQueue
{
public:
    // The queue of the application's failure alerts.
    static AlertQueue &shared();

    // Shows the alert when none is up, else queues it; false when an equal one is up or queued.
    bool post(const Alert &alert);

    // Alerts shown or waiting.
    int count() const { return int(m_alerts.size()); }
    bool showing() const { return m_showing; }

private:
    void showNext();
    void answered();

    QList<Alert> m_alerts; // the first is shown while m_showing
    bool m_showing = false;
};

} // namespace tq
