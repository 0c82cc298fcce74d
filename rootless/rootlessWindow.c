/*
 * Top-level windows and their frames: which windows get a native frame, and keeping each frame
 * in step with its window (creation at the first map, hiding on unmap, destruction, placement
 * in the native stacking order, shape, reparenting, repositioning), plus moving and resizing
 * framed windows with the pixels their bit gravity keeps, and copies inside a frame.
 */
#include <dix-config.h>

#include <stdlib.h>
#include <string.h>

#include "os.h"
#include "dix.h"
#include "window.h"
#include "property.h"
#include "servermd.h"
#include "mi.h"
#include "fb.h"

#include "rootlessCommon.h"

#define FRAME_OPS(pWin) FRAMEOPS((pWin)->drawable.pScreen)

#define IS_TOP_LEVEL(pWin) ((pWin)->parent && !(pWin)->parent->parent)

/* ---------------------------------------------------------------- the native window id */

static Atom
nativeWindowIdAtom(void)
{
    static Atom atom = None;
    static unsigned long generation = 0;

    if (generation != serverGeneration) {
        atom = MakeAtom("_NATIVE_WINDOW_ID", 17, TRUE);
        generation = serverGeneration;
    }
    return atom;
}

/* ---------------------------------------------------------------- shapes */

Bool
RootlessGetShape(WindowPtr pWin, RegionPtr pShape)
{
    RegionPtr bounding = wBoundingShape(pWin);
    int bw = wBorderWidth(pWin);

    if (!bounding)
        return FALSE;
    RegionCopy(pShape, bounding);
    RegionTranslate(pShape, bw, bw);
    return TRUE;
}

void
RootlessReshapeFrame(WindowPtr pWin)
{
    RootlessFrameInfo *frame = WINREC(pWin);
    RegionRec shape;
    Bool shaped;

    if (!frame || !pWin->parent)
        return;
    RootlessStopDrawingFrame(frame, FALSE);
    RegionNull(&shape);
    shaped = RootlessGetShape(pWin, &shape);
    FRAME_OPS(pWin)->ReshapeFrame(frame->frameId, shaped ? &shape : NULL);
    RegionUninit(&shape);
}

/* ---------------------------------------------------------------- frames */

static void
setFrameGeometry(RootlessFrameInfo *frame, WindowPtr pWin)
{
    RootlessFrameBox box;

    RootlessWindowFrameBox(pWin, &box);
    frame->x = box.x;
    frame->y = box.y;
    frame->width = box.width;
    frame->height = box.height;
    frame->borderWidth = wBorderWidth(pWin);
}

/*
 * Resizes the native frame to the record's geometry. A frame that cannot take the new size
 * keeps its old pixels: the record then says so (drawing is clipped to what the pixels cover)
 * and the frame still moves to the new position.
 */
static void
resizeFrame(ScreenPtr pScreen, RootlessFrameInfo *frame, unsigned int oldW, unsigned int oldH,
            unsigned int gravity)
{
    if (FRAMEOPS(pScreen)->ResizeFrame(frame->frameId, pScreen, FRAME_GLOBAL_X(pScreen, frame),
                                       FRAME_GLOBAL_Y(pScreen, frame), frame->width,
                                       frame->height, gravity))
        return;
    ErrorF("Could not resize the frame of window 0x%lx to %ux%u; it stays %ux%u.\n",
           (unsigned long) frame->window->drawable.id, frame->width, frame->height, oldW, oldH);
    frame->width = oldW;
    frame->height = oldH;
    FRAMEOPS(pScreen)->MoveFrame(frame->frameId, pScreen, FRAME_GLOBAL_X(pScreen, frame),
                                 FRAME_GLOBAL_Y(pScreen, frame));
}

RootlessFrameInfo *
RootlessEnsureFrame(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame = WINREC(pWin);
    RegionRec shape;
    Bool shaped, created;

    if (frame)
        return frame;
    if (!IS_TOP_LEVEL(pWin) || pWin->drawable.class != InputOutput)
        return NULL;

    frame = calloc(1, sizeof *frame);
    if (!frame)
        return NULL;
    setFrameGeometry(frame, pWin);
    frame->window = pWin;
    SET_WINREC(pWin, frame);

    RegionNull(&shape);
    shaped = RootlessGetShape(pWin, &shape);
    created = FRAMEOPS(pScreen)->CreateFrame(frame, pScreen, FRAME_GLOBAL_X(pScreen, frame),
                                             FRAME_GLOBAL_Y(pScreen, frame),
                                             shaped ? &shape : NULL);
    RegionUninit(&shape);
    if (!created) {
        SET_WINREC(pWin, NULL);
        free(frame);
        return NULL;
    }
    return frame;
}

/* Places a window's frame in the native stack: directly below the nearest realized framed
 * sibling above it (placing that one first when its own placement is still pending), or at
 * the top. */
void
RootlessReorderWindow(WindowPtr pWin)
{
    RootlessFrameInfo *frame = WINREC(pWin);
    RootlessFrameInfo *above = NULL;
    WindowPtr pSib;

    if (!pWin->realized || !frame || frame->reorderPending)
        return;

    RootlessStopDrawingFrame(frame, FALSE);

    for (pSib = pWin->prevSib; pSib; pSib = pSib->prevSib) {
        RootlessFrameInfo *sibFrame = WINREC(pSib);

        if (sibFrame && pSib->realized) {
            above = sibFrame;
            break;
        }
    }
    if (above && above->reorderPending) {
        above->reorderPending = FALSE;
        RootlessReorderWindow(pSib);
    }

    FRAME_OPS(pWin)->RestackFrame(frame->frameId, above ? above->frameId : NULL);
}

void
RootlessRepositionWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame = WINREC(pWin);

    if (!frame)
        return;
    RootlessStopDrawingFrame(frame, FALSE);
    FRAMEOPS(pScreen)->MoveFrame(frame->frameId, pScreen, FRAME_GLOBAL_X(pScreen, frame),
                                 FRAME_GLOBAL_Y(pScreen, frame));
    RootlessReorderWindow(pWin);
}

/* ---------------------------------------------------------------- screen wrappers */

Bool
RootlessCreateWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessHugeRootSave save;
    Bool result;

    SET_WINREC(pWin, NULL);
    SET_OLD_PIXMAP(pWin, NULL);

    if (pWin->parent) {
        RootlessHugeRootOpen(pWin, &save);
        SetWinSize(pWin);
        SetBorderSize(pWin);
    }

    SCREEN_UNWRAP(pScreen, CreateWindow);
    result = pScreen->CreateWindow ? pScreen->CreateWindow(pWin) : TRUE;
    SCREEN_WRAP(pScreen, CreateWindow);

    if (pWin->parent)
        RootlessHugeRootClose(&save);
    return result;
}

Bool
RootlessDestroyWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame = WINREC(pWin);
    Bool result;

    if (frame) {
        /* A frame still lent for drawing is given back before it goes. */
        RootlessStopDrawingFrame(frame, FALSE);
        FRAMEOPS(pScreen)->DestroyFrame(frame->frameId);
        SET_WINREC(pWin, NULL);
        RootlessForgetFrame(frame);
        free(frame);
    }

    SCREEN_UNWRAP(pScreen, DestroyWindow);
    result = pScreen->DestroyWindow ? pScreen->DestroyWindow(pWin) : TRUE;
    SCREEN_WRAP(pScreen, DestroyWindow);
    return result;
}

Bool
RootlessRealizeWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessHugeRootSave save;
    Bool result, frameFailed = FALSE;

    if (IS_TOP_LEVEL(pWin) && pWin->drawable.class == InputOutput) {
        RootlessFrameInfo *frame = RootlessEnsureFrame(pWin);

        if (!frame) {
            frameFailed = TRUE;
        }
        else {
            frame->reorderPending = TRUE;
            if (pWin->backgroundState == ParentRelative) {
                XID pixel = 0;

                ChangeWindowAttributes(pWin, CWBackPixel, &pixel, serverClient);
            }
        }
    }

    /* The core realizes the window whatever this answers, so the layers beneath must see it
     * even when it got no frame; it then simply stays invisible. */
    if (pWin->parent)
        RootlessHugeRootOpen(pWin, &save);
    SCREEN_UNWRAP(pScreen, RealizeWindow);
    result = pScreen->RealizeWindow ? pScreen->RealizeWindow(pWin) : TRUE;
    SCREEN_WRAP(pScreen, RealizeWindow);
    if (pWin->parent)
        RootlessHugeRootClose(&save);

    return frameFailed ? FALSE : result;
}

Bool
RootlessUnrealizeWindow(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame = WINREC(pWin);
    Bool result;

    if (frame) {
        RootlessStopDrawingFrame(frame, FALSE);
        FRAMEOPS(pScreen)->UnmapFrame(frame->frameId);
        frame->reorderPending = FALSE;
    }

    SCREEN_UNWRAP(pScreen, UnrealizeWindow);
    result = pScreen->UnrealizeWindow ? pScreen->UnrealizeWindow(pWin) : TRUE;
    SCREEN_WRAP(pScreen, UnrealizeWindow);
    return result;
}

void
RootlessRestackWindow(WindowPtr pWin, WindowPtr pOldNextSib)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessHugeRootSave save;

    RootlessHugeRootOpen(pWin, &save);
    SCREEN_UNWRAP(pScreen, RestackWindow);
    if (pScreen->RestackWindow)
        pScreen->RestackWindow(pWin, pOldNextSib);
    SCREEN_WRAP(pScreen, RestackWindow);
    RootlessHugeRootClose(&save);

    /* A frame whose first placement is pending is placed at its first flush instead. */
    if (WINREC(pWin) && pWin->viewable)
        RootlessReorderWindow(pWin);
}

void
RootlessReparentWindow(WindowPtr pWin, WindowPtr pPriorParent)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame = WINREC(pWin);

    /*
     * A window taken out of a frame that is being drawn may still draw into that frame's
     * pixmap: give its tree its own pixmaps back before the frame's next stop forgets it.
     */
    if (pPriorParent && pPriorParent->parent) {
        WindowPtr oldTop = TopLevelParent(pPriorParent);
        RootlessFrameInfo *oldFrame = oldTop ? WINREC(oldTop) : NULL;

        if (oldFrame && oldFrame->drawing)
            RootlessRestoreTreePixmaps(pWin, oldFrame);
    }

    if (pWin->parent && pWin->parent->parent && frame) {
        /* A top-level window that now sits inside another window. */
        WindowPtr top = TopLevelParent(pWin);

        DeleteProperty(serverClient, pWin, nativeWindowIdAtom());
        RootlessStopDrawingFrame(frame, FALSE);

        if (!top || WINREC(top)) {
            FRAMEOPS(pScreen)->DestroyFrame(frame->frameId);
            SET_WINREC(pWin, NULL);
            RootlessForgetFrame(frame);
            free(frame);
        }
        else {
            /* The unframed new top-level ancestor takes the frame over. */
            if (!top->realized && pWin->realized)
                FRAMEOPS(pScreen)->UnmapFrame(frame->frameId);
            SET_WINREC(pWin, NULL);
            unsigned int oldW = frame->width, oldH = frame->height;

            SET_WINREC(top, frame);
            frame->window = top;
            setFrameGeometry(frame, top);
            RootlessReshapeFrame(top);
            resizeFrame(pScreen, frame, oldW, oldH, 0);
            if (FRAMEOPS(pScreen)->SwitchWindow)
                FRAMEOPS(pScreen)->SwitchWindow(frame, pWin);
            if (top->realized && !pWin->realized)
                frame->reorderPending = TRUE;
        }
    }

    SCREEN_UNWRAP(pScreen, ReparentWindow);
    if (pScreen->ReparentWindow)
        pScreen->ReparentWindow(pWin, pPriorParent);
    SCREEN_WRAP(pScreen, ReparentWindow);

    /* The core clipped the window to its new parent; a new top-level window must not be cut at
     * the screen's edges. */
    if (IS_TOP_LEVEL(pWin)) {
        RootlessHugeRootSave save;

        RootlessHugeRootOpen(pWin, &save);
        SetWinSize(pWin);
        SetBorderSize(pWin);
        RootlessHugeRootClose(&save);
    }
}

void
RootlessSetShape(WindowPtr pWin, int kind)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessHugeRootSave save;

    /* The core recomputes the window's size regions here: keep a top-level window whole. */
    if (pWin->parent)
        RootlessHugeRootOpen(pWin, &save);
    SCREEN_UNWRAP(pScreen, SetShape);
    if (pScreen->SetShape)
        pScreen->SetShape(pWin, kind);
    SCREEN_WRAP(pScreen, SetShape);
    if (pWin->parent)
        RootlessHugeRootClose(&save);

    RootlessReshapeFrame(pWin);
}

Bool
RootlessChangeWindowAttributes(WindowPtr pWin, unsigned long vmask)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    Bool result;

    SCREEN_UNWRAP(pScreen, ChangeWindowAttributes);
    result = pScreen->ChangeWindowAttributes ? pScreen->ChangeWindowAttributes(pWin, vmask)
                                             : TRUE;
    SCREEN_WRAP(pScreen, ChangeWindowAttributes);

    if (WINREC(pWin) && pWin->backgroundState == ParentRelative) {
        XID pixel = 0;

        ChangeWindowAttributes(pWin, CWBackPixel, &pixel, serverClient);
    }
    return result;
}

/* ---------------------------------------------------------------- moving and resizing */

/* Saved contents of a frame across one resize: up to two areas, each a pixmap header anchored
 * at screen coordinates with the box of the screen that it holds. */
static PixmapPtr gResizeDeathPix[2];
static BoxRec gResizeDeathBounds[2];
static void *gResizeDeathBits;
static int gResizeDeathCount;
static CopyWindowProcPtr gResizeOldCopyWindowProc;

unsigned int
RootlessFrameGravity(int oldX, int oldY, unsigned int oldW, unsigned int oldH,
                     unsigned int oldBW, int newX, int newY, unsigned int newW,
                     unsigned int newH, unsigned int newBW)
{
    if (oldBW != newBW)
        return 0;
    if (newX == oldX && newY == oldY)
        return 1;
    if (newX == oldX && newH == oldH)
        return 4;
    if (newW == oldW && newH == oldH)
        return 3;
    if (newY == oldY && newW == oldW)
        return 2;
    return 0;
}

static void
setBox(BoxPtr box, int x1, int y1, int x2, int y2)
{
    box->x1 = x1;
    box->y1 = y1;
    box->x2 = x2;
    box->y2 = y2;
}

static PixmapPtr
anchoredHeader(ScreenPtr pScreen, int width, int height, WindowPtr pWin, int rowBytes,
               void *data, int x, int y)
{
    PixmapPtr pPix = GetScratchPixmapHeader(pScreen, width, height, pWin->drawable.depth,
                                            pWin->drawable.bitsPerPixel, rowBytes, data);

    if (pPix)
        AnchorPixmapToScreen(pPix, data, x, y);
    return pPix;
}

static void
releaseHeader(PixmapPtr pPix)
{
    if (pPix) {
        pPix->screen_x = 0;
        pPix->screen_y = 0;
        FreeScratchPixmapHeader(pPix);
    }
}

/*
 * Copies the screen-coordinate region from one anchored pixmap to another, the destination
 * point p taking the source point p + (dx, dy). Headers over the same memory at the same
 * anchor are one drawable, so that overlapping copies run in a safe order.
 */
static void
copyAnchoredRegion(PixmapPtr pSrc, PixmapPtr pDst, RegionPtr pScreenRegion, int dx, int dy)
{
    int ox = pDst->screen_x, oy = pDst->screen_y;

    if (pSrc->devPrivate.ptr == pDst->devPrivate.ptr && pSrc->devKind == pDst->devKind &&
        pSrc->screen_x == pDst->screen_x && pSrc->screen_y == pDst->screen_y)
        pSrc = pDst;

    RegionTranslate(pScreenRegion, -ox, -oy);
    miCopyRegion(&pSrc->drawable, &pDst->drawable, NULL, pScreenRegion,
                 dx + pDst->screen_x - pSrc->screen_x, dy + pDst->screen_y - pSrc->screen_y,
                 fbCopyWindowProc, 0, NULL);
    RegionTranslate(pScreenRegion, ox, oy);
}

static void
copyFrameBytes(ScreenPtr pScreen, unsigned int widthBytes, unsigned int height,
               const char *src, int srcRowBytes, char *dst, int dstRowBytes, unsigned int area)
{
    RootlessFrameOps *ops = FRAMEOPS(pScreen);
    unsigned int row;

    if (area > rootless_CopyBytes_threshold && ops->CopyBytes) {
        ops->CopyBytes(widthBytes, height, src, srcRowBytes, dst, dstRowBytes);
        return;
    }
    for (row = 0; row < height; row++)
        memcpy(dst + (size_t) row * dstRowBytes, src + (size_t) row * srcRowBytes, widthBytes);
}

void RootlessResizeCopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc);

static Bool
StartFrameResize(WindowPtr pWin, Bool keepBits,
                 int oldX, int oldY, unsigned int oldW, unsigned int oldH, unsigned int oldBW,
                 int newX, int newY, unsigned int newW, unsigned int newH, unsigned int newBW)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame = WINREC(pWin);
    unsigned int gravity = RootlessFrameGravity(oldX, oldY, oldW, oldH, oldBW,
                                                newX, newY, newW, newH, newBW);
    int left = max(oldX, newX), top = max(oldY, newY);
    int right = min(oldX + (int) oldW, newX + (int) newW);
    int bottom = min(oldY + (int) oldH, newY + (int) newH);
    Bool resizeAfter = FALSE, liveSaved = FALSE;
    BoxRec liveBounds;

    RootlessRedisplay(pWin);
    gResizeDeathCount = 0;
    gResizeDeathPix[0] = gResizeDeathPix[1] = NULL;
    gResizeDeathBits = NULL;

    if (keepBits && gravity == 1) {
        Bool widthShrinks = newW < oldW, heightShrinks = newH < oldH;

        setBox(&liveBounds, oldX, oldY, oldX + oldW, oldY + oldH);
        if (widthShrinks == heightShrinks) {
            /* The frame keeps its top-left contents; when it shrinks, only after the core has
             * copied the bits it keeps. */
            resizeAfter = widthShrinks;
            liveSaved = TRUE;
        }
        else {
            RootlessStartDrawing(pWin);
            if (frame->drawing) {
                int bpp = pWin->drawable.bitsPerPixel / 8;
                int x1, y1, x2 = oldX + oldW, y2 = oldY + oldH;
                int rowBytes;

                if (widthShrinks) {
                    x1 = right;
                    y1 = top;
                }
                else {
                    x1 = left;
                    y1 = bottom;
                }
                rowBytes = ((x2 - x1) * bpp + 31) & ~31;
                if (x2 > x1 && y2 > y1)
                    gResizeDeathBits = malloc((size_t) rowBytes * (y2 - y1));
                if (gResizeDeathBits) {
                    copyFrameBytes(pScreen, (x2 - x1) * bpp, y2 - y1,
                                   (char *) frame->pixels + (size_t) (y1 - oldY) * frame->rowBytes
                                   + (size_t) (x1 - oldX) * bpp, frame->rowBytes,
                                   gResizeDeathBits, rowBytes,
                                   (unsigned int) ((x2 - x1) * (y2 - y1)));
                    gResizeDeathPix[1] = anchoredHeader(pScreen, x2 - x1, y2 - y1, pWin, rowBytes,
                                                        gResizeDeathBits, x1, y1);
                    setBox(&gResizeDeathBounds[1], x1, y1, x2, y2);
                }
                setBox(&liveBounds, left, top, right, bottom);
                liveSaved = TRUE;
            }
        }
    }
    else if (keepBits) {
        RootlessStartDrawing(pWin);
        if (frame->drawing) {
            size_t size = (size_t) frame->height * frame->rowBytes;

            gResizeDeathBits = malloc(size);
            if (gResizeDeathBits) {
                memcpy(gResizeDeathBits, frame->pixels, size);
                gResizeDeathPix[0] = anchoredHeader(pScreen, frame->width, frame->height, pWin,
                                                    frame->rowBytes, gResizeDeathBits,
                                                    oldX, oldY);
                setBox(&gResizeDeathBounds[0], oldX, oldY, oldX + oldW, oldY + oldH);
            }
        }
    }

    RootlessStopDrawingFrame(frame, FALSE);
    frame->x = newX;
    frame->y = newY;
    frame->width = newW;
    frame->height = newH;
    frame->borderWidth = newBW;

    if (!resizeAfter)
        resizeFrame(pScreen, frame, oldW, oldH, gravity);

    RootlessStartDrawing(pWin);

    if (liveSaved && frame->drawing) {
        gResizeDeathPix[0] = anchoredHeader(pScreen, oldW, oldH, pWin, frame->rowBytes,
                                            frame->pixels, oldX, oldY);
        gResizeDeathBounds[0] = liveBounds;
    }
    gResizeDeathCount = (gResizeDeathPix[0] != NULL) + (gResizeDeathPix[1] != NULL);

    if (keepBits) {
        gResizeOldCopyWindowProc = pScreen->CopyWindow;
        pScreen->CopyWindow = RootlessResizeCopyWindow;

        /* Only what the frame's pixels cover at the new place (less than the new size when
         * the frame could not grow). */
        right = min(right, newX + (int) frame->width);
        bottom = min(bottom, newY + (int) frame->height);
        if (gravity == 0 && left < right && top < bottom && gResizeDeathPix[0] && frame->pixmap) {
            /* Keep the contents at the same place on the screen before the core applies the
             * window's bit gravity. */
            PixmapPtr pPix = frame->pixmap;
            RegionRec common;
            BoxRec box;

            setBox(&box, left, top, right, bottom);
            RegionInit(&common, &box, 1);
            AnchorPixmapToScreen(pPix, frame->pixels, newX, newY);
            copyAnchoredRegion(gResizeDeathPix[0], pPix, &common, 0, 0);
            AnchorPixmapToScreen(pPix, frame->pixels, oldX, oldY);
            RegionUninit(&common);
        }
    }
    return resizeAfter;
}

static void
FinishFrameResize(WindowPtr pWin, Bool keepBits,
                  int oldX, int oldY, unsigned int oldW, unsigned int oldH, unsigned int oldBW,
                  int newX, int newY, unsigned int newW, unsigned int newH, unsigned int newBW,
                  Bool resizeAfter)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame = WINREC(pWin);

    RootlessStopDrawingFrame(frame, FALSE);
    /* A shrink that fails leaves the larger pixels, which still hold the smaller frame. */
    if (resizeAfter &&
        !FRAMEOPS(pScreen)->ResizeFrame(frame->frameId, pScreen, FRAME_GLOBAL_X(pScreen, frame),
                                        FRAME_GLOBAL_Y(pScreen, frame), newW, newH,
                                        RootlessFrameGravity(oldX, oldY, oldW, oldH, oldBW,
                                                             newX, newY, newW, newH, newBW)))
        ErrorF("Could not shrink the frame of window 0x%lx to %ux%u.\n",
               (unsigned long) pWin->drawable.id, newW, newH);

    {
        BoxRec all;

        RootlessDrawableBox(pWin, &all);
        RootlessDamageBox(pWin, &all);
    }

    releaseHeader(gResizeDeathPix[0]);
    releaseHeader(gResizeDeathPix[1]);
    gResizeDeathPix[0] = gResizeDeathPix[1] = NULL;
    free(gResizeDeathBits);
    gResizeDeathBits = NULL;
    gResizeDeathCount = 0;

    if (keepBits)
        pScreen->CopyWindow = gResizeOldCopyWindowProc;
}

/* Stands in for CopyWindow during a resize: the bits the window keeps come from the saved
 * contents, not from the frame being resized. */
void
RootlessResizeCopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RegionRec rgnDst;
    PixmapPtr pDst;
    int dx, dy, i;

    dx = ptOldOrg.x - pWin->drawable.x;
    dy = ptOldOrg.y - pWin->drawable.y;
    RegionTranslate(prgnSrc, -dx, -dy);
    if (gResizeDeathCount == 0)
        return;

    RootlessStartDrawing(pWin);
    RegionNull(&rgnDst);
    RegionIntersect(&rgnDst, &pWin->borderClip, prgnSrc);

    pDst = pScreen->GetWindowPixmap(pWin);
    for (i = 0; i < 2; i++) {
        RegionRec part, bounds;

        if (!gResizeDeathPix[i])
            continue;
        /* The destination points whose source lies within this saved area. */
        RegionInit(&bounds, &gResizeDeathBounds[i], 1);
        RegionTranslate(&bounds, -dx, -dy);
        RegionNull(&part);
        RegionIntersect(&part, &rgnDst, &bounds);
        if (RegionNotEmpty(&part))
            copyAnchoredRegion(gResizeDeathPix[i], pDst, &part, dx, dy);
        RegionUninit(&part);
        RegionUninit(&bounds);
    }
    RegionUninit(&rgnDst);
}

/* Stands in for CopyWindow while a framed window moves: the native frame moves with its
 * contents, nothing is copied. */
static void
RootlessNoCopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc)
{
    RegionTranslate(prgnSrc, pWin->drawable.x - ptOldOrg.x, pWin->drawable.y - ptOldOrg.y);
}

void
RootlessCopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameOps *ops = FRAMEOPS(pScreen);
    RegionRec rgnDst;
    BoxPtr extents;
    unsigned long area;
    int dx, dy;

    dx = ptOldOrg.x - pWin->drawable.x;
    dy = ptOldOrg.y - pWin->drawable.y;
    RegionTranslate(prgnSrc, -dx, -dy);
    RegionNull(&rgnDst);
    RegionIntersect(&rgnDst, &pWin->borderClip, prgnSrc);

    extents = RegionExtents(&rgnDst);
    area = (unsigned long) (extents->x2 - extents->x1) *
        (unsigned long) (extents->y2 - extents->y1);

    if (area > rootless_CopyWindow_threshold && ops->CopyWindow) {
        WindowPtr top = TopLevelParent(pWin);
        RootlessFrameInfo *frame = top ? WINREC(top) : NULL;

        /* The window system copies inside the frame; nothing needs damaging. */
        if (frame && RegionNotEmpty(&rgnDst)) {
            RegionTranslate(&rgnDst, -frame->x, -frame->y);
            RootlessStopDrawingFrame(frame, FALSE);
            ops->CopyWindow(frame->frameId, RegionNumRects(&rgnDst), RegionRects(&rgnDst),
                            dx, dy);
        }
    }
    else {
        PixmapPtr pPix;

        RootlessStartDrawing(pWin);
        pPix = pScreen->GetWindowPixmap(pWin);
        RegionTranslate(&rgnDst, -pPix->screen_x, -pPix->screen_y);
        miCopyRegion(&pPix->drawable, &pPix->drawable, NULL, &rgnDst, dx, dy,
                     fbCopyWindowProc, 0, NULL);
        RegionTranslate(&rgnDst, pPix->screen_x, pPix->screen_y);
        RootlessDamageRegion(pWin, &rgnDst);
    }
    RegionUninit(&rgnDst);
}

void
RootlessMoveWindow(WindowPtr pWin, int x, int y, WindowPtr pSib, VTKind kind)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame = WINREC(pWin);
    RootlessHugeRootSave save;
    CopyWindowProcPtr savedCopyWindow = NULL;
    int bw = wBorderWidth(pWin);
    int newX, newY, oldX = 0, oldY = 0;
    unsigned int oldW = 0, oldH = 0, oldBW = 0, newW, newH;
    Bool resizeAfter = FALSE;
    RootlessFrameBox before, after;

    /* The new origin as the core will store it (16 bits) and the frame box there. */
    RootlessWindowFrameBox(pWin, &before);
    RootlessComputeFrameBox(pScreen, (short) (pWin->parent->drawable.x + x + bw),
                            (short) (pWin->parent->drawable.y + y + bw), pWin->drawable.width,
                            pWin->drawable.height, bw, &after);
    newX = after.x;
    newY = after.y;
    newW = after.width;
    newH = after.height;
    /* A move that changes the frame box's size (at the ends of the coordinate range) resizes. */
    if (kind == VTMove && (before.width != after.width || before.height != after.height))
        kind = VTOther;

    if (frame) {
        oldX = frame->x;
        oldY = frame->y;
        oldW = frame->width;
        oldH = frame->height;
        oldBW = frame->borderWidth;
        if (kind == VTMove) {
            RootlessRedisplay(pWin);
            RootlessStartDrawing(pWin);
        }
        else {
            resizeAfter = StartFrameResize(pWin, FALSE, oldX, oldY, oldW, oldH, oldBW,
                                           newX, newY, newW, newH, bw);
        }
    }

    RootlessHugeRootOpen(pWin, &save);
    if (frame) {
        savedCopyWindow = pScreen->CopyWindow;
        pScreen->CopyWindow = RootlessNoCopyWindow;
    }
    SCREEN_UNWRAP(pScreen, MoveWindow);
    pScreen->MoveWindow(pWin, x, y, pSib, kind);
    SCREEN_WRAP(pScreen, MoveWindow);
    if (frame)
        pScreen->CopyWindow = savedCopyWindow;
    RootlessHugeRootClose(&save);

    if (frame) {
        if (kind == VTMove) {
            frame->x = newX;
            frame->y = newY;
            RootlessStopDrawingFrame(frame, FALSE);
            FRAMEOPS(pScreen)->MoveFrame(frame->frameId, pScreen,
                                         FRAME_GLOBAL_X(pScreen, frame),
                                         FRAME_GLOBAL_Y(pScreen, frame));
        }
        else {
            FinishFrameResize(pWin, FALSE, oldX, oldY, oldW, oldH, oldBW,
                              newX, newY, newW, newH, bw, resizeAfter);
        }
    }
}

void
RootlessResizeWindow(WindowPtr pWin, int x, int y, unsigned int w, unsigned int h,
                     WindowPtr pSib)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame = WINREC(pWin);
    RootlessHugeRootSave save;
    int oldX = 0, oldY = 0, newX = 0, newY = 0;
    unsigned int oldW = 0, oldH = 0, bw = 0, oldBW = 0, newW = 0, newH = 0;
    Bool resizeAfter = FALSE;

    if (frame) {
        RootlessFrameBox box;

        /* One ConfigureWindow may change the border with the size: the core has already
         * stored the new border width, so the frame's new size comes from it. */
        bw = wBorderWidth(pWin);
        oldBW = frame->borderWidth;
        oldX = frame->x;
        oldY = frame->y;
        oldW = frame->width;
        oldH = frame->height;
        RootlessComputeFrameBox(pScreen, (short) (pWin->parent->drawable.x + x + (int) bw),
                                (short) (pWin->parent->drawable.y + y + (int) bw), w, h, bw,
                                &box);
        newX = box.x;
        newY = box.y;
        newW = box.width;
        newH = box.height;
        resizeAfter = StartFrameResize(pWin, TRUE, oldX, oldY, oldW, oldH, oldBW,
                                       newX, newY, newW, newH, bw);
    }

    RootlessHugeRootOpen(pWin, &save);
    SCREEN_UNWRAP(pScreen, ResizeWindow);
    pScreen->ResizeWindow(pWin, x, y, w, h, pSib);
    SCREEN_WRAP(pScreen, ResizeWindow);
    RootlessHugeRootClose(&save);

    if (frame)
        FinishFrameResize(pWin, TRUE, oldX, oldY, oldW, oldH, oldBW, newX, newY, newW, newH, bw,
                          resizeAfter);
}

void
RootlessChangeBorderWidth(WindowPtr pWin, unsigned int width)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame;
    RootlessHugeRootSave save;
    int oldX = 0, oldY = 0, newX = 0, newY = 0;
    unsigned int oldW = 0, oldH = 0, oldBW = 0, newW = 0, newH = 0;
    Bool resizeAfter = FALSE;

    if (width == (unsigned int) wBorderWidth(pWin))
        return;

    frame = WINREC(pWin);
    if (frame) {
        RootlessFrameBox box;

        oldX = frame->x;
        oldY = frame->y;
        oldW = frame->width;
        oldH = frame->height;
        oldBW = frame->borderWidth;
        RootlessComputeFrameBox(pScreen, pWin->drawable.x, pWin->drawable.y, pWin->drawable.width,
                                pWin->drawable.height, width, &box);
        newX = box.x;
        newY = box.y;
        newW = box.width;
        newH = box.height;
        resizeAfter = StartFrameResize(pWin, FALSE, oldX, oldY, oldW, oldH, oldBW,
                                       newX, newY, newW, newH, width);
    }

    RootlessHugeRootOpen(pWin, &save);
    SCREEN_UNWRAP(pScreen, ChangeBorderWidth);
    pScreen->ChangeBorderWidth(pWin, width);
    SCREEN_WRAP(pScreen, ChangeBorderWidth);
    RootlessHugeRootClose(&save);

    if (frame)
        FinishFrameResize(pWin, FALSE, oldX, oldY, oldW, oldH, oldBW, newX, newY, newW, newH,
                          width, resizeAfter);
}

Bool
RootlessPositionWindow(WindowPtr pWin, int x, int y)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessFrameInfo *frame = WINREC(pWin);
    Bool result;

    /* Drawing keeps landing in the frame while the core moves the window. */
    if (frame && frame->drawing) {
        RootlessFrameBox box;

        RootlessComputeFrameBox(pScreen, x, y, pWin->drawable.width, pWin->drawable.height,
                                wBorderWidth(pWin), &box);
        AnchorPixmapToScreen(frame->pixmap, frame->pixels, box.x, box.y);
    }

    SCREEN_UNWRAP(pScreen, PositionWindow);
    result = pScreen->PositionWindow ? pScreen->PositionWindow(pWin, x, y) : TRUE;
    SCREEN_WRAP(pScreen, PositionWindow);
    return result;
}
