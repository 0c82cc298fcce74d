// The user's login items: applications the desktop starts when the user logs in, kept as XDG
// autostart entries in "$XDG_CONFIG_HOME/autostart".
//
// An item of ours names its bundle in "X-Tamarack-BundlePath" and starts the bundle's
// executable (its Exec line is exactly that executable), or names a bundle that is gone.
// Entries of other programs, and entries that name an existing bundle but start something
// else, are not items of ours: they are skipped (the latter with a line in the system log)
// and never changed.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tq {

struct LoginItem
{
    QString entryPath;  // the autostart entry
    QString bundlePath; // the bundle it starts
};

class LoginItems
{
public:
    static QString folder();
    // Our items in file-name order; nullopt when the folder exists but cannot be read.
    static std::optional<QList<LoginItem>> items();
    // Adds an item that starts the bundle's executable at login; false (with the reason) when
    // the bundle has no executable or the entry cannot be written.
    static bool add(const QString &bundlePath, QString *error = nullptr);
    static bool remove(const LoginItem &item);
};

} // namespace tq
