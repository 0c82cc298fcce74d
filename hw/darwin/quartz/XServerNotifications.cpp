#include "XServer.h"
#include "XServerShared.h"
#include "InvisibleKeyWindow.h"
#include "Preferences.h"
#include "XApplication.h"

// ============================================================================= application notifications

void XServer::applicationDidChangeScreenParameters()
{
    QuartzModeScreenChanged();
}

void XServer::applicationWillHide()
{
    if (m_x11Active && !m_quitWithoutQuery) {
        if (InvisibleKeyWindow *p = x11FocusPlaceholder()) {
            p->cancelPendingRequests();
            p->makeKeyAndOrderFront();
        }
    }
}

void XServer::applicationDidHide()
{
    if (wmTakesControllerEvents())
        QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 5, 0);
    else
        QuartzModeHideWindows(1);
}

void XServer::applicationDidUnhide()
{
    if (wmTakesControllerEvents())
        QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 6, 0);
    else
        QuartzModeHideWindows(0);
}

bool XServer::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    (void)hasVisibleWindows;
    if (Preferences::dockSwitch() && quartzRootless == 0)
        showServer(true);
    return false;
}

void XServer::applicationWillResignActive()
{
    m_x11WasActive = m_x11Active;
    showServer(false);
}

void XServer::applicationDidResignActive()
{
    if (!m_x11WasActive || m_quitWithoutQuery)
        return;
    InvisibleKeyWindow *p = x11FocusPlaceholder();
    if (!p)
        return;
    p->cancelPendingRequests();
    XApplication *app = application();
    if (app && app->isHidden())
        p->makeMainAndKey();
    else
        p->makeKeyAndOrderFront();
}

void XServer::applicationWillBecomeActive()
{
    if (quartzRootless != 1)
        return;
    showServer(true);
    if (!wmTakesControllerEvents()) {
        if (XApplication *app = application())
            app->arrangeInFront();
    }
}
