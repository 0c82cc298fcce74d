#include "CDTools.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

const char *const kInstallerNames[] = {"autorun.inf", "autorun.exe", "setup.exe",    "setup.bat",
                                       "install.exe", "install.bat", "setuppls.exe", "setupse.exe"};

// Mount points of removable media on this desktop (udisks and older automounters).
bool isOnRemovableMedia(const QString &path)
{
    const QString root = QStorageInfo(path).rootPath();
    for (const char *prefix : {"/media/", "/run/media/", "/mnt/"})
        if (root.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

} // namespace

bool CDTools::isValidInstallerVolumeRequireRemovable(const QString &path, bool requireRemovable)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString ext = info.suffix().toLower();
    if (info.isFile() && (ext == QLatin1String("exe") || ext == QLatin1String("msi") || ext == QLatin1String("inf")))
        return true;
    if (QDir::cleanPath(info.absoluteFilePath()) == QLatin1String("/") || !info.isDir())
        return false;
    if (requireRemovable && !isOnRemovableMedia(path))
        return false;
    for (const QString &name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        for (const char *installer : kInstallerNames)
            if (name.compare(QLatin1String(installer), Qt::CaseInsensitive) == 0)
                return true;
    // Matching a volume against the install profiles belongs to the install wizard's catalogue,
    // which is not part of this build: no profile matches.
    return false;
}
