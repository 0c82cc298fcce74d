#include "privileged/PrivilegedRunner.h"
#include "process/ChildProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace tq {

namespace {

PkexecRunner &applicationRunner()
{
    static PkexecRunner runner;
    return runner;
}

PrivilegedRunner *&currentRunner()
{
    static PrivilegedRunner *runner = nullptr;
    return runner;
}

} // namespace

PrivilegedRunner &PrivilegedRunner::current()
{
    PrivilegedRunner *runner = currentRunner();
    return runner ? *runner : applicationRunner();
}

void PrivilegedRunner::setCurrent(PrivilegedRunner *runner)
{
    currentRunner() = runner;
}

PrivilegedResult PrivilegedRunner::runProcess(const QString &program, const QStringList &arguments, bool viaPkexec)
{
    PrivilegedResult result;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    tq::prepareChildProcess(process);
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
        result.status = PrivilegedResult::Status::FailedToStart;
        result.errorOutput = process.errorString().toUtf8();
        return result;
    }
    process.waitForFinished(-1);
    result.output = process.readAllStandardOutput();
    result.errorOutput = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit) {
        result.status = PrivilegedResult::Status::Finished;
        result.exitCode = -1;
        return result;
    }
    result.exitCode = process.exitCode();
    result.status = viaPkexec && (result.exitCode == 126 || result.exitCode == 127)
                        ? PrivilegedResult::Status::NotAuthorized
                        : PrivilegedResult::Status::Finished;
    return result;
}

PrivilegedResult PkexecRunner::run(const QString &launcher, const QStringList &arguments)
{
    if (!QFileInfo(launcher).isExecutable()) {
        PrivilegedResult result;
        result.errorOutput = QStringLiteral("%1 cannot be run").arg(launcher).toUtf8();
        return result;
    }
    if (geteuid() == 0)
        return runProcess(launcher, arguments, false);
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) {
        PrivilegedResult result;
        result.errorOutput = QByteArrayLiteral("pkexec is not installed");
        return result;
    }
    return runProcess(pkexec, QStringList{launcher} + arguments, true);
}

void RecordingPrivilegedRunner::queueResult(const PrivilegedResult &result)
{
    QMutexLocker lock(&m_mutex);
    m_results.push_back(result);
}

QList<RecordingPrivilegedRunner::Call> RecordingPrivilegedRunner::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

int RecordingPrivilegedRunner::authorizationRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_authorizationRequests;
}

bool RecordingPrivilegedRunner::obtainAuthorization()
{
    QMutexLocker lock(&m_mutex);
    ++m_authorizationRequests;
    return m_authorizes;
}

PrivilegedResult RecordingPrivilegedRunner::run(const QString &launcher, const QStringList &arguments)
{
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append({launcher, arguments});
        if (!m_results.empty()) {
            PrivilegedResult result = m_results.front();
            m_results.pop_front();
            return result;
        }
    }
    return runProcess(launcher, arguments, false);
}

} // namespace tq
