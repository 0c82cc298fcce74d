#include "TerminalLauncher.h"
#include "process/ChildProcess.h"

#include "log/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace tq {

namespace {

QMutex g_mutex;
QString g_program;

QString quoted(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// What a login shell reads before the caller's lines.
const char kLoginSetup[] =
    "if [ -r /etc/profile ]; then . /etc/profile; fi\n"
    "for __tq_profile in \"$HOME/.bash_profile\" \"$HOME/.bash_login\" \"$HOME/.profile\"; do\n"
    "  if [ -r \"$__tq_profile\" ]; then . \"$__tq_profile\"; break; fi\n"
    "done\n"
    "unset __tq_profile\n";

} // namespace

void TerminalLauncher::setProgram(const QString &program)
{
    QMutexLocker lock(&g_mutex);
    g_program = program;
}

QString TerminalLauncher::program()
{
    QMutexLocker lock(&g_mutex);
    return g_program.isEmpty() ? QStringLiteral("x-terminal-emulator") : g_program;
}

QString TerminalLauncher::setupFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

bool TerminalLauncher::openShell(const QString &title, const QString &setupScript)
{
    // QTemporaryFile creates the file with mode 0600 under a name nobody can guess.
    QTemporaryFile file(setupFolder() + QStringLiteral("/tamarack-shell-XXXXXX.sh"));
    file.setAutoRemove(false);
    if (!file.open()) {
        TQSystemLog("Cannot write the shell set-up file in %s: %s\n", setupFolder().toUtf8().constData(),
                    file.errorString().toUtf8().constData());
        return false;
    }
    const QString path = file.fileName();
    QByteArray text = "rm -f -- " + quoted(path).toUtf8() + "\n";
    text += kLoginSetup;
    text += setupScript.toUtf8();
    text += "\n";
    const bool written = file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) && file.write(text) == text.size()
                         && file.flush();
    file.close();
    if (!written) {
        TQSystemLog("Cannot write the shell set-up file %s\n", path.toUtf8().constData());
        QFile::remove(path);
        return false;
    }
    const QStringList arguments{QStringLiteral("-T"), title, QStringLiteral("-e"), QStringLiteral("/bin/bash"),
                                QStringLiteral("--noprofile"), QStringLiteral("--rcfile"), path,
                                QStringLiteral("-i")};
    if (!tq::startDetachedChild(program(), arguments)) {
        TQSystemLog("Cannot start the terminal %s\n", program().toUtf8().constData());
        QFile::remove(path);
        return false;
    }
    return true;
}

} // namespace tq
