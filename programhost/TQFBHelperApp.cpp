#include "TQFBHelperApp.h"

#include "LaunchFeedback.h"
#include "TQFBHelperDelegate.h"

#include <QCoreApplication>

TQFBHelperApp::TQFBHelperApp(const QString &bundlePath, const QString &startupId)
    : m_launchFeedback(new LaunchFeedback(this)), m_helperDelegate(new TQFBHelperDelegate(this, bundlePath))
{
    m_launchFeedback->addStartupId(startupId);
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
    m_launchFeedback->settle();
    if (m_helperDelegate->taskArray().isEmpty() && !m_terminating) {
        // Nothing could be started: nothing keeps the helper.
        terminate();
        return false;
    }
    return !m_terminating;
}

void TQFBHelperApp::openURLs(const QList<QUrl> &urls, const QString &startupId)
{
    m_launchFeedback->addStartupId(startupId);
    QStringList files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files << url.toLocalFile();
        else
            m_helperDelegate->handleGetURLEvent(url.toString(QUrl::FullyEncoded));
    }
    if (!files.isEmpty())
        m_helperDelegate->applicationOpenFiles(files);
    if (!startupId.isEmpty())
        m_launchFeedback->settle();
}

void TQFBHelperApp::reopen(const QString &startupId)
{
    m_launchFeedback->addStartupId(startupId);
    postNotification(QStringLiteral("NSApplicationDidBecomeActiveNotification"));
    m_helperDelegate->applicationDidBecomeActive();
    if (m_helperDelegate->applicationShouldHandleReopenHasVisibleWindows(false) &&
        m_helperDelegate->applicationShouldOpenUntitledFile())
        m_helperDelegate->applicationOpenUntitledFile();
    m_launchFeedback->settle();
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
    m_launchFeedback->completeAll();
    QCoreApplication::exit(0);
}
