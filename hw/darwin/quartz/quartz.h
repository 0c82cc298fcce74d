/*
 * The display-mode table and the device layer's own per-screen records (X server thread, C, with
 * the core's headers).
 *
 * The front-end reaches its display mode only through a table of 19 operations; a slot the mode
 * leaves empty means "not supported" and callers skip it.
 */
#ifndef QUARTZ_H
#define QUARTZ_H

#include <X11/X.h>
#include "scrnintstr.h"
#include "input.h"
#include "windowstr.h"
#include "privates.h"
#include "quartzCommon.h"

typedef void (*DisplayInitProc) (void);
typedef Bool (*AddScreenProc) (int index, ScreenPtr pScreen);
typedef Bool (*SetupScreenProc) (int index, ScreenPtr pScreen);
typedef void (*InitInputProc) (int argc, char **argv);
typedef Bool (*InitCursorProc) (ScreenPtr pScreen);
typedef void (*CursorUpdateProc) (void);
typedef void (*SuspendScreenProc) (ScreenPtr pScreen);
typedef void (*ResumeScreenProc) (ScreenPtr pScreen, int x, int y);
typedef void (*CaptureScreensProc) (void);
typedef void (*ReleaseScreensProc) (void);
typedef void (*ScreenChangedProc) (void);
typedef void (*AddPseudoramiXScreensProc) (int *x, int *y, int *width, int *height);
typedef void (*UpdateScreenProc) (ScreenPtr pScreen);
typedef Bool (*IsX11WindowProc) (void *nativeWindow, int windowNumber);
typedef void (*HideWindowsProc) (Bool hide);
typedef void *(*FrameForWindowProc) (WindowPtr pWin, Bool create);
typedef WindowPtr (*TopLevelParentProc) (WindowPtr pWindow);
typedef Bool (*CreateSurfaceProc) (ScreenPtr pScreen, Drawable id, DrawablePtr pDrawable,
                                   unsigned int clientId, unsigned int *surfaceId,
                                   unsigned int key[2], void (*notify) (void *arg, void *data),
                                   void *notifyData);
typedef Bool (*DestroySurfaceProc) (ScreenPtr pScreen, Drawable id, DrawablePtr pDrawable,
                                    void (*notify) (void *arg, void *data), void *notifyData);

typedef struct _QuartzModeProcs {
    DisplayInitProc DisplayInit;                        /* 0 */
    AddScreenProc AddScreen;                            /* 1 */
    SetupScreenProc SetupScreen;                        /* 2 */
    InitInputProc InitInput;                            /* 3 */
    InitCursorProc InitCursor;                          /* 4 */
    CursorUpdateProc CursorUpdate;                      /* 5 */
    SuspendScreenProc SuspendScreen;                    /* 6 */
    ResumeScreenProc ResumeScreen;                      /* 7 */
    CaptureScreensProc CaptureScreens;                  /* 8 */
    ReleaseScreensProc ReleaseScreens;                  /* 9 */
    ScreenChangedProc ScreenChanged;                    /* 10 */
    AddPseudoramiXScreensProc AddPseudoramiXScreens;    /* 11 */
    UpdateScreenProc UpdateScreen;                      /* 12 */
    IsX11WindowProc IsX11Window;                        /* 13 */
    HideWindowsProc HideWindows;                        /* 14 */
    FrameForWindowProc FrameForWindow;                  /* 15 */
    TopLevelParentProc TopLevelParent;                  /* 16 */
    CreateSurfaceProc CreateSurface;                    /* 17 */
    DestroySurfaceProc DestroySurface;                  /* 18 */
} QuartzModeProcsRec, *QuartzModeProcsPtr;

/* The active display mode; the in-memory mode stands in when no other mode was installed. */
extern QuartzModeProcsPtr quartzProcs;

/* The in-memory display mode (screens kept in memory, no host windows). */
extern QuartzModeProcsRec quartzMemoryModeProcs;

/*
 * Screen description that the mode's add-screen fills, one per X screen, kept in the screen's
 * private under darwinScreenKey.
 */
typedef struct {
    void *framebuffer;
    int x, y;
    int width, height;
    int pitch;              /* bytes per row */
    int colorType;          /* StaticColor, PseudoColor or TrueColor */
    int bitsPerPixel;       /* 8, 16 or 32 */
    int depth;              /* 8, 15 or 24 */
    int bitsPerComponent;
} DarwinFramebufferRec, *DarwinFramebufferPtr;

extern DevPrivateKeyRec darwinScreenKeyRec;
#define darwinScreenKey (&darwinScreenKeyRec)
#define SCREEN_PRIV(pScreen) \
    ((DarwinFramebufferPtr) dixLookupPrivate(&(pScreen)->devPrivates, darwinScreenKey))

/* The display mode's own zero-filled record per screen, under quartzScreenKey. */
typedef struct {
    void *modeData;
} QuartzScreenRec, *QuartzScreenPtr;

extern DevPrivateKeyRec quartzScreenKeyRec;
#define quartzScreenKey (&quartzScreenKeyRec)
#define QUARTZ_PRIV(pScreen) \
    ((QuartzScreenPtr) dixLookupPrivate(&(pScreen)->devPrivates, quartzScreenKey))

/* Set by the mode's display-init: how many screens to add. */
extern int darwinScreensFound;

/* Globals of the device layer. */
extern int darwinMouseAccelChange;
extern int quartzUseSysBeep;
extern int quartzUseAGL;
extern const char *quartzOpenGLBundle;
extern int noPseudoramiXExtension;

/* The colour class and pixel format that the desired depth asks for: 24-bit TrueColor in 32-bit
 * pixels, or 8-bit PseudoColor (depth code 0), or 15-bit TrueColor in 16-bit pixels (code 1). */
void DarwinSetColorFormat(DarwinFramebufferPtr dfb);

/* Entry points used by InitOutput and InitInput. */
void DarwinModeInitOutput(int argc, char **argv);
Bool DarwinModeAddScreen(int index, ScreenPtr pScreen);
Bool DarwinModeSetupScreen(int index, ScreenPtr pScreen);
void DarwinModeInitInput(int argc, char **argv);
void DarwinAdjustScreenOrigins(ScreenInfo *pScreenInfo);
void DarwinModeBell(int volume, DeviceIntPtr pDevice, void *ctrl, int feedbackClass);
void xf86SetRootClip(ScreenPtr pScreen, Bool enable);

/* Gives a screen a new pixel size; its size in millimetres scales with it. */
void QuartzSetScreenSize(ScreenPtr pScreen, int width, int height);
/* Event 48: the screen follows the host's displays (with PseudoramiX and one X screen). */
void QuartzUpdateScreens(void);

/* The synthesized beep (set up once, started by the bell). */
void QuartzAudioInit(void);
int QuartzAudioAvailable(void);
void QuartzAudioBell(double frequency, double amplitude, unsigned int durationMs);

/* The GLX back end, loaded through the front-end's loader on first use. */
void DarwinGlxExtensionInit(void);
void DarwinGlxRegister(void);

/* The host pasteboard and the X cut buffer (events 43 and 44). */
void QuartzReadPasteboard(void);
void QuartzWritePasteboard(void);
/* A copy of the first CUT_BUFFER0 of type STRING, format 8 (free it), or NULL. */
char *QuartzReadCutBuffer(void);

/* The relocated XKB folder of the X11 tree. */
const char *GetXkbBaseDirectory(void);

#endif
