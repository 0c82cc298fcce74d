// Opening documents, programs, installers, bottle archives, generated launchers and URLs: the
// application delegate's open-file and get-URL handling, the "Open" panel and the recent items.
//
// For each document the bottle it concerns is chosen and one of these happens: the install
// wizard's auto-play, a Windows program or shortcut run by the `wine` tool, Run Command or the
// first-bottle window, the restore of a bottle archive in the main window, the command of a
// generated launcher, or the `tqstart` tool. Documents and URLs handed over by other programs
// wait until the X server has started. Every path on a command line is absolute and quoted for
// the shell.
//
// The delegate owns one object; the effects that belong to other windows and to the delegate
// itself are virtual, so the delegate (and tests) supply them. Main thread only.
#pragma once

#include "EngineInterface.h"
#include "RecentItems.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class BottleCollection;
class XServer;

class OpenDocuments : public QObject
{
    Q_OBJECT
public:
    // The bus name and URL schemes of the main application.
    static constexpr const char *BundleIdentifier = "com.pelbrook.Tamarack";
    static constexpr const char *PrivateURLScheme = "com.pelbrook.private-Tamarack-app-scheme";
    static constexpr const char *TrellisURLScheme = "com-pelbrook-tamarack-trellis";
    static constexpr const char *HelperIdentifierPrefix = "com.pelbrook.TamarackHelper.";

    explicit OpenDocuments(QObject *parent = nullptr);
    ~OpenDocuments() override;

    // The X server whose start opens the gate for deferred documents (none: they run at once).
    void setServer(XServer *server);
    // <root>/bin/tqstart and <root>/bin/wine.
    void setTamarackRoot(const QString &root) { m_root = root; }
    QString tamarackRoot() const { return m_root; }

    bool gotLaunchEvent() const { return m_gotLaunchEvent; }
    // The application core's start-up gate: deferred opens wait for it (the bottle update) and
    // every open-document or get-URL event is told to it (the main window is then not opened
    // for them). Without one, opens wait for the server's start only.
    using Deferral = std::function<bool(std::function<void()> work)>;
    void setStartupGate(Deferral defer, std::function<void()> noteLaunchEvent)
    {
        m_defer = std::move(defer);
        m_noteLaunchEvent = std::move(noteLaunchEvent);
    }

    // A document handed over by another program, for the bottle it names (or none). Waits until
    // the server has started; false when the server quits or has ended.
    bool applicationOpenFile(const QString &path, const QString &bottleName);
    // A URL handed over by another program.
    void handleGetURLEvent(const QString &urlText, const QString &bottleName);
    // org.freedesktop.Application's Open: file URLs are documents, other URLs go to
    // handleGetURLEvent; "BtNm" of the platform data names the bottle.
    void openURLs(const QList<QUrl> &urls, const QVariantMap &platformData);

    // The plain form: `tqstart` in the named bottle, else the default one.
    void runClientInBottlePlain(const QString &path, const QString &bottle);
    // The full dispatch.
    void runClientInBottle(const QString &path, const QString &bottle);
    // The bottle argument of the dispatch ("--bottle 'name'"), or empty when there is none.
    QString bottleArgumentForPath(const QString &path, const QString &bottle) const;

    void openAutoPlayInstallerWizardForQ9P(const QString &path);
    bool openAutoPlayInstallerWizardForVolume(const QString &path);

    // The "Open" panel.
    void openDocument();

    // The extensions that the bottle's programs are associated with (its association list).
    static QStringList fileTypesForBottle(const BottleRef &bottle);
    static QStringList fileTypesForBottlePrefix(const QString &winePrefix, const QString &bottleName);

    RecentItems *recentItems() { return &m_recentItems; }

    // The bottle collection once start-up has loaded the engine; before that (and without an
    // engine) no bottle is known, and opening a document never starts the engine itself.
    static BottleCollection *startedCollection();

    // The command lines (for tests and logs).
    QString tqstartPath() const;
    QString winePath() const;

protected:
    // --- Effects (the delegate's and other windows'; the defaults are the product's own) ---
    virtual void forkExecCommandWithArgs(const QString &commandLine, const QVariantMap &args);
    void forkExecCommand(const QString &commandLine) { forkExecCommandWithArgs(commandLine, {}); }
    // Runs fn once the server has started (at once, on the next turn, when it runs); false when
    // it quits or has ended.
    virtual bool performWhenXStarted(std::function<void()> fn);

    // The bottle collection.
    virtual QString firstRunnableBottleContaining(const QString &path) const;
    virtual QString defaultBottleThatCanRun() const;
    virtual QStringList runnableBottles() const;
    virtual int bottleCount() const;
    virtual bool installExeFiles() const;
    virtual bool isValidInstallerVolume(const QString &path) const;
    virtual QString programsFolder() const;

    // The install wizard.
    virtual bool wizardIsWindowLoaded() const;
    virtual bool wizardInstallStarted() const;
    virtual void wizardBringToFrontAndBeep();
    virtual void wizardAutoPlayWithAutorunFile(const QString &path);
    virtual void wizardAutoPlay(const QString &path);
    // The main window's restore of a bottle archive (the window is shown first).
    virtual void importBottleArchiveFromURL(const QUrl &url);
    // Run Command for the file, or the first-bottle window when there is no bottle.
    virtual void openRunCommandWithFile(const QString &path);
    virtual void openNoBottleWithFile(const QString &path);
    // The recipe launcher, opened with one URL.
    virtual void openTrellisLauncherWithURL(const QUrl &url);

private:
    void runHelperBundle(const QString &path, const QVariantMap &info);
    void runDeferred();

    QPointer<XServer> m_server;
    QString m_root;
    bool m_gotLaunchEvent = false;
    Deferral m_defer;
    std::function<void()> m_noteLaunchEvent;
    QList<std::function<void()>> m_deferred;
    RecentItems m_recentItems;
};
