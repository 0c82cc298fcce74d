/*
 * The device-dependent layer's own declarations (X server thread, C, with the core's headers).
 */
#ifndef DARWIN_H
#define DARWIN_H

#include <X11/X.h>
#include "scrnintstr.h"
#include "inputstr.h"
#include "quartz/quartzCommon.h"

/* Command-line and preference globals. */
extern int darwinFakeButtons;
extern unsigned int darwinFakeMouse2Mask;
extern unsigned int darwinFakeMouse3Mask;
extern int darwinSwapAltMeta;
extern int darwinSyncKeymap;
extern int darwinDesiredWidth, darwinDesiredHeight;
extern int darwinDesiredDepth;
extern int darwinDesiredRefresh;
extern int darwinScrollThreshold;
extern int darwinMainScreenX, darwinMainScreenY;

extern DeviceIntPtr darwinPointer;
extern DeviceIntPtr darwinKeyboard;

/* Lock state kept by our LockServer (the core's option parser sets nolock). */
extern char LockFile[1024];
extern Bool StillLocking;
extern Bool nolock;

/* Options and banner. */
/* The folder of the application's resources: <bundle>/Contents/Resources. */
Bool DarwinResourcesFolder(char *out, size_t size);
const char *DarwinSupportAddress(void);
int DarwinModeProcessArgument(int argc, char *argv[], int i);
unsigned int DarwinParseModifierList(const char *list);
void DarwinModeGiveUp(void);
void DarwinListenOnStandardSocket(void);
void DarwinCloseStandardSocket(void);
/* Removes the lock file and the listening sockets while they are still this server's. */
void DarwinRemoveServerFiles(void);
Bool DarwinDisplayHeldElsewhere(int n);
/* NULL when the socket folder at path can be used (made when missing), else what is wrong
 * with it, written into why. */
const char *DarwinCheckSocketFolder(const char *path, char *why, size_t size);

/* Event ring. */
Bool DarwinEQInit(DeviceIntPtr keyboard, DeviceIntPtr pointer);
void DarwinEQSwitchScreen(ScreenPtr pScreen, Bool fromCore);
/* The cursor operations' screen changes (the pointer past its screen's edge, a warp). */
Bool DarwinCursorOffScreen(ScreenPtr *ppScreen, int *x, int *y);
void DarwinWarpSwitchScreen(DeviceIntPtr pDev, ScreenPtr pScreen);
void DarwinModeProcessEvent(xEvent *xe);

/* Keyboard (key codes and modifier keys). */
int DarwinMacKeycodeToXKeycode(int macKeycode);
int DarwinModifierNXMaskToNXKey(unsigned int mask);
int DarwinModifierNXKeyToNXKeycode(int nxKey, int side);
int DarwinModifierStringToNXKey(const char *name);
unsigned int DarwinModifierNXKeyToNXMask(int nxKey);
void DarwinLoadKeyboardMapping(KeySymsRec *keySyms);
void DarwinKeyboardInit(DeviceIntPtr pDev);
void DarwinKeyboardReload(DeviceIntPtr pDev);
/* Presses (down) or releases the modifier keys of the flags / of one flag bit (drain). */
void DarwinUpdateModifiers(Bool down, unsigned int flags, CARD32 time);
void DarwinPressModifierMask(Bool down, unsigned int mask, CARD32 time);

/*
 * Where drained input goes. The default sink delivers to the core's devices; tests install
 * a recording one. Key codes here are X key codes (slot + 8).
 */
typedef struct DarwinInputSink {
    void (*key)(int xKeycode, Bool down, CARD32 time);
    void (*button)(int button, Bool down, int x, int y, CARD32 time);
    void (*motion)(int x, int y, CARD32 time);
    void (*screenChanged)(ScreenPtr pScreen, int x, int y);
    void (*modeEvent)(xEvent *xe);
    void (*restoreScreenConfig)(void);
} DarwinInputSink;

void DarwinSetInputSink(const DarwinInputSink *sink);
const DarwinInputSink *DarwinDefaultInputSink(void);

/* Drains and dispatches one record as ProcessInputEvents does (tests call it directly). */
void DarwinDispatchRecord(xEvent *xe);
void DarwinResetInputState(void);
/* The ring's occupancy, for tests. */
int DarwinEQLength(void);
void DarwinEQReset(void);

#endif
