/*
 * Input initialisation: the pointer and keyboard devices over the event pipe, pointer control
 * (mouse acceleration), the bell, and the XKB folder of the relocated X11 tree.
 */
#include <dix-config.h>

#include <stdlib.h>
#include <string.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include "os.h"
#include "opaque.h"
#include "misc.h"
#include "dix.h"
#include "dixstruct.h"
#include "scrnintstr.h"
#include "inputstr.h"
#include "mi.h"
#include "mipointer.h"
#include "xkbsrv.h"
#include "xkb-config.h"
#include "xserver-properties.h"
#include "exevents.h"
#include "extinit.h"

#include "darwin.h"
#include "quartz.h"
#include "pathmend.h"

DeviceIntPtr darwinPointer;
DeviceIntPtr darwinKeyboard;

/* Buttons 1-3, the wheel (4, 5) and the other mouse buttons the front-end sends (6, 7). */
#define DARWIN_BUTTONS 7
#define DARWIN_AXIS_MAX 16000

/* ---------------------------------------------------------------- pointer control */

/* Set while the pointer is created: its default control record is not a request. */
static Bool creatingPointer;

void
DarwinChangePointerControl(DeviceIntPtr device, PtrCtrl *ctrl)
{
    int result;

    /*
     * The core also calls this with the default record when it creates the pointer, which it
     * does at every server generation; only clients' requests change the host's acceleration.
     */
    if (creatingPointer || !darwinMouseAccelChange || ctrl->den == 0)
        return;
    result = QuartzSetMouseAcceleration(ctrl->num / ctrl->den);
    if (result != 0)
        ErrorF("Could not set mouse acceleration with kernel return = 0x%x.\n", result);
}

/*
 * The core applies a pointer-control request to the devices' control records without calling
 * their control procedures; the device layer follows each successful request so that the
 * pointer's procedure sees the new acceleration.
 */
static int (*coreChangePointerControl) (ClientPtr client);

static int
DarwinProcChangePointerControl(ClientPtr client)
{
    int rc = coreChangePointerControl(client);

    if (rc == Success && darwinPointer && darwinPointer->ptrfeed &&
        darwinPointer->ptrfeed->CtrlProc)
        darwinPointer->ptrfeed->CtrlProc(darwinPointer, &darwinPointer->ptrfeed->ctrl);
    return rc;
}

static void
followPointerControlRequests(void)
{
    if (!coreChangePointerControl) {
        coreChangePointerControl = ProcVector[X_ChangePointerControl];
        ProcVector[X_ChangePointerControl] = DarwinProcChangePointerControl;
    }
}

/* ---------------------------------------------------------------- devices */

/*
 * The pipe wakes the server when records were queued on the ring; they are drained at once.
 * The core's input check watches its own event queue (where the ring's records, pointer warps
 * and other input end up), so it cannot see the ring.
 */
static void
darwinEventPipeReadable(int fd, int ready, void *data)
{
    ProcessInputEvents();
}

/* The server watches the event pipe while either device is on. */
static void
updateEventPipe(void)
{
    Bool on = (darwinPointer && darwinPointer->public.on) ||
        (darwinKeyboard && darwinKeyboard->public.on);

    if (darwinEventReadFD < 0)
        return;
    if (on)
        SetNotifyFd(darwinEventReadFD, darwinEventPipeReadable, X_NOTIFY_READ, NULL);
    else
        RemoveNotifyFd(darwinEventReadFD);
}

int
DarwinMouseProc(DeviceIntPtr pPointer, int what)
{
    CARD8 map[DARWIN_BUTTONS + 1];
    Atom btnLabels[DARWIN_BUTTONS] = { 0 };
    Atom axesLabels[2] = { 0 };
    int i;

    switch (what) {
    case DEVICE_INIT:
        pPointer->public.on = FALSE;
        for (i = 0; i <= DARWIN_BUTTONS; i++)
            map[i] = i;
        btnLabels[0] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_LEFT);
        btnLabels[1] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_MIDDLE);
        btnLabels[2] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_RIGHT);
        btnLabels[3] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_WHEEL_UP);
        btnLabels[4] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_WHEEL_DOWN);
        btnLabels[5] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_SIDE);
        btnLabels[6] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_EXTRA);
        axesLabels[0] = XIGetKnownProperty(AXIS_LABEL_PROP_ABS_X);
        axesLabels[1] = XIGetKnownProperty(AXIS_LABEL_PROP_ABS_Y);
        creatingPointer = TRUE;
        if (!InitPointerDeviceStruct((DevicePtr) pPointer, map, DARWIN_BUTTONS, btnLabels,
                                     DarwinChangePointerControl, GetMotionHistorySize(), 2,
                                     axesLabels)) {
            creatingPointer = FALSE;
            return BadAlloc;
        }
        creatingPointer = FALSE;
        InitValuatorAxisStruct(pPointer, 0, axesLabels[0], 0, DARWIN_AXIS_MAX, 1, 0, 1, Absolute);
        InitValuatorAxisStruct(pPointer, 1, axesLabels[1], 0, DARWIN_AXIS_MAX, 1, 0, 1, Absolute);
        break;
    case DEVICE_ON:
        pPointer->public.on = TRUE;
        updateEventPipe();
        break;
    case DEVICE_OFF:
    case DEVICE_CLOSE:
        pPointer->public.on = FALSE;
        updateEventPipe();
        break;
    }
    return Success;
}

/*
 * The keyboard itself (layout, modifiers, bell and control procedures) is set up by the
 * keyboard layer; until the host's layout is read, the server's default keymap stands in.
 */
void DarwinKeyboardInit(DeviceIntPtr pDev) __attribute__((weak));
void
DarwinKeyboardInit(DeviceIntPtr pDev)
{
    if (!InitKeyboardDeviceStruct(pDev, NULL, DarwinModeBell, NULL))
        FatalError("Could not initialize the keyboard\n");
}

int
DarwinKeybdProc(DeviceIntPtr pDev, int what)
{
    switch (what) {
    case DEVICE_INIT:
        DarwinKeyboardInit(pDev);
        break;
    case DEVICE_ON:
        pDev->public.on = TRUE;
        updateEventPipe();
        break;
    case DEVICE_OFF:
        pDev->public.on = FALSE;
        updateEventPipe();
        break;
    case DEVICE_CLOSE:
        break;
    }
    return Success;
}

/* ---------------------------------------------------------------- bell */

void
DarwinModeBell(int volume, DeviceIntPtr pDevice, void *ctrl, int feedbackClass)
{
    int pitch, duration;

    if (feedbackClass == KbdFeedbackClass) {
        KeybdCtrl *kctrl = ctrl;

        pitch = kctrl->bell_pitch;
        duration = kctrl->bell_duration;
    }
    else if (feedbackClass == BellFeedbackClass) {
        BellCtrl *bctrl = ctrl;

        pitch = bctrl->pitch;
        duration = bctrl->duration;
    }
    else {
        ErrorF("QuartzBell: bad bell class %d\n", feedbackClass);
        return;
    }

    if (quartzUseSysBeep) {
        if (volume)
            QuartzSystemBeep();
        return;
    }
    if (QuartzAudioAvailable()) {
        QuartzAudioBell(pitch, volume / 100.0, duration < 0 ? 0 : (unsigned) duration);
    }
    else if (volume) {
        /* Without a sound server the bell is the desktop's own beep. */
        static Bool logged;

        if (!logged) {
            ErrorF("QuartzBell: no audio output; the bell uses the system beep\n");
            logged = TRUE;
        }
        QuartzSystemBeep();
    }
}

/* The core keyboard of the server rings through the device layer's keyboard instead. */
void
DDXRingBell(int volume, int pitch, int duration)
{
}

/* ---------------------------------------------------------------- XKB folder */

const char *
GetXkbBaseDirectory(void)
{
    static char xkbDir[1024];
    static Bool found = FALSE;

    if (!found) {
        PathmendAdjustPath(PATHMEND_BUILD_ROOT "/lib/X11/xkb", xkbDir, sizeof xkbDir);
        found = TRUE;
    }
    return xkbDir;
}

/* The keymap compiler of the relocated X11 tree. */
static const char *
xkbBinDirectory(void)
{
    static char binDir[1024];
    static Bool found = FALSE;

    if (!found) {
        PathmendAdjustPath(PATHMEND_BUILD_ROOT "/bin", binDir, sizeof binDir);
        found = TRUE;
    }
    return binDir;
}

static void
useRelocatedXkb(void)
{
    /* A folder given on the command line (-xkbdir) stays. */
    if (!XkbBaseDirectory || !strcmp(XkbBaseDirectory, XKB_BASE_DIRECTORY))
        XkbBaseDirectory = GetXkbBaseDirectory();
    if (!XkbBinDirectory || !strcmp(XkbBinDirectory, XKB_BIN_DIRECTORY))
        XkbBinDirectory = xkbBinDirectory();
}

/* ---------------------------------------------------------------- input initialisation */

void
InitInput(int argc, char **argv)
{
    Atom xiclass;

    useRelocatedXkb();
    followPointerControlRequests();

    darwinPointer = AddInputDevice(serverClient, DarwinMouseProc, TRUE);
    xiclass = MakeAtom(XI_MOUSE, sizeof(XI_MOUSE) - 1, TRUE);
    AssignTypeAndName(darwinPointer, xiclass, "Tamarack pointer");

    darwinKeyboard = AddInputDevice(serverClient, DarwinKeybdProc, TRUE);
    xiclass = MakeAtom(XI_KEYBOARD, sizeof(XI_KEYBOARD) - 1, TRUE);
    AssignTypeAndName(darwinKeyboard, xiclass, "Tamarack keyboard");

    DarwinEQInit(darwinKeyboard, darwinPointer);
    /* Last: the core's input check follows its event queue (see darwinEventPipeReadable). */
    if (!mieqInit())
        FatalError("Couldn't initialize the input queue\n");

    DarwinModeInitInput(argc, argv);
}

void
CloseInput(void)
{
    if (darwinEventReadFD >= 0)
        RemoveNotifyFd(darwinEventReadFD);
    mieqFini();
    darwinPointer = NULL;
    darwinKeyboard = NULL;
}
