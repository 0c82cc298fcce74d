/*
 * Frames of top-level X windows on the window plugin: the rootless layer's frame operations,
 * the table from plugin frame ids to frame records (read by the main thread), the native
 * window number on each framed window, and the window manager's back-end operations.
 */
#include <dix-config.h>

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <X11/X.h>
#include <X11/Xatom.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "property.h"
#include "propertyst.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "regionstr.h"

#include "darwin.h"
#include "quartz.h"
#include "xpr.h"
#include "applewmExt.h"
#include "Displays.h"

#define FRAME_ID(wid) ((xp_window_id) (uintptr_t) (wid))
#define ROOTLESS_ID(id) ((RootlessFrameID) (uintptr_t) (id))

static x_hash_table *window_hash;
static pthread_mutex_t window_hash_mutex = PTHREAD_MUTEX_INITIALIZER;
static Bool window_hash_ready;  /* atomic: the table exists */

/* ---------------------------------------------------------------- frame table */

Bool
xprHaveFrameTable(void)
{
    return __atomic_load_n(&window_hash_ready, __ATOMIC_ACQUIRE);
}

void
xprLockFrameTable(void)
{
    pthread_mutex_lock(&window_hash_mutex);
}

void
xprUnlockFrameTable(void)
{
    pthread_mutex_unlock(&window_hash_mutex);
}

/* Call with the table locked. */
RootlessFrameInfo *
xprFrameForId(xp_window_id id)
{
    return window_hash ? x_hash_table_lookup(window_hash, ROOTLESS_ID(id), NULL) : NULL;
}

/* ---------------------------------------------------------------- native window number */

Atom
xa_native_window_id(void)
{
    static Atom atom;
    static unsigned long generation;

    if (generation != serverGeneration) {
        atom = MakeAtom("_NATIVE_WINDOW_ID", 17, TRUE);
        generation = serverGeneration;
    }
    return atom;
}

void
xprSetNativeProperty(RootlessFrameInfo *pFrame)
{
    xp_native_window_id number;

    if (xp_get_native_window_ptr(FRAME_ID(pFrame->frameId), &number) == XP_SUCCESS) {
        INT32 value = (INT32) number;

        dixChangeWindowProperty(serverClient, pFrame->window, xa_native_window_id(),
                                XA_INTEGER, 32, PropModeReplace, 1, &value, TRUE);
    }
}

/* ---------------------------------------------------------------- frame operations */

/* Shape boxes from a region (one box, its extents, when it has no box list). */
static void
setShape(xp_window_changes *wc, RegionPtr shape)
{
    wc->shape_nboxes = RegionNumRects(shape);
    wc->shape_boxes = (const xp_box *) RegionRects(shape);
    wc->shape_dx = 0;
    wc->shape_dy = 0;
}

static Bool
xprCreateFrame(RootlessFrameInfo *pFrame, ScreenPtr pScreen, int newX, int newY,
               RegionPtr pShape)
{
    WindowPtr pWin = pFrame->window;
    xp_window_changes wc;
    unsigned int mask = XP_ORIGIN | XP_SIZE | XP_DEPTH;
    xp_window_id id;
    int level;

    memset(&wc, 0, sizeof wc);
    wc.x = newX;
    wc.y = newY;
    wc.width = pFrame->width;
    wc.height = pFrame->height;
    wc.bit_gravity = XP_GRAVITY_NONE;
    switch (pWin->drawable.depth) {
    case 15:
        wc.depth = XP_DEPTH_RGB15;
        break;
    case 8:
        wc.depth = XP_DEPTH_INDEX8;
        break;
    case 24:
        wc.depth = XP_DEPTH_RGB24;
        break;
    default:
        wc.depth = XP_DEPTH_OTHER;
        break;
    }
    wc.shape_nboxes = -1;
    if (pShape) {
        setShape(&wc, pShape);
        mask |= XP_SHAPE;
    }
    if (xprRandRGetWindowLevel(&level)) {
        wc.level = level;
        mask |= XP_LEVEL;
    }

    if (xp_create_window_ptr(mask, &wc, &id) != XP_SUCCESS)
        return FALSE;
    pFrame->frameId = ROOTLESS_ID(id);
    xprRandRNoteAdjustedWindow(id, XP_LEVEL_NORMAL);

    if (!xprHaveFrameTable()) {
        pthread_mutex_lock(&window_hash_mutex);
        if (!window_hash)
            window_hash = x_hash_table_new(NULL, NULL, NULL, NULL);
        pthread_mutex_unlock(&window_hash_mutex);
        __atomic_store_n(&window_hash_ready, TRUE, __ATOMIC_RELEASE);
    }
    pthread_mutex_lock(&window_hash_mutex);
    x_hash_table_insert(window_hash, pFrame->frameId, pFrame);
    pthread_mutex_unlock(&window_hash_mutex);

    xprSetNativeProperty(pFrame);
    return TRUE;
}

static void
xprDestroyFrame(RootlessFrameID wid)
{
    xp_native_window_id native;

    pthread_mutex_lock(&window_hash_mutex);
    if (window_hash)
        x_hash_table_remove(window_hash, wid);
    pthread_mutex_unlock(&window_hash_mutex);
    if (xp_get_native_window_ptr(FRAME_ID(wid), &native) == XP_SUCCESS)
        xprForgetHostState(native);
    xprRandRWindowDestroyed(FRAME_ID(wid));
    xp_destroy_window_ptr(FRAME_ID(wid));
}

static void
xprMoveFrame(RootlessFrameID wid, ScreenPtr pScreen, int newX, int newY)
{
    xp_window_changes wc;

    memset(&wc, 0, sizeof wc);
    wc.x = newX;
    wc.y = newY;
    xp_configure_window_ptr(FRAME_ID(wid), XP_ORIGIN, &wc);
}

static Bool
xprResizeFrame(RootlessFrameID wid, ScreenPtr pScreen, int newX, int newY,
               unsigned int newW, unsigned int newH, unsigned int gravity)
{
    xp_window_changes wc;

    memset(&wc, 0, sizeof wc);
    wc.x = newX;
    wc.y = newY;
    wc.width = newW;
    wc.height = newH;
    wc.bit_gravity = gravity;
    /* The plugin changes nothing when it refuses (no memory for the new size). */
    return xp_configure_window_ptr(FRAME_ID(wid), XP_ORIGIN | XP_SIZE, &wc) == XP_SUCCESS;
}

void
xprRestackFrame(RootlessFrameID wid, RootlessFrameID nextWid)
{
    xp_window_changes wc;
    unsigned int mask = XP_STACKING;
    int level;

    memset(&wc, 0, sizeof wc);
    if (quartzRootless == 0) {
        /* Full screen: the window showing the X screen shows the X windows (it composes their
         * frames); their frames stay off the host display. */
        wc.stack_mode = XP_UNMAPPED;
        xp_configure_window_ptr(FRAME_ID(wid), XP_STACKING, &wc);
        return;
    }
    if (nextWid) {
        wc.stack_mode = XP_MAPPED_BELOW;
        wc.sibling = FRAME_ID(nextWid);
    }
    else {
        wc.stack_mode = XP_MAPPED_ABOVE;
        wc.sibling = 0;
        if (xprRandRGetWindowLevel(&level)) {
            wc.level = level;
            mask |= XP_LEVEL;
            xprRandRNoteAdjustedWindow(FRAME_ID(wid), XP_LEVEL_NORMAL);
        }
    }
    xp_configure_window_ptr(FRAME_ID(wid), mask, &wc);
}

static void
xprReshapeFrame(RootlessFrameID wid, RegionPtr pShape)
{
    xp_window_changes wc;

    memset(&wc, 0, sizeof wc);
    if (pShape)
        setShape(&wc, pShape);
    else
        wc.shape_nboxes = -1;   /* no shape, not an empty one */
    xp_configure_window_ptr(FRAME_ID(wid), XP_SHAPE, &wc);
}

static void
xprUnmapFrame(RootlessFrameID wid)
{
    xp_window_changes wc;

    RootlessFrameInfo *pFrame;
    WindowPtr pWin = NULL;

    pthread_mutex_lock(&window_hash_mutex);
    pFrame = window_hash ? x_hash_table_lookup(window_hash, wid, NULL) : NULL;
    if (pFrame)
        pWin = pFrame->window;
    pthread_mutex_unlock(&window_hash_mutex);

    /* A window the window manager iconified (ICCCM state Iconic before it unmapped the frame)
     * is minimised on the host rather than hidden, so that the host offers it back. */
    memset(&wc, 0, sizeof wc);
    wc.stack_mode = pWin && xprWindowIsIconic(pWin) ? XP_MINIMIZED : XP_UNMAPPED;
    wc.sibling = 0;
    xp_configure_window_ptr(FRAME_ID(wid), XP_STACKING, &wc);
}

static void
xprStartDrawing(RootlessFrameID wid, void **pixelData, int *bytesPerRow)
{
    void *data = NULL;
    int rowbytes = 0;

    xprRandRSuspendWindowConfigures(FRAME_ID(wid));
    if (xp_lock_window_ptr(FRAME_ID(wid), NULL, NULL, &data, &rowbytes, NULL) != XP_SUCCESS) {
        /* Not fatal: the rootless layer logs it once and skips drawing into this frame. */
        data = NULL;
        rowbytes = 0;
    }
    *pixelData = data;
    *bytesPerRow = rowbytes;
}

static void
xprStopDrawing(RootlessFrameID wid, Bool flush)
{
    xp_unlock_window_ptr(FRAME_ID(wid), flush);
    xprRandRResumeWindowConfigures(FRAME_ID(wid));
}

static void
xprUpdateRegion(RootlessFrameID wid, RegionPtr pDamage)
{
    xp_flush_window_ptr(FRAME_ID(wid));
}

static void
xprDamageRects(RootlessFrameID wid, int nrects, const BoxRec *rects, int shift_x, int shift_y)
{
    xp_mark_window_ptr(FRAME_ID(wid), nrects, (const xp_box *) rects, shift_x, shift_y);
}

static void
xprSwitchWindow(RootlessFrameInfo *pFrame, WindowPtr oldWin)
{
    if (oldWin)
        DeleteProperty(serverClient, oldWin, xa_native_window_id());
    xprSetNativeProperty(pFrame);
}

static void
xprCopyWindow(RootlessFrameID wid, int dstNrects, const BoxRec *dstRects, int dx, int dy)
{
    xp_copy_window_ptr(FRAME_ID(wid), FRAME_ID(wid), dstNrects, (const xp_box *) dstRects, dx, dy);
}

static RootlessFrameOps xprRootlessProcs;

Bool
xprInit(ScreenPtr pScreen)
{
    xprRootlessProcs.CreateFrame = xprCreateFrame;
    xprRootlessProcs.DestroyFrame = xprDestroyFrame;
    xprRootlessProcs.MoveFrame = xprMoveFrame;
    xprRootlessProcs.ResizeFrame = xprResizeFrame;
    xprRootlessProcs.RestackFrame = xprRestackFrame;
    xprRootlessProcs.ReshapeFrame = xprReshapeFrame;
    xprRootlessProcs.UnmapFrame = xprUnmapFrame;
    xprRootlessProcs.StartDrawing = xprStartDrawing;
    xprRootlessProcs.StopDrawing = xprStopDrawing;
    xprRootlessProcs.UpdateRegion = xprUpdateRegion;
    xprRootlessProcs.DamageRects = xprDamageRects;
    xprRootlessProcs.SwitchWindow = xprSwitchWindow;
    xprRootlessProcs.CopyBytes = xp_copy_bytes_ptr;
    xprRootlessProcs.FillBytes = xp_fill_bytes_ptr;
    xprRootlessProcs.CompositePixels = xp_composite_pixels_ptr;
    xprRootlessProcs.CopyWindow = xprCopyWindow;

    RootlessInit(pScreen, &xprRootlessProcs);

    rootless_CopyBytes_threshold = *xp_copy_bytes_threshold_ptr;
    rootless_FillBytes_threshold = *xp_fill_bytes_threshold_ptr;
    rootless_CompositePixels_threshold = *xp_composite_area_threshold_ptr;
    rootless_CopyWindow_threshold = *xp_scroll_area_threshold_ptr;
    return TRUE;
}

/* ---------------------------------------------------------------- window-manager back end */

int
xprSetWindowLevel(WindowPtr pWin, int level)
{
    RootlessFrameID wid = RootlessFrameForWindow(pWin, TRUE);
    xp_window_changes wc;
    int shielding;

    if (!wid)
        return BadWindow;
    RootlessStopDrawing(pWin, FALSE);
    memset(&wc, 0, sizeof wc);
    xprRandRNoteAdjustedWindow(FRAME_ID(wid), level);
    wc.level = xprRandRGetWindowLevel(&shielding) ? shielding : level;
    return xp_configure_window_ptr(FRAME_ID(wid), XP_LEVEL, &wc) == XP_SUCCESS ? Success
        : BadValue;
}

/* The program a frame shows, for its host window: the window manager puts the program's
 * WM_CLASS and _NET_WM_ICON on the frame's window. */
static void
setHostIdentity(WindowPtr pWin, xp_window_id id)
{
    PropertyPtr pProp;
    static Atom iconAtom;
    static unsigned long generation;

    if (generation != serverGeneration) {
        iconAtom = MakeAtom("_NET_WM_ICON", 12, TRUE);
        generation = serverGeneration;
    }
    if (xp_set_window_class_ptr) {
        char name[256] = "", cls[256] = "";

        if (dixLookupProperty(&pProp, pWin, XA_WM_CLASS, serverClient, DixReadAccess) == Success
            && pProp->format == 8 && pProp->size > 0) {
            const char *v = pProp->data;
            size_t n = pProp->size, first = strnlen(v, n);

            snprintf(name, sizeof name, "%.*s", (int) first, v);
            if (first + 1 < n)
                snprintf(cls, sizeof cls, "%.*s", (int) strnlen(v + first + 1, n - first - 1),
                         v + first + 1);
        }
        xp_set_window_class_ptr(id, name[0] ? name : NULL, cls[0] ? cls : NULL);
    }
    if (xp_set_window_icon_ptr) {
        const uint32_t *best = NULL;
        uint32_t bestW = 0, bestH = 0;

        if (dixLookupProperty(&pProp, pWin, iconAtom, serverClient, DixReadAccess) == Success
            && pProp->format == 32) {
            /* Several icons of width, height, pixels: the largest up to 256 x 256. */
            const uint32_t *v = pProp->data;
            size_t n = pProp->size, pos = 0;

            while (pos + 2 <= n) {
                uint32_t w = v[pos], h = v[pos + 1];

                if (w == 0 || h == 0 || w > 1024 || h > 1024 || (size_t) w * h > n - pos - 2)
                    break;
                if (w <= 256 && h <= 256 && w * h > bestW * bestH) {
                    best = v + pos + 2;
                    bestW = w;
                    bestH = h;
                }
                pos += 2 + (size_t) w * h;
            }
        }
        xp_set_window_icon_ptr(id, bestW, bestH, best);
    }
}

int
xprFrameDraw(WindowPtr pWin, int class, unsigned int attr, const BoxRec *outer,
             const BoxRec *inner, unsigned int title_len, const unsigned char *title_bytes)
{
    RootlessFrameID wid = RootlessFrameForWindow(pWin, FALSE);

    if (!wid)
        return BadWindow;
    setHostIdentity(pWin, FRAME_ID(wid));
    return xp_frame_draw_ptr(FRAME_ID(wid), class, attr, (const xp_box *) outer,
                             (const xp_box *) inner, title_len, title_bytes) == XP_SUCCESS
        ? Success : BadValue;
}

int
xprAttachTransient(WindowPtr pWinChild, WindowPtr pWinParent)
{
    RootlessFrameID child = RootlessFrameForWindow(pWinChild, TRUE);
    xp_window_changes wc;

    if (!child)
        return BadWindow;
    memset(&wc, 0, sizeof wc);
    if (pWinParent) {
        RootlessFrameID parent = RootlessFrameForWindow(pWinParent, TRUE);

        if (!parent)
            return BadWindow;
        wc.transient_for = FRAME_ID(parent);
    }
    RootlessStopDrawing(pWinChild, FALSE);
    return xp_configure_window_ptr(FRAME_ID(child), XP_TRANSIENT, &wc) == XP_SUCCESS ? Success
        : BadValue;
}

/* The plugin's decoration calls take its own box type, laid out as the server's BoxRec. */
static int
xprFrameGetRect(int type, int frameClass, const BoxRec *outer, const BoxRec *inner,
                BoxRec *result)
{
    return xp_frame_get_rect_ptr(type, frameClass, (const xp_box *) outer,
                                 (const xp_box *) inner, (xp_box *) result);
}

static int
xprFrameHitTest(int frameClass, int x, int y, const BoxRec *outer, const BoxRec *inner,
                int *result)
{
    return xp_frame_hit_test_ptr(frameClass, x, y, (const xp_box *) outer,
                                 (const xp_box *) inner, result);
}

static int
xprSendPSN(uint32_t high, uint32_t low)
{
    return xp_set_dock_proxy_ptr(high, low) == XP_SUCCESS ? Success : BadValue;
}

static AppleWMProcsRec xprAppleWMProcs;

void
xprAppleWMInit(void)
{
    xprAppleWMProcs.DisableUpdate = (DisableUpdateProc) xp_disable_update_ptr;
    xprAppleWMProcs.EnableUpdate = (EnableUpdateProc) xp_reenable_update_ptr;
    xprAppleWMProcs.SetWindowLevel = xprSetWindowLevel;
    xprAppleWMProcs.FrameGetRect = xprFrameGetRect;
    xprAppleWMProcs.FrameHitTest = xprFrameHitTest;
    xprAppleWMProcs.FrameDraw = xprFrameDraw;
    xprAppleWMProcs.SendPSN = xp_set_dock_proxy_ptr ? xprSendPSN : NULL;
    xprAppleWMProcs.AttachTransient = xprAttachTransient;
    AppleWMExtensionInit(&xprAppleWMProcs);
}
