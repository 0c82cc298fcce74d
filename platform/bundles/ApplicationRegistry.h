// Applications as bundles (Name.app/Contents/Info.plist, Contents/MacOS/<executable>) and the
// desktop-entry registry through which they are found by bundle identifier or URL scheme.
//
// Registering a bundle writes a desktop entry "<id>.<hash of path>.desktop" in
// "$XDG_DATA_HOME/applications/tamarack/" carrying "X-Tamarack-BundleID" (CFBundleIdentifier)
// and "X-Tamarack-BundlePath", its URL schemes (CFBundleURLTypes/CFBundleURLSchemes) as
// "x-scheme-handler/<scheme>" MIME types, and an Exec line that starts its executable
// (DesktopEntry::execLine: no blanks in it, a start file standing in for a path that has
// some); the entry is hidden from menus (NoDisplay). Lookups read the "applications" folders of
// $XDG_DATA_HOME and every $XDG_DATA_DIRS entry (with subfolders), and answer only bundles
// that still exist and whose Info.plist still carries the identifier the entry names.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace tq {

class ApplicationRegistry
{
public:
    // The Info.plist of a bundle, read fresh; empty when missing or unreadable.
    static QVariantMap infoDictionary(const QString &bundlePath);
    // Contents/MacOS/<CFBundleExecutable>, or empty when the bundle names none.
    static QString executablePath(const QString &bundlePath);

    static QString registryFolder();
    static bool registerBundle(const QString &bundlePath, QString *error = nullptr);

    // How a bundle's entry differs from the hidden default: shown in the desktop's application
    // menu, with an icon file, further MIME types (content types the bundle declares), and
    // environment variables set for its executable.
    struct RegistrationOptions
    {
        bool showInMenus = false;
        QString iconPath;
        QStringList mimeTypes;
        QMap<QString, QString> environment;
        // The desktop shows launch feedback until the program says its launch is complete.
        bool startupNotify = false;
    };
    static bool registerBundle(const QString &bundlePath, const RegistrationOptions &options,
                               QString *error = nullptr);
    static void unregisterBundle(const QString &bundlePath);
    // GIO-based desktops (and their file managers' "Open With") find the applications of a
    // MIME type through the index "mimeinfo.cache" of each applications folder, not through
    // the entries themselves. This rebuilds the index of the user's folder (with
    // update-desktop-database) when an entry was registered or removed since the last call,
    // or when `changed` says that the caller wrote one of its own there. Any thread.
    static void updateDesktopDatabase(bool changed = false);

    // Registered bundles declaring the URL scheme (compared ignoring case), each once.
    static QStringList applicationsForURLScheme(const QString &scheme);
    // Registered bundles with the identifier (compared ignoring case), each once.
    static QStringList applicationsWithBundleIdentifier(const QString &bundleIdentifier);
    // The first of those, or empty.
    static QString applicationPathForBundleIdentifier(const QString &bundleIdentifier);

    // Bundles of this user's running processes whose executable lies in a bundle with this
    // identifier (exact comparison).
    static QStringList runningApplicationBundles(const QString &bundleIdentifier);

    // Starts the bundle's executable (a new process in a session of its own, its working folder
    // the home folder, standard input and output on /dev/null, no descriptors of this process)
    // with the URLs as arguments: local files as paths, other URLs as text.
    static bool openApplication(const QString &bundlePath, const QList<QUrl> &urls,
                                qint64 *pid = nullptr, QString *error = nullptr);
};

} // namespace tq
