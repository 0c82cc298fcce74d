// The Run Command window ("RunCommand"): runs one Windows command line (tqstart) or one
// generated program launcher (tqmenu) in a chosen bottle, optionally with a log file and Wine
// debug channels, and shows "Command results" with the program's output when it ends with a
// status other than 0. It can also make a Windows shortcut for the typed command.
//
// Opened fire-and-forget: make it (with a file to run, or a launcher set before the window
// loads), load the window, set the selected bottle, showWindow(), setOwnsSelf(true), release().
// Files: RunCommandController.cpp (window, bottles, channels, shortcut), RunCommandRun.cpp
// (running the task, the log file, the results). Main thread only.
#pragma once

#include "EngineInterface.h"
#include "TQWindowController.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QProcess>

#include <memory>

class LauncherApp;
class RunCommandLauncherModeViewController;
namespace Ui { class RunCommand; }

class RunCommandController : public TQWindowController
{
    Q_OBJECT
    Q_PROPERTY(bool keepLogFile READ keepLogFile WRITE setKeepLogFile NOTIFY keepLogFileChanged)
    Q_PROPERTY(QString logFilePath READ logFilePath WRITE setLogFilePath)
    Q_PROPERTY(QString extraLogOptions READ extraLogOptions WRITE setExtraLogOptions NOTIFY extraLogOptionsChanged)
    Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY commandChanged)
    Q_PROPERTY(bool commandRunning READ commandRunning NOTIFY commandRunningChanged)
    Q_PROPERTY(bool canRun READ canRun NOTIFY canRunChanged)
    Q_PROPERTY(bool enableLoggingChannelsControls READ enableLoggingChannelsControls NOTIFY
                   enableLoggingChannelsControlsChanged)
public:
    explicit RunCommandController(QObject *parent = nullptr);
    // command = the path in double quotes.
    explicit RunCommandController(const QString &fileToRun, QObject *parent = nullptr);
    ~RunCommandController() override;

    // The bottles of the pop-up: the collection's, the default bottle first, then by display name.
    QList<BottleRef> arrangedBottles() const { return m_arranged; }
    BottleRef selectedBottle() const { return m_selectedBottle; }
    void setSelectedBottle(const BottleRef &bottle);
    QList<int> selectedBottleIndexes() const { return m_selectedIndexes; }
    void setSelectedBottleIndexes(const QList<int> &indexes);

    bool keepLogFile() const { return m_keepLogFile; }
    void setKeepLogFile(bool keep);
    QString logFilePath() const { return m_logFilePath; }
    void setLogFilePath(const QString &path) { m_logFilePath = path; }
    QString extraLogOptions() const { return m_extraLogOptions; }
    void setExtraLogOptions(const QString &options);
    QString command() const { return m_command; }
    void setCommand(const QString &command);
    bool commandRunning() const { return m_commandRunning; }
    void setCommandRunning(bool running);
    bool canRun() const { return m_launcher || !m_command.isEmpty(); }
    bool enableLoggingChannelsControls() const { return m_keepLogFile && !m_commandRunning; }
    std::shared_ptr<LauncherApp> launcher() const { return m_launcher; }
    void setLauncher(const std::shared_ptr<LauncherApp> &launcher);

    // The bottle the run uses: the launcher's, else the selected one, else "default".
    QString bottleNameForRun() const;
    void runCommand();
    // The task of the last run (tests).
    QProcess *task() const { return m_task; }
    QString logFileName() const { return m_logFileName; }
    // The output shown with the last results ("Command output:" ...), empty when none.
    QString resultsText() const { return m_resultsText; }

    // Where a run's log is written (".partial" added) and where it goes at the end: the path
    // itself when free, else "<name> N.<extension>" for the first free N from 2.
    static QString partialLogName(const QString &logFilePath);
    static QString finalLogName(const QString &logFilePath);
    // The channel list with the preset's channels that are not in it yet.
    static QString channelsAdding(const QString &existing, const QStringList &channels);
    // The name of a shortcut for the command's words.
    static QString shortcutName(const QStringList &words);

public slots:
    void browseForCommand();
    void browseForLogFile();
    void runCommandPressed();
    void addLoggingChannels(const QStringList &channels);
    void clearLoggingChannels() { setExtraLogOptions(QString()); }
    void createIcon();
    void showHelp();

signals:
    void keepLogFileChanged();
    void extraLogOptionsChanged();
    void commandChanged();
    void commandRunningChanged();
    void canRunChanged();
    void enableLoggingChannelsControlsChanged();
    void selectedBottleChanged();
    // A run ended (after its results were shown).
    void commandCompleted(int status);

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;
    void windowWillClose(QWidget *closingWindow) override;

private:
    void reloadBottles();
    void syncControls();
    void commandComplete();
    void rememberCommand();

    Ui::RunCommand *m_ui = nullptr;
    QList<BottleRef> m_arranged;
    BottleRef m_selectedBottle;
    QList<int> m_selectedIndexes;
    bool m_keepLogFile = false;
    QString m_logFilePath;
    QString m_extraLogOptions;
    QString m_command;
    bool m_commandRunning = false;
    std::shared_ptr<LauncherApp> m_launcher;
    RunCommandLauncherModeViewController *m_launcherModeViewController = nullptr;
    QPointer<QProcess> m_task;
    QByteArray m_stdOut;
    QByteArray m_stdErr;
    bool m_stdErrToLog = false;
    QString m_logFileName;
    QString m_resultsText;
    bool m_syncing = false;
};

Q_DECLARE_METATYPE(RunCommandController *)
