// The trash, laid out as freedesktop.org describes it for desktops.
//
// An item on the file system of the user's data folder goes to the home trash
// "$XDG_DATA_HOME/Trash". An item on another file system goes to the trash at the top of that
// file system: "$topdir/.Trash/$uid" when "$topdir/.Trash" is a folder (not a symbolic link)
// with the sticky bit, otherwise "$topdir/.Trash-$uid". A trash folder holds "files" (the
// trashed items) and "info" (one "<name>.trashinfo" per item with its original path and the
// deletion date).
#pragma once

#include <QString>

namespace tq::Trash {

// The trash folder that serves path (which need not exist yet: its nearest existing folder
// decides the file system). With create, the folder and its "files" and "info" folders are
// made (mode 0700) when missing. Empty when there is none.
QString trashDirectoryForPath(const QString &path, bool create = true);

// Moves an item to its trash under a name not used there yet and writes its trash info.
// Answers the item's new path in *trashedPath.
bool moveToTrash(const QString &path, QString *trashedPath = nullptr, QString *error = nullptr);

} // namespace tq::Trash
