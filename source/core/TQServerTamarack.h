// The product's application delegate: the start-up operation graph (the bottle update behind
// the X server's gate, the CD helper's set-up, the bottle collection's initialisation, the usage
// question and the main window), the product defaults, the main window controller, the
// registration of the Trellis Launcher and the "Send Control-Break" item.
// Main thread only.
#pragma once

#include "TQServer.h"
#include "updater/SoftwareUpdater.h"

#include <QAction>
#include <QPointer>

#include <memory>

namespace programs { class ApplicationPrograms; }

class MainWindowController;
class PreferencesController;

class TQServerTamarack : public TQServer, public tq::SoftwareUpdaterDelegate
{
    Q_OBJECT
    Q_PROPERTY(bool shouldAutoUpdateTrellises READ shouldAutoUpdateTrellises WRITE setShouldAutoUpdateTrellises
                   NOTIFY shouldAutoUpdateTrellisesChanged)
public:
    TQServerTamarack();
    ~TQServerTamarack() override;

    static TQServerTamarack *shared();
    static QVariantMap productDefaults();

    // The bottle update: deferred work waits for it.
    std::shared_ptr<tq::Operation> startedXGateOp() override;
    std::shared_ptr<tq::Operation> updateCheckOp() const { return m_updateCheckOp; }

    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    bool applicationOpenUntitledFile(QObject *sender) override;
    void processFirstRun(bool firstRunBefore) override;

    MainWindowController *mainWindowController();
    // Opens the install wizard (the main window's welcome view asks for it).
    Q_INVOKABLE void runInstallWizard(QObject *sender);
    PreferencesController *preferencesController();

    // --- Software update and recipe settings (TQServerTamarackUpdates.cpp) ---
    tq::SoftwareUpdater *softwareUpdater() const { return tq::SoftwareUpdater::sharedUpdater(); }
    // An item is supported unless it names a minimum system version later than this system's.
    bool hostSupportsItem(const tq::UpdateItem &item) override;
    // No checks while the application shows X11 full screen.
    bool updaterMayCheckForUpdates(tq::SoftwareUpdater *updater) override;
    // This system's version as three numbers ("12.0.0"), computed once.
    static QString systemVersionString();
    // "Installation recipes have never been updated." or "... were last updated on <date>.",
    // from the downloaded recipe feed.
    static QString trellisModDateString();
    // "AutoUpdateTrellises" once the user chose; until then whether the updater checks
    // automatically. Observers hear of changes of either.
    bool shouldAutoUpdateTrellises() const;
    void setShouldAutoUpdateTrellises(bool on);
    static QStringList keyPathsForValuesAffectingShouldAutoUpdateTrellises();

    // --- Menu actions ---
    void showMainWindow(QObject *sender = nullptr);
    void showPreferencesWindow(QObject *sender = nullptr);
    void openScreenSharingHelpPage(QObject *sender = nullptr);
    // The X11 window list, then the programs menu (nullptr until the programs menu exists).
    QMenu *applicationDockMenu() override;
    // "Screen Sharing Help".
    QMenu *helpMenu() override;
    // While start-up keeps the menus disabled only Help and Edit work (not "Show Main Window");
    // then the programs refresh's items follow the refresh, "Send Control-Break" X11's
    // activity, the Window menu its own rules, and everything else is enabled.
    bool validateMenuItem(QAction *item) override;

    // Registers the Trellis Launcher of the bundle's resources, starts it and makes it the
    // default handler of recipe files and URLs where none is set.
    void registerTrellisLauncher();
    // Only where the desktop knows no default handler for the extension's type.
    static void setApplicationAsDefaultHandlerForExtension(const QString &bundlePath, const QString &extension);
    Q_INVOKABLE void sendControlBreakToX();

signals:
    void shouldAutoUpdateTrellisesChanged();

public:
    // The separator of the application menu behind which "Send Control-Break" goes.
    QAction *separatorBeforeSendControlBreakMenuItem() const { return m_separatorBeforeSendControlBreak; }

    // Launch feedback: the Dock's preferences ("com.apple.dock": "launchanim", "orientation"),
    // read again before each launch, place the badges.
    void willStartLaunchNotify() override;
    QVariantMap launchFeedbackDrawInfoForImageSize(const QSize &size) override;
    void drawLaunchFeedbackPositionInfo(QPainter &painter, LaunchFeedbackInfo *info, int position,
                                        const QVariantMap &drawInfo) override;

    // Programs-folder refresh flags that the first-run step sets.
    bool refreshProgramsUpdateIsForced() const { return m_refreshProgramsUpdateIsForced; }
    void setRefreshProgramsUpdateIsForced(bool forced) { m_refreshProgramsUpdateIsForced = forced; }

protected:
    void continueLaunching() override;
    // The operations of the start-up graph (tests give recording ones).
    virtual std::shared_ptr<tq::Operation> newAskUpdateBottlesOp();
    virtual std::shared_ptr<tq::Operation> newSetupCDHelperByPrefsOp();
    virtual std::shared_ptr<tq::Operation> newAskCollectUsageOp();
    virtual std::shared_ptr<tq::Operation> collectionInitializationOperation();
    virtual void showMainWindowAtStartup();

private:
    void addSendControlBreakItem();
    // "New Bottle…", "Import Bottle Archive…" and "Run Command…" in the application menu.
    void addBottleMenuItems();
    // "Preferences…", "Install Windows Software…", "Show Main Window", the license and the
    // screen-sharing help in the application menu.
    void addApplicationMenuItems();
    // Puts the application menu's items, made by several parts, in their order.
    void arrangeApplicationMenu();

    std::shared_ptr<tq::Operation> m_updateCheckOp;
    QPointer<MainWindowController> m_mainWindowController;
    QPointer<PreferencesController> m_preferencesController;
    QPointer<QAction> m_separatorBeforeSendControlBreak;
    QPointer<QMenu> m_helpMenu;
    bool m_refreshProgramsUpdateIsForced = false;
    QVariantMap m_dockPrefs;
    // The programs folder, its refresh and the programs menu.
    std::unique_ptr<programs::ApplicationPrograms> m_programs;
};
