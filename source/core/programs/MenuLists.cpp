#include "MenuLists.h"

#include "LauncherIdentifiers.h"
#include "plist/PropertyList.h"

#include <QFileInfo>

namespace programs {

namespace {
const QString kChildren = QStringLiteral("Children");
const QString kStartMenu = QStringLiteral("StartMenu/");
const QString kPrograms = QStringLiteral("Programs/");
const QString kWindowsApplications = QStringLiteral("Windows Applications/");
const QString kStartUp = QStringLiteral("StartUp/");

QVariantMap childrenOf(const QVariantMap &m, const QString &key)
{
    return m.value(key).toMap().value(kChildren).toMap();
}
} // namespace

QString menuListFolder(const QString &winePrefix)
{
    return winePrefix + QStringLiteral("/desktopdata/tqmenu");
}

QString associationListFolder(const QString &winePrefix)
{
    return winePrefix + QStringLiteral("/desktopdata/tqassoc");
}

QString menuListPath(const QString &winePrefix)
{
    return menuListFolder(winePrefix) + QStringLiteral("/tqmenu_macosx.plist");
}

QVariantMap readMenuLists(const QList<BottleRecord> &bottles)
{
    QVariantMap result;
    for (const BottleRecord &bottle : bottles) {
        if (bottle.winePrefix.isEmpty())
            continue;
        const QString path = menuListPath(bottle.winePrefix);
        const QFileInfo fi(path);
        if (!fi.exists())
            continue;
        const QDateTime date = QFileInfo(fi.canonicalFilePath()).lastModified().toUTC();
        QString error;
        const auto value = tq::PropertyList::readFile(path, nullptr, &error);
        if (!value) {
            logLine(QStringLiteral("Skipping the menu list of the bottle %1: %2").arg(bottle.name, error));
            continue;
        }
        if (value->typeId() != QMetaType::QVariantMap) {
            logLine(QStringLiteral("Skipping the menu list %1: it is not a dictionary").arg(path));
            continue;
        }
        const QVariantMap lists = value->toMap();
        for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QVariantMap) {
                logLine(QStringLiteral("Skipping the entry %1 of the menu list %2: it is not a dictionary")
                                  .arg(it.key(), path));
                continue;
            }
            QVariantMap menu = it.value().toMap();
            menu.insert(QStringLiteral("moddate"), date);
            result.insert(it.key(), menu);
        }
    }
    return result;
}

bool isUsableMenuKey(const QString &keyIn)
{
    QString key = keyIn;
    if (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    if (key.isEmpty() || key == QLatin1String(".") || key == QLatin1String("..") ||
        key.contains(QLatin1Char('/')) || key.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

void addProgramsFromMenuPlist(const QVariantMap &children, const QString &bottleName, ProgramTable &table,
                              const QStringList &path, const QStringList &menuKeys)
{
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        const QString &key = it.key();
        if (!isUsableMenuKey(key)) {
            logLine(QStringLiteral("Skipping the menu entry \"%1\" of the bottle %2: the name cannot be a "
                                         "file name").arg(key, bottleName));
            continue;
        }
        if (it.value().typeId() != QMetaType::QVariantMap) {
            logLine(QStringLiteral("Skipping the menu entry \"%1\" of the bottle %2: it is not a dictionary")
                              .arg(key, bottleName));
            continue;
        }
        const QVariantMap value = it.value().toMap();
        if (key.endsWith(QLatin1Char('/'))) {
            addProgramsFromMenuPlist(value.value(kChildren).toMap(), bottleName, table, path + QStringList{key},
                                     menuKeys + QStringList{key, kChildren});
            continue;
        }
        if (value.value(QStringLiteral("RawPath")).typeId() != QMetaType::QString &&
            value.value(QStringLiteral("Command")).typeId() != QMetaType::QString) {
            logLine(QStringLiteral("Skipping the menu entry \"%1\" of the bottle %2: it has neither a menu path nor "
                                   "a command").arg(key, bottleName));
            continue;
        }
        table[path + QStringList{key}][bottleName] = ProgramEntry{value, menuKeys + QStringList{key}};
    }
}

void addBottleMenu(const QVariantMap &menu, const QString &bottleName, ProgramTable &table)
{
    // 1. Programs/ without StartUp/.
    QVariantMap programs = childrenOf(menu, kPrograms);
    programs.remove(kStartUp);
    addProgramsFromMenuPlist(programs, bottleName, table, {}, {kPrograms, kChildren});
    // 2. Windows Applications/ ▸ Programs/ without StartUp/.
    const QVariantMap windowsApps = childrenOf(menu, kWindowsApplications);
    QVariantMap waPrograms = childrenOf(windowsApps, kPrograms);
    waPrograms.remove(kStartUp);
    addProgramsFromMenuPlist(waPrograms, bottleName, table, {},
                             {kWindowsApplications, kChildren, kPrograms, kChildren});
    // 3. Windows Applications/ without Programs/ and StartUp/.
    QVariantMap waRest = windowsApps;
    waRest.remove(kPrograms);
    waRest.remove(kStartUp);
    addProgramsFromMenuPlist(waRest, bottleName, table, {}, {kWindowsApplications, kChildren});
    // 4. The start menu without Programs/ and Windows Applications/.
    QVariantMap rest = menu;
    rest.remove(kPrograms);
    rest.remove(kWindowsApplications);
    addProgramsFromMenuPlist(rest, bottleName, table, {}, {});
}

QVariantMap startMenuChildren(const QVariantMap &bottleMenu)
{
    return childrenOf(bottleMenu.value(kChildren).toMap(), kStartMenu);
}

} // namespace programs
