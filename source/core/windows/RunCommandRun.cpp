// Running the Run Command window's task: the tool and its arguments, the log file with its
// header, the output, and the results shown when the command fails.
#include "RunCommandController.h"
#include "process/ChildProcess.h"

#include "BottleWork.h"
#include "LauncherItems.h"
#include "NSString+TamarackAdditions.h"
#include "TQBundle.h"
#include "ui_RunCommand.h"

#include "SystemLog.h"
#include "alerts/AlertPresenter.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace TamarackAdditions;

namespace {

bool nameTaken(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// "<dir>/<base>.<ext>" -> "<dir>/<base> N.<ext>" (no extension: "<dir>/<base> N").
QString numberedName(const QString &path, int n)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString base = info.fileName();
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    QString name = QStringLiteral("%1 %2").arg(base).arg(n);
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return info.path() + QLatin1Char('/') + name;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

QString RunCommandController::partialLogName(const QString &logFilePath)
{
    const QString partial = QStringLiteral(".partial");
    if (!nameTaken(logFilePath + partial))
        return logFilePath + partial;
    for (int n = 2;; ++n) {
        const QString candidate = numberedName(logFilePath, n) + partial;
        if (!nameTaken(candidate))
            return candidate;
    }
}

QString RunCommandController::finalLogName(const QString &logFilePath)
{
    if (!nameTaken(logFilePath))
        return logFilePath;
    for (int n = 2;; ++n) {
        const QString candidate = numberedName(logFilePath, n);
        if (!nameTaken(candidate))
            return candidate;
    }
}

void RunCommandController::runCommand()
{
    setCommandRunning(true);
    m_logFileName.clear();
    rememberCommand();

    const bool withLog = m_keepLogFile && !m_logFilePath.isEmpty();
    QString channels;
    if (withLog) {
        m_logFileName = partialLogName(m_logFilePath);
        channels = stringByRemovingCharactersInSet(m_extraLogOptions, [](char32_t c) { return QChar::isSpace(c); });
    }

    const QString bottle = bottleNameForRun();
    const QString bin = bottlewindows::productRoot() + QStringLiteral("/bin/");
    QString program;
    QStringList args;
    QString menuPath;
    if (m_launcher) {
        program = bin + QStringLiteral("tqmenu");
        if (const std::unique_ptr<TQBundle> bundle = TQBundle::bundleWithPath(m_launcher->url().toLocalFile()))
            menuPath = bundle->objectForInfoDictionaryKey(QStringLiteral("TamarackHelperMenuPath")).toString();
        args << QStringLiteral("--bottle") << bottle << QStringLiteral("--wait-children") << QStringLiteral("--start")
             << menuPath;
    } else {
        program = bin + QStringLiteral("tqstart");
        args << QStringLiteral("--bottle") << bottle << QStringLiteral("--new-console");
    }

    int logFd = -1;
    if (withLog) {
        args << QStringLiteral("--verbose") << QStringLiteral("--tq-log");
        logFd = ::open(QFile::encodeName(m_logFileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (logFd >= 0) {
            QString header;
            if (m_launcher)
                header = QStringLiteral("Running launcher: %1 (%2)\nCommand-line options: %3\n")
                             .arg(m_launcher->name(), menuPath, m_command);
            else
                header = QStringLiteral("Running command: %1\n").arg(m_command);
            header += QStringLiteral("Bottle: %1\nDebug channels: %2\n\n").arg(bottle, channels);
            writeAll(logFd, header.toUtf8());
            writeAll(logFd, bottlewindows::systemInformation().toUtf8());
            ::close(logFd);
            args << QStringLiteral("-");
        } else {
            args << m_logFileName; // the tool writes the file itself
        }
    }
    if (!channels.isEmpty())
        args << QStringLiteral("--debugmsg") << channels;

    const QStringList words = m_command.isEmpty() ? QStringList() : tq::engine::TQUtils::cmdLineToArgv(m_command);
    if (!m_launcher) {
        if (!words.isEmpty()) {
            const QString folder = tq::engine::TQUtils::dirname(words.first());
            if (!folder.isEmpty())
                args << QStringLiteral("--workdir") << folder;
        }
        args << QStringLiteral("--");
    }
    args << words;

    if (m_task) {
        m_task->disconnect(this);
        m_task->deleteLater();
    }
    m_task = new QProcess(this);
    // A command without a folder of its own runs in the home folder, as commands the
    // application starts do.
    m_task->setWorkingDirectory(QDir::homePath());
    m_task->setStandardInputFile(QProcess::nullDevice());
    m_stdOut.clear();
    m_stdErr.clear();
    m_stdErrToLog = logFd >= 0;
    if (m_stdErrToLog)
        m_task->setStandardErrorFile(m_logFileName, QIODevice::Append);
    connect(m_task, &QProcess::finished, this, [this] { commandComplete(); });
    connect(m_task, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            commandComplete();
    });
    tq::prepareChildProcess(*m_task);
    m_task->start(program, args);
}

void RunCommandController::commandComplete()
{
    QProcess *task = m_task;
    if (!task || !m_commandRunning)
        return;
    m_stdOut = task->readAllStandardOutput();
    if (!m_stdErrToLog)
        m_stdErr = task->readAllStandardError();
    const bool started = task->error() != QProcess::FailedToStart;
    const int status = !started ? -1 : task->exitStatus() == QProcess::NormalExit ? task->exitCode() : -1;

    m_resultsText.clear();
    if (status != 0) {
        tq::Alert alert;
        alert.messageText = tr("Command results");
        if (!started)
            alert.informativeText = tr("The command %1 could not be started: %2").arg(m_command, task->errorString());
        else if (m_launcher)
            alert.informativeText = tr("%1 returned status %2.").arg(m_launcher->name()).arg(status);
        else
            alert.informativeText = tr("The command %1 returned %2.").arg(m_command).arg(status);
        alert.buttons = {tr("OK")};
        const QString out = QString::fromUtf8(m_stdOut);
        const QString err = QString::fromUtf8(m_stdErr);
        if (!out.isEmpty() || !err.isEmpty()) {
            QString text;
            if (!out.isEmpty())
                text += tr("Command output:") + QLatin1Char('\n') + out;
            if (!out.isEmpty() && !err.isEmpty())
                text += QStringLiteral("\n\n");
            if (!err.isEmpty())
                text += tr("Command error text:") + QLatin1Char('\n') + err;
            auto *view = new QPlainTextEdit;
            view->setObjectName(QStringLiteral("failAlertTextView"));
            view->setReadOnly(true);
            view->setLineWrapMode(QPlainTextEdit::NoWrap);
            view->setPlainText(text);
            m_resultsText = text;
            view->setMinimumSize(420, 160);
            alert.accessoryView = view;
        }
        tq::AlertPresenter::current().beginSheet(alert, window(), {});
    }

    setCommandRunning(false);
    if (m_keepLogFile && !m_logFilePath.isEmpty() && !m_logFileName.isEmpty() && QFileInfo::exists(m_logFileName)) {
        const QString finalName = finalLogName(m_logFilePath);
        if (::rename(QFile::encodeName(m_logFileName).constData(), QFile::encodeName(finalName).constData()) != 0)
            TQSystemLog("Failed to move the log %s to %s: %s\n", qPrintable(m_logFileName), qPrintable(finalName),
                        strerror(errno));
    }
    emit commandCompleted(status);
}
