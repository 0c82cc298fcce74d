// Default applications for content types and URL schemes, the desktop's way: MIME types of our
// own in a shared-mime-info package of the user's data folder, and the defaults in the user's
// mimeapps.list ([Default Applications]), as xdg-mime and file managers read them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tq {

struct MimeTypeDefinition
{
    QString type;       // "application/x-q9p"
    QString comment;    // "Installer profile"
    QStringList globs;  // "*.q9p"
};

class DefaultHandlers
{
public:
    // Writes "<data home>/mime/packages/<package>.xml" and updates the user's MIME database
    // when the package changed; false when it could not be written or updated.
    static bool installMimeTypes(const QString &package, const QList<MimeTypeDefinition> &types);
    // The preferred MIME type of files with the extension; empty when none is known.
    static QString mimeTypeForExtension(const QString &extension);
    // The desktop-file id set as default for the type ("x-scheme-handler/<scheme>" for a URL
    // scheme) in any mimeapps.list the desktop reads; empty when none is set.
    static QString defaultHandler(const QString &mimeType);
    // Sets it in the user's own mimeapps.list, keeping everything else there.
    static bool setDefaultHandler(const QString &mimeType, const QString &desktopId);
    // The desktop-file id of a bundle registered with ApplicationRegistry; empty when none.
    static QString desktopIdForBundle(const QString &bundlePath);
    // The applications whose desktop entries list the MIME type, as bundle identifiers (the
    // entry's "X-Tamarack-BundleID", else its desktop-file id without ".desktop" when that has
    // the reverse-domain form of one), each once, in the order the desktop reads the folders.
    static QStringList bundleIdentifiersForMimeType(const QString &mimeType);
};

} // namespace tq
