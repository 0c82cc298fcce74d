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

#include "darwin.h"
#include "applewmExt.h"

static void
setRootClip(Bool enable)
{
    int i;

    for (i = 0; i < screenInfo.numScreens; i++)
        SetRootClip(screenInfo.screens[i], enable ? ROOT_CLIP_FULL : ROOT_CLIP_NONE);
}

void
DarwinModeProcessEvent(xEvent *xe)
{
    switch (xe->u.u.type) {
    case kQuartzEventShow:
        if (!quartzServerVisible)
            quartzServerVisible = TRUE;
        AppleWMSendEvent(AppleWMActivationNotify, AppleWMActivationNotifyMask,
                         AppleWMIsActive, 0);
        break;

    case kQuartzEventHide:
        AppleWMSendEvent(AppleWMActivationNotify, AppleWMActivationNotifyMask,
                         AppleWMIsInactive, 0);
        if (quartzServerVisible)
            quartzServerVisible = FALSE;
        QuartzMessageMainThread(kQuartzMsgServerHidden, NULL, 0);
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

    case kQuartzEventReadPasteboard:
    case kQuartzEventWritePasteboard:
    case kQuartzEventGammaReset:
    case kQuartzEventGammaOn:
    case kQuartzEventGammaOff:
        /* Handled by the pasteboard, keyboard, window-manager and gamma layers once present. */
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
