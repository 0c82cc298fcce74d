// Recognising Windows installers: an installer file, or a folder or mounted volume that holds
// one. (The CD helper's own management lives with the CD helper.)
#pragma once

#include "TQObject.h"

#include <QString>

class CDTools : public TQObject
{
    Q_OBJECT
public:
    // True for an "exe", "msi" or "inf" file, and for a folder or volume (never "/") with an
    // autorun or setup program directly inside it. With requireRemovable, a folder on a file
    // system that is known not to be removable is refused.
    static bool isValidInstallerVolumeRequireRemovable(const QString &path, bool requireRemovable);
    static bool isValidInstallerVolume(const QString &path)
    {
        return isValidInstallerVolumeRequireRemovable(path, false);
    }
};
