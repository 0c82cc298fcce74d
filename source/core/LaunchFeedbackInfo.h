// LaunchFeedbackInfo: one launch that shows feedback on the application's icon while a Windows
// program starts. It listens on a fresh UNIX-domain socket whose path the started program gets
// in TQ_LAUNCH_NOTIFY_SOCKET; the program reports its start by writing the 32-bit word 0x121
// (bytes 21 01 00 00) in one connection. Only the first connection of this user counts.
//
// The socket lives in a folder of its own (mode 0700) under the user's runtime folder, so no
// other user can reach it or plant a file in its place; a peer of another user is refused, and
// a peer that connects and stays silent is given up after a short bound without ever blocking
// the main thread (its silence counts as a short report).
// Main thread only.
#pragma once

#include "TQObject.h"

#include <QImage>
#include <QString>

class QSocketNotifier;
class QTimer;

class LaunchFeedbackInfo : public TQObject
{
    Q_OBJECT
public:
    // The object, or nullptr (logged) when the socket cannot be set up.
    static LaunchFeedbackInfo *initWithIcon(const QImage &icon, QObject *parent = nullptr);
    ~LaunchFeedbackInfo() override;

    int lifeCounter() const { return m_lifeCounter; }
    void setLifeCounter(int counter) { m_lifeCounter = counter; }
    QString socketPath() const { return m_socketPath; }
    // The icon at 32 by 32.
    QImage badgeIcon() const { return m_badgeIcon; }
    bool notified() const { return m_notified; }
    void setNotified(bool notified) { m_notified = notified; }

    // How long a connected peer may take to write its report.
    static constexpr int ReportTimeoutMs = 3000;

signals:
    // The launched program reported back (or its report attempt failed).
    void notifiedChanged();

private:
    LaunchFeedbackInfo(QObject *parent);
    bool setUpSocket();
    void connectionAccepted();
    void readReport();
    // Ends the report (complete, short or silent): logs a wrong one and marks the launch notified.
    void finishReport();

    int m_listenFd = -1;
    int m_connectionFd = -1;
    QString m_folder;
    QString m_socketPath;
    QImage m_badgeIcon;
    int m_lifeCounter = 0;
    bool m_notified = false;
    QSocketNotifier *m_listenNotifier = nullptr;
    QSocketNotifier *m_readNotifier = nullptr;
    QTimer *m_readTimer = nullptr;
    QByteArray m_report;
};
