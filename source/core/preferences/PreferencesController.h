// The application's preferences window (the form "Preferences"): the programs folder, the
// Option keys and three-button emulation of X11 programs (live), what the CD helper does with
// a disc, the usage-reporting answer kept by the engine, when the installation recipes were
// last updated (following the downloaded feed), and the cache of downloaded installers.
//
// Controls that mirror a user-defaults key ("LeftOptionSendsAlt", "RightOptionSendsAlt",
// "FakeButtons", "AutoLaunch") write it before their action runs. The application delegate
// makes one controller on first use and keeps it. Main thread only.
#pragma once

#include "TQWindowController.h"

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class InstallerCache;
class QFileSystemWatcher;
class QLabel;
class QCheckBox;

namespace Ui {
class PreferencesWindow;
}

class PreferencesController : public TQWindowController
{
    Q_OBJECT
    Q_PROPERTY(QUrl programsFolderURL READ programsFolderURL WRITE setProgramsFolderURL NOTIFY programsFolderURLChanged)
    Q_PROPERTY(QString lastUpdated READ lastUpdated WRITE setLastUpdated NOTIFY lastUpdatedChanged)
    Q_PROPERTY(int usageLogging READ usageLogging WRITE setUsageLogging NOTIFY usageLoggingChanged)
public:
    PreferencesController();
    ~PreferencesController() override;

    QUrl programsFolderURL() const { return m_programsFolderURL; }
    void setProgramsFolderURL(const QUrl &url);
    QString lastUpdated() const { return m_lastUpdated; }
    void setLastUpdated(const QString &text);
    // 1 on, 0 off, -1 not answered yet (the mixed state).
    int usageLogging() const { return m_usageLogging; }
    // Gives the engine the answer ("1", "0", or "" for any other value) when it changes.
    void setUsageLogging(int value);
    QCheckBox *usageLoggingButton() const;
    QLabel *installerCacheSizeLabel() const;
    InstallerCache *installerCache() const { return m_installersCache.get(); }

    // The recipe status line from the downloaded feed's date.
    void updateQ9PModDate();
    // Runs the CD helper's set-up for the stored "AutoLaunch" at once.
    void launchOnMountChanged();
    // Stores the shown folder: its bookmark under "ProgramsFolderBookmark" (removed when none
    // can be made) and its path under "ProgramsFolderPath". The next programs refresh uses it.
    void programsFolderChanged();
    // A folder panel as a sheet of the window, starting in the programs folder (when writable).
    void browseForProgramsFolder();
    // True for a folder the programs may go in: writable, the user's own and writable by no one
    // else; otherwise an alert says why and the panel stays open.
    bool panelIsValidFilename(QWidget *panel, const QString &path);
    // side 0: left Option, else right; row 0 sends Alt, row 1 is the mode switch.
    void changeOptionKeyBehavior(int side, int row);
    void changeFakeButtons(bool on);
    void showHelp();
    void clearInstallerCache();
    void openInstallerCache();

    // The folder panel while it is shown (tests).
    QFileDialog *openPanel() const { return m_panel; }

signals:
    void programsFolderURLChanged();
    void lastUpdatedChanged();
    void usageLoggingChanged();

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;

private:
    void bindControls();
    void watchRecipeFeed();

    std::unique_ptr<Ui::PreferencesWindow> m_ui;
    QUrl m_programsFolderURL;
    QString m_lastUpdated;
    int m_usageLogging = -1;
    QFileSystemWatcher *m_q9pFileMonitor = nullptr;
    QString m_feedPath;
    std::unique_ptr<InstallerCache> m_installersCache;
    QPointer<QFileDialog> m_panel;
};
