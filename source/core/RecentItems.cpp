#include "RecentItems.h"

#include "NSFileManager+TamarackAdditions.h"
#include "TQLog.h"
#include "defaults/UserDefaults.h"
#include "thread/MainThread.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>

using TamarackAdditions::tq_fileManager;

namespace {

const QString kRecentItems = QStringLiteral("RecentItems");
const QString kRecentItemsCount = QStringLiteral("RecentItemsCount");
const QString kBookmark = QStringLiteral("bookmark");
const QString kBottle = QStringLiteral("bottle");

tq::UserDefaults *defaults()
{
    return tq::UserDefaults::standardUserDefaults();
}

QVariantList storedItems()
{
    return defaults()->arrayForKey(kRecentItems);
}

// Both without a bottle, or both with the same one.
bool sameBottle(const QVariantMap &entry, const QString &bottle)
{
    const bool has = entry.contains(kBottle);
    if (bottle.isEmpty())
        return !has;
    return has && entry.value(kBottle).toString() == bottle;
}

} // namespace

RecentItems::RecentItems(QObject *parent) : QObject(parent) {}

QMenu *RecentItems::openRecent()
{
    if (!m_menu)
        m_menu = new QMenu(tr("Open Recent"));
    return m_menu;
}

int RecentItems::recentItemsCount()
{
    const QVariant v = defaults()->objectForKey(kRecentItemsCount);
    if (!v.isValid())
        return 10;
    return int(std::clamp<qlonglong>(defaults()->integerForKey(kRecentItemsCount), 0, 1000));
}

void RecentItems::addToRecentItemsBottle(const QString &path, const QString &bottle)
{
    TQ_ASSERT_MAIN_THREAD();
    auto fm = tq_fileManager();
    bool isFolder = false;
    if (path.isEmpty() || !fm.fileExistsAtPath(path, &isFolder) || isFolder)
        return;
    const QByteArray bookmark = fm.bookmarkDataFromPath(path);
    if (bookmark.isEmpty())
        return;
    QVariantList items = storedItems();
    for (int i = 0; i < items.size(); ++i) {
        const QVariantMap entry = items.at(i).toMap();
        if (!sameBottle(entry, bottle))
            continue;
        const QString there = fm.pathFromBookmarkDataStale(entry.value(kBookmark).toByteArray());
        if (fm.isSameFileAsFile(there, path)) {
            items.removeAt(i);
            break;
        }
    }
    QVariantMap entry{{kBookmark, bookmark}};
    if (!bottle.isEmpty())
        entry.insert(kBottle, bottle);
    items.prepend(entry);
    while (items.size() > recentItemsCount())
        items.removeLast();
    defaults()->setObjectForKey(items, kRecentItems);
    updateRecentItemsMenu();
}

void RecentItems::updateRecentItemsMenu()
{
    TQ_ASSERT_MAIN_THREAD();
    QMenu *menu = openRecent();
    menu->clear();
    const int count = recentItemsCount();
    auto fm = tq_fileManager();
    const QVariantList stored = storedItems();
    QVariantList kept;
    QStringList titles;
    QList<int> unresolved;
    int shown = 0;
    for (const QVariant &item : stored) {
        if (shown >= count)
            break; // later entries are dropped
        QVariantMap entry = item.toMap();
        bool stale = false;
        const QString path = fm.pathFromBookmarkDataStale(entry.value(kBookmark).toByteArray(), &stale);
        if (!path.isEmpty() && stale) {
            const QByteArray fresh = fm.bookmarkDataFromPath(path);
            if (!fresh.isEmpty())
                entry.insert(kBookmark, fresh);
        }
        if (path.isEmpty()) {
            unresolved << int(kept.size());
        } else {
            const QString title = makeBottleTaggedNameWithBottleName(QFileInfo(path).fileName(),
                                                                     entry.value(kBottle).toString());
            titles << title;
            QAction *action = menu->addAction(title);
            connect(action, &QAction::triggered, this, [this, entry] { openRecent(entry); });
            ++shown;
        }
        kept << entry;
    }
    while (kept.size() > count) {
        if (!unresolved.isEmpty())
            kept.removeAt(unresolved.takeLast());
        else
            kept.erase(kept.begin() + count, kept.end());
    }
    if (kept != stored) // nothing is written while nothing changed
        defaults()->setObjectForKey(kept, kRecentItems);
    if (TQLogEnabled())
        TQLog("Recent items: %s\n", qPrintable(titles.join(QStringLiteral(", "))));

    const bool hasItems = !menu->isEmpty();
    if (hasItems)
        menu->addSeparator();
    QAction *clear = menu->addAction(tr("Clear"));
    if (hasItems)
        connect(clear, &QAction::triggered, this, [this] { clearRecent(); });
    else
        clear->setEnabled(false);
}

void RecentItems::openRecent(const QVariantMap &entry)
{
    const QString path = tq_fileManager().pathFromBookmarkDataStale(entry.value(kBookmark).toByteArray());
    if (path.isEmpty()) {
        QApplication::beep();
        updateRecentItemsMenu();
        return;
    }
    if (m_open)
        m_open(path, entry.value(kBottle).toString());
}

void RecentItems::clearRecent()
{
    defaults()->removeObjectForKey(kRecentItems);
    updateRecentItemsMenu();
}

QString RecentItems::makeBottleTaggedNameWithBottleName(const QString &displayName, const QString &bottle)
{
    if (bottle.isEmpty())
        return displayName;
    return tr("%1 (%2)").arg(displayName, bottle);
}
