/*
 * The device layer's side of the display mode: the mode table in use, the per-generation
 * set-up around it (mode records, audio, block and wakeup handlers, PseudoramiX), and the
 * entry points that the main thread uses to reach the mode's main-thread operations.
 */
#include <dix-config.h>

#include <stdlib.h>

#include <X11/X.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "scrnintstr.h"
#include "globals.h"
#include "inputstr.h"

#include "darwin.h"
#include "quartz.h"

QuartzModeProcsPtr quartzProcs = NULL;
DevPrivateKeyRec quartzScreenKeyRec;

int darwinMouseAccelChange = 1;
int quartzUseSysBeep = 0;
int quartzUseAGL = 1;
const char *quartzOpenGLBundle = NULL;
int noPseudoramiXExtension = 1;

/* The PseudoramiX extension, when it is part of the server. */
extern void PseudoramiXExtensionInit(int argc, char **argv) __attribute__((weak));

static QuartzModeProcsPtr
activeMode(void)
{
    if (!quartzProcs) {
        /* No display mode of the host was installed: keep the screens in memory. */
        quartzProcs = &quartzMemoryModeProcs;
    }
    return quartzProcs;
}

void
QuartzInstallMemoryMode(void)
{
    quartzProcs = &quartzMemoryModeProcs;
}

/* ---------------------------------------------------------------- block and wakeup handlers */

/* The application side's host pointer grab; absent where no application side is linked. */
void QuartzSetHostPointerGrab(int grabbed) __attribute__((weak));

/*
 * While a client holds an active grab of the pointer (GrabPointer, not the grab of a pressed
 * button), the host pointer is grabbed for the application as well: clicks and motion outside
 * the X windows then reach the grabbing client too.
 */
static void
followPointerGrab(void)
{
    static Bool hostGrabbed;
    DeviceIntPtr pointer = inputInfo.pointer;
    Bool grabbed = pointer && pointer->deviceGrab.grab && !pointer->deviceGrab.fromPassiveGrab &&
        !pointer->deviceGrab.implicitGrab;

    if (grabbed == hostGrabbed || !QuartzSetHostPointerGrab)
        return;
    hostGrabbed = grabbed;
    QuartzSetHostPointerGrab(grabbed);
}

/*
 * Around each wait of the server loop. Nothing the server thread does leaves objects to be
 * released per turn; before the wait the host follows the pointer grab.
 */
static void
QuartzBlockHandler(void *blockData, void *timeout)
{
    followPointerGrab();
}

static void
QuartzWakeupHandler(void *blockData, int result)
{
}

/* ---------------------------------------------------------------- output */

void
DarwinSetColorFormat(DarwinFramebufferPtr dfb)
{
    dfb->colorType = TrueColor;
    dfb->bitsPerComponent = 8;
    dfb->bitsPerPixel = 32;
    dfb->depth = 24;
    if (darwinDesiredDepth == 0) {
        dfb->colorType = PseudoColor;
        dfb->bitsPerPixel = 8;
        dfb->depth = 8;
    }
    else if (darwinDesiredDepth == 1) {
        dfb->bitsPerComponent = 5;
        dfb->bitsPerPixel = 16;
        dfb->depth = 15;
    }
}

void
DarwinModeInitOutput(int argc, char **argv)
{
    static Bool audioSetUp = FALSE;
    QuartzModeProcsPtr mode = activeMode();

    if (!dixRegisterPrivateKey(&quartzScreenKeyRec, PRIVATE_SCREEN, sizeof(QuartzScreenRec)))
        FatalError("Could not register the display mode's screen private\n");

    if (!audioSetUp) {
        audioSetUp = TRUE;
        QuartzAudioInit();
    }

    if (!RegisterBlockAndWakeupHandlers(QuartzBlockHandler, QuartzWakeupHandler, NULL))
        FatalError("Could not register block and wakeup handlers.");

    if (mode->DisplayInit)
        mode->DisplayInit();

    /* XINERAMA is answered from the mode's display list: a mode without one offers none. */
    if (!noPseudoramiXExtension && PseudoramiXExtensionInit && mode->AddPseudoramiXScreens)
        PseudoramiXExtensionInit(argc, argv);
}

Bool
DarwinModeAddScreen(int index, ScreenPtr pScreen)
{
    QuartzModeProcsPtr mode = activeMode();

    /* The mode's own record is the zero-filled private under quartzScreenKey. */
    if (!mode->AddScreen)
        return FALSE;
    return mode->AddScreen(index, pScreen);
}

Bool
DarwinModeSetupScreen(int index, ScreenPtr pScreen)
{
    QuartzModeProcsPtr mode = activeMode();

    if (mode->SetupScreen && !mode->SetupScreen(index, pScreen))
        return FALSE;
    if (mode->InitCursor && !mode->InitCursor(pScreen))
        return FALSE;
    return TRUE;
}

void
DarwinModeInitInput(int argc, char **argv)
{
    QuartzModeProcsPtr mode = activeMode();

    /* Tell the main thread that this server generation has started. */
    QuartzMessageMainThread(kQuartzMsgServerStarted, NULL, 0);

    if (mode->InitInput)
        mode->InitInput(argc, argv);
}

/* ---------------------------------------------------------------- main-thread operations */

int
QuartzModeIsX11Window(void *nativeWindow, int windowNumber)
{
    QuartzModeProcsPtr mode = quartzProcs;

    return mode && mode->IsX11Window ? mode->IsX11Window(nativeWindow, windowNumber) : 0;
}

int
QuartzModeHideWindows(int hide)
{
    QuartzModeProcsPtr mode = quartzProcs;

    if (!mode || !mode->HideWindows)
        return 0;
    mode->HideWindows(hide);
    return 1;
}

int
QuartzModeCaptureScreens(void)
{
    QuartzModeProcsPtr mode = quartzProcs;

    if (!mode || !mode->CaptureScreens)
        return 0;
    mode->CaptureScreens();
    return 1;
}

int
QuartzModeReleaseScreens(void)
{
    QuartzModeProcsPtr mode = quartzProcs;

    if (!mode || !mode->ReleaseScreens)
        return 0;
    mode->ReleaseScreens();
    return 1;
}

int
QuartzModeScreenChanged(void)
{
    QuartzModeProcsPtr mode = quartzProcs;

    if (!mode || !mode->ScreenChanged)
        return 0;
    mode->ScreenChanged();
    return 1;
}

int
QuartzModeCursorUpdate(void)
{
    QuartzModeProcsPtr mode = quartzProcs;

    if (!mode || !mode->CursorUpdate)
        return 0;
    mode->CursorUpdate();
    return 1;
}
