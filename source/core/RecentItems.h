// The recent-items list of opened documents and its "Open Recent" submenu.
//
// The "RecentItems" default holds the list, newest first: dictionaries with "bookmark" (data
// that finds the file again after it moved) and, for a document opened for a named bottle,
// "bottle". "RecentItemsCount" (10 when unset) bounds the list and the menu. Resolving an entry
// whose file moved refreshes its bookmark; entries whose file is gone are dropped first when
// the list is too long. Items are titled "name (bottle)" when a bottle was named.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class QMenu;

class RecentItems : public QObject
{
    Q_OBJECT
public:
    // Opens an entry again: (path, bottle name or null).
    using OpenHandler = std::function<void(const QString &path, const QString &bottle)>;

    explicit RecentItems(QObject *parent = nullptr);

    // The submenu this object fills (the delegate's openRecent outlet); made on first use.
    QMenu *openRecent();
    void setOpenHandler(OpenHandler handler) { m_open = std::move(handler); }

    static int recentItemsCount();

    void addToRecentItemsBottle(const QString &path, const QString &bottle);
    void updateRecentItemsMenu();
    // The item's action: opens its entry, or beeps and rebuilds the menu when its file is gone.
    void openRecent(const QVariantMap &entry);
    void clearRecent();

    // "name" without a bottle, "name (bottle)" with one.
    static QString makeBottleTaggedNameWithBottleName(const QString &displayName, const QString &bottle);

private:
    QPointer<QMenu> m_menu;
    OpenHandler m_open;
};
