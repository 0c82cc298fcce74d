// The programs folder and its refresh, for the application delegate.
//
// The programs folder (by default ~/Applications/Tamarack) holds the generated program
// launchers of all bottles. The refresh rebuilds them from the bottles' menu lists, then the
// programs menu and launcher list, then the file associations, on a thread of its own under the
// associations lock. Requests within one second are merged into one refresh. The menu lists of
// all bottles are watched; a change of the bottle collection forces the programs menu.
//
// Main thread only, except where said. The refresh thread reaches the main thread (for the
// bottle list and the programs menu) through queued calls it waits for; the main thread never
// waits for the lock (the rebuild action refuses while a refresh holds it).
#pragma once

#include "FileAssociations.h"
#include "ProgramLaunchers.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class QAction;
class QFileSystemWatcher;

namespace programs {

class ProgramsFolder : public QObject
{
    Q_OBJECT
public:
    struct Steps
    {
        // `createProgramsMenu:` (run on the main thread; the argument: rebuild even if unchanged).
        std::function<void(bool force)> createProgramsMenu;
        // `createProgramsMenuFromSubmenu:hasPrograms:` with the "Loading…" menu of the rebuild.
        std::function<void()> showLoadingProgramsMenu;
    };

    // environment.duplicateBottleList is called on the main thread.
    explicit ProgramsFolder(LauncherEnvironment environment, QObject *parent = nullptr);
    // Waits for running refreshes (they stop at their next call to the main thread).
    ~ProgramsFolder() override;

    void setSteps(Steps steps) { m_steps = std::move(steps); }

    static QString getDefaultProgramsFolder();
    // Resolves the stored bookmark (following a folder that moved) and keeps
    // "ProgramsFolderPath" and "ProgramsFolderBookmark" in step; converts the legacy key.
    static QString getProgramsFolder();

    // `refreshPrograms:`: now; a sender forces the programs menu.
    void refreshPrograms(QObject *sender = nullptr);
    // `queueRefreshPrograms:`: one second from now, merged with other requests. A valid object
    // forces the programs menu; a boolean true also forces the update.
    void queueRefreshPrograms(const QVariant &object = QVariant());
    // The observer of "BottleCollectionChanged".
    void bottleCollectionChanged();
    void watchMenuPLists();
    void menuPListsChanged(const QString &path);
    void rebuildMenus();

    bool rebuildingPrograms() const { return m_rebuildingPrograms; }
    void setRebuildingPrograms(bool rebuilding);
    void setRefreshProgramsUpdateIsForced(bool forced) { m_refreshProgramsUpdateIsForced = forced; }
    // The programs refresh's part of menu validation: for the actions "rebuildMenus:" and
    // "refreshPrograms:" sets title and enabled state and answers true; other actions: false.
    bool validateMenuItem(QAction *item) const;

    // The folders being watched (tests).
    QStringList watchedFolders() const;
    // Starts watching the bottle collection ("BottleCollectionChanged") and the menu lists.
    void startObserving();

signals:
    void rebuildingProgramsChanged(bool rebuilding);
    // After each refresh: whether the launchers changed.
    void refreshFinished(bool changed);

private:
    void refreshProgramsAndAssociationsInBackground(bool updateForced, bool menuForced);
    void delayedRefreshFired();
    // Runs fn on the main thread and waits; false (fn not run) when this object goes away.
    bool runOnMainAndWait(const std::function<void()> &fn);

    LauncherEnvironment m_env;
    std::unique_ptr<ProgramLaunchers> m_launchers;
    std::unique_ptr<FileAssociations> m_associations;
    Steps m_steps;
    std::mutex m_associationsLock;
    QFileSystemWatcher *m_PListMonitor = nullptr;
    QTimer m_delayedRefresh;
    bool m_refreshProgramsUpdateIsForced = false;
    bool m_refreshProgramsCreateIsForced = false;
    bool m_rebuildingPrograms = false;
    bool m_askingToRebuild = false; // the rebuild question is up, the associations lock held
    std::atomic<bool> m_quitting{false};
    std::mutex m_threadsLock;
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> m_threads;
    quint64 m_observer = 0;
};

} // namespace programs
