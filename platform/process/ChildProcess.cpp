#include "ChildProcess.h"

#include <QProcess>

#include "darwinChild.h"

namespace tq {

void prepareChildProcess(QProcess &process, std::function<void()> more)
{
    process.setChildProcessModifier([more = std::move(more)] {
        DarwinResetChildSignals();
        if (more)
            more();
    });
}

bool startDetachedChild(const QString &program, const QStringList &arguments,
                        const QString &workingDirectory, qint64 *pid)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    prepareChildProcess(process);
    return process.startDetached(pid);
}

} // namespace tq
