#include "LaunchFeedback.h"

#include "LaunchFeedbackInfo.h"
#include "TQTask.h"
#include "startupnotify/StartupNotification.h"

#include <QImage>

LaunchFeedback::LaunchFeedback(QObject *parent) : QObject(parent) {}

LaunchFeedback::~LaunchFeedback()
{
    completeAll();
}

void LaunchFeedback::addStartupId(const QString &startupId)
{
    if (!startupId.isEmpty() && !m_startupIds.contains(startupId))
        m_startupIds.append(startupId);
}

void LaunchFeedback::watchTask(TQTask *task)
{
    if (!task || m_startupIds.isEmpty() || m_info)
        return;
    m_info = LaunchFeedbackInfo::initWithIcon(QImage(), this);
    if (!m_info)
        return;  // logged; the feedback ends when the request is handled
    m_watched = task;
    task->setEnvironmentValue(QStringLiteral("TQ_LAUNCH_NOTIFY_SOCKET"), m_info->socketPath());
    connect(m_info, &LaunchFeedbackInfo::notifiedChanged, this, [this] {
        if (m_info && m_info->notified())
            completeAll();
    });
}

void LaunchFeedback::settle()
{
    if (!m_info)
        completeAll();
}

void LaunchFeedback::taskEnded(TQTask *task)
{
    if (task && task == m_watched)
        completeAll();
}

void LaunchFeedback::completeAll()
{
    for (const QString &id : std::as_const(m_startupIds))
        tq::StartupNotification::complete(id);
    m_startupIds.clear();
    m_watched = nullptr;
    if (m_info)
        m_info->deleteLater();
    m_info = nullptr;
}
