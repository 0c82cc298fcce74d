#include "CommonLoggingPresets.h"

#include <QCoreApplication>

const QMap<QString, QStringList> &CommonLoggingPresets()
{
    static const QMap<QString, QStringList> *presets = [] {
        const auto tr = [](const char *text) { return QCoreApplication::translate("CommonLoggingPresets", text); };
        auto *map = new QMap<QString, QStringList>;
        map->insert(tr("Printing"), {"+tid", "+winspool", "+psdrv", "+print"});
        map->insert(tr("Fonts"), {"+tid", "+font"});
        map->insert(tr("Keyboard Input"), {"+tid", "+key", "+keyboard", "+event"});
        map->insert(tr("Mouse Input"), {"+tid", "+cursor", "+event"});
        map->insert(tr("Window Behavior"), {"+tid", "+win", "+macdrv", "+x11drv", "+event"});
        map->insert(tr("Crash (very verbose)"), {"+tid", "+relay", "+seh"});
        map->insert(tr("File Access"), {"+tid", "+ntdll", "+file"});
        map->insert(tr("Sound (verbose)"), {"+tid", "+mmdevapi", "+winmm", "+driver", "+msacm", "+midi", "+dsound",
                                            "+dsound3d", "+xaudio2", "+xapofx", "+dmusic", "+mci", "+coreaudio",
                                            "+timestamp"});
        map->insert(tr("Network Connections"), {"+tid", "+wininet", "+winhttp", "+winsock", "+iphlpapi"});
        map->insert(tr("Game Graphics"), {"+tid", "+d3d"});
        map->insert(tr("Game Controllers"), {"+tid", "+winmm", "+joystick", "+dinput", "+xinput"});
        return map;
    }();
    return *presets;
}
