// The bottles' menu lists ("desktopdata/tqmenu/tqmenu_macosx.plist", written by the engine) and
// the program tables made from them.
//
// A menu list is a dictionary {tag: {"Description": bottle name, "Children": {"StartMenu/":
// {"Children": ...}}}}; a key ending in "/" is a folder whose "Children" hold its entries, any
// other key is a program whose value is the engine's entry ("Command", "RawPath", "Icon",
// "RobustIcon", ...).
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace programs {

// What the programs refresh needs of one bottle of the collection.
struct BottleRecord
{
    QString name;
    QString winePrefix;
};

// "<prefix>/desktopdata/tqmenu/tqmenu_macosx.plist" and its folder.
QString menuListPath(const QString &winePrefix);
QString menuListFolder(const QString &winePrefix);
// The folder of the bottle's association list (written by the engine with the menu list).
QString associationListFolder(const QString &winePrefix);

// `getMenuPList` over a copy of the bottle list: tag -> bottle menu, each with "moddate" (the
// file's modification date) added; a later bottle with the same tag replaces an earlier one.
// Files that cannot be read or are not dictionaries are skipped with a line in the system log.
QVariantMap readMenuLists(const QList<BottleRecord> &bottles);

// One program of a program table: the engine's entry and the keys that lead to it from the
// start menu's "Children" (so that the remembered lists can be mended for it).
struct ProgramEntry
{
    QVariantMap entry;
    QStringList menuKeys;
};
// Program path (folder keys with their "/", then the program's key) -> bottle name -> entry.
using ProgramTable = QMap<QStringList, QMap<QString, ProgramEntry>>;

// `addProgramsFromMenuPlist:bottle:toDictionary:atPath:` for one dictionary of entries; keys that
// cannot name a file or folder (empty, ".", "..", a "/" inside, control characters) are skipped
// with a log line.
void addProgramsFromMenuPlist(const QVariantMap &children, const QString &bottleName, ProgramTable &table,
                              const QStringList &path = {}, const QStringList &menuKeys = {});

// The program table of one bottle menu (the start menu's "Children"): the groups "Programs/",
// "Windows Applications/" ▸ "Programs/", the rest of "Windows Applications/", then the rest of
// the start menu, each relative to its own root; a later group replaces an earlier one's entry of
// the same path; "StartUp/" folders are left out.
void addBottleMenu(const QVariantMap &startMenuChildren, const QString &bottleName, ProgramTable &table);

// The start menu's "Children" of a bottle menu (an empty dictionary when any level is missing).
QVariantMap startMenuChildren(const QVariantMap &bottleMenu);

// True when the key can be one level of a path in the programs folder.
bool isUsableMenuKey(const QString &key);

} // namespace programs
