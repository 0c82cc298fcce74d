/*
 * The application-defined events that the display mode handles on the X server thread.
 */
#include <dix-config.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "scrnintstr.h"
#include "windowstr.h"

#include "inputstr.h"
#include "cursor.h"
#include "mi.h"
#include "randrstr.h"

#include "darwin.h"
#include "applewmExt.h"
#include "quartz.h"
#include "pseudoramiX.h"

/* The display mode's gamma, when it is linked in. */
extern void xprGammaSetActive(Bool active) __attribute__((weak));
extern void xprGammaReset(void) __attribute__((weak));

static void
gammaSetActive(Bool active)
{
    if (xprGammaSetActive)
        xprGammaSetActive(active);
}

static void
setRootClip(Bool enable)
{
    int i;

    for (i = 0; i < screenInfo.numScreens; i++)
        SetRootClip(screenInfo.screens[i], enable ? ROOT_CLIP_FULL : ROOT_CLIP_NONE);
}

/* X11 is shown again: each screen shows the pointer's cursor again. */
static void
resumeScreens(void)
{
    DeviceIntPtr pDev = inputInfo.pointer;
    int i, x = 0, y = 0;

    if (!quartzProcs || !quartzProcs->ResumeScreen)
        return;
    if (pDev && pDev->spriteInfo && pDev->spriteInfo->sprite)
        GetSpritePosition(pDev, &x, &y);
    for (i = 0; i < screenInfo.numScreens; i++)
        quartzProcs->ResumeScreen(screenInfo.screens[i], x, y);
}

void
QuartzSetScreenSize(ScreenPtr pScreen, int width, int height)
{
    DarwinFramebufferPtr dfb = SCREEN_PRIV(pScreen);

    if (pScreen->width > 0 && pScreen->height > 0) {
        pScreen->mmWidth = pScreen->mmWidth * width / pScreen->width;
        pScreen->mmHeight = pScreen->mmHeight * height / pScreen->height;
    }
    pScreen->width = width;
    pScreen->height = height;
    if (dfb) {
        dfb->width = width;
        dfb->height = height;
    }
}

/* Tells the clients that the root window has a new size. */
static void
notifyRootResized(ScreenPtr pScreen, int x, int y)
{
    WindowPtr pRoot = pScreen->root;
    xEvent e;

    /* RandR sends the notice itself and also gives new connections the new size. */
    if (dixPrivateKeyRegistered(rrPrivKey) && rrGetScrPriv(pScreen)) {
        RRScreenSizeNotify(pScreen);
        return;
    }
    memset(&e, 0, sizeof e);
    e.u.u.type = ConfigureNotify;
    e.u.configureNotify.window = pRoot->drawable.id;
    e.u.configureNotify.aboveSibling = None;
    e.u.configureNotify.x = x;
    e.u.configureNotify.y = y;
    e.u.configureNotify.width = pScreen->width;
    e.u.configureNotify.height = pScreen->height;
    e.u.configureNotify.borderWidth = wBorderWidth(pRoot);
    e.u.configureNotify.override = pRoot->overrideRedirect;
    DeliverEvents(pRoot, &e, 1, NullWindow);
}

void
QuartzUpdateScreens(void)
{
    ScreenPtr pScreen;
    WindowPtr pRoot;
    int x, y, width, height, sx, sy;

    if (noPseudoramiXExtension || screenInfo.numScreens != 1)
        return;
    if (!quartzProcs || !quartzProcs->AddPseudoramiXScreens)
        return;
    pScreen = screenInfo.screens[0];
    pRoot = pScreen->root;
    if (!pRoot)
        return;

    PseudoramiXResetScreens();
    quartzProcs->AddPseudoramiXScreens(&x, &y, &width, &height);
    if (width <= 0 || height <= 0)
        return;     /* no display known right now: keep the screen as it is */

    pScreen->x = x;
    pScreen->y = y;
    QuartzSetScreenSize(pScreen, width, height);
    DarwinAdjustScreenOrigins(&screenInfo);
    if (quartzProcs->UpdateScreen)
        quartzProcs->UpdateScreen(pScreen);

    sx = pScreen->x + darwinMainScreenX;
    sy = pScreen->y + darwinMainScreenY;
    AppleWMSetScreenOrigin(pRoot);
    /* The root window takes the screen's new size, and its background is painted anew. */
    SetRootClip(pScreen, ROOT_CLIP_FULL);
    if (pRoot->viewable)
        miPaintWindow(pRoot, &pRoot->borderClip, PW_BACKGROUND);
    notifyRootResized(pScreen, x - sx, y - sy);
}

void
DarwinModeProcessEvent(xEvent *xe)
{
    int i;

    switch (xe->u.u.type) {
    case kQuartzEventShow:
        if (!quartzServerVisible) {
            quartzServerVisible = TRUE;
            resumeScreens();
        }
        AppleWMSendEvent(AppleWMActivationNotify, AppleWMActivationNotifyMask,
                         AppleWMIsActive, 0);
        break;

    case kQuartzEventHide:
        AppleWMSendEvent(AppleWMActivationNotify, AppleWMActivationNotifyMask,
                         AppleWMIsInactive, 0);
        if (quartzServerVisible) {
            quartzServerVisible = FALSE;
            if (quartzProcs && quartzProcs->SuspendScreen)
                for (i = 0; i < screenInfo.numScreens; i++)
                    quartzProcs->SuspendScreen(screenInfo.screens[i]);
        }
        QuartzMessageMainThread(kQuartzMsgServerHidden, NULL, 0);
        gammaSetActive(FALSE);
        break;

    case kQuartzEventSetRootClip:
        if (quartzServerVisible)
            setRootClip(xe->u.clientMessage.u.l.longs0 != 0);
        break;

    case kQuartzEventQuit:
        GiveUp(0);
        break;

    case kQuartzEventReloadKeymap:
        DarwinKeyboardReload(darwinKeyboard);
        break;

    case kQuartzEventControllerNotify:
        AppleWMSendEvent(AppleWMControllerNotify, AppleWMControllerNotifyMask,
                         (int) xe->u.clientMessage.u.l.longs0,
                         (int) xe->u.clientMessage.u.l.longs1);
        break;

    case kQuartzEventPasteboardNotify:
        AppleWMSendEvent(AppleWMPasteboardNotify, AppleWMPasteboardNotifyMask,
                         (int) xe->u.clientMessage.u.l.longs0,
                         (int) xe->u.clientMessage.u.l.longs1);
        break;

    case kQuartzEventGammaReset:
        if (xprGammaReset)
            xprGammaReset();
        break;

    case kQuartzEventGammaOn:
        gammaSetActive(TRUE);
        break;

    case kQuartzEventGammaOff:
        gammaSetActive(FALSE);
        break;

    case kQuartzEventReadPasteboard:
        QuartzReadPasteboard();
        break;

    case kQuartzEventWritePasteboard:
        QuartzWritePasteboard();
        break;

    case kQuartzEventDisplayChanged:
        QuartzUpdateScreens();
        if (screenInfo.numScreens > 0)
            SetRootClip(screenInfo.screens[0], ROOT_CLIP_FULL);
        break;

    case kQuartzEventWindowStateChanged:
    case kQuartzEventPluginNotice:
        break;

    default:
        ErrorF("Unknown application defined event type %d.\n", xe->u.u.type);
        break;
    }
}
