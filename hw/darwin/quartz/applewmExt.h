/*
 * The "Apple-WM" extension: how the window manager drives the native frames of the rootless
 * display and talks to the application. The display mode hands the extension its back-end
 * operations; the device layer tells it about activation and menu actions.
 */
#ifndef APPLEWMEXT_H
#define APPLEWMEXT_H

#include "window.h"
#include "regionstr.h"

/* Back-end operations, in the order the requests use them; an empty slot is not supported.
 * Each answers 0 (Success) or an X error code; FrameGetRect and FrameHitTest answer nonzero on
 * failure. */
typedef int (*DisableUpdateProc) (void);
typedef int (*EnableUpdateProc) (void);
typedef int (*SetWindowLevelProc) (WindowPtr pWin, int level);
typedef int (*FrameGetRectProc) (int type, int frameClass, const BoxRec *outer,
                                 const BoxRec *inner, BoxRec *result);
typedef int (*FrameHitTestProc) (int frameClass, int x, int y, const BoxRec *outer,
                                 const BoxRec *inner, int *result);
typedef int (*FrameDrawProc) (WindowPtr pWin, int frameClass, unsigned int attr,
                              const BoxRec *outer, const BoxRec *inner, unsigned int titleLength,
                              const unsigned char *title);
typedef int (*SendPSNProc) (uint32_t high, uint32_t low);
typedef int (*AttachTransientProc) (WindowPtr pWinChild, WindowPtr pWinParent);

typedef struct _AppleWMProcs {
    DisableUpdateProc DisableUpdate;
    EnableUpdateProc EnableUpdate;
    SetWindowLevelProc SetWindowLevel;
    FrameGetRectProc FrameGetRect;
    FrameHitTestProc FrameHitTest;
    FrameDrawProc FrameDraw;
    SendPSNProc SendPSN;
    AttachTransientProc AttachTransient;
} AppleWMProcsRec, *AppleWMProcsPtr;

/* Notifications (event number added to the event base) and the masks that select them. */
#define AppleWMControllerNotify 0
#define AppleWMActivationNotify 1
#define AppleWMPasteboardNotify 2
#define AppleWMControllerNotifyMask (1L << 0)
#define AppleWMActivationNotifyMask (1L << 1)
#define AppleWMPasteboardNotifyMask (1L << 2)
#define AppleWMNumberEvents 3

/* Errors (added to the error base). */
#define AppleWMClientNotLocal 0
#define AppleWMOperationNotSupported 1
#define AppleWMNumberErrors 2

/* Kinds of the activation notification. */
#define AppleWMIsActive 0
#define AppleWMIsInactive 1

/* Window levels accepted by SetWindowLevel. */
#define AppleWMMaxWindowLevel 4

/* Registers the extension for this server generation with the back end's operations. */
void AppleWMExtensionInit(AppleWMProcsPtr procsPtr);

/* Delivers a notification to every client whose selection includes mask. */
void AppleWMSendEvent(int type, unsigned int mask, int which, int arg);

/* The union of every client's selection (read by the main thread without a lock). */
unsigned int AppleWMSelectedEvents(void);

/* Sets "_NATIVE_SCREEN_ORIGIN" on a root window: the screen's place in the host layout. */
void AppleWMSetScreenOrigin(WindowPtr pWin);

#endif
