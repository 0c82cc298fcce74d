// Offering, once at start-up, to move the application into an Applications folder when it was
// started from elsewhere (a download folder, a mounted image), and doing the move with the
// user's own rights: the old copy is moved (or copied and put in the trash), the new copy is
// started once this process has ended, and this process ends.
//
// On this desktop the Applications folders are ~/Applications and the folder the product is
// installed into ("the install prefix"), and an image is an AppImage or a loop-mounted file
// system. A destination that only an administrator may write, and the install prefix outside
// the home folder (even for a user who may write it), is never offered: the package manager
// places the product there.
//
// Main thread, during start-up.
#pragma once

#include <QString>
#include <QStringList>

// What the decision needs to know of the file system (the real one, or a test's).
class MoveFileSystem
{
public:
    virtual ~MoveFileSystem() = default;
    virtual bool isSameFile(const QString &a, const QString &b) = 0;
    virtual bool exists(const QString &path) = 0;
    virtual bool isDirectory(const QString &path) = 0;
    virtual bool isWritable(const QString &path) = 0;
    // The folder holds at least one application (a bundle or an executable image), links
    // resolved.
    virtual bool holdsApplication(const QString &folder) = 0;
    // Links resolved (the path itself when it cannot be).
    virtual QString resolve(const QString &path) = 0;
};

struct MoveFolders
{
    QString homeApplications;   // ~/Applications
    QString localApplications;  // the install prefix
    QStringList downloads;      // the Downloads folders
};

struct MoveDecision
{
    bool offer = false;
    QString destinationFolder;  // A
    QString destination;        // D
    bool inHomeFolder = false;  // A is the user's own
    bool needsRights = false;
    QString title;
    QString text;
};

// True when path lies within folder (its first components are the same file as folder).
bool PathIsWithinPath(const QString &path, const QString &folder, MoveFileSystem &fs);
// Whether the bundle lies on a mounted image; *mountPoint gets the image's mount point (empty
// for an AppImage, whose runtime unmounts it).
bool IsLaunchedFromDMG(const QString &bundlePath, QString *mountPoint = nullptr);
// Moves the item to the trash; logs "ERROR -- Could not trash '%@'" on failure.
bool Trash(const QString &path);

// Steps 1 to 6: whether to offer the move, where to, and the alert's texts.
MoveDecision decideMoveToApplicationsFolder(const QString &bundlePath, bool suppressed, const MoveFolders &folders,
                                            MoveFileSystem &fs);
MoveFolders defaultMoveFolders();
MoveFileSystem &realMoveFileSystem();

// The whole offer for the running application; returns when nothing is done or the move
// failed, ends the process after a move.
void PFMoveToApplicationsFolderIfNecessary();
