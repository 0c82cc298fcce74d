// Program Host's application object: it owns the delegate, turns what the desktop asks of the
// launcher (started, started again, documents, URLs, quit) into the delegate's steps, and
// hosts the application controller of a Wine that runs inside this process, which then sees
// the application's notifications and takes the reopen and quit decisions.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class LaunchFeedback;
class TQFBHelperDelegate;

// The controller of a Wine running inside Program Host. Each operation that it does not
// implement answers as the helper would without it.
class WineApplicationController
{
public:
    virtual ~WineApplicationController() = default;
    // The application notifications it observes ("NSApplicationDidBecomeActiveNotification",
    // ...); each one posted is handed to notify().
    virtual QStringList observedNotifications() const { return {}; }
    virtual void notify(const QString &notification) { (void)notification; }
    virtual bool implementsShouldHandleReopen() const { return false; }
    virtual bool applicationShouldHandleReopenHasVisibleWindows(bool visible) { (void)visible; return true; }
    virtual bool implementsShouldTerminate() const { return false; }
    virtual int applicationShouldTerminate() { return 1; }
};

class TQFBHelperApp : public QObject
{
    Q_OBJECT
public:
    // startupId: the desktop's startup id of this launch (empty: none).
    TQFBHelperApp(const QString &bundlePath, const QString &startupId = {});
    ~TQFBHelperApp() override;

    TQFBHelperDelegate *helperDelegate() const { return m_helperDelegate; }
    LaunchFeedback *launchFeedback() const { return m_launchFeedback; }

    // Not owned: the controller lives as long as the Wine that made it.
    void setWineController(WineApplicationController *controller);
    WineApplicationController *wineController() const { return m_wineController; }
    // Hands the notification to the controller when it observes it.
    void postNotification(const QString &name);

    // Launching: start-up, then the documents and URLs given, or the launcher's program when
    // none is; false when the helper ends at once.
    bool finishLaunching(const QList<QUrl> &urls);
    // The launcher was opened again, with documents or URLs or without (startupId: that
    // request's startup id).
    void openURLs(const QList<QUrl> &urls, const QString &startupId = {});
    void reopen(const QString &startupId = {});
    // The user asked the launcher to quit.
    void requestQuit();
    // Ends the helper (after its clean-up).
    void terminate();

private:
    LaunchFeedback *m_launchFeedback;
    TQFBHelperDelegate *m_helperDelegate;
    WineApplicationController *m_wineController = nullptr;
    QStringList m_observed;
    bool m_terminating = false;
};
