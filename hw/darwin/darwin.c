/*
 * Device-dependent entry points of the X server: options, usage, banner, start and exit hooks,
 * and the screens and input devices the server starts with.
 */
#include <dix-config.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/utsname.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include "os.h"
#include "opaque.h"
#include "misc.h"
#include "servermd.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "inputstr.h"
#include "mi.h"
#include "mipointer.h"
#include "micmap.h"
#include "fb.h"
#include "picturestr.h"
#include "xkbsrv.h"
#include "xserver-properties.h"
#include "exevents.h"
#include "extinit.h"
#include "globals.h"

#include "darwin.h"

#ifndef TQ_SUPPORT_URL
#define TQ_SUPPORT_URL "https://tamarack.example/support"
#endif
#ifndef TQ_XCORE_RELEASE
#define TQ_XCORE_RELEASE "Release 21.1.7"
#endif
#ifndef TQ_XCORE_RELEASE_DATE
#define TQ_XCORE_RELEASE_DATE "7 February 2023"
#endif

int quartzRootless = -1;
int quartzStartClients = 1;
int quartzServerQuitting = 0;
int quartzServerVisible = 1;
int darwinEventReadFD = -1;
int darwinEventWriteFD = -1;
int argcGlobal;
char **argvGlobal;
char **envpGlobal;

int darwinFakeButtons = 0;
unsigned int darwinFakeMouse2Mask = 0x80000 | 0x100000;  /* Option and Command */
unsigned int darwinFakeMouse3Mask = 0x100000;            /* Command */
int darwinSwapAltMeta = 0;
int darwinSyncKeymap = 0;
int darwinDesiredWidth = 0, darwinDesiredHeight = 0;
int darwinDesiredDepth = -1;
int darwinDesiredRefresh = -1;
int darwinScrollThreshold = 6;
int darwinMainScreenX = 0, darwinMainScreenY = 0;

DeviceIntPtr darwinPointer;
DeviceIntPtr darwinKeyboard;

const char *
QuartzDisplayName(void)
{
    return display;
}

uint32_t
DarwinServerTime(void)
{
    return GetTimeInMillis();
}

/* ---------------------------------------------------------------- banner and usage */

void
DarwinPrintBanner(void)
{
    struct utsname name;

    ErrorF("\nRelease Date: %s\n", TQ_XCORE_RELEASE_DATE);
    ErrorF("X Protocol Version %d, Revision %d, %s\n", X_PROTOCOL, X_PROTOCOL_REVISION,
           TQ_XCORE_RELEASE);
    ErrorF("Build Operating System:%s%s\n", " Linux", " Debian");
    if (uname(&name) >= 0)
        ErrorF("Current Operating System: %s %s %s %s %s\n", name.sysname, name.nodename,
               name.release, name.version, name.machine);
    ErrorF("\tBefore reporting problems, check " TQ_SUPPORT_URL "\n"
           "\tto make sure that you have the latest version.\n");
}

void
ddxUseMsg(void)
{
    ErrorF("\n");
    ErrorF("\n");
    ErrorF("Device Dependent Usage:\n");
    ErrorF("\n");
    ErrorF("-fakebuttons : fake a three button mouse with Command and Option keys.\n");
    ErrorF("-nofakebuttons : don't fake a three button mouse.\n");
    ErrorF("-fakemouse2 <modifiers> : fake middle mouse button with modifier keys.\n");
    ErrorF("-fakemouse3 <modifiers> : fake right mouse button with modifier keys.\n");
    ErrorF("  ex: -fakemouse2 \"option,shift\" = option-shift-click is middle button.\n");
    ErrorF("-version : show the server version.\n");
    ErrorF("\n");
    ErrorF("Quartz modes:\n");
    ErrorF("-fullscreen : run full screen in parallel with Mac OS X window server.\n");
    ErrorF("-rootless : run rootless inside Mac OS X window server.\n");
    ErrorF("-quartz : use default Mac OS X window server mode\n");
    ErrorF("\n");
    ErrorF("Options ignored in rootless mode:\n");
    ErrorF("-size <height> <width> : use a screen resolution of <height> x <width>.\n");
    ErrorF("-depth <8,15,24> : use this bit depth.\n");
    ErrorF("-refresh <rate> : use a monitor refresh rate of <rate> Hz.\n");
    ErrorF("\n");
}

/* ---------------------------------------------------------------- options */

unsigned int
DarwinParseModifierList(const char *list)
{
    unsigned int result = 0;
    char *copy, *p, *piece;

    if (!list)
        return 0;
    copy = strdup(list);
    if (!copy)
        return 0;
    p = copy;
    while ((piece = strsep(&p, " ,+&|/")) != NULL) {
        int key = DarwinModifierStringToNXKey(piece);

        if (key != -1)
            result |= DarwinModifierNXKeyToNXMask(key);
        else
            ErrorF("fakebuttons: Unknown modifier \"%s\"\n", piece);
    }
    free(copy);
    return result;
}

/* The modifier-list options take "none" (any case) or nothing as no modifiers at all. */
static unsigned int
parseFakeMouseMask(const char *word)
{
    if (word[0] == '\0' || !strcasecmp(word, "none"))
        return 0;
    return DarwinParseModifierList(word);
}

int
DarwinModeProcessArgument(int argc, char *argv[], int i)
{
    if (!strcmp(argv[i], "-fullscreen")) {
        ErrorF("Running full screen in parallel with Mac OS X Quartz window server.\n");
        return 1;
    }
    if (!strcmp(argv[i], "-rootless")) {
        ErrorF("Running rootless inside Mac OS X window server.\n");
        return 1;
    }
    if (!strcmp(argv[i], "-quartz")) {
        ErrorF("Running in parallel with Mac OS X Quartz window server.\n");
        return 1;
    }
    if (!strcmp(argv[i], "-nostartx"))
        return 1;
    if (!strncmp(argv[i], "-psn_", 5))
        return 1;
    return 0;
}

int
ddxProcessArgument(int argc, char *argv[], int i)
{
    int words = DarwinModeProcessArgument(argc, argv, i);

    if (words)
        return words;

    if (!strcmp(argv[i], "-fakebuttons")) {
        darwinFakeButtons = TRUE;
        ErrorF("Faking a three button mouse\n");
        return 1;
    }
    if (!strcmp(argv[i], "-nofakebuttons")) {
        darwinFakeButtons = FALSE;
        ErrorF("Not faking a three button mouse\n");
        return 1;
    }
    if (!strcmp(argv[i], "-fakemouse2")) {
        if (i == argc - 1)
            FatalError("-fakemouse2 must be followed by a modifer list\n");
        darwinFakeMouse2Mask = parseFakeMouseMask(argv[i + 1]);
        ErrorF("Modifier mask to fake mouse button 2 = 0x%x\n", darwinFakeMouse2Mask);
        return 2;
    }
    if (!strcmp(argv[i], "-fakemouse3")) {
        if (i == argc - 1)
            FatalError("-fakemouse3 must be followed by a modifer list\n");
        darwinFakeMouse3Mask = parseFakeMouseMask(argv[i + 1]);
        ErrorF("Modifier mask to fake mouse button 3 = 0x%x\n", darwinFakeMouse3Mask);
        return 2;
    }
    if (!strcmp(argv[i], "-swapAltMeta")) {
        darwinSwapAltMeta = TRUE;
        return 1;
    }
    if (!strcmp(argv[i], "+synckeymap")) {
        darwinSyncKeymap = TRUE;
        return 1;
    }
    if (!strcmp(argv[i], "-synckeymap")) {
        darwinSyncKeymap = FALSE;
        return 1;
    }
    if (!strcmp(argv[i], "-size")) {
        if (i >= argc - 2)
            FatalError("-size must be followed by two numbers\n");
        darwinDesiredWidth = atoi(argv[i + 1]);
        darwinDesiredHeight = atoi(argv[i + 2]);
        ErrorF("Attempting to use width x height = %i x %i\n",
               darwinDesiredWidth, darwinDesiredHeight);
        return 3;
    }
    if (!strcmp(argv[i], "-depth")) {
        int bits;

        if (i == argc - 1)
            FatalError("-depth must be followed by a number\n");
        bits = atoi(argv[i + 1]);
        if (bits == 8)
            darwinDesiredDepth = 0;
        else if (bits == 15)
            darwinDesiredDepth = 1;
        else if (bits == 24)
            darwinDesiredDepth = 2;
        else
            FatalError("Unsupported pixel depth. Use 8, 15, or 24 bits\n");
        ErrorF("Attempting to use pixel depth of %i\n", bits);
        return 2;
    }
    if (!strcmp(argv[i], "-refresh")) {
        if (i == argc - 1)
            FatalError("-refresh must be followed by a number\n");
        darwinDesiredRefresh = atoi(argv[i + 1]);
        ErrorF("Attempting to use refresh rate of %i\n", darwinDesiredRefresh);
        return 2;
    }
    if (!strcmp(argv[i], "-showconfig") || !strcmp(argv[i], "-version")) {
        DarwinPrintBanner();
        exit(0);
    }
    if (!strcmp(argv[i], "-iokit"))
        return 1;
    return 0;
}

/* ---------------------------------------------------------------- start and exit hooks */

void
OsVendorInit(void)
{
    if (serverGeneration == 1) {
        if (getenv("TQ_LOG") || getenv("TQ_DEBUGMSG") || getenv("DEBUG"))
            LogSetParameter(XLOG_VERBOSITY, 1);
    }
}

void
OsVendorFatalError(const char *f, va_list args)
{
    ErrorF("   OsVendorFatalError\n");
}

void
DarwinModeGiveUp(void)
{
    /* Only the full-screen display mode has screens to release. */
}

void
ddxGiveUp(enum ExitCode error)
{
    if (error == EXIT_ERR_ABORT)
        ErrorF("   AbortDDX\n");
    else
        LogMessageVerb(X_INFO, 3, "Quitting XDarwin...\n");
    DarwinModeGiveUp();
    DarwinCloseStandardSocket();
}

/* ---------------------------------------------------------------- screens (in memory) */

/*
 * Until a display mode of the host drives the screens, the server keeps one 24-bit screen in
 * memory, sized by -size or 1024x768.
 */
static void *memoryScreenBits;

static Bool
darwinCursorOffScreen(ScreenPtr *ppScreen, int *x, int *y)
{
    return FALSE;
}

static void
darwinCrossScreen(ScreenPtr pScreen, Bool entering)
{
}

static miPointerScreenFuncRec darwinPointerScreenFuncs = {
    darwinCursorOffScreen,
    darwinCrossScreen,
    miPointerWarpCursor
};

static Bool
darwinSaveScreen(ScreenPtr pScreen, int on)
{
    return TRUE;
}

static CloseScreenProcPtr darwinWrappedCloseScreen;

static Bool
darwinCloseScreen(ScreenPtr pScreen)
{
    Bool ret;

    pScreen->CloseScreen = darwinWrappedCloseScreen;
    ret = (*pScreen->CloseScreen) (pScreen);
    free(memoryScreenBits);
    memoryScreenBits = NULL;
    return ret;
}

static Bool
darwinMemoryScreenInit(ScreenPtr pScreen, int argc, char **argv)
{
    int width = darwinDesiredWidth > 0 ? darwinDesiredWidth : 1024;
    int height = darwinDesiredHeight > 0 ? darwinDesiredHeight : 768;
    int dpi = 96;

    memoryScreenBits = calloc((size_t) width * height, 4);
    if (!memoryScreenBits)
        return FALSE;

    miClearVisualTypes();
    if (!miSetVisualTypesAndMasks(24, (1 << TrueColor) | (1 << DirectColor), 8, TrueColor,
                                  0xff0000, 0x00ff00, 0x0000ff))
        return FALSE;
    if (!miSetPixmapDepths())
        return FALSE;
    if (!fbScreenInit(pScreen, memoryScreenBits, width, height, dpi, dpi, width, 32))
        return FALSE;
    if (!fbPictureInit(pScreen, 0, 0))
        return FALSE;
    pScreen->SaveScreen = darwinSaveScreen;
    if (!miDCInitialize(pScreen, &darwinPointerScreenFuncs))
        return FALSE;
    if (!fbCreateDefColormap(pScreen))
        return FALSE;
    darwinWrappedCloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = darwinCloseScreen;
    return TRUE;
}

void
InitOutput(ScreenInfo *pScreenInfo, int argc, char **argv)
{
    static const int depths[] = { 1, 4, 8, 15, 16, 24, 32 };
    int i;

    pScreenInfo->imageByteOrder = IMAGE_BYTE_ORDER;
    pScreenInfo->bitmapScanlineUnit = BITMAP_SCANLINE_UNIT;
    pScreenInfo->bitmapScanlinePad = BITMAP_SCANLINE_PAD;
    pScreenInfo->bitmapBitOrder = BITMAP_BIT_ORDER;
    pScreenInfo->numPixmapFormats = 0;
    for (i = 0; i < (int) (sizeof depths / sizeof depths[0]); i++) {
        PixmapFormatRec *f = &pScreenInfo->formats[pScreenInfo->numPixmapFormats++];
        int d = depths[i];

        f->depth = d;
        f->bitsPerPixel = d == 1 ? 1 : d <= 4 ? 4 : d <= 8 ? 8 : d <= 16 ? 16 : 32;
        f->scanlinePad = BITMAP_SCANLINE_PAD;
    }

    if (AddScreen(darwinMemoryScreenInit, argc, argv) == -1)
        FatalError("Couldn't add screen\n");

    if (serverGeneration == 1)
        DarwinListenOnStandardSocket();
}

/* ---------------------------------------------------------------- input devices */

#define DARWIN_BUTTONS 7

static void
darwinPointerControl(DeviceIntPtr device, PtrCtrl *ctrl)
{
}

static int
DarwinMouseProc(DeviceIntPtr pPointer, int what)
{
    CARD8 map[DARWIN_BUTTONS + 1];
    Atom btn_labels[DARWIN_BUTTONS] = { 0 };
    Atom axes_labels[2] = { 0 };
    int i;

    switch (what) {
    case DEVICE_INIT:
        for (i = 0; i <= DARWIN_BUTTONS; i++)
            map[i] = i;
        btn_labels[0] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_LEFT);
        btn_labels[1] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_MIDDLE);
        btn_labels[2] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_RIGHT);
        btn_labels[3] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_WHEEL_UP);
        btn_labels[4] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_WHEEL_DOWN);
        btn_labels[5] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_HWHEEL_LEFT);
        btn_labels[6] = XIGetKnownProperty(BTN_LABEL_PROP_BTN_HWHEEL_RIGHT);
        axes_labels[0] = XIGetKnownProperty(AXIS_LABEL_PROP_ABS_X);
        axes_labels[1] = XIGetKnownProperty(AXIS_LABEL_PROP_ABS_Y);
        InitPointerDeviceStruct((DevicePtr) pPointer, map, DARWIN_BUTTONS, btn_labels,
                                darwinPointerControl, GetMotionHistorySize(), 2, axes_labels);
        InitValuatorAxisStruct(pPointer, 0, axes_labels[0], NO_AXIS_LIMITS, NO_AXIS_LIMITS,
                               1, 0, 1, Absolute);
        InitValuatorAxisStruct(pPointer, 1, axes_labels[1], NO_AXIS_LIMITS, NO_AXIS_LIMITS,
                               1, 0, 1, Absolute);
        break;
    case DEVICE_ON:
        pPointer->public.on = TRUE;
        break;
    case DEVICE_OFF:
        pPointer->public.on = FALSE;
        break;
    case DEVICE_CLOSE:
        break;
    }
    return Success;
}

static int
DarwinKeybdProc(DeviceIntPtr pDev, int what)
{
    switch (what) {
    case DEVICE_INIT:
        InitKeyboardDeviceStruct(pDev, NULL, NULL, NULL);
        break;
    case DEVICE_ON:
        pDev->public.on = TRUE;
        break;
    case DEVICE_OFF:
        pDev->public.on = FALSE;
        break;
    case DEVICE_CLOSE:
        break;
    }
    return Success;
}

/* The event pipe only wakes the server; the ring is drained in ProcessInputEvents. */
static void
darwinEventPipeReadable(int fd, int ready, void *data)
{
}

void
InitInput(int argc, char **argv)
{
    Atom xiclass;

    darwinPointer = AddInputDevice(serverClient, DarwinMouseProc, TRUE);
    xiclass = MakeAtom(XI_MOUSE, sizeof(XI_MOUSE) - 1, TRUE);
    AssignTypeAndName(darwinPointer, xiclass, "Tamarack pointer");

    darwinKeyboard = AddInputDevice(serverClient, DarwinKeybdProc, TRUE);
    xiclass = MakeAtom(XI_KEYBOARD, sizeof(XI_KEYBOARD) - 1, TRUE);
    AssignTypeAndName(darwinKeyboard, xiclass, "Tamarack keyboard");

    if (!mieqInit())
        FatalError("Couldn't initialize the input queue\n");
    DarwinEQInit(darwinKeyboard, darwinPointer);
    if (darwinEventReadFD >= 0)
        SetNotifyFd(darwinEventReadFD, darwinEventPipeReadable, X_NOTIFY_READ, NULL);

    /* Tell the main thread that this server generation has started. */
    QuartzMessageMainThread(kQuartzMsgServerStarted, NULL, 0);
}

void
CloseInput(void)
{
    if (darwinEventReadFD >= 0)
        RemoveNotifyFd(darwinEventReadFD);
    mieqFini();
}

void
DDXRingBell(int volume, int pitch, int duration)
{
}
