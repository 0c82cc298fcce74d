#include "XServer.h"
#include "XServerShared.h"
#include "Preferences.h"
#include "XApplication.h"
#include "darwinChild.h"

#include "SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The one X client of the base class, and the self-pipe through which its exit reaches the
// main loop: the signal handler only writes a byte there.
int childPipe[2] = {-1, -1};
struct sigaction previousChildAction;

void childDone(int sig, siginfo_t *info, void *context)
{
    int saved = errno;
    if (childPipe[1] >= 0) {
        char byte = 0;
        ssize_t ignored = write(childPipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
    // Whoever watched children before keeps seeing them.
    if (previousChildAction.sa_flags & SA_SIGINFO) {
        if (previousChildAction.sa_sigaction)
            previousChildAction.sa_sigaction(sig, info, context);
    } else if (previousChildAction.sa_handler != SIG_DFL &&
               previousChildAction.sa_handler != SIG_IGN) {
        previousChildAction.sa_handler(sig);
    }
}

// The login shells that read their start-up files only when interactive.
const char *const shellList[] = {"csh", "tcsh", "sh", "zsh", "bash"};

// Writes a decimal number without the allocating formatters (after fork).
void writeNumber(int fd, const char *prefix, int n, const char *suffix)
{
    char buf[64];
    size_t len = 0;
    for (const char *p = prefix; *p && len < sizeof buf; p++)
        buf[len++] = *p;
    char digits[16];
    int nd = 0;
    unsigned v = n < 0 ? unsigned(-n) : unsigned(n);
    do {
        digits[nd++] = char('0' + v % 10);
        v /= 10;
    } while (v && nd < 15);
    if (n < 0 && len < sizeof buf)
        buf[len++] = '-';
    while (nd && len < sizeof buf)
        buf[len++] = digits[--nd];
    for (const char *p = suffix; *p && len < sizeof buf; p++)
        buf[len++] = *p;
    ssize_t ignored = write(fd, buf, len);
    (void)ignored;
}

void writeText(int fd, const char *text)
{
    ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
}

// The environment of a child: ours with some variables replaced (built before fork).
struct ChildEnvironment {
    std::vector<QByteArray> entries;
    std::vector<char *> pointers;

    explicit ChildEnvironment(const std::vector<std::pair<QByteArray, QByteArray>> &set)
    {
        for (char **e = environ; e && *e; e++) {
            QByteArray entry(*e);
            bool replaced = false;
            for (const auto &[name, value] : set)
                if (entry.startsWith(name + '='))
                    replaced = true;
            if (!replaced)
                entries.push_back(entry);
        }
        for (const auto &[name, value] : set)
            entries.push_back(name + '=' + value);
        for (QByteArray &e : entries)
            pointers.push_back(e.data());
        pointers.push_back(nullptr);
    }
    char **envp() { return pointers.data(); }
};

} // namespace

pid_t xserver_shared::clientPid = 0;

// ============================================================================= X clients

pid_t XServer::clientPID()
{
    return clientPid;
}

void XServer::watchChildren()
{
    if (m_childNotifier)
        return;
    if (pipe2(childPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        TQSystemLog("XServer: cannot watch X clients: %s", strerror(errno));
        return;
    }
    m_childNotifier = new QSocketNotifier(childPipe[0], QSocketNotifier::Read, this);
    connect(m_childNotifier, &QSocketNotifier::activated, this, [this] {
        char buf[64];
        while (read(childPipe[0], buf, sizeof buf) > 0) {
        }
        reapClient();
    });
    struct sigaction action = {};
    action.sa_sigaction = childDone;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &previousChildAction);
}

// The main loop's part of the child handling: reap the client if it has ended.
void XServer::reapClient()
{
    if (!clientPid)
        return;
    int status = 0;
    pid_t pid = waitpid(clientPid, &status, WNOHANG);
    if (pid == clientPid && (WIFEXITED(status) || WIFSIGNALED(status))) {
        clientPid = 0;
        clientProcessDone(status);
    } else if (pid < 0 && errno == ECHILD) {
        clientPid = 0;
    }
}

bool XServer::startXClients()
{
    watchChildren();

    // The clients share the application's home folder (that of the user database when the
    // environment names none).
    const struct passwd *pw = getpwuid(getuid());
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty() && pw && pw->pw_dir)
        home = pw->pw_dir;
    const QByteArray user = pw && pw->pw_name ? QByteArray(pw->pw_name) : QByteArray();
    QByteArray shell = Preferences::useDefaultShell()
                           ? (pw && pw->pw_shell ? QByteArray(pw->pw_shell) : QByteArray())
                           : Preferences::shellString().toLocal8Bit();
    if (shell.isEmpty() || access(shell.constData(), X_OK) != 0) {
        TQSystemLog("Shell %s is not valid!", shell.constData());
        return false;
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        TQSystemLog("Could not create new pipe.");
        return false;
    }
    int out = open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0)
        out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out < 0) {
        TQSystemLog("Could not open shell output.");
        close(fds[0]);
        close(fds[1]);
        return false;
    }

    // A login shell: argument 0 is "-" and the shell's name; some read their files only when
    // interactive.
    const QByteArray name = QFileInfo(QString::fromLocal8Bit(shell)).fileName().toLocal8Bit();
    const QByteArray arg0 = "-" + name;
    bool interactive = false;
    for (const char *s : shellList)
        if (name == s && (!strcmp(s, "sh") || !strcmp(s, "zsh") || !strcmp(s, "bash")))
            interactive = true;
    QByteArray optionI("-i");
    std::vector<char *> argv{const_cast<char *>(arg0.constData())};
    if (interactive)
        argv.push_back(optionI.data());
    argv.push_back(nullptr);
    ChildEnvironment env({{"HOME", home}, {"SHELL", shell}, {"LOGNAME", user}, {"USER", user},
                          {"TERM", "unknown"}});

    pid_t pid = fork();
    if (pid == 0) {
        DarwinResetChildSignals();
        // The child leads a process group of its own, so that its clients can be ended with it.
        setpgid(0, 0);
        dup2(fds[0], 0);
        dup2(out, 1);
        dup2(out, 2);
        close_range(3, ~0U, 0);
        if (home.isEmpty() || chdir(home.constData()) != 0)
            writeText(2, "Could not change to user's home directory.\n");
        execve(shell.constData(), argv.data(), env.envp());
        writeNumber(2, "Could not start X client process with errno = ", errno, ".\n");
        _exit(127);
    }
    close(fds[0]);
    close(out);
    if (pid < 0) {
        TQSystemLog("Could not start X client process with errno = %i.", errno);
        close(fds[1]);
        return false;
    }
    setpgid(pid, pid);
    clientPid = pid;

    const QString script = QDir(QCoreApplication::applicationDirPath())
                               .absoluteFilePath(QStringLiteral("../Resources/startXClients"));
    if (!QFileInfo::exists(script)) {
        TQSystemLog("Could not find startXClients in application bundle!");
        close(fds[1]);
        return false;
    }
    // The display the server took (the preference only asks for one).
    const QString display = QString::fromLatin1(QuartzDisplayName());
    QString line = Preferences::addToPath()
                       ? QStringLiteral("%1 :%2 %3\n").arg(makeSafePath(QDir::cleanPath(script)), display,
                                                         makeSafePath(Preferences::addToPathString()))
                       : QStringLiteral("%1 :%2\n").arg(makeSafePath(QDir::cleanPath(script)), display);
    const QByteArray bytes = line.toLocal8Bit();
    qsizetype written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fds[1], bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    close(fds[1]);
    if (written != bytes.size()) {
        TQSystemLog("Write to X client process failed.");
        return false;
    }
    return true;
}

void XServer::runClient(const QString &path)
{
    const QByteArray command = makeSafePath(path).toLocal8Bit();
    QByteArray shell = qgetenv("SHELL");
    if (shell.isEmpty())
        shell = "/bin/bash";
    QByteArray optionI("-i"), optionC("-c");
    std::vector<char *> argv{shell.data(), optionI.data(), optionC.data(),
                             const_cast<char *>(command.constData()), nullptr};
    const QByteArray path0 = qgetenv("PATH");
    const QByteArray newPath = path0.isEmpty() ? QByteArray("/bin:/usr/bin:/usr/X11R6/bin")
                                               : path0 + ":/usr/X11R6/bin";
    ChildEnvironment env({{"DISPLAY", QByteArray(":") + QuartzDisplayName()}, {"PATH", newPath}});
    const QByteArray home = qgetenv("HOME");

    pid_t child = fork();
    if (child == 0) {
        // Detached through a second fork: the intermediate child ends at once.
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        DarwinResetChildSignals();
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0 && null != 0) {
            dup2(null, 0);
            close(null);
        }
        close_range(3, ~0U, 0);
        if (!home.isEmpty() && chdir(home.constData()) != 0) {
        }
        execve(shell.constData(), argv.data(), env.envp());
        _exit(2);
    }
    if (child > 0) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void XServer::interruptClient()
{
    if (clientPid)
        kill(clientPid, SIGINT);
}

bool XServer::isClientRunning()
{
    return clientPid != 0;
}

void XServer::cleanupClient()
{
    if (!clientPid)
        return;
    TQSystemLog("Waiting on client process...");
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    while (waited.elapsed() < 2000) {
        pid_t pid = waitpid(clientPid, &status, WNOHANG);
        if (pid == clientPid || (pid < 0 && errno == ECHILD)) {
            clientPid = 0;
            return;
        }
        QThread::msleep(50);
    }
    TQSystemLog("Killing client process...");
    // Only a client that leads its own group is ended with its group: never our own group.
    if (getpgid(clientPid) == clientPid)
        kill(-clientPid, SIGKILL);
    else
        kill(clientPid, SIGKILL);
    while (waitpid(clientPid, &status, 0) < 0 && errno == EINTR) {
    }
    clientPid = 0;
}

void XServer::clientProcessDone(int status)
{
    if (WIFSIGNALED(status)) {
        TQSystemLog("X client process terminated abnormally.");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        if (WEXITSTATUS(status) == 1 && quartzServerQuitting)
            return;
        TQSystemLog("X client process terminated with status %i.", WEXITSTATUS(status));
    }
    if (!quartzServerQuitting) {
        if (XApplication *app = application())
            app->terminate();
    }
}

bool XServer::applicationOpenFile(const QString &path)
{
    switch (serverState()) {
    case NotStarted:
    case Starting:
        if (path.startsWith(QLatin1Char(':')))
            return false;
        m_pendingClients.append(path);
        m_havePendingClients = true;
        return true;
    case Running:
        runClient(path);
        return true;
    default:
        return false;
    }
}

QString XServer::makeSafePath(const QString &path)
{
    QString quoted = path;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
