/*
 * Shared machinery of the rootless layer: finding a window's frame, the huge-root bracket,
 * borrowing a frame's pixels for drawing and giving them back, and reporting damage.
 */
#include <dix-config.h>

#include <string.h>

#include "os.h"
#include "dix.h"
#include "servermd.h"

#include "rootlessCommon.h"

#ifndef COMPOSITE
#error "the rootless layer anchors frame pixmaps through the pixmap's screen origin"
#endif

unsigned int rootless_CopyBytes_threshold = 0;
unsigned int rootless_FillBytes_threshold = 0;
unsigned int rootless_CompositePixels_threshold = 0;
unsigned int rootless_CopyWindow_threshold = 0;

int rootlessGlobalOffsetX = 0;
int rootlessGlobalOffsetY = 0;

const RegionRec rootlessHugeRoot = { {-32767, -32767, 32767, 32767}, NULL };

/* ---------------------------------------------------------------- finding frames */

WindowPtr
TopLevelParent(WindowPtr pWin)
{
    WindowPtr top;

    if (!pWin)
        return NULL;
    if (!pWin->parent)
        return pWin;            /* the root */

    top = pWin;
    while (top->parent && top->parent->parent)
        top = top->parent;
    return top->parent ? top : NULL;
}

Bool
IsFramedWindow(WindowPtr pWin)
{
    WindowPtr top;

    if (!pWin->realized)
        return FALSE;
    top = TopLevelParent(pWin);
    return top != NULL && WINREC(top) != NULL;
}

RootlessFrameID
RootlessFrameForWindow(WindowPtr pWin, Bool create)
{
    WindowPtr top = TopLevelParent(pWin);
    RootlessFrameInfo *frame;

    if (!top)
        return NULL;
    frame = WINREC(top);
    if (!frame && create && pWin->drawable.class == InputOutput)
        frame = RootlessEnsureFrame(top);
    return frame ? frame->frameId : NULL;
}

/* ---------------------------------------------------------------- frame boxes */

static int
clampCoordinate(long v)
{
    return v < -32767 ? -32767 : v > 32767 ? 32767 : (int) v;
}

static unsigned int
frameLimit(int screenSide)
{
    unsigned int limit = 2u * (unsigned int) (screenSide > 0 ? screenSide : 0);

    return limit < ROOTLESS_MIN_FRAME_LIMIT ? ROOTLESS_MIN_FRAME_LIMIT :
        limit > ROOTLESS_MAX_FRAME_SIDE ? ROOTLESS_MAX_FRAME_SIDE : limit;
}

void
RootlessComputeFrameBox(ScreenPtr pScreen, int x, int y, unsigned int width,
                        unsigned int height, unsigned int bw, RootlessFrameBox *box)
{
    int x1 = clampCoordinate((long) x - bw), y1 = clampCoordinate((long) y - bw);
    int x2 = clampCoordinate((long) x + width + bw), y2 = clampCoordinate((long) y + height + bw);
    unsigned int w, h;

    /* A window wholly beyond the range keeps a one-pixel frame at its edge. */
    if (x2 <= x1) {
        x1 = x1 < 32767 ? x1 : 32766;
        x2 = x1 + 1;
    }
    if (y2 <= y1) {
        y1 = y1 < 32767 ? y1 : 32766;
        y2 = y1 + 1;
    }
    w = (unsigned int) (x2 - x1);
    h = (unsigned int) (y2 - y1);
    if (w > frameLimit(pScreen->width))
        w = frameLimit(pScreen->width);
    if (h > frameLimit(pScreen->height))
        h = frameLimit(pScreen->height);
    if ((unsigned long) w * h > ROOTLESS_MAX_FRAME_PIXELS)
        h = ROOTLESS_MAX_FRAME_PIXELS / w;
    box->x = x1;
    box->y = y1;
    box->width = w;
    box->height = h;
}

void
RootlessWindowFrameBox(WindowPtr pWin, RootlessFrameBox *box)
{
    RootlessComputeFrameBox(pWin->drawable.pScreen, pWin->drawable.x, pWin->drawable.y,
                            pWin->drawable.width, pWin->drawable.height, wBorderWidth(pWin),
                            box);
}

void
RootlessDrawableBox(WindowPtr pWin, BoxPtr box)
{
    RootlessFrameInfo *frame = WINREC(pWin);
    RootlessFrameBox fb;

    RootlessWindowFrameBox(pWin, &fb);
    if (frame) {
        if (fb.width > frame->width)
            fb.width = frame->width;
        if (fb.height > frame->height)
            fb.height = frame->height;
    }
    box->x1 = fb.x;
    box->y1 = fb.y;
    box->x2 = fb.x + (int) fb.width;
    box->y2 = fb.y + (int) fb.height;
}

/* ---------------------------------------------------------------- the huge-root bracket */

void
RootlessHugeRootOpen(WindowPtr pWin, RootlessHugeRootSave *save)
{
    WindowPtr root = pWin;

    while (root->parent)
        root = root->parent;
    save->root = root;
    save->saved = root->winSize;
    root->winSize = rootlessHugeRoot;
}

void
RootlessHugeRootClose(RootlessHugeRootSave *save)
{
    save->root->winSize = save->saved;
}

/* ---------------------------------------------------------------- drawing */

/*
 * In this core the framebuffer layer addresses a window's pixmap through the pixmap's screen
 * origin (screen_x, screen_y): screen position (x, y) lands at pixmap position
 * (x - screen_x, y - screen_y). Anchoring therefore keeps the data pointer at the frame's first
 * byte and records the frame's screen position as the pixmap's screen origin. Drawing in
 * screen coordinates through a window, and drawing in pixmap coordinates into the window's
 * pixmap (as the border painting and the window copy do), both land at the right place of the
 * frame, and the pixmap's own bounds are exactly the frame's.
 */
void
AnchorPixmapToScreen(PixmapPtr pPix, void *base, int x, int y)
{
    pPix->devPrivate.ptr = base;
    pPix->drawable.x = 0;
    pPix->drawable.y = 0;
    pPix->screen_x = x;
    pPix->screen_y = y;
}

static void
releaseScratchPixmap(PixmapPtr pPix)
{
    /* The header goes back to the screen's scratch pool: leave no frame origin behind. */
    pPix->screen_x = 0;
    pPix->screen_y = 0;
    FreeScratchPixmapHeader(pPix);
}

void
RootlessStartDrawing(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    WindowPtr top = TopLevelParent(pWin);
    RootlessFrameInfo *frame;
    PixmapPtr current;

    if (!top)
        return;
    frame = WINREC(top);
    if (!frame)
        return;

    if (!frame->drawing) {
        void *pixels = NULL;
        int rowBytes = 0;
        RootlessFrameBox box;

        FRAMEOPS(pScreen)->StartDrawing(frame->frameId, &pixels, &rowBytes);
        if (!pixels) {
            /* A frame that cannot be locked is not drawn; the drawing goes to the window's own
             * pixmap and is lost, but the server carries on. */
            if (!frame->lockFailed)
                ErrorF("Could not lock window %p for drawing; its drawing is skipped.\n",
                       frame->frameId);
            frame->lockFailed = TRUE;
            return;
        }
        frame->lockFailed = FALSE;
        frame->pixels = pixels;
        frame->rowBytes = rowBytes;
        frame->pixmap = GetScratchPixmapHeader(pScreen, frame->width, frame->height,
                                               top->drawable.depth,
                                               top->drawable.bitsPerPixel, rowBytes, pixels);
        if (!frame->pixmap) {
            FRAMEOPS(pScreen)->StopDrawing(frame->frameId, FALSE);
            frame->pixels = NULL;
            return;
        }
        /* The pixels start at the frame box's corner (the window's outer corner unless the
         * box was clipped at the start of the coordinate range). */
        RootlessWindowFrameBox(top, &box);
        AnchorPixmapToScreen(frame->pixmap, pixels, box.x, box.y);
        frame->drawing = TRUE;
    }

    current = pScreen->GetWindowPixmap(pWin);
    if (current != frame->pixmap) {
        SET_OLD_PIXMAP(pWin, current);
        pScreen->SetWindowPixmap(pWin, frame->pixmap);
    }
}

static int
RestorePreDrawingPixmapVisitor(WindowPtr pWin, void *data)
{
    PixmapPtr old = OLD_PIXMAP(pWin);

    if (old) {
        pWin->drawable.pScreen->SetWindowPixmap(pWin, old);
        SET_OLD_PIXMAP(pWin, NULL);
    }
    return WT_WALKCHILDREN;
}

void
RootlessRestoreTreePixmaps(WindowPtr pWin, RootlessFrameInfo *frame)
{
    TraverseTree(pWin, RestorePreDrawingPixmapVisitor, frame);
}

void
RootlessStopDrawingFrame(RootlessFrameInfo *frame, Bool flush)
{
    ScreenPtr pScreen = frame->window->drawable.pScreen;

    if (frame->drawing) {
        PixmapPtr pPix = frame->pixmap;

        FRAMEOPS(pScreen)->StopDrawing(frame->frameId, flush);
        /* Every window gets its pixmap back before the header goes, so that nothing (the
         * damage layer's pixmap hook among others) ever sees a window on a freed header. */
        TraverseTree(frame->window, RestorePreDrawingPixmapVisitor, frame);
        frame->pixmap = NULL;
        frame->pixels = NULL;
        frame->drawing = FALSE;
        if (pPix)
            releaseScratchPixmap(pPix);
    }
    else if (flush) {
        FRAMEOPS(pScreen)->UpdateRegion(frame->frameId, NULL);
    }

    if (flush && frame->reorderPending) {
        frame->reorderPending = FALSE;
        RootlessReorderWindow(frame->window);
    }
}

void
RootlessStopDrawing(WindowPtr pWin, Bool flush)
{
    WindowPtr top = TopLevelParent(pWin);
    RootlessFrameInfo *frame;

    if (!top)
        return;
    frame = WINREC(top);
    if (!frame)
        return;
    RootlessStopDrawingFrame(frame, flush);
}

void
RootlessRedisplay(WindowPtr pWin)
{
    RootlessStopDrawing(pWin, TRUE);
}

/* ---------------------------------------------------------------- damage */

static void
reportBoxes(ScreenPtr pScreen, RootlessFrameInfo *frame, RegionPtr pRegion)
{
    int count = RegionNumRects(pRegion);

    if (count > 0)
        FRAMEOPS(pScreen)->DamageRects(frame->frameId, count, RegionRects(pRegion),
                                       -frame->x, -frame->y);
}

void
RootlessDamageRegion(WindowPtr pWin, RegionPtr pRegion)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    WindowPtr top = TopLevelParent(pWin);
    RootlessFrameInfo *frame;
    BoxPtr clip, extents;

    if (!top)
        return;
    frame = WINREC(top);
    if (!frame)
        return;
    if (!RegionNotEmpty(pRegion))
        return;

    clip = RegionExtents(&pWin->borderClip);
    extents = RegionExtents(pRegion);
    if (clip->x2 <= extents->x1 || extents->x2 <= clip->x1 ||
        clip->y2 <= extents->y1 || extents->y2 <= clip->y1)
        return;

    if (RegionNumRects(pRegion) == 1) {
        switch (RegionContainsRect(&pWin->borderClip, extents)) {
        case rgnOUT:
            return;
        case rgnIN:
            reportBoxes(pScreen, frame, pRegion);
            RootlessQueueFrameRedisplay(frame);
            return;
        default:
            break;
        }
    }

    {
        RegionRec clipped;

        RegionNull(&clipped);
        RegionIntersect(&clipped, pRegion, &pWin->borderClip);
        reportBoxes(pScreen, frame, &clipped);
        RegionUninit(&clipped);
    }
    RootlessQueueFrameRedisplay(frame);
}

void
RootlessDamageBox(WindowPtr pWin, BoxPtr pBox)
{
    RegionRec region;

    if (pBox->x1 >= pBox->x2 || pBox->y1 >= pBox->y2)
        return;
    RegionInit(&region, pBox, 1);
    RootlessDamageRegion(pWin, &region);
    RegionUninit(&region);
}

static short
clampShort(int v)
{
    return v < MINSHORT ? MINSHORT : v > MAXSHORT ? MAXSHORT : (short) v;
}

void
RootlessDamageRect(WindowPtr pWin, int x, int y, int w, int h)
{
    BoxRec box;

    x += pWin->drawable.x;
    y += pWin->drawable.y;
    box.x1 = clampShort(x);
    box.y1 = clampShort(y);
    box.x2 = clampShort(x + w);
    box.y2 = clampShort(y + h);
    RootlessDamageBox(pWin, &box);
}
