// The tray socket: the program's side writes one message per connection (a 4-byte code 74, a
// 4-byte operation 0 add, 1 modify, 2 delete, a 4-byte length and that many payload bytes, in
// this machine's byte order). The socket lives in a folder of this user's only (0700), and
// connections of other users are refused. The reader runs on a thread of its own and hands
// each decoded message to the main thread, which keeps the icon list and draws the badges.
#include "TQFBHelperDelegate.h"

#include "TQBundle.h"
#include "bundles/DefaultHandlers.h"
#include "icons/IconFamily.h"
#include "launcherentry/LauncherEntry.h"
#include "log/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr quint32 kSystrayCode = 74;
// Larger payloads are refused unread: a 256 by 256 icon takes less than a quarter of this.
constexpr quint32 kMaxPayload = 4 * 1024 * 1024;
// A writer that stops sending for this long loses its message.
constexpr int kReadTimeoutSeconds = 2;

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
        TQSystemLog("%s is not a private folder of this user: no tray socket is made.\n", path.constData());
        return {};
    }
    return folder;
}

// Reads up to size bytes, retrying interrupted reads, until size or the end; the count read.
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

bool peerIsThisUser(int fd)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == getuid();
}

} // namespace

bool TQFBHelperDelegate::startLaunchNotify()
{
    if (!m_launchNotifySocketName.isEmpty())
        return true;
    const QString folder = privateSocketFolder();
    if (folder.isEmpty())
        return false;
    QByteArray dir = QFile::encodeName(folder + QStringLiteral("/systray.XXXXXX"));
    if (!::mkdtemp(dir.data())) {
        TQSystemLog("Cannot bind.  errno = %d.\n", errno);
        return false;
    }
    const QByteArray path = dir + "/socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) {
        TQSystemLog("Cannot bind.  errno = %d.\n", ENAMETOOLONG);
        ::rmdir(dir.constData());
        return false;
    }
    memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        TQSystemLog("Cannot bind.  errno = %d.\n", errno);
        if (fd >= 0)
            ::close(fd);
        ::rmdir(dir.constData());
        return false;
    }
    if (::listen(fd, 5) != 0) {
        TQSystemLog("Cannot listen.  errno = %d.\n", errno);
        ::close(fd);
        ::unlink(path.constData());
        ::rmdir(dir.constData());
        return false;
    }
    m_launchnotifysocket = fd;
    m_launchNotifyFolder = QFile::decodeName(dir);
    m_launchNotifySocketName = QFile::decodeName(path);
    return true;
}

void TQFBHelperDelegate::monitorFeedbackSocket()
{
    while (!m_stopping)
        checkNotificationSocket(1, 0);
}

bool TQFBHelperDelegate::checkNotificationSocket(int seconds, int microseconds)
{
    const int listener = m_launchnotifysocket;
    if (listener < 0) {
        ::usleep(useconds_t(seconds) * 1000000 + useconds_t(microseconds));
        return false;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval timeout{seconds, microseconds};
    if (::select(listener + 1, &readable, nullptr, nullptr, &timeout) <= 0)
        return false;
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return false;
    if (!peerIsThisUser(connection)) {
        TQSystemLog("Refusing a tray message from another user's process.\n");
        ::close(connection);
        return true;
    }
    const timeval readTimeout{kReadTimeoutSeconds, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof readTimeout);

    int error = 0;
    quint32 code = 0;
    if (readFully(connection, reinterpret_cast<char *>(&code), 4, &error) < 4)
        TQSystemLog("Got an unexpected response from the launchnotifysocket.  Not enough data.\n");
    if (code != kSystrayCode) {
        TQSystemLog("Got an unexpected response from the launchnotifysocket.  Read message %x.\n", code);
        ::close(connection);
        return true;
    }
    quint32 operation = 0, length = 0;
    const bool gotOperation = readFully(connection, reinterpret_cast<char *>(&operation), 4, &error) == 4;
    const ssize_t lengthBytes = gotOperation ? readFully(connection, reinterpret_cast<char *>(&length), 4, &error) : 0;
    if (gotOperation && lengthBytes < 4)
        TQSystemLog("Got an unexpected response from the launchnotifysocket.  Not enough data.  readbytes: %d  "
                    "errno: %d\n", int(lengthBytes), error);
    if (!gotOperation || lengthBytes < 4) {
        ::close(connection);
        return true;
    }
    if (length > kMaxPayload) {
        TQSystemLog("Refusing a tray message of %u bytes.\n", length);
        ::close(connection);
        return true;
    }
    QByteArray payload(int(length), '\0');
    const ssize_t got = readFully(connection, payload.data(), length, &error);
    if (got < ssize_t(length))
        TQSystemLog("Got an unexpected response from the launchnotifysocket.  Not enough data.  readbytes: %d  "
                    "errno: %d\n", int(got), error);
    ::close(connection);
    QMetaObject::invokeMethod(this, [this, operation, payload] { applyTrayMessage(operation, payload); },
                              Qt::QueuedConnection);
    return true;
}

void TQFBHelperDelegate::applyTrayMessage(quint32 operation, const QByteArray &payload)
{
    switch (operation) {
    case 0:
        addIconWithData(payload);
        break;
    case 1:
        modifyIconWithData(payload);
        break;
    case 2:
        deleteIconWithData(payload);
        break;
    default:
        TQSystemLog("Unknown systray message: %lu\n", static_cast<unsigned long>(operation));
        break;
    }
    updateBadges();
}

namespace {

int findRecord(const QList<trayicons::IconRecord> &list, qint32 id, qint32 hwnd)
{
    for (int i = int(list.size()) - 1; i >= 0; --i)
        if (list[i].id == id && list[i].hwnd == hwnd)
            return i;
    return -1;
}

trayicons::IconRecord recordOf(const QImage &icon, const QByteArray &payload)
{
    trayicons::IconRecord record;
    record.icon = icon;
    record.hwnd = trayicons::headerField(payload, 0);
    record.id = trayicons::headerField(payload, 4);
    record.callbackmessage = trayicons::headerField(payload, 12);
    return record;
}

} // namespace

// Puts the payload's icon in the place of the record with its key; appends it when there is
// none and append is set. An icon that cannot be made changes nothing.
static void storeIcon(QList<trayicons::IconRecord> &list, const QByteArray &payload, bool append)
{
    const QImage icon = trayicons::createIconWithData(payload);
    if (icon.isNull())
        return;
    const trayicons::IconRecord record = recordOf(icon, payload);
    const int found = findRecord(list, record.id, record.hwnd);
    if (found >= 0)
        list[found] = record;
    else if (append)
        list.append(record);
}

void TQFBHelperDelegate::addIconWithData(const QByteArray &payload)
{
    storeIcon(m_iconList, payload, true);
}

void TQFBHelperDelegate::modifyIconWithData(const QByteArray &payload)
{
    storeIcon(m_iconList, payload, false);
}

void TQFBHelperDelegate::deleteIconWithData(const QByteArray &payload)
{
    if (payload.size() < 8)
        return;
    const int found = findRecord(m_iconList, trayicons::headerField(payload, 4), trayicons::headerField(payload, 0));
    if (found >= 0)
        m_iconList.removeAt(found);
}

QImage TQFBHelperDelegate::applicationIcon() const
{
    const auto bundle = TQBundle::bundleWithPath(m_bundlePath);
    QString name = bundle ? bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleIconFile")).toString() : QString();
    if (name.isEmpty())
        name = QStringLiteral("TamarackHelper");
    if (!name.endsWith(QLatin1String(".icns")))
        name += QStringLiteral(".icns");
    const auto family = tq::IconFamily::fromFile(m_bundlePath + QStringLiteral("/Contents/Resources/") + name);
    QImage icon = family ? family->largestImage() : QImage();
    if (icon.isNull()) {
        icon = QImage(128, 128, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
    }
    return icon.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void TQFBHelperDelegate::updateBadges()
{
    const QImage badged = trayicons::drawBadges(applicationIcon(), m_iconList);
    const QString desktopId = tq::DefaultHandlers::desktopIdForBundle(m_bundlePath);
    tq::LauncherEntry::update(tq::LauncherEntry::applicationURI(desktopId), badged, int(m_iconList.size()));
}
