#include "LaunchFeedbackInfo.h"

#include "SystemLog.h"
#include "environment/Environment.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr quint32 kLaunchNotifyWord = 0x121;

// The folder that holds the per-launch folders: the user's runtime folder when it is a private
// folder of this user, else the system's temporary folder (each launch's own folder is private
// there too).
QByteArray baseFolder()
{
    const QString runtime = tq::env::value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty()) {
        struct stat st;
        const QByteArray path = QFile::encodeName(runtime);
        if (lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
            (st.st_mode & 077) == 0)
            return path;
    }
    return QByteArrayLiteral("/tmp");
}

} // namespace

LaunchFeedbackInfo::LaunchFeedbackInfo(QObject *parent) : TQObject(parent) {}

LaunchFeedbackInfo *LaunchFeedbackInfo::initWithIcon(const QImage &icon, QObject *parent)
{
    auto *info = new LaunchFeedbackInfo(parent);
    if (!info->setUpSocket()) {
        TQSystemLog("%s: failed to set up socket; errno %d", "-[LaunchFeedbackInfo initWithIcon:]", errno);
        delete info;
        return nullptr;
    }
    info->m_badgeIcon = icon.isNull() ? QImage()
                                      : icon.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return info;
}

bool LaunchFeedbackInfo::setUpSocket()
{
    QByteArray folder = baseFolder() + "/tamarack-launch-XXXXXX";
    if (!mkdtemp(folder.data()))
        return false;
    m_folder = QFile::decodeName(folder);
    const QByteArray path = folder + "/notify";
    sockaddr_un address{};
    if (size_t(path.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0)
        return false;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    m_socketPath = QFile::decodeName(path);
    if (listen(m_listenFd, 5) != 0)
        return false;
    m_listenNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &LaunchFeedbackInfo::connectionAccepted);
    return true;
}

LaunchFeedbackInfo::~LaunchFeedbackInfo()
{
    delete m_listenNotifier;
    delete m_readNotifier;
    if (m_connectionFd >= 0)
        close(m_connectionFd);
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (!m_socketPath.isEmpty())
        unlink(QFile::encodeName(m_socketPath).constData());
    if (!m_folder.isEmpty())
        rmdir(QFile::encodeName(m_folder).constData());
}

void LaunchFeedbackInfo::connectionAccepted()
{
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return; // nothing there after all (EAGAIN), or the peer left again
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
        TQSystemLog("%s: refused a launch-notify connection of user %d\n", "-[LaunchFeedbackInfo connectionAccepted:]",
                    int(peer.uid));
        close(fd);
        return;
    }
    // Only the first connection counts: no further one is accepted.
    m_listenNotifier->setEnabled(false);
    m_connectionFd = fd;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LaunchFeedbackInfo::readReport);
    m_readTimer = new QTimer(this);
    m_readTimer->setSingleShot(true);
    connect(m_readTimer, &QTimer::timeout, this, [this] { finishReport(); });
    m_readTimer->start(ReportTimeoutMs);
    readReport();
}

void LaunchFeedbackInfo::readReport()
{
    if (m_connectionFd < 0)
        return;
    while (m_report.size() < 4) {
        char buffer[4];
        const ssize_t n = read(m_connectionFd, buffer, size_t(4 - m_report.size()));
        if (n > 0) {
            m_report.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // more may come
        if (n < 0)
            TQSystemLog("%s: exception trying to read from connection: %s", "-[LaunchFeedbackInfo connectionAccepted:]",
                        strerror(errno));
        break; // the peer closed (or failed) early
    }
    finishReport();
}

void LaunchFeedbackInfo::finishReport()
{
    if (m_connectionFd < 0)
        return;
    quint32 value = 0;
    memcpy(&value, m_report.constData(), size_t(qMin<qsizetype>(m_report.size(), 4)));
    if (m_report.size() < 4 || value != kLaunchNotifyWord)
        TQSystemLog("%s: got an unexpected launch-notify response: %u/0x%08x\n",
                    "-[LaunchFeedbackInfo connectionAccepted:]", value, value);
    m_readNotifier->setEnabled(false);
    m_readNotifier->deleteLater();
    m_readNotifier = nullptr;
    m_readTimer->stop();
    close(m_connectionFd);
    m_connectionFd = -1;
    m_notified = true;
    emit notifiedChanged();
}
