// The delegate of Program Host, the executable of every generated program launcher: it wakes the
// running application, waits until the launcher's bottle can run programs, runs the launcher's
// program and the documents and URLs it is asked to open as tasks of the product's tools, talks
// to the program's windows through the window-command tool, collects the program's tray icons
// as badges on the launcher, and ends when its last task has ended.
//
// Start-up, tasks and documents: TQFBHelperDelegate.cpp; window commands, activation and quit:
// WindowCommands.cpp; the tray socket and badges: TrayIcons.cpp.
#pragma once

#include "TQObject.h"
#include "TrayIconImage.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

class TQFBHelperApp;
class TQTask;
class WineLoader;

class TQFBHelperDelegate : public TQObject
{
    Q_OBJECT
public:
    // The answers of applicationShouldTerminate.
    enum TerminateReply { NSTerminateCancel = 0, NSTerminateNow = 1 };
    enum OpenReply { NSApplicationDelegateReplySuccess = 0, NSApplicationDelegateReplyFailure = 2 };

    TQFBHelperDelegate(TQFBHelperApp *application, const QString &bundlePath);
    ~TQFBHelperDelegate() override;

    // Start-up; false when the helper is to end (the reason is in the system log).
    bool applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationShouldOpenUntitledFile() const;
    bool applicationOpenUntitledFile();
    int applicationOpenFiles(const QStringList &paths);
    void handleGetURLEvent(const QString &url);
    bool applicationShouldHandleReopenHasVisibleWindows(bool hasVisibleWindows);
    void applicationWillTerminate();

    // A configured task that is not launched yet, or nullptr.
    TQTask *createWineTaskWithLaunchPathAndArguments(const QString &path, const QStringList &arguments);
    void wineAppExited(TQTask *task);

    // Window commands, activation and quit.
    void startSendWndCmd();
    bool sendMessageToTaggedWindows(const QString &command);
    void applicationDidBecomeActive();
    int applicationShouldTerminate();

    // The tray socket and the badges.
    bool startLaunchNotify();
    void monitorFeedbackSocket();
    bool checkNotificationSocket(int seconds, int microseconds);
    void addIconWithData(const QByteArray &payload);
    void modifyIconWithData(const QByteArray &payload);
    void deleteIconWithData(const QByteArray &payload);
    QImage applicationIcon() const;
    void updateBadges();

    QString launchNotifySocketName() const { return m_launchNotifySocketName; }
    const QList<trayicons::IconRecord> &iconList() const { return m_iconList; }
    const QList<TQTask *> &taskArray() const { return m_taskArray; }

private:
    QVariantMap infoDictionary() const;
    QStringList documentExtensions() const;
    bool launchProgramTask(TQTask *task);
    // The bottle's programs are run with these first arguments.
    QStringList toolArguments(bool waitChildren) const;
    // The alternate loader's socket for a new task (the loader made on first need), or empty
    // when "DisableWineIntegration" is set, Wine cannot run inside this process, or the loader
    // has been claimed.
    QString wineLoaderSocket();
    // Hands one decoded tray message to the main thread.
    void applyTrayMessage(quint32 operation, const QByteArray &payload);

    TQFBHelperApp *m_application;
    QString m_bundlePath;
    QString m_bottleName;
    QString m_menuPath;
    QString m_tamarackRoot;
    QString m_tqmenuPath;
    QString m_tqstartPath;
    QString m_winePath;
    int m_launchnotifysocket = -1;
    QString m_launchNotifySocketName;
    QString m_launchNotifyFolder;
    QList<trayicons::IconRecord> m_iconList;
    QList<TQTask *> m_taskArray;
    TQTask *m_wndCmdTask = nullptr;
    int m_wndCmdInput = -1;  // our end of the tool's standard input
    int m_wndCmdOutput = -1; // our end of its standard output
    std::shared_ptr<WineLoader> m_wineLoader;
    int m_canHostWine = -1; // not yet known
    std::atomic<bool> m_stopping{false};
    std::thread m_reader;
};
