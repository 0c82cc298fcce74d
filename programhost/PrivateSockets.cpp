#include "PrivateSockets.h"

#include "log/SystemLog.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace privatesockets {

namespace {

// The user's private folder for the helpers' sockets: "tamarack" in the runtime folder, or a
// folder of this user's in the temporary folder; made 0700 and checked to be ours.
QString privateSocketFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder = base.isEmpty() || !QDir::isAbsolutePath(base)
                         ? QStringLiteral("/tmp/tamarack-%1").arg(getuid())
                         : base + QStringLiteral("/tamarack");
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 0077) != 0) {
        TQSystemLog("%s is not a private folder of this user: no socket is made in it.\n", path.constData());
        errno = EPERM;
        return {};
    }
    return folder;
}

} // namespace

Listener listenInPrivateFolder(const char *prefix, int backlog, bool nonBlocking, Failure *failure, int *error)
{
    Listener listener;
    *failure = Failure::Folder;
    const QString folder = privateSocketFolder();
    if (folder.isEmpty()) {
        *error = errno;
        return listener;
    }
    QByteArray dir = QFile::encodeName(folder) + '/' + prefix + ".XXXXXX";
    if (!::mkdtemp(dir.data())) {
        *error = errno;
        return listener;
    }
    const QByteArray path = dir + "/socket";
    *failure = Failure::Bind;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) {
        *error = ENAMETOOLONG;
        ::rmdir(dir.constData());
        return listener;
    }
    memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        *error = errno;
        if (fd >= 0)
            ::close(fd);
        ::rmdir(dir.constData());
        return listener;
    }
    if (::listen(fd, backlog) != 0) {
        *failure = Failure::Listen;
        *error = errno;
        ::close(fd);
        ::unlink(path.constData());
        ::rmdir(dir.constData());
        return listener;
    }
    *failure = Failure::None;
    *error = 0;
    listener.fd = fd;
    listener.folder = QFile::decodeName(dir);
    listener.path = QFile::decodeName(path);
    return listener;
}

void removeSocketFiles(const Listener &listener)
{
    if (listener.path.isEmpty())
        return;
    ::unlink(QFile::encodeName(listener.path).constData());
    ::rmdir(QFile::encodeName(listener.folder).constData());
}

namespace {

struct ExitRemoval {
    char path[sizeof(sockaddr_un::sun_path)];
    char folder[sizeof(sockaddr_un::sun_path)];
};
ExitRemoval g_exitRemovals[4];
int g_exitRemovalCount = 0;

void removeAtExit()
{
    for (int i = 0; i < g_exitRemovalCount; ++i) {
        ::unlink(g_exitRemovals[i].path);
        ::rmdir(g_exitRemovals[i].folder);
    }
}

} // namespace

void removeSocketFilesAtExit(const Listener &listener)
{
    const QByteArray path = QFile::encodeName(listener.path), folder = QFile::encodeName(listener.folder);
    if (g_exitRemovalCount >= 4 || size_t(path.size()) >= sizeof g_exitRemovals[0].path)
        return;
    if (g_exitRemovalCount == 0)
        std::atexit(removeAtExit);
    ExitRemoval &removal = g_exitRemovals[g_exitRemovalCount++];
    memcpy(removal.path, path.constData(), size_t(path.size()) + 1);
    memcpy(removal.folder, folder.constData(), size_t(folder.size()) + 1);
}

bool peerIsThisUser(int fd)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == getuid();
}

ssize_t readFully(int fd, char *buffer, size_t size, int *error)
{
    size_t done = 0;
    *error = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            break;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace privatesockets
