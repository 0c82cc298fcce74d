// `informSystemOfUpdatedApp:` and its reverse: a generated bundle (program launcher, helper of a
// bottle) is registered with the desktop as an application entry that shows in its menu, with
// the icon taken from the bundle's icon family, the MIME types of the content types it declares,
// and an Exec line that runs the bundle's executable with the product's tool folder and bottle
// folders in its environment.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace programs {

struct ToolEnvironment
{
    QString tamarackRoot; // the product root holding bin/tqmenu, bin/tqstart, bin/wine
};

// Sets the bundle's modification date to now and (re)writes its desktop entry.
void informSystemOfUpdatedApp(const QString &bundlePath, const ToolEnvironment &tools);
// Removes the bundle's desktop entry and the icon made for it.
void unregisterGeneratedBundle(const QString &bundlePath);

// The MIME types for the content types and extensions declared by CFBundleDocumentTypes.
QStringList mimeTypesOfDocumentTypes(const QVariantMap &info);
// The MIME type of files with the extension: shared-mime-info's, else
// "application/x-tamarack-ext-<extension>", which registerOwnMimeTypes adds to the user's MIME
// database ($XDG_DATA_HOME/mime) so that the desktop knows it.
QString mimeTypeForExtension(const QString &extension);
void registerOwnMimeTypes(const QStringList &extensions);
// Where the icon of a bundle's desktop entry is written.
QString desktopIconPath(const QString &bundlePath);

} // namespace programs
