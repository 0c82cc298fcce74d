// File-manager additions. Every file operation of the product takes a fresh FileManager from
// tq_fileManager() (or tq_fileManagerWithDelegate()); a FileManager keeps no state but its
// delegate, so each caller and thread has its own.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace TamarackAdditions {

// Key of the POSIX permissions (an integer) in an attributes dictionary.
inline const QString NSFilePosixPermissions = QStringLiteral("NSFilePosixPermissions");

class FileManager;

// Asked when an item of a copy, move or removal fails: true goes on with the other items.
class FileManagerDelegate
{
public:
    virtual ~FileManagerDelegate() = default;
    virtual bool shouldProceedAfterError(FileManager &fileManager, const QString &error,
                                         const QString &operation, const QString &path,
                                         const QString &destination)
    {
        (void)fileManager, (void)error, (void)operation, (void)path, (void)destination;
        return false;
    }
};

class FileManager
{
public:
    explicit FileManager(FileManagerDelegate *delegate = nullptr) : m_delegate(delegate) {}
    FileManagerDelegate *delegate() const { return m_delegate; }

    // The system folders: for each of sixteen kinds of folder (applications, demo, developer
    // and administration applications, library, developer, users, documentation, documents,
    // core services, desktop, caches, application support, downloads, all applications, all
    // libraries) the Linux folders that play that part, in the user's home, /usr/local and
    // /usr. Made once per process.
    static QSet<QString> systemPaths();

    // Creates a folder. A system folder without POSIX permissions in the attributes gets 0700.
    // Recursive: something already at the path answers whether it is a folder (nothing is
    // made); otherwise the parents are made first the same way. A system folder made here gets
    // an empty ".localized" file. Answers whether the folder itself was made.
    bool createDirectoryAtPathAttributesRecursively(const QString &path, const QVariantMap &attributes,
                                                    bool recursive);

    // Both exist and are the same file (symbolic links followed).
    bool isSameFileAsFile(const QString &a, const QString &b);

    // The path as shown to the user: its components joined by " ▹ ", with the home folder
    // shown as the user's short name.
    QString getDisplayStringForPath(const QString &path);

    // A path in the temporary folder made from a template whose trailing X characters are
    // replaced so that no file has that name now. Nothing is created.
    QString temporaryPathFromTemplate(const QString &nameTemplate);

    // Bookmarks: data that finds a file again after it was moved or renamed. Resolving gives
    // the file's path now (stale when it moved or was replaced), or a null string when it is
    // gone or lies in the trash.
    QByteArray bookmarkDataFromPath(const QString &path);
    QString pathFromBookmarkDataStale(const QByteArray &bookmark, bool *stale = nullptr);

    // Adds the owner-write bit to the item (and, recursive, to everything below it). Failures
    // are written to the system log (the first one only when recursive); answers success.
    bool makeWritableAtPathRecursively(const QString &path, bool recursive);

    // Removes folder when it is empty (or holds only ".DS_Store") and lies inside limit, then
    // does the same for its parent: a chain of emptied folders goes, never limit itself and
    // never anything outside it.
    void removeFolderIfEmptyUpTo(const QString &folder, const QString &limit);

    bool isFileInTrash(const QString &path);
    // The trash folder that serves the path (created when needed), or a null string.
    QString trashForFile(const QString &path);
    // True when path is folder or lies inside it, by file identity (a folder that is a
    // symbolic link also counts as its target).
    bool isFileInDirectory(const QString &path, const QString &folder);

    bool copyAndClearQuarantineItemAtPathToPathError(const QString &source, const QString &destination,
                                                     QString *error = nullptr);
    // Removes the quarantine attribute ("user.com.apple.quarantine") from the item (not
    // following a final link) and everything below it; silent.
    void clearQuarantine(const QString &path);

    // Plain operations.
    bool fileExistsAtPath(const QString &path, bool *isDirectory = nullptr);
    bool isReadableFileAtPath(const QString &path);
    bool isWritableFileAtPath(const QString &path);
    bool isExecutableFileAtPath(const QString &path);
    // The names in a folder (without "." and ".."), or nothing when it cannot be listed.
    std::optional<QStringList> contentsOfDirectoryAtPathError(const QString &path, QString *error = nullptr);
    // Copies an item (folders recursively; links as links; permissions kept). The destination
    // must not exist.
    bool copyItemAtPathToPathError(const QString &source, const QString &destination, QString *error = nullptr);
    // Renames, or copies and removes across file systems. The destination must not exist.
    bool moveItemAtPathToPathError(const QString &source, const QString &destination, QString *error = nullptr);
    // Removes an item (folders with their contents; a link, not its target).
    bool removeItemAtPathError(const QString &path, QString *error = nullptr);
    // Moves an item to its trash; answers its new path in *resultingPath.
    bool trashItemAtPathResultingItemPathError(const QString &path, QString *resultingPath = nullptr,
                                               QString *error = nullptr);

private:
    bool proceed(const QString &error, const QString &operation, const QString &path,
                 const QString &destination);
    bool copyOne(const QString &source, const QString &destination, QString *error);
    FileManagerDelegate *m_delegate;
};

FileManager tq_fileManager();
FileManager tq_fileManagerWithDelegate(FileManagerDelegate *delegate);

} // namespace TamarackAdditions
