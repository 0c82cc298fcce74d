/*
 * The window-plugin display mode: loads the plugin, builds one X screen per host display (or
 * one spanning them all with PseudoramiX), forwards the plugin's events to the event ring and
 * answers the main thread's questions about frames.
 */
#include <dix-config.h>

#include <dlfcn.h>
#include <pthread.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/X.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "pixmapstr.h"
#include "gcstruct.h"
#include "mi.h"
#include "mipointer.h"
#include "damage.h"
#include "privates.h"
#include "servermd.h"

#include "darwin.h"
#include "quartz.h"
#include "xpr.h"
#include "applewmExt.h"
#include "xprCursor.h"
#include "Displays.h"
#include "dri.h"

#define XPR_DECLARE_STORAGE(name) __typeof__(name) *name##_ptr;
XPR_PLUGIN_FUNCTIONS(XPR_DECLARE_STORAGE)
unsigned int *xp_copy_bytes_threshold_ptr;
unsigned int *xp_fill_bytes_threshold_ptr;
unsigned int *xp_composite_area_threshold_ptr;
unsigned int *xp_scroll_area_threshold_ptr;
xp_set_dock_proxy_proc xp_set_dock_proxy_ptr;
__typeof__(xp_set_window_class) *xp_set_window_class_ptr;
__typeof__(xp_set_window_icon) *xp_set_window_icon_ptr;

/* The events the mode listens to: display changes, window state, surfaces, close requests. */
#define XPR_EVENT_MASK (XP_EVENT_DISPLAY_CHANGED | XP_EVENT_WINDOW_STATE | \
                        XP_EVENT_SURFACE_DESTROYED | XP_EVENT_SURFACE_CHANGED | \
                        XP_EVENT_WINDOW_CLOSE | XP_EVENT_WINDOW_GEOMETRY)

#ifndef TQ_XPLUGIN_NAME
#define TQ_XPLUGIN_NAME "libxplugin.so"
#endif


static void xprDisplayInit(void);
static Bool xprAddScreen(int index, ScreenPtr pScreen);
static Bool xprSetupScreen(int index, ScreenPtr pScreen);
static void xprInitInput(int argc, char **argv);
static void xprAddPseudoramiXScreens(int *x, int *y, int *width, int *height);
static void xprUpdateScreen(ScreenPtr pScreen);
static Bool xprIsX11Window(void *nativeWindow, int windowNumber);
static void xprHideWindows(Bool hide);
static void xprBlockHandler(void *data, void *timeout);

/* The X server thread, and a hide (1) or show (2) request left for it by another thread. */
static pthread_t serverThread;
static int pendingHide;
static void xprWakeupHandler(void *data, int result);

static QuartzModeProcsRec xprModeProcs = {
    xprDisplayInit,
    xprAddScreen,
    xprSetupScreen,
    xprInitInput,
    QuartzInitCursor,
    NULL,                       /* cursor-update */
    QuartzSuspendXCursor,
    QuartzResumeXCursor,
    NULL,                       /* capture-screens */
    NULL,                       /* release-screens */
    NULL,                       /* screen-changed */
    xprAddPseudoramiXScreens,
    xprUpdateScreen,
    xprIsX11Window,
    xprHideWindows,
    (FrameForWindowProc) RootlessFrameForWindow,
    TopLevelParent,
    DRICreateSurface,
    DRIDestroySurface
};

/* ---------------------------------------------------------------- loading the plugin */

/* The plugin sits in the bundle's lib folder next to Contents/MacOS; TQ_XPLUGIN names
 * another file (tests). The application checks the same file before it starts the server. */
void
xprWindowPluginPath(char *path, size_t size)
{
    const char *env = getenv("TQ_XPLUGIN");
    char exe[PATH_MAX];
    ssize_t n;
    char *slash;

    if (env && *env) {
        snprintf(path, size, "%s", env);
        return;
    }
    n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        snprintf(path, size, "%s", TQ_XPLUGIN_NAME);
        return;
    }
    exe[n] = '\0';
    slash = strrchr(exe, '/');          /* .../Contents/MacOS/Tamarack */
    if (slash)
        *slash = '\0';
    slash = strrchr(exe, '/');          /* .../Contents/MacOS */
    if (slash)
        *slash = '\0';
    snprintf(path, size, "%s/lib/%s", exe, TQ_XPLUGIN_NAME);
}

Bool
QuartzModeBundleInit(void)
{
#define XPR_ENTRY(name) { #name, (void **) &name##_ptr },
    struct {
        const char *name;
        void **where;
    } entries[] = {
        { "xp_composite_area_threshold", (void **) &xp_composite_area_threshold_ptr },
        XPR_ENTRY(xp_composite_pixels)
        XPR_ENTRY(xp_configure_surface)
        XPR_ENTRY(xp_configure_window)
        XPR_ENTRY(xp_copy_bytes)
        { "xp_copy_bytes_threshold", (void **) &xp_copy_bytes_threshold_ptr },
        XPR_ENTRY(xp_copy_window)
        XPR_ENTRY(xp_create_surface)
        XPR_ENTRY(xp_create_window)
        XPR_ENTRY(xp_destroy_surface)
        XPR_ENTRY(xp_destroy_window)
        XPR_ENTRY(xp_disable_update)
        XPR_ENTRY(xp_export_surface)
        XPR_ENTRY(xp_fill_bytes)
        { "xp_fill_bytes_threshold", (void **) &xp_fill_bytes_threshold_ptr },
        XPR_ENTRY(xp_flush_window)
        XPR_ENTRY(xp_frame_draw)
        XPR_ENTRY(xp_frame_get_rect)
        XPR_ENTRY(xp_frame_hit_test)
        XPR_ENTRY(xp_get_native_window)
        XPR_ENTRY(xp_hide_cursor)
        XPR_ENTRY(xp_init)
        XPR_ENTRY(xp_lock_window)
        XPR_ENTRY(xp_lookup_native_window)
        XPR_ENTRY(xp_mark_window)
        XPR_ENTRY(xp_reenable_update)
        { "xp_scroll_area_threshold", (void **) &xp_scroll_area_threshold_ptr },
        XPR_ENTRY(xp_select_events)
        XPR_ENTRY(xp_set_cursor)
        XPR_ENTRY(xp_show_cursor)
        XPR_ENTRY(xp_unlock_window)
        XPR_ENTRY(xp_warp_cursor)
    };
#undef XPR_ENTRY
    char path[PATH_MAX];
    void *handle;
    size_t i;

    xprWindowPluginPath(path, sizeof path);
    handle = dlopen(path, RTLD_LOCAL | RTLD_LAZY);
    if (!handle) {
        ErrorF("Failed to open %s: %s\n", TQ_XPLUGIN_NAME, dlerror());
        return FALSE;
    }
    for (i = 0; i < sizeof entries / sizeof entries[0]; i++) {
        void *sym;

        dlerror();
        sym = dlsym(handle, entries[i].name);
        if (!sym) {
            const char *why = dlerror();

            ErrorF("Lookup of symbol %s failed: %s\n", entries[i].name, why ? why : "not found");
            return FALSE;
        }
        *entries[i].where = sym;
    }
    xp_set_dock_proxy_ptr = (xp_set_dock_proxy_proc) dlsym(handle, "xp_set_dock_proxy");
    xp_set_window_class_ptr = dlsym(handle, "xp_set_window_class");
    xp_set_window_icon_ptr = dlsym(handle, "xp_set_window_icon");

    /* Our plugin ships no built-in window icon, so there is nothing to blank. */
    quartzProcs = &xprModeProcs;
    quartzOpenGLBundle = "glxCGL.bundle";
    return TRUE;
}

/* ---------------------------------------------------------------- displays */

int
displayAtIndex(int index)
{
    return index >= 0 && index < TQDisplayCount() ? index + 1 : 0;
}

/* The application side's strip, honouring its switch; without one, none. */
int QuartzMenuBarHeight(void) __attribute__((weak));

int
xprMenuBarHeight(void)
{
    return QuartzMenuBarHeight ? QuartzMenuBarHeight() : 0;
}

XprRect
displayScreenBounds(int display)
{
    XprRect r = { 0, 0, 0, 0 };
    TQRect b;

    if (display <= 0 || TQDisplayBounds(display - 1, &b) != 0)
        return r;
    r.x = b.x;
    r.y = b.y;
    r.width = b.width;
    r.height = b.height;
    /* The display at the origin carries the menu-bar strip. */
    if (r.x == 0 && r.y == 0) {
        int strip = xprMenuBarHeight();

        r.y += strip;
        r.height -= strip;
    }
    return r;
}

/* ---------------------------------------------------------------- plugin events */

static void
eventHandler(unsigned int type, const void *data, unsigned int size, void *user)
{
    uint32_t words[2];

    switch (type) {
    case XP_EVENT_DISPLAY_CHANGED:
        /* The notice for the roots' direct-rendering placeholder is taken when the message
         * wakes the server. */
        DRIQueueSurfaceNotify(DRI_ROOT_PLACEHOLDER, DRI_SURFACE_CHANGED);
        QuartzMessageServerThread(kQuartzEventDisplayChanged, 0);
        break;
    case XP_EVENT_WINDOW_STATE:
        if (size >= 8) {
            memcpy(words, data, 8);
            QuartzMessageServerThread(kQuartzEventWindowStateChanged, 2, (int) words[0],
                                      (int) words[1]);
            xprNoteHostState(words[0], words[1]);
        }
        break;
    case XP_EVENT_SURFACE_DESTROYED:
    case XP_EVENT_SURFACE_CHANGED:
        /* Surface records belong to the X server thread: the notice waits for it. */
        if (size >= 4) {
            memcpy(words, data, 4);
            DRIQueueSurfaceNotify(words[0], type == XP_EVENT_SURFACE_DESTROYED ?
                                  DRI_SURFACE_DESTROYED : DRI_SURFACE_CHANGED);
            /* An event the server ignores, only to wake it. */
            QuartzMessageServerThread(kQuartzEventWindowStateChanged, 0);
        }
        break;
    case XP_EVENT_WINDOW_CLOSE:
        /* The host asked to close a frame: the window manager closes the program's window. */
        if (size == 4) {
            memcpy(words, data, 4);
            QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 2 /* close */,
                                      (int) xprWindowOfNative(words[0]));
        }
        break;
    case XP_EVENT_WINDOW_GEOMETRY:
        if (size == 20) {
            uint32_t g[5];

            memcpy(g, data, sizeof g);
            xprQueueHostChange(g[0], HOST_GEOMETRY, g + 1);
        }
        break;
    default:
        break;
    }
}

/* ---------------------------------------------------------------- display-init */

static void
xprDisplayInit(void)
{
    darwinScreensFound = noPseudoramiXExtension ? TQDisplayCount() : 1;
    if (darwinScreensFound < 1)
        darwinScreensFound = 1;

    if (xp_init_ptr(XP_INIT_EVENT_THREAD) != XP_SUCCESS)
        FatalError("Could not initialize the Xplugin library.");
    xp_select_events_ptr(XPR_EVENT_MASK, eventHandler, NULL);
    xprAppleWMInit();
    xprGammaRegister();
    AppleDRIExtensionInit();

    serverThread = pthread_self();
    RegisterBlockAndWakeupHandlers(xprBlockHandler, xprWakeupHandler, NULL);
}

/* ---------------------------------------------------------------- screens */

static Bool
xprAddScreen(int index, ScreenPtr pScreen)
{
    DarwinFramebufferPtr dfb = SCREEN_PRIV(pScreen);

    DarwinSetColorFormat(dfb);
    DRIScreenInit(pScreen);

    if (noPseudoramiXExtension) {
        XprRect r = displayScreenBounds(displayAtIndex(index));

        dfb->x = (int) r.x;
        dfb->y = (int) r.y;
        dfb->width = (int) r.width;
        dfb->height = (int) r.height;
    }
    else {
        xprAddPseudoramiXScreens(&dfb->x, &dfb->y, &dfb->width, &dfb->height);
    }
    if (dfb->width <= 0 || dfb->height <= 0) {
        /* No host display known: keep the server usable with a default size. */
        dfb->width = 1024;
        dfb->height = 768;
    }

    /* No framebuffer of its own: drawing lands in the frames. */
    dfb->pitch = 0;
    dfb->framebuffer = NULL;
    return TRUE;
}

static void
xprAddPseudoramiXScreens(int *x, int *y, int *width, int *height)
{
    int count = TQDisplayMainCaptured() ? 1 : TQDisplayCount();
    double ux0 = 0, uy0 = 0, ux1 = 0, uy1 = 0;
    Bool first = TRUE;
    int i;

    for (i = 0; i < count; i++) {
        XprRect r = displayScreenBounds(displayAtIndex(i));

        if (r.width <= 0 || r.height <= 0)
            continue;
        if (first) {
            ux0 = r.x;
            uy0 = r.y;
            ux1 = r.x + r.width;
            uy1 = r.y + r.height;
            first = FALSE;
        }
        else {
            ux0 = r.x < ux0 ? r.x : ux0;
            uy0 = r.y < uy0 ? r.y : uy0;
            ux1 = r.x + r.width > ux1 ? r.x + r.width : ux1;
            uy1 = r.y + r.height > uy1 ? r.y + r.height : uy1;
        }
    }
    *x = (int) ux0;
    *y = (int) uy0;
    *width = (int) (ux1 - ux0);
    *height = (int) (uy1 - uy0);

    for (i = 0; i < count; i++) {
        XprRect r = displayScreenBounds(displayAtIndex(i));
        int sx = (int) r.x, sy = (int) r.y;

        LogMessageVerb(X_INFO, 3, "PseudoramiX screen %d added: %dx%d @ (%d,%d).\n", i,
                       (int) r.width, (int) r.height, sx, sy);
        sx -= *x;
        sy -= *y;
        LogMessageVerb(X_INFO, 3, "PseudoramiX screen %d placed at X11 coordinate (%d,%d).\n",
                       i, sx, sy);
        if (PseudoramiXAddScreen)
            PseudoramiXAddScreen(sx, sy, (int) r.width, (int) r.height);
    }
}

static Bool
xprSetupScreen(int index, ScreenPtr pScreen)
{
    if (!DamageSetup(pScreen))
        return FALSE;
    if (!xprInit(pScreen))
        return FALSE;
    if (!xprRandRInit(pScreen))
        return FALSE;
    /* Without direct rendering the screen still works. */
    DRIFinishScreenInit(pScreen);

    xprWrapRootReads(pScreen);
    return TRUE;
}

/* ---------------------------------------------------------------- input and updates */

static void
xprInitInput(int argc, char **argv)
{
    int i;

    rootlessGlobalOffsetX = darwinMainScreenX;
    rootlessGlobalOffsetY = darwinMainScreenY;
    for (i = 0; i < screenInfo.numScreens; i++) {
        AppleWMSetScreenOrigin(screenInfo.screens[i]->root);
        setWorkArea(screenInfo.screens[i]);
    }
}

static void
xprUpdateScreen(ScreenPtr pScreen)
{
    rootlessGlobalOffsetX = darwinMainScreenX;
    rootlessGlobalOffsetY = darwinMainScreenY;
    AppleWMSetScreenOrigin(pScreen->root);
    RootlessRepositionWindows(pScreen);
    RootlessUpdateScreenPixmap(pScreen);
    setWorkArea(pScreen);
}

/* ---------------------------------------------------------------- main-thread questions */

static Bool
xprIsX11Window(void *nativeWindow, int windowNumber)
{
    xp_window_id wid;
    Bool result = FALSE;

    if (!xprHaveFrameTable())
        return FALSE;
    xprLockFrameTable();
    if (xp_lookup_native_window_ptr((xp_native_window_id) windowNumber, &wid)) {
        RootlessFrameInfo *frame = xprFrameForId(wid);

        result = frame && frame->window;
    }
    xprUnlockFrameTable();
    return result;
}

/*
 * Hides or shows every framed top-level window. The walk of the window tree runs on the X
 * server thread only: asked from another thread, the request is left for the server thread,
 * which is woken and carries it out after its next wakeup.
 */

static void hideWindowsNow(Bool hide);

static void
xprHideWindows(Bool hide)
{
    if (!pthread_equal(pthread_self(), serverThread)) {
        __atomic_store_n(&pendingHide, hide ? 1 : 2, __ATOMIC_RELEASE);
        /* An event the server ignores, only to wake it. */
        QuartzMessageServerThread(kQuartzEventWindowStateChanged, 0);
        return;
    }
    hideWindowsNow(hide);
}

static void
xprWakeupHandler(void *data, int result)
{
    int request = __atomic_exchange_n(&pendingHide, 0, __ATOMIC_ACQ_REL);

    if (request)
        hideWindowsNow(request == 1);
    xprApplyHostChanges();
    DRIProcessSurfaceNotices();
}

static void
xprBlockHandler(void *data, void *timeout)
{
}

static void
hideWindowsNow(Bool hide)
{
    int screen;

    for (screen = 0; screen < screenInfo.numScreens; screen++) {
        ScreenPtr pScreen = screenInfo.screens[screen];
        RootlessFrameID prev = NULL;
        WindowPtr pWin;

        for (pWin = pScreen->root->firstChild; pWin; pWin = pWin->nextSib) {
            RootlessFrameInfo *frame = WINREC(pWin);

            if (!frame || !frame->frameId)
                continue;
            /* A frame locked for drawing is never changed underneath the drawing. */
            RootlessStopDrawing(pWin, FALSE);
            if (hide) {
                xp_window_changes wc;

                memset(&wc, 0, sizeof wc);
                wc.stack_mode = XP_UNMAPPED;
                wc.sibling = 0;
                xp_configure_window_ptr((xp_window_id) (uintptr_t) frame->frameId,
                                        XP_STACKING, &wc);
            }
            else {
                xp_box box = { 0, 0, (int16_t) frame->width, (int16_t) frame->height };

                xprRestackFrame(frame->frameId, prev);
                xp_mark_window_ptr((xp_window_id) (uintptr_t) frame->frameId, 1, &box, 0, 0);
                RootlessQueueRedisplay(pScreen);
            }
            prev = frame->frameId;
        }
    }
}
