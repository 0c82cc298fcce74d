#include "trash/Trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::Trash {

namespace {

QByteArray enc(const QString &s)
{
    return QFile::encodeName(s);
}

// The device of path, or of its nearest existing ancestor.
bool deviceOf(QString path, dev_t *dev, QString *existing = nullptr)
{
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        struct stat st {};
        if (::lstat(enc(path).constData(), &st) == 0) {
            *dev = st.st_dev;
            if (existing)
                *existing = path;
            return true;
        }
        if (path == QLatin1String("/"))
            return false;
        path = QFileInfo(path).path();
    }
}

// The mount point of the file system holding path: the highest ancestor on the same device.
QString topDirectory(const QString &existingPath, dev_t dev)
{
    QString top = existingPath;
    QString cur = existingPath;
    while (cur != QLatin1String("/")) {
        const QString parent = QFileInfo(cur).path();
        struct stat st {};
        if (::stat(enc(parent).constData(), &st) != 0 || st.st_dev != dev)
            break;
        top = parent;
        cur = parent;
    }
    return top;
}

bool makePrivateDir(const QString &path)
{
    if (::mkdir(enc(path).constData(), 0700) == 0)
        return true;
    struct stat st {};
    return errno == EEXIST && ::lstat(enc(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool prepare(const QString &trash, bool create)
{
    if (!create) {
        struct stat st {};
        return ::lstat(enc(trash).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return makePrivateDir(trash) && makePrivateDir(trash + QStringLiteral("/files")) &&
           makePrivateDir(trash + QStringLiteral("/info"));
}

QString homeTrash()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Trash");
}

} // namespace

QString trashDirectoryForPath(const QString &path, bool create)
{
    if (path.isEmpty())
        return {};
    dev_t dev = 0, homeDev = 0;
    QString existing;
    if (!deviceOf(path, &dev, &existing))
        return {};
    const QString home = homeTrash();
    if (deviceOf(home, &homeDev) && homeDev == dev) {
        if (create)
            QDir().mkpath(QFileInfo(home).path());
        return prepare(home, create) ? home : QString();
    }
    const QString top = topDirectory(existing, dev);
    const QString base = top == QLatin1String("/") ? QString() : top;
    const QString uid = QString::number(::getuid());

    // The administrator's shared trash: a real folder with the sticky bit.
    const QString shared = base + QStringLiteral("/.Trash");
    struct stat st {};
    if (::lstat(enc(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        struct stat ms {};
        const bool exists = ::lstat(enc(mine).constData(), &ms) == 0;
        if ((exists && S_ISDIR(ms.st_mode) && ms.st_uid == ::getuid()) || (!exists && create)) {
            if (prepare(mine, create))
                return mine;
        }
    }
    const QString own = base + QStringLiteral("/.Trash-") + uid;
    struct stat os {};
    if (::lstat(enc(own).constData(), &os) == 0 && (!S_ISDIR(os.st_mode) || os.st_uid != ::getuid()))
        return {}; // something else stands there: not ours to use
    return prepare(own, create) ? own : QString();
}

bool moveToTrash(const QString &path, QString *trashedPath, QString *error)
{
    auto fail = [error](const QString &m) {
        if (error)
            *error = m;
        return false;
    };
    const QString abs = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    if (::lstat(enc(abs).constData(), &st) != 0)
        return fail(QStringLiteral("%1: %2").arg(abs, QString::fromLocal8Bit(strerror(errno))));
    const QString trash = trashDirectoryForPath(abs, true);
    if (trash.isEmpty())
        return fail(QStringLiteral("%1: no trash folder for this file system").arg(abs));
    if (abs == trash || abs.startsWith(trash + QLatin1Char('/')))
        return fail(QStringLiteral("%1: already in the trash").arg(abs));

    // The original path: absolute for the home trash, relative to the top folder otherwise.
    QString recorded = abs;
    if (trash != homeTrash()) {
        QString top = trash.endsWith(QLatin1String("/.Trash/") + QString::number(::getuid()))
                          ? QFileInfo(QFileInfo(trash).path()).path()
                          : QFileInfo(trash).path();
        if (top == QLatin1String("/"))
            top.clear();
        if (!top.isEmpty() && abs.startsWith(top + QLatin1Char('/')))
            recorded = abs.mid(top.size() + 1);
    }
    const QString name = QFileInfo(abs).fileName();
    const QString stem = QFileInfo(abs).completeBaseName(), suffix = QFileInfo(abs).suffix();
    const QByteArray info =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(recorded, "/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + "\n";

    for (int n = 1; n < 10000; ++n) {
        const QString candidate =
            n == 1 ? name
                   : (suffix.isEmpty() || stem.isEmpty()
                          ? QStringLiteral("%1.%2").arg(name).arg(n)
                          : QStringLiteral("%1.%2.%3").arg(stem).arg(n).arg(suffix));
        const QString infoPath = trash + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo");
        const QString target = trash + QStringLiteral("/files/") + candidate;
        // The info file, made exclusively, reserves the name.
        const int fd = ::open(enc(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(QStringLiteral("%1: %2").arg(infoPath, QString::fromLocal8Bit(strerror(errno))));
        }
        struct stat ts {};
        if (::lstat(enc(target).constData(), &ts) == 0) { // a stray item without info
            ::close(fd);
            ::unlink(enc(infoPath).constData());
            continue;
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        ::close(fd);
        if (!written || ::rename(enc(abs).constData(), enc(target).constData()) != 0) {
            const QString why = QString::fromLocal8Bit(strerror(errno));
            ::unlink(enc(infoPath).constData());
            return fail(QStringLiteral("%1: %2").arg(abs, why));
        }
        if (trashedPath)
            *trashedPath = target;
        return true;
    }
    return fail(QStringLiteral("%1: no free name in the trash").arg(abs));
}

} // namespace tq::Trash
