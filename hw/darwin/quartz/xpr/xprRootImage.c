/*
 * Reading the root window. The pixels of the top-level windows exist only in their frames,
 * which stand in for the display. A read of the root (GetSpans, and GetImage, which the
 * framebuffer layer would answer from the root's pixmap alone) composes the frames' contents:
 * in rootless mode with PseudoramiX on, over nothing (the root has no pixels of its own there);
 * full screen, over the root's own pixels, so that the window showing the X screen shows the X
 * windows. Every other read goes to the procedures beneath.
 */
#include <dix-config.h>

#include <stdint.h>
#include <string.h>

#include <X11/X.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "pixmapstr.h"
#include "mi.h"
#include "privates.h"
#include "servermd.h"

#include "darwin.h"
#include "quartz.h"
#include "xpr.h"

typedef struct {
    GetSpansProcPtr GetSpans;   /* the screen's procedures beneath ours */
    GetImageProcPtr GetImage;
} XprRootReads;

static DevPrivateKeyRec xprRootReadsKeyRec;
#define xprRootReadsKey (&xprRootReadsKeyRec)

static XprRootReads *
rootReads(ScreenPtr pScreen)
{
    return dixLookupPrivate(&pScreen->devPrivates, xprRootReadsKey);
}

static Bool
readsComposedRoot(DrawablePtr pDrawable)
{
    return pDrawable->type == DRAWABLE_WINDOW &&
        (WindowPtr) pDrawable == pDrawable->pScreen->root &&
        (!quartzRootless || !noPseudoramiXExtension);
}

/* One span of the root: the realized frames from the bottom of the stack up. */
static void
composeSpan(WindowPtr pRoot, int sx, int sy, int sw, int bpp, char *dst)
{
    WindowPtr pWin;

    for (pWin = pRoot->lastChild; pWin; pWin = pWin->prevSib) {
        RootlessFrameInfo *frame = WINREC(pWin);
        void *pixels = NULL;
        int rowbytes = 0;
        int x0, x1;

        if (!frame || !pWin->realized || !frame->frameId)
            continue;
        if (sy < frame->y || sy >= frame->y + (int) frame->height)
            continue;
        x0 = sx > frame->x ? sx : frame->x;
        x1 = sx + sw < frame->x + (int) frame->width ? sx + sw : frame->x + (int) frame->width;
        if (x0 >= x1)
            continue;
        if (xp_lock_window_ptr((xp_window_id) (uintptr_t) frame->frameId, NULL, NULL,
                               &pixels, &rowbytes, NULL) != XP_SUCCESS)
            continue;
        if (pixels)
            memcpy(dst + (x0 - sx) * bpp,
                   (char *) pixels + (sy - frame->y) * rowbytes + (x0 - frame->x) * bpp,
                   (x1 - x0) * bpp);
        xp_unlock_window_ptr((xp_window_id) (uintptr_t) frame->frameId, FALSE);
    }
}

static void
xprGetSpans(DrawablePtr pDrawable, int wMax, DDXPointPtr ppt, int *pwidth, int nspans,
            char *pdstStart)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    XprRootReads *saved = rootReads(pScreen);
    int depth = pDrawable->depth;
    int bpp, i;
    char *dst = pdstStart;

    pScreen->GetSpans = saved->GetSpans;
    if (!readsComposedRoot(pDrawable)) {
        pScreen->GetSpans(pDrawable, wMax, ppt, pwidth, nspans, pdstStart);
        goto done;
    }
    if (depth == 15 || depth == 16)
        bpp = 2;
    else if (depth == 24 || depth == 32)
        bpp = 4;
    else {
        ErrorF("%s: can't handle drawable depth %u\n",
               "void xprGetSpans(DrawablePtr, int, DDXPointPtr, int *, int, char *)", depth);
        goto done;
    }

    for (i = 0; i < nspans; i++) {
        int padded = PixmapBytePad(pwidth[i], depth);

        if (quartzRootless)
            memset(dst, 0, padded);
        else
            pScreen->GetSpans(pDrawable, wMax, &ppt[i], &pwidth[i], 1, dst);
        composeSpan(pScreen->root, ppt[i].x, ppt[i].y, pwidth[i], bpp, dst);
        dst += padded;
    }

 done:
    saved->GetSpans = pScreen->GetSpans;
    pScreen->GetSpans = xprGetSpans;
}

/* The root's image is read span by span through the screen's GetSpans (the core's generic
 * GetImage), which composes the frames. */
static void
xprGetImage(DrawablePtr pDrawable, int sx, int sy, int w, int h, unsigned int format,
            unsigned long planeMask, char *pdstLine)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    XprRootReads *saved = rootReads(pScreen);

    pScreen->GetImage = saved->GetImage;
    if (readsComposedRoot(pDrawable))
        miGetImage(pDrawable, sx, sy, w, h, format, planeMask, pdstLine);
    else
        pScreen->GetImage(pDrawable, sx, sy, w, h, format, planeMask, pdstLine);
    saved->GetImage = pScreen->GetImage;
    pScreen->GetImage = xprGetImage;
}

void
xprWrapRootReads(ScreenPtr pScreen)
{
    XprRootReads *saved;

    if (!dixRegisterPrivateKey(&xprRootReadsKeyRec, PRIVATE_SCREEN, sizeof(XprRootReads)))
        FatalError("Could not register the window-plugin screen private\n");
    saved = rootReads(pScreen);
    saved->GetSpans = pScreen->GetSpans;
    pScreen->GetSpans = xprGetSpans;
    saved->GetImage = pScreen->GetImage;
    pScreen->GetImage = xprGetImage;
}
