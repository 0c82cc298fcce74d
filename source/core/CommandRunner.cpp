#include "CommandRunner.h"

#include "LaunchFeedbackInfo.h"
#include "TQLog.h"
#include "TQTask.h"
#include "alerts/AlertQueue.h"
#include "environment/Environment.h"
#include "log/SystemLog.h"
#include "thread/MainThread.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("TQServer", text);
}

const QString kProduct = QStringLiteral("Tamarack");
constexpr int kFrameInterval = 50;    // 0.05 s
constexpr int kMaxLifeCounter = 800;  // frames a launch is shown without a report

// Failures of commands are reported from the event loop's callbacks (the end of a command's
// error output): their alerts are queued and shown one at a time, each failure once, and
// nothing here waits for the user's answer.
void runAlert(const QString &message, const QString &informative, const QImage &icon)
{
    tq::Alert alert;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = {tr("OK")};
    alert.icon = icon;
    tq::AlertQueue::shared().post(alert);
}

// Test hook: each frame of the icon is written to this folder as frame-<n>.png.
void dumpFrame(const QImage &image)
{
    static const QString folder = tq::env::value(QStringLiteral("TQ_LAUNCH_FEEDBACK_FRAMES"));
    static int frame = 0;
    if (!folder.isEmpty())
        image.save(QStringLiteral("%1/frame-%2.png").arg(folder).arg(frame++, 6, 10, QLatin1Char('0')));
}

} // namespace

// ----------------------------------------------------------------------------- the delegate's defaults

void CommandRunnerDelegate::noteTaskForCommandArgs(TQTask *, const QString &, const QVariantMap &) {}

QVariantMap CommandRunnerDelegate::launchFeedbackDrawInfoForImageSize(const QSize &)
{
    return {};
}

void CommandRunnerDelegate::drawLaunchFeedbackPositionInfo(QPainter &, LaunchFeedbackInfo *, int, const QVariantMap &)
{
}

QImage CommandRunnerDelegate::applicationIcon()
{
    return QApplication::windowIcon().pixmap(128, 128).toImage();
}

void CommandRunnerDelegate::setApplicationIconImage(const QImage &image)
{
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

// ----------------------------------------------------------------------------- commands

CommandRunner::CommandRunner(QObject *parent) : QObject(parent) {}

CommandRunner *CommandRunner::shared()
{
    static QPointer<CommandRunner> runner;
    if (!runner)
        runner = new CommandRunner(QCoreApplication::instance());
    return runner;
}

CommandRunnerDelegate *CommandRunner::delegate()
{
    static CommandRunnerDelegate plain;
    return m_delegate ? m_delegate : &plain;
}

QImage CommandRunner::iconForArgument(const QVariant &icon)
{
    if (icon.canConvert<QImage>() && icon.typeId() == QMetaType::QImage)
        return icon.value<QImage>();
    if (icon.typeId() == QMetaType::QPixmap)
        return icon.value<QPixmap>().toImage();
    if (icon.typeId() == QMetaType::QIcon)
        return icon.value<QIcon>().pixmap(32, 32).toImage();
    const QString path = icon.toString();
    if (path.isEmpty())
        return {};
    QImage image = QFileIconProvider().icon(QFileInfo(path)).pixmap(32, 32).toImage();
    if (image.isNull())
        image = QIcon::fromTheme(QStringLiteral("application-x-executable")).pixmap(32, 32).toImage();
    if (image.isNull())
        image = QApplication::windowIcon().pixmap(32, 32).toImage();
    return image;
}

CommandRunner::FailureText CommandRunner::failureTextForErrorOutput(const QString &errorOutput, const QString &doc)
{
    FailureText text;
    if (errorOutput.contains(QLatin1String("(error 31)"))) {
        text.message = doc.isEmpty() ? tr("%1 was unable to open this document.").arg(kProduct)
                                     : tr("%1 was unable to open %2.").arg(kProduct, doc);
        text.informative = tr("Possible reasons for this error are:\n\n"
                              "\u2022 The application associated with this document has been deleted\n"
                              "\u2022 The application associated with this document is not in the default bottle\n");
    } else if (errorOutput.contains(QLatin1String("No such file or directory"))) {
        text.message = doc.isEmpty() ? tr("%1 was unable to start this application.").arg(kProduct)
                                     : tr("%1 was unable to start %2.").arg(kProduct, doc);
        text.informative = tr("Probably it has been uninstalled or its bottle has been deleted.\n");
    }
    return text;
}

void CommandRunner::forkExecCommandWithArgs(const QString &commandLine, const QVariantMap &args)
{
    TQ_ASSERT_MAIN_THREAD();
    QString workdir = args.value(QStringLiteral("workdir")).toString();
    if (workdir.isEmpty() || !QFileInfo(workdir).isDir())
        workdir = QDir::homePath();
    TQLog("Running command: %s\n", qPrintable(commandLine));

    LaunchFeedbackInfo *feedback = nullptr;
    if (args.contains(QStringLiteral("icon")))
        feedback = startLaunchNotify(iconForArgument(args.value(QStringLiteral("icon"))));

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        TQSystemLog("Exception when launching task: %s\n    for command: %s\n", "no pipe for the error output",
                    qPrintable(commandLine));
        runAlert(tr("%1 could not open the document or program.").arg(kProduct),
                 tr("An error occurred when attempting to launch a new task."), {});
        return;
    }
    fcntl(errorPipe[0], F_SETFL, fcntl(errorPipe[0], F_GETFL) | O_NONBLOCK);

    auto *task = new TQTask(this);
    task->setLaunchPath(QStringLiteral("/bin/sh"));
    task->setArguments(QStringList{QStringLiteral("-c"), commandLine});
    task->setCurrentDirectoryPath(workdir);
    task->setStandardErrorDescriptor(errorPipe[1]);
    QMap<QString, QString> environment = delegate()->environmentForCommands();
    if (!environment.isEmpty()) {
        if (feedback)
            environment.insert(QStringLiteral("TQ_LAUNCH_NOTIFY_SOCKET"), feedback->socketPath());
        task->setEnvironment(environment);
    } else {
        // Before the X server runs: this process's environment as it is, without a socket.
        task->setEnvironment(tq::env::snapshot());
    }
    connect(task, &TQTask::didTerminate, this, &CommandRunner::observeTaskTermination);

    QString error;
    const bool launched = task->launch(&error);
    close(errorPipe[1]);
    if (!launched) {
        TQSystemLog("Exception when launching task: %s\n    for command: %s\n", qPrintable(error),
                    qPrintable(commandLine));
        close(errorPipe[0]);
        task->disconnect(this);
        task->deleteLater();
        runAlert(tr("%1 could not open the document or program.").arg(kProduct),
                 tr("An error occurred when attempting to launch a new task."), {});
        return;
    }
    delegate()->noteTaskForCommandArgs(task, commandLine, args);

    auto *entry = new Entry;
    entry->task = task;
    entry->errorFd = errorPipe[0];
    entry->args = args;
    entry->feedback = feedback;
    entry->errorNotifier = new QSocketNotifier(errorPipe[0], QSocketNotifier::Read, this);
    connect(entry->errorNotifier, &QSocketNotifier::activated, this, [this, fd = errorPipe[0]] { readErrorOutput(fd); });
    m_tasksInProgress.append(entry);
}

void CommandRunner::observeTaskTermination(TQTask *task)
{
    for (Entry *entry : std::as_const(m_tasksInProgress)) {
        if (entry->task == task) {
            entry->terminated = true;
            dropIfDone(entry);
            return;
        }
    }
}

void CommandRunner::readErrorOutput(int fd)
{
    Entry *entry = nullptr;
    for (Entry *e : std::as_const(m_tasksInProgress))
        if (e->errorFd == fd && !e->errorEnded)
            entry = e;
    if (!entry)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            entry->errorOutput.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        break; // end of the output (or a failed read, taken as its end)
    }
    observeTaskErrorOutput(entry);
}

void CommandRunner::observeTaskErrorOutput(Entry *entry)
{
    entry->errorEnded = true;
    entry->errorNotifier->setEnabled(false);
    entry->errorNotifier->deleteLater();
    entry->errorNotifier = nullptr;
    close(entry->errorFd);

    const QString text = QString::fromUtf8(entry->errorOutput);
    if (!text.isEmpty())
        TQSystemLog("Task error output: %s\n", qPrintable(text));
    // The feedback ends with the next frame: the program has ended or failed.
    if (entry->feedback)
        entry->feedback->setLifeCounter(INT_MAX);
    const FailureText failure = failureTextForErrorOutput(text, entry->args.value(QStringLiteral("doc")).toString());
    const QVariant icon = entry->args.value(QStringLiteral("icon"));
    entry->errorOutput.clear();
    dropIfDone(entry);
    if (!failure.message.isEmpty())
        runAlert(failure.message, failure.informative, iconForArgument(icon));
}

void CommandRunner::dropIfDone(Entry *entry)
{
    if (!entry->terminated || !entry->errorEnded)
        return;
    m_tasksInProgress.removeOne(entry);
    entry->task->deleteLater();
    delete entry;
}

// ----------------------------------------------------------------------------- launch feedback

LaunchFeedbackInfo *CommandRunner::startLaunchNotify(const QImage &icon)
{
    delegate()->willStartLaunchNotify();
    LaunchFeedbackInfo *info = LaunchFeedbackInfo::initWithIcon(icon, this);
    if (!info)
        return nullptr;
    m_pendingAppLaunches.append(info);
    if (!m_launchFeedbackTimer) {
        m_launchFeedbackTimer = new QTimer(this);
        m_launchFeedbackTimer->setInterval(kFrameInterval);
        connect(m_launchFeedbackTimer, &QTimer::timeout, this, &CommandRunner::updateLaunchNotify);
    }
    m_launchFeedbackTimer->start();
    return info;
}

QList<LaunchFeedbackInfo *> CommandRunner::pendingAppLaunches() const
{
    QList<LaunchFeedbackInfo *> list;
    for (const auto &info : m_pendingAppLaunches)
        if (info)
            list.append(info);
    return list;
}

bool CommandRunner::launchFeedbackTimerActive() const
{
    return m_launchFeedbackTimer && m_launchFeedbackTimer->isActive();
}

void CommandRunner::updateLaunchNotify()
{
    m_pendingAppLaunches.removeAll(nullptr);
    if (m_pendingAppLaunches.isEmpty()) {
        if (m_launchFeedbackTimer)
            m_launchFeedbackTimer->stop();
        delegate()->finishedLaunches();
        return;
    }
    const QImage icon = delegate()->applicationIcon();
    QImage frame(icon.size().isEmpty() ? QSize(128, 128) : icon.size(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, icon);
    const QVariantMap drawInfo = delegate()->launchFeedbackDrawInfoForImageSize(frame.size());

    QList<QPointer<LaunchFeedbackInfo>> finished;
    int position = 0;
    for (const auto &info : std::as_const(m_pendingAppLaunches)) {
        if (info->notified() || info->lifeCounter() > kMaxLifeCounter) {
            finished.append(info);
            continue;
        }
        delegate()->drawLaunchFeedbackPositionInfo(painter, info, position, drawInfo);
        position++;
        info->setLifeCounter(info->lifeCounter() + 1);
    }
    painter.end();
    for (const auto &info : finished) {
        m_pendingAppLaunches.removeOne(info);
        info->deleteLater();
    }
    delegate()->setApplicationIconImage(frame);
    dumpFrame(frame);
}
