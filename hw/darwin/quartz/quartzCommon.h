/*
 * What the X server thread (C, with the core's headers) and the application side (C++ and Qt)
 * share. Plain C with no X server header, so both sides can include it.
 */
#ifndef QUARTZCOMMON_H
#define QUARTZCOMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Process-wide values of the front-end. */
extern int quartzRootless;          /* -1 not chosen, 0 full screen, 1 rootless */
extern int quartzStartClients;      /* start the X clients once the server is up */
extern int quartzServerQuitting;    /* the application has decided to quit the server */
extern int quartzServerVisible;     /* the X server considers itself shown */
extern int darwinEventReadFD;
extern int darwinEventWriteFD;
extern int argcGlobal;
extern char **argvGlobal;
extern char **envpGlobal;

/* The display number the server runs on ("0" until the lock is taken). */
const char *QuartzDisplayName(void);

/*
 * Event record: 32 bytes laid out like an X protocol event.
 *   byte 0 type, byte 1 detail, bytes 4-7 time, bytes 8-11 type again,
 *   bytes 12..27 up to four 32-bit arguments, bytes 20-23 root x and y (16-bit each).
 */
typedef struct DarwinEventRecord {
    uint8_t bytes[32];
} DarwinEventRecord;

static inline uint8_t DarwinEventType(const DarwinEventRecord *e) { return e->bytes[0]; }
static inline uint8_t DarwinEventDetail(const DarwinEventRecord *e) { return e->bytes[1]; }
static inline uint32_t DarwinEventGet32(const DarwinEventRecord *e, int offset)
{
    uint32_t v;
    __builtin_memcpy(&v, e->bytes + offset, 4);
    return v;
}
static inline void DarwinEventSet32(DarwinEventRecord *e, int offset, uint32_t v)
{
    __builtin_memcpy(e->bytes + offset, &v, 4);
}
static inline int16_t DarwinEventGet16(const DarwinEventRecord *e, int offset)
{
    int16_t v;
    __builtin_memcpy(&v, e->bytes + offset, 2);
    return v;
}
static inline void DarwinEventSet16(DarwinEventRecord *e, int offset, int16_t v)
{
    __builtin_memcpy(e->bytes + offset, &v, 2);
}
#define DARWIN_EVENT_TIME 4
#define DARWIN_EVENT_ARG(i) (12 + 4 * (i))
#define DARWIN_EVENT_ROOTX 20
#define DARWIN_EVENT_ROOTY 22

/* Application-defined event types. */
enum {
    kQuartzEventUpdateModifiers = 36,
    kQuartzEventUpdateButtons = 37,
    kQuartzEventScrollWheel = 38,
    kQuartzEventShow = 39,
    kQuartzEventHide = 40,
    kQuartzEventSetRootClip = 41,
    kQuartzEventQuit = 42,
    kQuartzEventReadPasteboard = 43,
    kQuartzEventWritePasteboard = 44,
    kQuartzEventReloadKeymap = 45,
    kQuartzEventControllerNotify = 46,
    kQuartzEventPasteboardNotify = 47,
    kQuartzEventDisplayChanged = 48,
    kQuartzEventWindowStateChanged = 49,
    kQuartzEventPluginNotice = 50,
    kQuartzEventRestoreScreenConfig = 51,
    kQuartzEventGammaReset = 52,
    kQuartzEventGammaOn = 53,
    kQuartzEventGammaOff = 54,
    kQuartzEventControlBreak = 55
};

/* Messages from the X server thread to the main thread. */
enum {
    kQuartzMsgServerHidden = 0,
    kQuartzMsgServerStarted = 1,
    kQuartzMsgServerThreadEnded = 2,
    kQuartzMsgCursorUpdate = 3,
    kQuartzMsgPostEvent = 4,
    kQuartzMsgSetWindowMenu = 5,
    kQuartzMsgSetWindowMenuCheck = 6,
    kQuartzMsgSetFrontProcess = 7,
    kQuartzMsgSetCanQuit = 8
};

/* --- Implemented on the X server side (C) --- */

/*
 * The Apple-WM notifications some X client (the window manager) selected: 1 controller, 4
 * pasteboard. Read by the delegate's menus; the application side answers 0 while the server
 * has no such extension.
 */
unsigned int AppleWMSelectedEvents(void);

/* Queues a copy of a record on the event ring (any producer thread). A full ring drops it. */
void DarwinEQEnqueue(const DarwinEventRecord *e);

/* Builds an application-defined record with up to four int arguments and queues it. */
void QuartzMessageServerThread(int type, int argCount, ...);

/* The X server's clock in milliseconds (safe from any thread). */
uint32_t DarwinServerTime(void);

/* The body of the X server thread: runs the X server's main on the saved arguments. */
int QuartzRunServerMain(void);

/* First and later entries of the front-end from main. */
int DarwinHandleGUI(int argc, char **argv, char **envp);

/* Fills buf with the banner text (what -version prints). */
void DarwinPrintBanner(void);

/* Globals that X11 preference setters change while the server runs (plain ints). */
extern int darwinFakeButtons;
extern unsigned int darwinFakeMouse2Mask;
extern unsigned int darwinFakeMouse3Mask;
extern int darwinMouseAccelChange;
extern int quartzUseSysBeep;
extern int quartzEnableKeyEquivalents;

/* Reads the X11 preferences into the front-end's globals (X server thread). */
void QuartzReadPreferences(void);

/* Installs the in-memory display mode (screens kept in memory, nothing shown on the host). */
void QuartzInstallMemoryMode(void);

/*
 * The display mode's main-thread operations. Each answers 0 when the mode lacks the operation
 * (nothing was done); QuartzModeIsX11Window answers whether the native window is an X window's.
 */
int QuartzModeIsX11Window(void *nativeWindow, int windowNumber);
int QuartzModeHideWindows(int hide);
int QuartzModeCaptureScreens(void);
int QuartzModeReleaseScreens(void);
int QuartzModeScreenChanged(void);
int QuartzModeCursorUpdate(void);

/* --- Implemented on the application side (C++) --- */

/* The X11 preferences that QuartzReadPreferences copies into the server's globals. */
typedef struct QuartzPreferenceValues {
    int display;
    int fakeButtons;
    unsigned int button2Mask;
    unsigned int button3Mask;
    int mouseAccelChange;
    int systemBeep;
    int enableKeyEquivalents;
    int xinerama;
    int useAGL;
    int depth;
} QuartzPreferenceValues;
void QuartzCopyPreferences(QuartzPreferenceValues *values);

/* Whether full-screen mode should show the system's own cursor at this depth ("UseQDCursor"). */
int QuartzFSUseQDCursor(int depth);

/* Plays the desktop's system beep (any thread; the beep is played on the main thread). */
void QuartzSystemBeep(void);

/* Sets the host's mouse acceleration; 0 on success, otherwise an error code. Any thread. */
int QuartzSetMouseAcceleration(int acceleration);

/*
 * Main thread, before the application object exists: whether the host display the windows
 * will be shown on can be reached. When the toolkit is to use the host's X display and that
 * display cannot be opened, prints one line naming it and answers 0 (the toolkit would abort
 * the process instead).
 */
int QuartzCheckHostDisplay(int argc, char **argv);

/* Any thread: the height of the menu-bar strip the screens leave to the desktop (0 when the
 * menu-bar information is not used). */
int QuartzMenuBarHeight(void);

/* X server thread: an X client took (1) or gave up (0) an active pointer grab; the host
 * pointer follows on the main thread. */
void QuartzSetHostPointerGrab(int grabbed);

/*
 * The application object's full-screen switch, for the X server's RandR support (X server
 * thread). The switches run on the main thread while this thread waits, unless the server is
 * quitting meanwhile; the first answers whether the main display is then in full-screen mode
 * with a mode of that width, height and rate, the second whether it ran.
 */
struct TQDisplayMode;
int QuartzAppIsInFullScreenMode(void);
int QuartzAppSwitchToFullScreenMode(const struct TQDisplayMode *mode);
int QuartzAppSwitchToNonFullScreenMode(void);

/* Runs the application's main loop on the main thread; returns its exit status. */
int QuartzApplicationMain(int argc, char **argv);

/* Sends a message to the main thread without waiting; a message that cannot be queued is lost. */
void QuartzMessageMainThread(unsigned msgid, const void *data, size_t length);

/* Sends the window list to the main thread (message 5). */
void QuartzSetWindowMenu(int count, const char **titles, const char *shortcuts);

#ifdef __cplusplus
}
#endif

#endif
