// The programs folder of the running application: bottles from the shared bottle collection,
// templates and icons from the main bundle's resources, the tools from its product root, the
// application's user defaults; the programs menu and launcher list rebuilt after each refresh.
//
// The application delegate makes one at start-up and calls start() once the bottle collection
// can be asked (did-finish-launching); installMenuItems() puts the programs menu and the
// refresh items into a menu of the application.
#pragma once

#include "ProgramsFolder.h"
#include "ProgramsMenu.h"

#include <QMenu>
#include <QObject>

#include <functional>
#include <memory>

namespace programs {

LauncherEnvironment collectionEnvironment(const QString &mainBundlePath);
std::unique_ptr<ProgramsFolder> makeCollectionProgramsFolder(const QString &mainBundlePath,
                                                             QObject *parent = nullptr);

class ApplicationPrograms : public QObject
{
    Q_OBJECT
public:
    // runCommand: the delegate's "Run Command…" action.
    ApplicationPrograms(const QString &mainBundlePath, std::function<void()> runCommand, QObject *parent = nullptr);
    ~ApplicationPrograms() override;

    ProgramsFolder &folder() { return *m_folder; }
    ProgramsMenu &menu() { return *m_menu; }

    // Observes the bottle collection, watches the menu lists and refreshes the programs folder
    // (the whole update when updateForced, as after a first run).
    void start(bool updateForced);
    // Adds "Programs" (the programs menu), "Refresh Programs" and "Clear and Rebuild Programs…".
    void installMenuItems(QMenu *menu);

private:
    std::unique_ptr<ProgramsFolder> m_folder;
    std::unique_ptr<ProgramsMenu> m_menu;
    QPointer<QMenu> m_programsSubmenu;
};

} // namespace programs
