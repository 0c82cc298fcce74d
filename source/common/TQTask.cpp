#include "TQTask.h"
#include "process/ChildProcess.h"

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <unistd.h>

TQTask::TQTask(QObject *parent) : QObject(parent), m_process(new QProcess(this))
{
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, [this] {
        if (m_terminated)
            return;
        m_terminated = true;
        emit didTerminate(this);
    });
}

TQTask::~TQTask()
{
    // A task dropped while its child runs leaves the child running (as a launched program
    // should); only the bookkeeping goes.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->setParent(nullptr);
        QObject::connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
    }
}

QVariantList TQTask::argumentsWithStringsReplacedBySpecialStrings(const QVariantList &arguments)
{
    QVariantList wrapped;
    wrapped.reserve(arguments.size());
    for (const QVariant &a : arguments) {
        if (a.typeId() == QMetaType::QString)
            wrapped.append(QVariant::fromValue(TQTaskSpecialString(a.toString())));
        else
            wrapped.append(a);
    }
    return wrapped;
}

TQTask *TQTask::launchedTaskWithLaunchPathArguments(const QString &path, const QVariantList &arguments,
                                                    QString *error)
{
    auto *task = new TQTask;
    task->setLaunchPath(path);
    task->setArguments(arguments);
    if (!task->launch(error)) {
        delete task;
        return nullptr;
    }
    return task;
}

void TQTask::setLaunchPath(const QString &path)
{
    m_process->setProgram(path);
}

QString TQTask::launchPath() const
{
    return m_process->program();
}

void TQTask::setArguments(const QVariantList &arguments)
{
    // QProcess writes each argument in the file-system encoding, which is UTF-8 here and
    // changes nothing else: the special string's bytes are what the child receives.
    QStringList list;
    for (const QVariant &a : argumentsWithStringsReplacedBySpecialStrings(arguments)) {
        if (a.canConvert<TQTaskSpecialString>() && a.userType() == qMetaTypeId<TQTaskSpecialString>())
            list.append(QString::fromUtf8(a.value<TQTaskSpecialString>().fileSystemRepresentation()));
        else
            list.append(a.toString());
    }
    m_process->setArguments(list);
}

void TQTask::setArguments(const QStringList &arguments)
{
    QVariantList list;
    for (const QString &a : arguments)
        list.append(a);
    setArguments(list);
}

QStringList TQTask::arguments() const
{
    return m_process->arguments();
}

void TQTask::setEnvironment(const QMap<QString, QString> &environment)
{
    QStringList entries;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        entries.append(it.key() + QLatin1Char('=') + it.value());
    m_process->setEnvironment(entries);
}

void TQTask::setEnvironmentValue(const QString &name, const QString &value)
{
    QStringList entries = m_process->environment();
    if (entries.isEmpty())
        entries = QProcess::systemEnvironment();
    const QString prefix = name + QLatin1Char('=');
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&prefix](const QString &e) { return e.startsWith(prefix); }),
                  entries.end());
    entries.append(prefix + value);
    m_process->setEnvironment(entries);
}

void TQTask::setCurrentDirectoryPath(const QString &path)
{
    m_process->setWorkingDirectory(path);
}

bool TQTask::launch(QString *error)
{
    int in = m_stdinFd, out = m_stdoutFd, err = m_stderrFd;
    const bool group = m_processGroup;
    // A stream given as this process's own (standard output or error inherited) is forwarded:
    // the null device is already in its place in the child when the step below runs.
    if (out == STDOUT_FILENO)
        m_process->setStandardOutputFile(QString());
    if (err == STDERR_FILENO)
        m_process->setStandardErrorFile(QString());
    if (out == STDOUT_FILENO || err == STDERR_FILENO)
        m_process->setProcessChannelMode(out != STDOUT_FILENO ? QProcess::ForwardedErrorChannel
                                         : err != STDERR_FILENO ? QProcess::ForwardedOutputChannel
                                                                : QProcess::ForwardedChannels);
    if (out == STDOUT_FILENO)
        out = -1;
    if (err == STDERR_FILENO)
        err = -1;
    // Runs in the child between fork and exec: only async-signal-safe calls.
    tq::prepareChildProcess(*m_process, [in, out, err, group] {
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0)
            dup2(out, 1);
        if (err >= 0)
            dup2(err, 2);
        if (group)
            setpgid(0, 0);
    });
    m_process->start();
    if (!m_process->waitForStarted(-1)) {
        if (error)
            *error = m_process->errorString();
        return false;
    }
    return true;
}

void TQTask::terminate()
{
    m_process->terminate();
}

void TQTask::interrupt()
{
    if (m_process->state() != QProcess::NotRunning)
        ::kill(pid_t(m_process->processId()), SIGINT);
}

qint64 TQTask::processIdentifier() const
{
    return m_process->processId();
}

bool TQTask::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

int TQTask::terminationStatus() const
{
    return m_process->exitCode();
}

bool TQTask::terminatedBySignal() const
{
    return m_process->exitStatus() == QProcess::CrashExit;
}

void TQTask::waitUntilExit()
{
    m_process->waitForFinished(-1);
}
