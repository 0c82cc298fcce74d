// What a running program shows on its launcher in the desktop's dock or task bar, through the
// launcher-entry signal (com.canonical.Unity.LauncherEntry "Update" on the session bus) that
// docks and panels of several desktops listen to. The entry is named by the program's desktop
// entry ("application://<desktop id>").
//
// The badge image (the program's icon with its badges drawn over it) travels as PNG bytes under
// "x-tamarack-badged-icon", with the number of badges as "count" ("count-visible" when there
// are any): desktops that draw only a count show that.
#pragma once

#include <QImage>
#include <QString>

namespace tq {

class LauncherEntry
{
public:
    static constexpr const char *Interface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char *BadgedIconKey = "x-tamarack-badged-icon";

    // "application://<desktop id>"; empty for an empty id.
    static QString applicationURI(const QString &desktopId);
    // Emits the signal; false when there is no session bus.
    static bool update(const QString &applicationURI, const QImage &badgedIcon, int badgeCount);
};

} // namespace tq
