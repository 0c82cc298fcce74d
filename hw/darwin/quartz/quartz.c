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

#include "darwin.h"
#include "applewmExt.h"
#include "quartz.h"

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
