// The programs menu and the launcher list: after each programs refresh the programs folder is
// scanned into a tree of launcher-model objects (`launchers`, observed by the main window) and a
// menu of the generated launchers (`programsMenu`, shown in the Dock/tray menu). Both follow the
// folder tree on disk with the names the user gave; only generated launchers and the folders
// that hold them appear. Main thread only.
#pragma once

#include "LauncherItems.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>


namespace programs {

class ProgramsMenu : public QObject
{
    Q_OBJECT
public:
    struct Sources
    {
        std::function<QString()> programsFolder;     // `getProgramsFolder`
        std::function<int()> bottleCount;            // bottles in the collection
        std::function<BottleRef(const QString &)> bottleWithName;
        std::function<void()> runCommand;           // the "Run Command…" item's action
        std::function<void(const QString &)> launch; // `launchHelper:` (default: start the bundle)
    };
    explicit ProgramsMenu(Sources sources, QObject *parent = nullptr);
    ~ProgramsMenu() override;

    void createProgramsMenu(bool force);
    void createProgramsMenuFromSubmenuHasPrograms(QMenu *menu, bool hasPrograms);
    // The rebuild action's menu: one disabled "Loading…" item; the launcher list is emptied.
    void showLoadingMenu();

    void addLaunchersInDirToFolder(const QString &dir, LauncherFolder &folder);
    void addLauncherItemsToMenu(const QList<LauncherRef> &items, QMenu *menu);
    void launchHelper(QAction *item);

    QMenu *programsMenu() const { return m_programsMenu; }
    // The Dock menu (the tray icon's menu here): the items of the X11 window list, a
    // separator, then the programs menu's items, in a new menu the caller owns; nullptr
    // before the first programs menu. The items are shared with their own menus.
    QMenu *dockMenu(const QMenu *windowList) const;
    QList<LauncherRef> launchers() const { return m_launchers; }
    void setLaunchers(const QList<LauncherRef> &launchers);

signals:
    void launchersChanged();
    void programsMenuChanged(QMenu *menu);

private:
    struct FileIdentity
    {
        quint64 dev, ino;
        bool operator==(const FileIdentity &o) const { return dev == o.dev && ino == o.ino; }
    };
    friend size_t qHash(const FileIdentity &id, size_t seed) { return qHashMulti(seed, id.dev, id.ino); }
    void addLaunchersInDirToFolderSkippingFiles(const QString &dir, LauncherFolder &folder,
                                                QSet<FileIdentity> &met, int depth);
    void setProgramsMenu(QMenu *menu);

    Sources m_sources;
    QPointer<QMenu> m_programsMenu;
    QDateTime m_programsMenuUpdateDate;
    QList<LauncherRef> m_launchers;
};

} // namespace programs
