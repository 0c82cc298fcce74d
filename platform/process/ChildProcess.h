// Processes this application starts. Its threads keep the termination signals, broken pipes and
// the X server's timer blocked (they belong to the X server thread), and a child inherits that
// mask and the ignored dispositions through fork and exec: such a child could never be ended
// with SIGTERM or SIGINT. Every QProcess is prepared here before it starts, so its child begins
// with the default signal state, then runs its own set-up.
#pragma once

#include <QtGlobal>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

namespace tq {

// Sets the child modifier of process: the signal state is reset, then more (if any) runs. Both
// run in the child between fork and exec: more may make async-signal-safe calls only.
void prepareChildProcess(QProcess &process, std::function<void()> more = {});

// startDetached of a prepared process (the static form cannot be prepared).
bool startDetachedChild(const QString &program, const QStringList &arguments,
                        const QString &workingDirectory = QString(), qint64 *pid = nullptr);

} // namespace tq
