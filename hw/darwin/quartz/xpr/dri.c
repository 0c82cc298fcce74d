/*
 * Direct-rendering surfaces: one record per drawable that has a surface of the window plugin.
 * The surface follows its window's position, size and clip, is exported to the client that
 * asked for it, goes when its last user releases it or its drawable dies, and tells the hooks
 * of its record when the plugin changes or destroys it. A root window gets a placeholder that
 * the plugin never sees.
 *
 * X server thread only: the plugin's surface notices arrive on its own thread and are queued
 * for this one (DRIQueueSurfaceNotify).
 */
#include <dix-config.h>

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <X11/X.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "resource.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "pixmapstr.h"
#include "privates.h"
#include "regionstr.h"

#include "quartz.h"
#include "xpr.h"
#include "dri.h"

typedef struct {
    int directRenderingCapable;
    int surfaceCount;
    WindowExposuresProcPtr WindowExposures;
    CopyWindowProcPtr CopyWindow;
    ValidateTreeProcPtr ValidateTree;
    PostValidateTreeProcPtr PostValidateTree;
    ClipNotifyProcPtr ClipNotify;
} DRIScreenPrivRec;

typedef struct {
    xp_surface_id sid;          /* DRI_ROOT_PLACEHOLDER for a root; 0 once the plugin destroyed it */
    Drawable drawableId;
    DrawablePtr pDraw;
    ScreenPtr pScreen;
    int refCount;
    unsigned int key[2];
    x_hook *notifiers;
} DRIDrawablePrivRec;

static DevPrivateKeyRec DRIScreenPrivKeyRec, DRIWindowPrivKeyRec, DRIPixmapPrivKeyRec;
static RESTYPE DRIDrawablePrivResType;
static unsigned long driGeneration;
static x_hash_table *surface_hash;

#define FRAME_ID(wid) ((xp_window_id) (uintptr_t) (wid))

static DRIScreenPrivRec *
screenPriv(ScreenPtr pScreen)
{
    return driGeneration == serverGeneration ?
        dixLookupPrivate(&pScreen->devPrivates, &DRIScreenPrivKeyRec) : NULL;
}

/* The table key of a record: the plugin's surface id, or one key per screen's root. */
static void *
surfaceKey(DRIDrawablePrivRec *rec)
{
    if (rec->sid == DRI_ROOT_PLACEHOLDER)
        return (void *) (((uintptr_t) 1 << 32) | (uintptr_t) rec->pScreen->myNum);
    return (void *) (uintptr_t) rec->sid;
}

static DRIDrawablePrivRec *
drawableRecord(DrawablePtr pDraw)
{
    if (driGeneration != serverGeneration)
        return NULL;
    if (pDraw->type == DRAWABLE_WINDOW)
        return dixLookupPrivate(&((WindowPtr) pDraw)->devPrivates, &DRIWindowPrivKeyRec);
    if (pDraw->type == DRAWABLE_PIXMAP)
        return dixLookupPrivate(&((PixmapPtr) pDraw)->devPrivates, &DRIPixmapPrivKeyRec);
    return NULL;
}

static void
setDrawableRecord(DrawablePtr pDraw, DRIDrawablePrivRec *rec)
{
    if (pDraw->type == DRAWABLE_WINDOW)
        dixSetPrivate(&((WindowPtr) pDraw)->devPrivates, &DRIWindowPrivKeyRec, rec);
    else
        dixSetPrivate(&((PixmapPtr) pDraw)->devPrivates, &DRIPixmapPrivKeyRec, rec);
}

/* ---------------------------------------------------------------- geometry */

static void
DRIUpdateSurface(DRIDrawablePrivRec *rec, DrawablePtr pDraw)
{
    xp_window_changes wc;
    unsigned int mask = 0;
    BoxRec extents;

    if (rec->sid == 0 || rec->sid == DRI_ROOT_PLACEHOLDER)
        return;
    memset(&wc, 0, sizeof wc);
    wc.shape_nboxes = -1;
    if (pDraw->bitsPerPixel == 32) {
        wc.depth = XP_DEPTH_RGB24;
        mask |= XP_DEPTH;
    }
    else if (pDraw->bitsPerPixel == 16) {
        wc.depth = XP_DEPTH_RGB15;
        mask |= XP_DEPTH;
    }

    if (pDraw->type == DRAWABLE_PIXMAP) {
        wc.x = 0;
        wc.y = 0;
        wc.width = pDraw->width;
        wc.height = pDraw->height;
        mask |= XP_ORIGIN | XP_SIZE;
    }
    else {
        WindowPtr pWin = (WindowPtr) pDraw;
        WindowPtr pTop = TopLevelParent(pWin);
        int b;

        if (!pTop)
            return;
        b = wBorderWidth(pTop);
        wc.x = pWin->drawable.x - pTop->drawable.x + b;
        wc.y = pWin->drawable.y - pTop->drawable.y + b;
        wc.width = pWin->drawable.width + 2 * wBorderWidth(pWin);
        wc.height = pWin->drawable.height + 2 * wBorderWidth(pWin);
        wc.bit_gravity = XP_GRAVITY_NONE;
        if (RegionNumRects(&pWin->clipList) > 0) {
            wc.shape_nboxes = RegionNumRects(&pWin->clipList);
            wc.shape_boxes = (const xp_box *) RegionRects(&pWin->clipList);
        }
        else {
            extents = *RegionExtents(&pWin->clipList);
            wc.shape_nboxes = 1;
            wc.shape_boxes = (const xp_box *) &extents;
        }
        wc.shape_dx = b - pTop->drawable.x;
        wc.shape_dy = b - pTop->drawable.y;
        mask |= XP_ORIGIN | XP_SIZE | XP_SHAPE;
    }
    xp_configure_surface_ptr(rec->sid, mask, &wc);
}

/* ---------------------------------------------------------------- wrapped screen procedures */

#define UNWRAP(priv, pScreen, field) ((pScreen)->field = (priv)->field)
#define REWRAP(priv, pScreen, field, ours) do { \
        (priv)->field = (pScreen)->field; (pScreen)->field = (ours); } while (0)

static void
DRIWindowExposures(WindowPtr pWin, RegionPtr prgn)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    DRIScreenPrivRec *priv = screenPriv(pScreen);

    UNWRAP(priv, pScreen, WindowExposures);
    pScreen->WindowExposures(pWin, prgn);
    REWRAP(priv, pScreen, WindowExposures, DRIWindowExposures);
}

static void
DRICopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    DRIScreenPrivRec *priv = screenPriv(pScreen);
    DRIDrawablePrivRec *rec;

    if (priv->surfaceCount > 0 && (rec = drawableRecord(&pWin->drawable)))
        DRIUpdateSurface(rec, &pWin->drawable);
    UNWRAP(priv, pScreen, CopyWindow);
    pScreen->CopyWindow(pWin, ptOldOrg, prgnSrc);
    REWRAP(priv, pScreen, CopyWindow, DRICopyWindow);
}

/* The root is validated with no parent: the screen is the child's. */
static ScreenPtr
treeScreen(WindowPtr pParent, WindowPtr pChild)
{
    return (pParent ? pParent : pChild)->drawable.pScreen;
}

static int
DRIValidateTree(WindowPtr pParent, WindowPtr pChild, VTKind kind)
{
    ScreenPtr pScreen = treeScreen(pParent, pChild);
    DRIScreenPrivRec *priv = screenPriv(pScreen);
    int result;

    UNWRAP(priv, pScreen, ValidateTree);
    result = pScreen->ValidateTree(pParent, pChild, kind);
    REWRAP(priv, pScreen, ValidateTree, DRIValidateTree);
    return result;
}

static void
DRIPostValidateTree(WindowPtr pParent, WindowPtr pChild, VTKind kind)
{
    ScreenPtr pScreen = treeScreen(pParent, pChild);
    DRIScreenPrivRec *priv = screenPriv(pScreen);

    if (priv->PostValidateTree) {
        UNWRAP(priv, pScreen, PostValidateTree);
        pScreen->PostValidateTree(pParent, pChild, kind);
        REWRAP(priv, pScreen, PostValidateTree, DRIPostValidateTree);
    }
}

static void
DRIClipNotify(WindowPtr pWin, int dx, int dy)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    DRIScreenPrivRec *priv = screenPriv(pScreen);
    DRIDrawablePrivRec *rec = drawableRecord(&pWin->drawable);

    if (rec)
        DRIUpdateSurface(rec, &pWin->drawable);
    if (priv->ClipNotify) {
        UNWRAP(priv, pScreen, ClipNotify);
        pScreen->ClipNotify(pWin, dx, dy);
        REWRAP(priv, pScreen, ClipNotify, DRIClipNotify);
    }
}

/* ---------------------------------------------------------------- set-up */

static int DRIDrawablePrivDelete(void *value, XID id);

Bool
DRIExtensionInit(void)
{
    if (!dixRegisterPrivateKey(&DRIScreenPrivKeyRec, PRIVATE_SCREEN, 0) ||
        !dixRegisterPrivateKey(&DRIWindowPrivKeyRec, PRIVATE_WINDOW, 0) ||
        !dixRegisterPrivateKey(&DRIPixmapPrivKeyRec, PRIVATE_PIXMAP, 0))
        return FALSE;
    DRIDrawablePrivResType = CreateNewResourceType(DRIDrawablePrivDelete, "DRIDrawablePriv");
    if (!DRIDrawablePrivResType)
        return FALSE;
    driGeneration = serverGeneration;
    return TRUE;
}

Bool
DRIScreenInit(ScreenPtr pScreen)
{
    DRIScreenPrivRec *priv;

    if (driGeneration != serverGeneration)
        return FALSE;
    priv = calloc(1, sizeof *priv);
    if (!priv)
        return FALSE;
    priv->directRenderingCapable = 1;
    dixSetPrivate(&pScreen->devPrivates, &DRIScreenPrivKeyRec, priv);
    return TRUE;
}

static Bool (*DRISavedCloseScreen[MAXSCREENS]) (ScreenPtr);

static Bool
DRICloseScreen(ScreenPtr pScreen)
{
    DRIScreenPrivRec *priv = screenPriv(pScreen);

    pScreen->CloseScreen = DRISavedCloseScreen[pScreen->myNum];
    free(priv);
    dixSetPrivate(&pScreen->devPrivates, &DRIScreenPrivKeyRec, NULL);
    return pScreen->CloseScreen(pScreen);
}

Bool
DRIFinishScreenInit(ScreenPtr pScreen)
{
    DRIScreenPrivRec *priv = screenPriv(pScreen);

    if (!priv)
        return FALSE;
    REWRAP(priv, pScreen, WindowExposures, DRIWindowExposures);
    REWRAP(priv, pScreen, CopyWindow, DRICopyWindow);
    REWRAP(priv, pScreen, ValidateTree, DRIValidateTree);
    REWRAP(priv, pScreen, PostValidateTree, DRIPostValidateTree);
    REWRAP(priv, pScreen, ClipNotify, DRIClipNotify);
    DRISavedCloseScreen[pScreen->myNum] = pScreen->CloseScreen;
    pScreen->CloseScreen = DRICloseScreen;
    return TRUE;
}

Bool
DRIQueryDirectRenderingCapable(ScreenPtr pScreen, Bool *isCapable)
{
    DRIScreenPrivRec *priv = screenPriv(pScreen);

    if (!priv)
        return FALSE;
    *isCapable = priv->directRenderingCapable;
    return TRUE;
}

Bool
DRIAuthConnection(ScreenPtr pScreen, unsigned int magic)
{
    return TRUE;
}

/* ---------------------------------------------------------------- create and destroy */

static void
freeRecord(DRIDrawablePrivRec *rec)
{
    x_hook_free(rec->notifiers);
    free(rec);
}

Bool
DRICreateSurface(ScreenPtr pScreen, Drawable id, DrawablePtr pDrawable, unsigned int clientId,
                 unsigned int *surfaceId, unsigned int key[2],
                 void (*notify) (void *arg, void *data), void *notifyData)
{
    DRIScreenPrivRec *priv = screenPriv(pScreen);
    DRIDrawablePrivRec *rec;
    xp_window_id frame = 0;
    Bool fresh = FALSE;

    if (!priv)
        return FALSE;
    if (pDrawable->type != DRAWABLE_WINDOW && pDrawable->type != DRAWABLE_PIXMAP)
        return FALSE;
    if (pDrawable->type == DRAWABLE_WINDOW)
        RootlessStopDrawing((WindowPtr) pDrawable, FALSE);

    rec = drawableRecord(pDrawable);
    if (!rec) {
        rec = calloc(1, sizeof *rec);
        if (!rec)
            return FALSE;
        if (pDrawable->type == DRAWABLE_PIXMAP) {
            if (xp_create_surface_ptr(0, &rec->sid) != XP_SUCCESS) {
                free(rec);
                return FALSE;
            }
        }
        else if (((WindowPtr) pDrawable)->parent) {
            RootlessFrameID wid = RootlessFrameForWindow((WindowPtr) pDrawable, TRUE);
            xp_window_changes wc;

            frame = FRAME_ID(wid);
            if (!wid || xp_create_surface_ptr(frame, &rec->sid) != XP_SUCCESS) {
                free(rec);
                return FALSE;
            }
            memset(&wc, 0, sizeof wc);
            wc.stack_mode = XP_MAPPED_ABOVE;
            wc.sibling = 0;
            if (xp_configure_surface_ptr(rec->sid, XP_STACKING, &wc) != XP_SUCCESS) {
                xp_destroy_surface_ptr(rec->sid);
                free(rec);
                return FALSE;
            }
        }
        else {
            rec->sid = DRI_ROOT_PLACEHOLDER;
        }
        rec->drawableId = id;
        rec->pDraw = pDrawable;
        rec->pScreen = pScreen;
        setDrawableRecord(pDrawable, rec);
        fresh = TRUE;
    }
    else if (pDrawable->type == DRAWABLE_WINDOW && ((WindowPtr) pDrawable)->parent) {
        frame = FRAME_ID(RootlessFrameForWindow((WindowPtr) pDrawable, FALSE));
    }

    if (rec->refCount == 0) {
        rec->key[0] = rec->key[1] = 0;
        if (clientId) {
            if (rec->sid == DRI_ROOT_PLACEHOLDER) {
                rec->key[0] = DRI_ROOT_PLACEHOLDER;
                rec->key[1] = DRI_ROOT_PLACEHOLDER_KEY;
            }
            else if (xp_export_surface_ptr(frame, rec->sid, clientId, rec->key) != XP_SUCCESS) {
                if (rec->sid)
                    xp_destroy_surface_ptr(rec->sid);
                setDrawableRecord(pDrawable, NULL);
                freeRecord(rec);
                return FALSE;
            }
        }
    }
    if (fresh) {
        priv->surfaceCount++;
        if (!surface_hash)
            surface_hash = x_hash_table_new(NULL, NULL, NULL, NULL);
        x_hash_table_insert(surface_hash, surfaceKey(rec), rec);
        /* A failed AddResource runs the delete procedure, which frees the record. */
        if (!AddResource(id, DRIDrawablePrivResType, pDrawable))
            return FALSE;
        DRIUpdateSurface(rec, pDrawable);
    }

    rec->refCount++;
    *surfaceId = rec->sid;
    if (key) {
        key[0] = rec->key[0];
        key[1] = rec->key[1];
    }
    if (notify)
        rec->notifiers = x_hook_add(rec->notifiers, notify, notifyData);
    return TRUE;
}

Bool
DRIDestroySurface(ScreenPtr pScreen, Drawable id, DrawablePtr pDrawable,
                  void (*notify) (void *arg, void *data), void *notifyData)
{
    DRIDrawablePrivRec *rec;

    if (pDrawable->type != DRAWABLE_WINDOW && pDrawable->type != DRAWABLE_PIXMAP)
        return FALSE;
    rec = drawableRecord(pDrawable);
    if (!rec)
        return TRUE;
    if (notify)
        rec->notifiers = x_hook_remove(rec->notifiers, notify, notifyData);
    if (--rec->refCount <= 0)
        FreeResourceByType(rec->drawableId, DRIDrawablePrivResType, FALSE);
    return TRUE;
}

/* The resource's delete procedure: the drawable died or its last user released it. */
static int
DRIDrawablePrivDelete(void *value, XID id)
{
    DrawablePtr pDrawable = value;
    DRIDrawablePrivRec *rec = drawableRecord(pDrawable);
    DRIScreenPrivRec *priv;

    if (!rec)
        return FALSE;
    if (surface_hash && rec->sid != 0) {
        void *key = surfaceKey(rec);

        /* Another record may have taken the key since; only this record's entry goes. */
        if (x_hash_table_lookup(surface_hash, key, NULL) == rec)
            x_hash_table_remove(surface_hash, key);
    }
    if (rec->sid != 0 && rec->sid != DRI_ROOT_PLACEHOLDER)
        xp_destroy_surface_ptr(rec->sid);
    setDrawableRecord(pDrawable, NULL);
    priv = screenPriv(rec->pScreen);
    if (priv && priv->surfaceCount > 0)
        priv->surfaceCount--;
    freeRecord(rec);
    return TRUE;
}

/* ---------------------------------------------------------------- plugin notices */

void
DRISurfaceNotify(xp_surface_id id, int kind)
{
    DRIDrawablePrivRec *rec;
    unsigned int arg[2] = { id, (unsigned int) kind };

    if (!surface_hash || driGeneration != serverGeneration)
        return;
    if (id == DRI_ROOT_PLACEHOLDER) {
        /* The roots' placeholders change with the displays; each screen has its own record. */
        int i;

        for (i = 0; i < screenInfo.numScreens; i++) {
            rec = x_hash_table_lookup(surface_hash,
                                      (void *) (((uintptr_t) 1 << 32) | (uintptr_t) i), NULL);
            if (rec && kind != DRI_SURFACE_DESTROYED)
                x_hook_run(rec->notifiers, arg);
        }
        return;
    }
    rec = x_hash_table_lookup(surface_hash, (void *) (uintptr_t) id, NULL);
    if (!rec)
        return;
    if (kind == DRI_SURFACE_DESTROYED) {
        rec->sid = 0;
        x_hash_table_remove(surface_hash, (void *) (uintptr_t) id);
        x_hook_run(rec->notifiers, arg);
        FreeResourceByType(rec->drawableId, DRIDrawablePrivResType, FALSE);
    }
    else {
        x_hook_run(rec->notifiers, arg);
    }
}

/* Notices from the plugin's thread wait here until the X server thread takes them. */
#define NOTICE_QUEUE 256
static pthread_mutex_t noticeLock = PTHREAD_MUTEX_INITIALIZER;
static struct {
    xp_surface_id id;
    int kind;
} notices[NOTICE_QUEUE];
static int noticeCount;

void
DRIQueueSurfaceNotify(xp_surface_id id, int kind)
{
    pthread_mutex_lock(&noticeLock);
    if (noticeCount < NOTICE_QUEUE) {
        notices[noticeCount].id = id;
        notices[noticeCount].kind = kind;
        noticeCount++;
    }
    pthread_mutex_unlock(&noticeLock);
}

void
DRIProcessSurfaceNotices(void)
{
    int i, n;
    xp_surface_id ids[NOTICE_QUEUE];
    int kinds[NOTICE_QUEUE];

    pthread_mutex_lock(&noticeLock);
    n = noticeCount;
    for (i = 0; i < n; i++) {
        ids[i] = notices[i].id;
        kinds[i] = notices[i].kind;
    }
    noticeCount = 0;
    pthread_mutex_unlock(&noticeLock);
    for (i = 0; i < n; i++)
        DRISurfaceNotify(ids[i], kinds[i]);
}
