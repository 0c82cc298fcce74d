#include "NSFileManager+TamarackAdditions.h"

#include "SystemLog.h"
#include "plist/PropertyList.h"
#include "trash/Trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace TamarackAdditions {

namespace {

QByteArray enc(const QString &s)
{
    return QFile::encodeName(s);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString absolute(const QString &path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));
}

struct Identity
{
    dev_t dev;
    ino_t ino;
    bool operator==(const Identity &o) const { return dev == o.dev && ino == o.ino; }
};

std::optional<Identity> identityOf(const QString &path, bool followLinks)
{
    struct stat st {};
    const int r = followLinks ? ::stat(enc(path).constData(), &st) : ::lstat(enc(path).constData(), &st);
    if (r != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// The file's birth time in nanoseconds, where the file system records one. An inode number is
// used again after its file was deleted: the birth time tells a new file from the old one.
std::optional<qint64> birthOf(const QString &path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, enc(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 ||
        !(sx.stx_mask & STATX_BTIME))
        return std::nullopt;
    return qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
}

// Whether the file at path is the one a bookmark recorded (a recorded birth time must match).
bool sameBirth(const QString &path, const QVariantMap &bookmark)
{
    const QVariant recorded = bookmark.value(QStringLiteral("birth"));
    if (!recorded.isValid())
        return true;
    const auto birth = birthOf(path);
    return !birth || *birth == recorded.toLongLong();
}

QString userShortName()
{
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

const char *const kQuarantineAttribute = "user.com.apple.quarantine";

} // namespace

FileManager tq_fileManager()
{
    return FileManager(nullptr);
}

FileManager tq_fileManagerWithDelegate(FileManagerDelegate *delegate)
{
    return FileManager(delegate);
}

QSet<QString> FileManager::systemPaths()
{
    static std::once_flag once;
    static QSet<QString> *paths = nullptr; // made once, never freed
    std::call_once(once, [] {
        const QString home = QDir::homePath();
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString cacheHome = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (dataDirs.isEmpty())
            dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
        QStringList applications{home + QStringLiteral("/Applications"), QStringLiteral("/opt")};
        QStringList demo{home + QStringLiteral("/Applications/Demos")};
        QStringList developerApps{home + QStringLiteral("/Developer/Applications")};
        QStringList adminApps{home + QStringLiteral("/Applications/Utilities")};
        QStringList library{dataHome};
        library += dataDirs;
        QStringList developer{home + QStringLiteral("/Developer")};
        QStringList all;
        all += applications;                                            // applications
        all += demo;                                                    // demo applications
        all += developerApps;                                           // developer applications
        all += adminApps;                                               // administration applications
        all += library;                                                 // library
        all += developer;                                               // developer
        all << QStringLiteral("/home");                                 // users
        all << dataHome + QStringLiteral("/doc");                       // documentation
        for (const QString &d : dataDirs)
            all << d + QStringLiteral("/doc");
        all << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); // documents
        all << QStringLiteral("/usr/libexec") << QStringLiteral("/usr/lib");       // core services
        all << QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);   // desktop
        all << cacheHome << QStringLiteral("/var/cache");                            // caches
        all += library;                                                 // application support
        all << QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);  // downloads
        // all applications and all libraries are unions of the kinds above
        paths = new QSet<QString>;
        for (const QString &p : std::as_const(all))
            if (!p.isEmpty())
                paths->insert(QDir::cleanPath(p));
    });
    return *paths;
}

bool FileManager::createDirectoryAtPathAttributesRecursively(const QString &pathIn, const QVariantMap &attributesIn,
                                                           bool recursive)
{
    const QString path = absolute(pathIn);
    if (path.isEmpty())
        return false;
    const bool systemFolder = systemPaths().contains(path);
    QVariantMap attributes = attributesIn;
    if (systemFolder && !attributes.contains(NSFilePosixPermissions))
        attributes.insert(NSFilePosixPermissions, 0700);
    if (recursive) {
        struct stat st {};
        if (::stat(enc(path).constData(), &st) == 0)
            return S_ISDIR(st.st_mode);
        const QString parent = QFileInfo(path).path();
        if (parent != path && !createDirectoryAtPathAttributesRecursively(parent, attributes, true))
            return false;
    }
    const mode_t mode = attributes.contains(NSFilePosixPermissions)
                            ? mode_t(attributes.value(NSFilePosixPermissions).toInt() & 07777)
                            : mode_t(0777);
    if (::mkdir(enc(path).constData(), mode) != 0)
        return false;
    if (attributes.contains(NSFilePosixPermissions))
        ::chmod(enc(path).constData(), mode); // exact, whatever the umask
    if (systemFolder) {
        QFile localized(path + QStringLiteral("/.localized"));
        if (localized.open(QIODevice::WriteOnly))
            localized.close();
    }
    return true;
}

bool FileManager::isSameFileAsFile(const QString &a, const QString &b)
{
    if (a.isNull() || b.isNull())
        return false;
    const auto ia = identityOf(a, true), ib = identityOf(b, true);
    return ia && ib && *ia == *ib;
}

QString FileManager::getDisplayStringForPath(const QString &pathIn)
{
    const QString path = absolute(pathIn);
    const QString home = QDir::cleanPath(QDir::homePath());
    QStringList components;
    QString rest;
    if (path == home || path.startsWith(home + QLatin1Char('/'))) {
        components << userShortName();
        rest = path.mid(home.size());
    } else {
        components << QStringLiteral("/");
        rest = path;
    }
    components += rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components.join(QCoreApplication::translate("FileManager", " \u25B9 "));
}

QString FileManager::temporaryPathFromTemplate(const QString &nameTemplate)
{
    const QString base = QDir::tempPath() + QLatin1Char('/') + nameTemplate;
    qsizetype xs = 0;
    while (xs < nameTemplate.size() && nameTemplate[nameTemplate.size() - 1 - xs] == QLatin1Char('X'))
        ++xs;
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        QString candidate = base;
        for (qsizetype i = 0; i < xs; ++i)
            candidate[candidate.size() - 1 - i] = QLatin1Char(chars[QRandomGenerator::global()->bounded(62)]);
        struct stat st {};
        if (::lstat(enc(candidate).constData(), &st) != 0 && errno == ENOENT)
            return candidate;
        if (xs == 0)
            return QString();
    }
    return QString();
}

// A bookmark is a binary property list: the absolute path and the file's device and inode.
QByteArray FileManager::bookmarkDataFromPath(const QString &pathIn)
{
    const QString path = absolute(pathIn);
    const auto id = identityOf(path, false);
    if (!id)
        return {};
    QVariantMap m{{QStringLiteral("path"), path},
                  {QStringLiteral("device"), qlonglong(id->dev)},
                  {QStringLiteral("inode"), qlonglong(id->ino)}};
    if (const auto birth = birthOf(path))
        m.insert(QStringLiteral("birth"), qlonglong(*birth));
    return tq::PropertyList::toData(m, tq::PlistFormat::Binary);
}

QString FileManager::pathFromBookmarkDataStale(const QByteArray &bookmark, bool *stale)
{
    if (bookmark.isEmpty())
        return QString();
    auto v = tq::PropertyList::fromData(bookmark);
    if (!v || v->typeId() != QMetaType::QVariantMap)
        return QString();
    const QVariantMap m = v->toMap();
    const QString path = m.value(QStringLiteral("path")).toString();
    const Identity want{dev_t(m.value(QStringLiteral("device")).toLongLong()),
                        ino_t(m.value(QStringLiteral("inode")).toLongLong())};
    if (path.isEmpty())
        return QString();

    QString found;
    bool isStale = false;
    if (const auto here = identityOf(path, false); here && *here == want && sameBirth(path, m)) {
        found = path;
    } else {
        // Look for the file by identity: near where it was, then in the home folder.
        auto search = [&](const QString &root, int maxDepth) -> QString {
            struct stat rs {};
            if (root.isEmpty() || ::stat(enc(root).constData(), &rs) != 0 || rs.st_dev != want.dev)
                return QString();
            std::deque<std::pair<QString, int>> todo{{root, 0}};
            int budget = 200000;
            while (!todo.empty() && budget-- > 0) {
                auto [dir, depth] = todo.front();
                todo.pop_front();
                QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                while (it.hasNext()) {
                    const QString p = it.next();
                    struct stat st {};
                    if (::lstat(enc(p).constData(), &st) != 0)
                        continue;
                    if (st.st_dev == want.dev && st.st_ino == want.ino && sameBirth(p, m))
                        return p;
                    if (S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && depth + 1 < maxDepth && st.st_dev == want.dev)
                        todo.emplace_back(p, depth + 1);
                }
            }
            return QString();
        };
        const QString parent = QFileInfo(path).path();
        found = search(parent, 1);
        if (found.isEmpty())
            found = search(QFileInfo(parent).path(), 3);
        if (found.isEmpty())
            found = search(QDir::homePath(), 8);
        if (found.isEmpty() && identityOf(path, false))
            found = path; // replaced by another file of the same name
        isStale = true;
    }
    if (found.isEmpty() || isFileInTrash(found))
        return QString();
    if (stale)
        *stale = isStale;
    return found;
}

bool FileManager::makeWritableAtPathRecursively(const QString &path, bool recursive)
{
    static const char *const name = "FileManager::makeWritableAtPathRecursively";
    struct stat st {};
    if (::lstat(enc(path).constData(), &st) != 0) {
        TQSystemLog("%s: Could not obtain file attributes for %s: %s\n", name, qPrintable(path),
                    qPrintable(errnoText()));
        return false;
    }
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR) &&
        ::chmod(enc(path).constData(), (st.st_mode & 07777) | S_IWUSR) != 0) {
        TQSystemLog("%s: Could not change file attributes for %s: %s\n", name, qPrintable(path),
                    qPrintable(errnoText()));
        return false;
    }
    if (!recursive)
        return true;
    if (!S_ISDIR(st.st_mode))
        return true;
    if (::access(enc(path).constData(), R_OK | X_OK) != 0) {
        TQSystemLog("%s: Could not make directory enumerator for %s\n", name, qPrintable(path));
        return false;
    }
    bool ok = true;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        struct stat is {};
        if (::lstat(enc(item).constData(), &is) != 0 || S_ISLNK(is.st_mode) || (is.st_mode & S_IWUSR))
            continue;
        if (::chmod(enc(item).constData(), (is.st_mode & 07777) | S_IWUSR) != 0 && ok) {
            TQSystemLog("%s: Could not change file attributes for %s: %s\n", name, qPrintable(item),
                        qPrintable(errnoText()));
            ok = false;
        }
    }
    return ok;
}

void FileManager::removeFolderIfEmptyUpTo(const QString &folderIn, const QString &limit)
{
    QString folder = absolute(folderIn);
    for (;;) {
        if (!isFileInDirectory(folder, limit) || isSameFileAsFile(folder, limit))
            return;
        const auto entries = contentsOfDirectoryAtPathError(folder);
        if (!entries)
            return;
        const bool empty = entries->isEmpty() ||
                           (entries->size() == 1 &&
                            entries->first().compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0);
        if (!empty)
            return;
        if (!removeItemAtPathError(folder))
            return;
        folder = QFileInfo(folder).path();
    }
}

bool FileManager::isFileInTrash(const QString &path)
{
    return isFileInDirectory(path, trashForFile(path));
}

QString FileManager::trashForFile(const QString &path)
{
    if (path.isNull())
        return QString();
    return tq::Trash::trashDirectoryForPath(absolute(path), true);
}

bool FileManager::isFileInDirectory(const QString &pathIn, const QString &folderIn)
{
    if (pathIn.isEmpty() || folderIn.isEmpty())
        return false;
    const QString folder = absolute(folderIn);
    const auto folderId = identityOf(folder, false);
    if (!folderId)
        return false;
    std::optional<Identity> targetId;
    struct stat fs {};
    if (::lstat(enc(folder).constData(), &fs) == 0 && S_ISLNK(fs.st_mode))
        targetId = identityOf(folder, true);
    QString cur = absolute(pathIn);
    for (;;) {
        const auto id = identityOf(cur, false);
        if (!id)
            return false;
        if (*id == *folderId || (targetId && *id == *targetId))
            return true;
        if (cur == QLatin1String("/"))
            return false;
        cur = QFileInfo(cur).path();
    }
}

bool FileManager::copyAndClearQuarantineItemAtPathToPathError(const QString &source, const QString &destination,
                                                              QString *error)
{
    const bool ok = copyItemAtPathToPathError(source, destination, error);
    if (ok)
        clearQuarantine(destination);
    return ok;
}

void FileManager::clearQuarantine(const QString &path)
{
    struct stat st {};
    if (::lstat(enc(path).constData(), &st) != 0)
        return;
    ::lremovexattr(enc(path).constData(), kQuarantineAttribute);
    if (!S_ISDIR(st.st_mode))
        return;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ::lremovexattr(enc(it.next()).constData(), kQuarantineAttribute);
}

bool FileManager::fileExistsAtPath(const QString &path, bool *isDirectory)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(enc(path).constData(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool FileManager::isReadableFileAtPath(const QString &path)
{
    return !path.isEmpty() && ::access(enc(path).constData(), R_OK) == 0;
}

bool FileManager::isWritableFileAtPath(const QString &path)
{
    return !path.isEmpty() && ::access(enc(path).constData(), W_OK) == 0;
}

bool FileManager::isExecutableFileAtPath(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(enc(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(enc(path).constData(), X_OK) == 0;
}

std::optional<QStringList> FileManager::contentsOfDirectoryAtPathError(const QString &path, QString *error)
{
    struct stat st {};
    if (::stat(enc(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(enc(path).constData(), R_OK | X_OK) != 0) {
        setError(error, QStringLiteral("%1: cannot list the folder").arg(path));
        return std::nullopt;
    }
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

bool FileManager::proceed(const QString &error, const QString &operation, const QString &path,
                          const QString &destination)
{
    return m_delegate && m_delegate->shouldProceedAfterError(*this, error, operation, path, destination);
}

bool FileManager::copyOne(const QString &source, const QString &destination, QString *error)
{
    struct stat st {};
    if (::lstat(enc(source).constData(), &st) != 0) {
        const QString e = QStringLiteral("%1: %2").arg(source, errnoText());
        setError(error, e);
        return proceed(e, QStringLiteral("copy"), source, destination);
    }
    bool ok = true;
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const auto link = std::filesystem::read_symlink(enc(source).constData(), ec);
        ok = !ec && ::symlink(link.c_str(), enc(destination).constData()) == 0;
    } else if (S_ISDIR(st.st_mode)) {
        ok = ::mkdir(enc(destination).constData(), 0700) == 0;
        if (ok) {
            const QStringList names =
                QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &n : names)
                if (!copyOne(source + QLatin1Char('/') + n, destination + QLatin1Char('/') + n, error))
                    return false;
            ::chmod(enc(destination).constData(), st.st_mode & 07777);
        }
    } else if (S_ISREG(st.st_mode)) {
        ok = QFile::copy(source, destination);
        if (ok)
            ::chmod(enc(destination).constData(), st.st_mode & 07777);
    } else {
        errno = ENOTSUP;
        ok = false;
    }
    if (!ok) {
        const QString e = QStringLiteral("%1: cannot copy to %2: %3").arg(source, destination, errnoText());
        setError(error, e);
        return proceed(e, QStringLiteral("copy"), source, destination);
    }
    return true;
}

bool FileManager::copyItemAtPathToPathError(const QString &source, const QString &destination, QString *error)
{
    struct stat st {};
    if (::lstat(enc(destination).constData(), &st) == 0) {
        setError(error, QStringLiteral("%1: already exists").arg(destination));
        return false;
    }
    struct stat ss {};
    if (::lstat(enc(source).constData(), &ss) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(source, errnoText()));
        return false;
    }
    return copyOne(source, destination, error);
}

bool FileManager::moveItemAtPathToPathError(const QString &source, const QString &destination, QString *error)
{
    struct stat st {};
    if (::lstat(enc(destination).constData(), &st) == 0) {
        setError(error, QStringLiteral("%1: already exists").arg(destination));
        return false;
    }
    if (::rename(enc(source).constData(), enc(destination).constData()) == 0)
        return true;
    if (errno != EXDEV) {
        const QString e = QStringLiteral("%1: cannot move to %2: %3").arg(source, destination, errnoText());
        setError(error, e);
        proceed(e, QStringLiteral("move"), source, destination);
        return false;
    }
    return copyItemAtPathToPathError(source, destination, error) && removeItemAtPathError(source, error);
}

bool FileManager::removeItemAtPathError(const QString &path, QString *error)
{
    struct stat before {};
    if (path.isEmpty() || ::lstat(enc(path).constData(), &before) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(path, errnoText()));
        return false;
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(enc(path).constData()), ec);
    if (ec) {
        const QString e = QStringLiteral("%1: %2").arg(path, QString::fromStdString(ec.message()));
        setError(error, e);
        return proceed(e, QStringLiteral("remove"), path, QString());
    }
    struct stat st {};
    if (::lstat(enc(path).constData(), &st) == 0) {
        setError(error, QStringLiteral("%1: could not be removed").arg(path));
        return false;
    }
    return true;
}

bool FileManager::trashItemAtPathResultingItemPathError(const QString &path, QString *resultingPath,
                                                        QString *error)
{
    return tq::Trash::moveToTrash(absolute(path), resultingPath, error);
}

} // namespace TamarackAdditions
