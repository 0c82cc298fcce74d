#include "TQFBHelperApp.h"

#include "TQFBHelperDelegate.h"

#include <QCoreApplication>

TQFBHelperApp::TQFBHelperApp(const QString &bundlePath)
    : m_helperDelegate(new TQFBHelperDelegate(this, bundlePath))
{
}

TQFBHelperApp::~TQFBHelperApp()
{
    delete m_helperDelegate;
}

void TQFBHelperApp::setWineController(WineApplicationController *controller)
{
    m_observed.clear();
    m_wineController = controller;
    if (controller)
        m_observed = controller->observedNotifications();
}

void TQFBHelperApp::postNotification(const QString &name)
{
    if (m_wineController && m_observed.contains(name))
        m_wineController->notify(name);
}

bool TQFBHelperApp::finishLaunching(const QList<QUrl> &urls)
{
    postNotification(QStringLiteral("NSApplicationWillFinishLaunchingNotification"));
    if (!m_helperDelegate->applicationWillFinishLaunching()) {
        terminate();
        return false;
    }
    if (urls.isEmpty()) {
        if (m_helperDelegate->applicationShouldOpenUntitledFile())
            m_helperDelegate->applicationOpenUntitledFile();
    } else {
        openURLs(urls);
    }
    m_helperDelegate->applicationDidFinishLaunching();
    postNotification(QStringLiteral("NSApplicationDidFinishLaunchingNotification"));
    if (m_helperDelegate->taskArray().isEmpty() && !m_terminating) {
        // Nothing could be started: nothing keeps the helper.
        terminate();
        return false;
    }
    return !m_terminating;
}

void TQFBHelperApp::openURLs(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files << url.toLocalFile();
        else
            m_helperDelegate->handleGetURLEvent(url.toString(QUrl::FullyEncoded));
    }
    if (!files.isEmpty())
        m_helperDelegate->applicationOpenFiles(files);
}

void TQFBHelperApp::reopen()
{
    postNotification(QStringLiteral("NSApplicationDidBecomeActiveNotification"));
    m_helperDelegate->applicationDidBecomeActive();
    if (m_helperDelegate->applicationShouldHandleReopenHasVisibleWindows(false) &&
        m_helperDelegate->applicationShouldOpenUntitledFile())
        m_helperDelegate->applicationOpenUntitledFile();
}

void TQFBHelperApp::requestQuit()
{
    if (m_helperDelegate->applicationShouldTerminate() == TQFBHelperDelegate::NSTerminateNow)
        terminate();
}

void TQFBHelperApp::terminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    postNotification(QStringLiteral("NSApplicationWillTerminateNotification"));
    m_helperDelegate->applicationWillTerminate();
    QCoreApplication::exit(0);
}
