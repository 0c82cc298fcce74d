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
#include "PrivateSockets.h"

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

} // namespace

bool TQFBHelperDelegate::startLaunchNotify()
{
    if (!m_launchNotifySocketName.isEmpty())
        return true;
    privatesockets::Failure failure;
    int error = 0;
    const privatesockets::Listener listener =
        privatesockets::listenInPrivateFolder("systray", 5, false, &failure, &error);
    if (listener.fd < 0) {
        if (failure == privatesockets::Failure::Listen)
            TQSystemLog("Cannot listen.  errno = %d.\n", error);
        else
            TQSystemLog("Cannot bind.  errno = %d.\n", error);
        return false;
    }
    privatesockets::removeSocketFilesAtExit(listener);
    m_launchnotifysocket = listener.fd;
    m_launchNotifyFolder = listener.folder;
    m_launchNotifySocketName = listener.path;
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
    if (!privatesockets::peerIsThisUser(connection)) {
        TQSystemLog("Refusing a tray message from another user's process.\n");
        ::close(connection);
        return true;
    }
    const timeval readTimeout{kReadTimeoutSeconds, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof readTimeout);

    int error = 0;
    quint32 code = 0;
    if (privatesockets::readFully(connection, reinterpret_cast<char *>(&code), 4, &error) < 4)
        TQSystemLog("Got an unexpected response from the launchnotifysocket.  Not enough data.\n");
    if (code != kSystrayCode) {
        TQSystemLog("Got an unexpected response from the launchnotifysocket.  Read message %x.\n", code);
        ::close(connection);
        return true;
    }
    quint32 operation = 0, length = 0;
    const bool gotOperation = privatesockets::readFully(connection, reinterpret_cast<char *>(&operation), 4, &error) == 4;
    const ssize_t lengthBytes = gotOperation ? privatesockets::readFully(connection, reinterpret_cast<char *>(&length), 4, &error) : 0;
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
    const ssize_t got = privatesockets::readFully(connection, payload.data(), length, &error);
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
