// The desktop's launch feedback for what a launcher starts. A desktop that starts the launcher
// shows that it is starting until the launcher says that the launch is complete: once the
// program it started has shown its first window (the product's tools report that on the socket
// named by TQ_LAUNCH_NOTIFY_SOCKET), or has ended, or when the request started no program.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class LaunchFeedbackInfo;
class TQTask;

class LaunchFeedback : public QObject
{
    Q_OBJECT
public:
    explicit LaunchFeedback(QObject *parent = nullptr);
    ~LaunchFeedback() override;

    // A request came with this startup id (empty: none).
    void addStartupId(const QString &startupId);
    // A program task about to be launched for the pending requests reports its start.
    void watchTask(TQTask *task);
    // The request is handled: when it started no program that reports, its feedback ends now.
    void settle();
    void taskEnded(TQTask *task);
    // Ends the feedback of every pending request.
    void completeAll();
    // The pending requests went to another process, which ends their feedback.
    void handOver() { m_startupIds.clear(); }

    QStringList pendingStartupIds() const { return m_startupIds; }

private:
    QStringList m_startupIds;
    QPointer<LaunchFeedbackInfo> m_info;
    TQTask *m_watched = nullptr;
};
