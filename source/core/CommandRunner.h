// Running a command line of the product's tools ("/bin/sh -c <line>") for a document, program
// or URL, with launch feedback on the application's icon.
//
// The working folder is "workdir" or the home folder, standard input and output go to the null
// device, and the error output is read to its end in the background. When it names one of the
// two failures the tools report ("(error 31)": no program opens the document; "No such file or
// directory": the program, document or bottle is missing) an alert says so, naming "doc".
// A command given an "icon" gets a LaunchFeedbackInfo: its socket goes to the child as
// TQ_LAUNCH_NOTIFY_SOCKET, and a badge of the icon bobs on the application icon (one 0.05 s
// timer for all launches) until the program reports back, its error output ends, or 801 frames
// have passed.
//
// Arguments dictionary: "icon" (an image, or the path of the file whose icon to use), "doc"
// (path), "workdir" (folder). Main thread only.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariantMap>

class LaunchFeedbackInfo;
class QPainter;
class QSocketNotifier;
class QTimer;
class TQTask;

// What the running of commands asks of the application delegate.
class CommandRunnerDelegate
{
public:
    virtual ~CommandRunnerDelegate() = default;
    // The environment of commands; empty before the X server runs (commands then inherit this
    // process's environment).
    virtual QMap<QString, QString> environmentForCommands() { return {}; }
    // After each successful launch.
    virtual void noteTaskForCommandArgs(TQTask *task, const QString &commandLine, const QVariantMap &args);
    // Before a launch with feedback is set up.
    virtual void willStartLaunchNotify() {}
    // When the last feedback has ended.
    virtual void finishedLaunches() {}
    // The draw information of one frame (none: no badges are drawn).
    virtual QVariantMap launchFeedbackDrawInfoForImageSize(const QSize &size);
    virtual void drawLaunchFeedbackPositionInfo(QPainter &painter, LaunchFeedbackInfo *info, int position,
                                                const QVariantMap &drawInfo);
    // The application icon (128 by 128) and where each frame goes.
    virtual QImage applicationIcon();
    virtual void setApplicationIconImage(const QImage &image);
};

class CommandRunner : public QObject
{
    Q_OBJECT
public:
    static CommandRunner *shared();
    void setDelegate(CommandRunnerDelegate *delegate) { m_delegate = delegate; }

    void forkExecCommandWithArgs(const QString &commandLine, const QVariantMap &args);
    void forkExecCommand(const QString &commandLine) { forkExecCommandWithArgs(commandLine, {}); }

    // A new feedback in the pending list and the timer running; nullptr when no socket.
    LaunchFeedbackInfo *startLaunchNotify(const QImage &icon);
    // One animation frame.
    void updateLaunchNotify();
    QList<LaunchFeedbackInfo *> pendingAppLaunches() const;
    bool launchFeedbackTimerActive() const;
    // Commands launched whose end or error output has not been seen yet.
    int tasksInProgressCount() const { return m_tasksInProgress.size(); }

    // The icon of an "icon" argument: an image, or the workspace icon of a path.
    static QImage iconForArgument(const QVariant &icon);

    // The alert's texts for a command's error output; empty message when it needs none.
    struct FailureText
    {
        QString message;
        QString informative;
    };
    static FailureText failureTextForErrorOutput(const QString &errorOutput, const QString &doc);

private:
    struct Entry
    {
        TQTask *task = nullptr;
        int errorFd = -1;
        QSocketNotifier *errorNotifier = nullptr;
        QByteArray errorOutput;
        QVariantMap args;
        QPointer<LaunchFeedbackInfo> feedback;
        bool terminated = false;
        bool errorEnded = false;
    };
    explicit CommandRunner(QObject *parent = nullptr);
    CommandRunnerDelegate *delegate();
    void observeTaskTermination(TQTask *task);
    void readErrorOutput(int fd);
    void observeTaskErrorOutput(Entry *entry);
    void dropIfDone(Entry *entry);

    CommandRunnerDelegate *m_delegate = nullptr;
    QList<Entry *> m_tasksInProgress;
    QList<QPointer<LaunchFeedbackInfo>> m_pendingAppLaunches;
    QTimer *m_launchFeedbackTimer = nullptr;
};
