/*
 * GC wrappers of rootless screens. Every GC carries the layer's GC functions; while it is
 * validated for a viewable window it also carries the layer's operations, which start drawing
 * on the destination's frame, draw through the operations beneath and report the changed box
 * as damage. Drawing on the root window is dropped: the root is never shown.
 *
 * Large solid fills into 32-bit windows are turned into whole-pixel fills with an opaque alpha
 * byte, so that the back end may take them over.
 */
#include <dix-config.h>

#include <string.h>

#include "os.h"
#include "dix.h"
#include "gcstruct.h"
#include "dixfontstr.h"
#include "mi.h"
#include "fb.h"
#include "damage.h"

#include "rootlessCommon.h"

#define GCREC(pGC) \
    ((RootlessGCInfo *) dixGetPrivateAddr(&(pGC)->devPrivates, rootlessGCPrivateKey))

/* The alpha byte of a pixel of that size: only 32-bit pixels have one. */
#define ALPHA_MASK(bpp) ((bpp) == 32 ? 0xFF000000u : 0u)

static void RootlessValidateGC(GCPtr pGC, unsigned long changes, DrawablePtr pDrawable);
static void RootlessChangeGC(GCPtr pGC, unsigned long mask);
static void RootlessCopyGC(GCPtr pGCSrc, unsigned long mask, GCPtr pGCDst);
static void RootlessDestroyGC(GCPtr pGC);
static void RootlessChangeClip(GCPtr pGC, int type, void *pvalue, int nrects);
static void RootlessDestroyClip(GCPtr pGC);
static void RootlessCopyClip(GCPtr pgcDst, GCPtr pgcSrc);

static const GCFuncs rootlessGCFuncs = {
    RootlessValidateGC,
    RootlessChangeGC,
    RootlessCopyGC,
    RootlessDestroyGC,
    RootlessChangeClip,
    RootlessDestroyClip,
    RootlessCopyClip,
};

static void RootlessFillSpans(DrawablePtr, GCPtr, int, DDXPointPtr, int *, int);
static void RootlessSetSpans(DrawablePtr, GCPtr, char *, DDXPointPtr, int *, int, int);
static void RootlessPutImage(DrawablePtr, GCPtr, int, int, int, int, int, int, int, char *);
static RegionPtr RootlessCopyArea(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int,
                                  int, int);
static RegionPtr RootlessCopyPlane(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int,
                                   int, int, unsigned long);
static void RootlessPolyPoint(DrawablePtr, GCPtr, int, int, DDXPointPtr);
static void RootlessPolylines(DrawablePtr, GCPtr, int, int, DDXPointPtr);
static void RootlessPolySegment(DrawablePtr, GCPtr, int, xSegment *);
static void RootlessPolyRectangle(DrawablePtr, GCPtr, int, xRectangle *);
static void RootlessPolyArc(DrawablePtr, GCPtr, int, xArc *);
static void RootlessFillPolygon(DrawablePtr, GCPtr, int, int, int, DDXPointPtr);
static void RootlessPolyFillRect(DrawablePtr, GCPtr, int, xRectangle *);
static void RootlessPolyFillArc(DrawablePtr, GCPtr, int, xArc *);
static int RootlessPolyText8(DrawablePtr, GCPtr, int, int, int, char *);
static int RootlessPolyText16(DrawablePtr, GCPtr, int, int, int, unsigned short *);
static void RootlessImageText8(DrawablePtr, GCPtr, int, int, int, char *);
static void RootlessImageText16(DrawablePtr, GCPtr, int, int, int, unsigned short *);
static void RootlessImageGlyphBlt(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr *,
                                  void *);
static void RootlessPolyGlyphBlt(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr *,
                                 void *);
static void RootlessPushPixels(GCPtr, PixmapPtr, DrawablePtr, int, int, int, int);

static const GCOps rootlessGCOps = {
    RootlessFillSpans,
    RootlessSetSpans,
    RootlessPutImage,
    RootlessCopyArea,
    RootlessCopyPlane,
    RootlessPolyPoint,
    RootlessPolylines,
    RootlessPolySegment,
    RootlessPolyRectangle,
    RootlessPolyArc,
    RootlessFillPolygon,
    RootlessPolyFillRect,
    RootlessPolyFillArc,
    RootlessPolyText8,
    RootlessPolyText16,
    RootlessImageText8,
    RootlessImageText16,
    RootlessImageGlyphBlt,
    RootlessPolyGlyphBlt,
    RootlessPushPixels,
};

/* ---------------------------------------------------------------- creation */

Bool
RootlessCreateGC(GCPtr pGC)
{
    ScreenPtr pScreen = pGC->pScreen;
    RootlessGCInfo *gcrec;
    Bool result;

    SCREEN_UNWRAP(pScreen, CreateGC);
    result = pScreen->CreateGC(pGC);
    SCREEN_WRAP(pScreen, CreateGC);

    if (result) {
        /* fb's own table is read-only: GCs start with a copy carrying the accelerated
         * operations. */
        if (pGC->ops == &fbGCOps)
            pGC->ops = &rootlessAccelOps;
        gcrec = GCREC(pGC);
        gcrec->savedOps = NULL;
        gcrec->windowMasked = FALSE;
        gcrec->savedFuncs = pGC->funcs;
        pGC->funcs = &rootlessGCFuncs;
    }
    return result;
}

/* ---------------------------------------------------------------- GC functions */

#define GCFUNC_UNWRAP(pGC) \
    RootlessGCInfo *gcrec = GCREC(pGC); \
    (pGC)->funcs = gcrec->savedFuncs; \
    if (gcrec->savedOps) \
        (pGC)->ops = gcrec->savedOps

#define GCFUNC_WRAP(pGC) do { \
        gcrec->savedFuncs = (pGC)->funcs; \
        (pGC)->funcs = &rootlessGCFuncs; \
        if (gcrec->savedOps) { \
            gcrec->savedOps = (pGC)->ops; \
            (pGC)->ops = &rootlessGCOps; \
        } \
    } while (0)

static void
RootlessValidateGC(GCPtr pGC, unsigned long changes, DrawablePtr pDrawable)
{
    GCFUNC_UNWRAP(pGC);

    gcrec->savedOps = NULL;

    if (pDrawable->type == DRAWABLE_WINDOW) {
        WindowPtr pWin = (WindowPtr) pDrawable;
        int depth = pDrawable->depth;

        /* Drawing into 32-bit windows never writes the alpha byte. */
        pDrawable->depth = pDrawable->bitsPerPixel;
        if (pDrawable->bitsPerPixel == 32)
            pGC->planemask &= 0x00FFFFFF;
        pGC->funcs->ValidateGC(pGC, changes | GCPlaneMask, pDrawable);
        if (pWin->viewable)
            gcrec->savedOps = pGC->ops;
        pDrawable->depth = depth;
    }
    else {
        /* After a window, whose validation left the alpha byte out of fb's plane mask, a
         * pixmap gets the plane mask worked out again for its own depth: copies into it then
         * take fb's whole-pixel paths. */
        if (gcrec->windowMasked)
            changes |= GCPlaneMask;
        pGC->funcs->ValidateGC(pGC, changes, pDrawable);
    }
    gcrec->windowMasked = pDrawable->type == DRAWABLE_WINDOW && pDrawable->bitsPerPixel == 32;

    GCFUNC_WRAP(pGC);
}

static void
RootlessChangeGC(GCPtr pGC, unsigned long mask)
{
    GCFUNC_UNWRAP(pGC);
    pGC->funcs->ChangeGC(pGC, mask);
    GCFUNC_WRAP(pGC);
}

static void
RootlessCopyGC(GCPtr pGCSrc, unsigned long mask, GCPtr pGCDst)
{
    GCFUNC_UNWRAP(pGCDst);
    pGCDst->funcs->CopyGC(pGCSrc, mask, pGCDst);
    GCFUNC_WRAP(pGCDst);
}

static void
RootlessDestroyGC(GCPtr pGC)
{
    GCFUNC_UNWRAP(pGC);
    pGC->funcs->DestroyGC(pGC);
    GCFUNC_WRAP(pGC);
}

static void
RootlessChangeClip(GCPtr pGC, int type, void *pvalue, int nrects)
{
    GCFUNC_UNWRAP(pGC);
    pGC->funcs->ChangeClip(pGC, type, pvalue, nrects);
    GCFUNC_WRAP(pGC);
}

static void
RootlessDestroyClip(GCPtr pGC)
{
    GCFUNC_UNWRAP(pGC);
    pGC->funcs->DestroyClip(pGC);
    GCFUNC_WRAP(pGC);
}

static void
RootlessCopyClip(GCPtr pgcDst, GCPtr pgcSrc)
{
    GCFUNC_UNWRAP(pgcDst);
    pgcDst->funcs->CopyClip(pgcDst, pgcSrc);
    GCFUNC_WRAP(pgcDst);
}

/* ---------------------------------------------------------------- operations: common frame */

#define GCOP_UNWRAP(pGC) \
    RootlessGCInfo *gcrec = GCREC(pGC); \
    const GCFuncs *savedFuncs = (pGC)->funcs; \
    (pGC)->funcs = gcrec->savedFuncs; \
    (pGC)->ops = gcrec->savedOps

#define GCOP_WRAP(pGC) do { \
        gcrec->savedOps = (pGC)->ops; \
        (pGC)->funcs = savedFuncs; \
        (pGC)->ops = &rootlessGCOps; \
    } while (0)

#define IS_ROOT(pDraw) \
    ((pDraw)->type == DRAWABLE_WINDOW && !((WindowPtr) (pDraw))->parent)

/* A box in int coordinates, before translation and clipping. */
typedef struct {
    int x1, y1, x2, y2;
} IntBox;

static void
boxInit(IntBox *b, int x1, int y1, int x2, int y2)
{
    b->x1 = x1;
    b->y1 = y1;
    b->x2 = x2;
    b->y2 = y2;
}

static void
boxUnion(IntBox *b, int x1, int y1, int x2, int y2)
{
    if (x1 < b->x1)
        b->x1 = x1;
    if (y1 < b->y1)
        b->y1 = y1;
    if (x2 > b->x2)
        b->x2 = x2;
    if (y2 > b->y2)
        b->y2 = y2;
}

/* Translates the box to screen coordinates, clips it to the GC's composite clip and reports
 * what is left as damage of the window. */
static void
damageBox(DrawablePtr pDraw, GCPtr pGC, const IntBox *b)
{
    BoxPtr clip = RegionExtents(pGC->pCompositeClip);
    int x1 = b->x1 + pDraw->x, y1 = b->y1 + pDraw->y;
    int x2 = b->x2 + pDraw->x, y2 = b->y2 + pDraw->y;
    BoxRec box;

    if (x1 < clip->x1)
        x1 = clip->x1;
    if (y1 < clip->y1)
        y1 = clip->y1;
    if (x2 > clip->x2)
        x2 = clip->x2;
    if (y2 > clip->y2)
        y2 = clip->y2;
    if (x1 >= x2 || y1 >= y2)
        return;
    box.x1 = x1;
    box.y1 = y1;
    box.x2 = x2;
    box.y2 = y2;
    RootlessDamageBox((WindowPtr) pDraw, &box);
}

/*
 * canAccelBlit: the frame of the drawable's top-level window when a solid copy or fill may be
 * handed to the back end: plain copying of every colour bit into a window.
 */
static RootlessFrameInfo *
canAccelBlit(DrawablePtr pDraw, GCPtr pGC)
{
    unsigned long colourBits;
    WindowPtr top;

    if (pGC->alu != GXcopy || pDraw->type != DRAWABLE_WINDOW)
        return NULL;
    colourBits = pDraw->bitsPerPixel == 32 ? 0x00FFFFFFul
        : (pDraw->depth >= 32 ? ~0ul : (1ul << pDraw->depth) - 1);
    if ((pGC->planemask & colourBits) != colourBits)
        return NULL;
    top = TopLevelParent((WindowPtr) pDraw);
    return top ? WINREC(top) : NULL;
}

/* The opaque-fill step: what it changed, to be put back afterwards. */
typedef struct {
    Bool applied;
    unsigned long planemask, fgPixel, bgPixel;
} OpaqueFill;

/* Revalidates the GC for the drawable with the window's depth set to its pixel size, through
 * the functions beneath (the caller has them installed). */
static void
revalidate(GCPtr pGC, DrawablePtr pDraw)
{
    int depth = pDraw->depth;

    pDraw->depth = pDraw->bitsPerPixel;
    pGC->funcs->ValidateGC(pGC, GCPlaneMask | GCForeground | GCBackground, pDraw);
    pDraw->depth = depth;
}

static void
opaqueFillBegin(OpaqueFill *of, DrawablePtr pDst, DrawablePtr pBlitFrom, GCPtr pGC,
                unsigned long bytes, unsigned int threshold, Bool solidOnly)
{
    unsigned long alpha = ALPHA_MASK(pDst->bitsPerPixel);

    of->applied = FALSE;
    if (solidOnly && pGC->fillStyle != FillSolid)
        return;
    if (!canAccelBlit(pBlitFrom, pGC) || bytes < threshold)
        return;
    if ((pGC->planemask & alpha) == alpha)
        return;

    of->applied = TRUE;
    of->planemask = pGC->planemask;
    of->fgPixel = pGC->fgPixel;
    of->bgPixel = pGC->bgPixel;
    pGC->planemask |= alpha;
    pGC->fgPixel |= alpha;
    pGC->bgPixel |= alpha;
    revalidate(pGC, pDst);
}

static void
opaqueFillEnd(OpaqueFill *of, DrawablePtr pDst, GCPtr pGC)
{
    if (!of->applied)
        return;
    pGC->planemask = of->planemask;
    pGC->fgPixel = of->fgPixel;
    pGC->bgPixel = of->bgPixel;
    revalidate(pGC, pDst);
}

static unsigned long
boxBytes(const IntBox *b, DrawablePtr pDraw)
{
    long w = b->x2 - b->x1, h = b->y2 - b->y1;

    if (w <= 0 || h <= 0)
        return 0;
    return (unsigned long) w * (unsigned long) h * pDraw->bitsPerPixel / 8;
}

#define FILL_BEGIN(of, pDraw, pGC, box) \
    opaqueFillBegin(&(of), (pDraw), (pDraw), (pGC), boxBytes(&(box), (pDraw)), \
                    rootless_FillBytes_threshold, TRUE)

/*
 * Solid colour into a window of depth 24 drawn as whole opaque pixels: while the operation
 * beneath runs, fb's reduced colour values carry the alpha byte and its plane mask covers it,
 * so fb takes its whole-pixel paths (pixman fills, glyph and line loops) instead of merging
 * under a mask that leaves the alpha byte out. Copies of pixels (PutImage, CopyArea, SetSpans)
 * and tiles bring their own pixels and are left alone here.
 */
typedef struct {
    Bool applied;
    FbGCPrivRec saved;
} OpaqueColour;

static void
opaqueColourBegin(OpaqueColour *oc, DrawablePtr pDraw, GCPtr pGC)
{
    FbGCPrivPtr p;

    oc->applied = FALSE;
    if (pDraw->type != DRAWABLE_WINDOW || pDraw->depth != 24 || pDraw->bitsPerPixel != 32 ||
        pGC->alu != GXcopy || pGC->fillStyle == FillTiled)
        return;
    p = fbGetGCPrivate(pGC);
    oc->saved = *p;
    oc->applied = TRUE;
    p->pm |= 0xFF000000u;
    p->fg |= 0xFF000000u;
    p->bg |= 0xFF000000u;
    p->and = fbAnd(GXcopy, p->fg, p->pm);
    p->xor = fbXor(GXcopy, p->fg, p->pm);
    p->bgand = fbAnd(GXcopy, p->bg, p->pm);
    p->bgxor = fbXor(GXcopy, p->bg, p->pm);
}

static void
opaqueColourEnd(OpaqueColour *oc, GCPtr pGC)
{
    if (oc->applied)
        *fbGetGCPrivate(pGC) = oc->saved;
}

#define OPAQUE_COLOUR(pDraw, pGC, call) do { \
        OpaqueColour oc_; \
        opaqueColourBegin(&oc_, (pDraw), (pGC)); \
        call; \
        opaqueColourEnd(&oc_, (pGC)); \
    } while (0)

/* Accumulates a point list (relative points added up) into its bounds. */
static void
pointBounds(IntBox *b, int mode, int npt, const DDXPointRec *ppt)
{
    int x = ppt[0].x, y = ppt[0].y, i;

    boxInit(b, x, y, x, y);
    for (i = 1; i < npt; i++) {
        if (mode == CoordModePrevious) {
            x += ppt[i].x;
            y += ppt[i].y;
        }
        else {
            x = ppt[i].x;
            y = ppt[i].y;
        }
        boxUnion(b, x, y, x, y);
    }
}

static void
grow(IntBox *b, int extra)
{
    b->x1 -= extra;
    b->y1 -= extra;
    b->x2 += extra;
    b->y2 += extra;
}

/* ---------------------------------------------------------------- operations */

static void
RootlessFillSpans(DrawablePtr pDraw, GCPtr pGC, int nInit, DDXPointPtr pptInit,
                  int *pwidthInit, int fSorted)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        if (nInit <= 0) {
            pGC->ops->FillSpans(pDraw, pGC, nInit, pptInit, pwidthInit, fSorted);
        }
        else {
            IntBox box;
            OpaqueFill of;
            int i;

            boxInit(&box, pptInit[0].x, pptInit[0].y, pptInit[0].x + pwidthInit[0],
                    pptInit[0].y + 1);
            for (i = 1; i < nInit; i++)
                boxUnion(&box, pptInit[i].x, pptInit[i].y, pptInit[i].x + pwidthInit[i],
                         pptInit[i].y + 1);
            RootlessStartDrawing((WindowPtr) pDraw);
            FILL_BEGIN(of, pDraw, pGC, box);
            OPAQUE_COLOUR(pDraw, pGC, pGC->ops->FillSpans(pDraw, pGC, nInit, pptInit, pwidthInit, fSorted));
            damageBox(pDraw, pGC, &box);
            opaqueFillEnd(&of, pDraw, pGC);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessSetSpans(DrawablePtr pDraw, GCPtr pGC, char *pSrc, DDXPointPtr pptInit,
                 int *pwidthInit, int nspans, int sorted)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        if (nspans <= 0) {
            pGC->ops->SetSpans(pDraw, pGC, pSrc, pptInit, pwidthInit, nspans, sorted);
        }
        else {
            IntBox box;
            int i;

            boxInit(&box, pptInit[0].x, pptInit[0].y, pptInit[0].x + pwidthInit[0],
                    pptInit[0].y + 1);
            for (i = 1; i < nspans; i++)
                boxUnion(&box, pptInit[i].x, pptInit[i].y, pptInit[i].x + pwidthInit[i],
                         pptInit[i].y + 1);
            RootlessStartDrawing((WindowPtr) pDraw);
            pGC->ops->SetSpans(pDraw, pGC, pSrc, pptInit, pwidthInit, nspans, sorted);
            damageBox(pDraw, pGC, &box);
        }
    }
    GCOP_WRAP(pGC);
}

/*
 * Copies rows of 32-bit pixels keeping the destination's bits outside pm and setting the bits
 * of set. Drawing into frames always masks the alpha byte, which sends fb's general blitter
 * down its bit-by-bit merge; this loop does the same merge a whole pixel at a time.
 */
ROOTLESS_PIXEL_LOOP
static void
mergeRows32(uint32_t *restrict dst, FbStride dstStride, const uint32_t *restrict src,
            FbStride srcStride, int width, int height, uint32_t pm, uint32_t set)
{
    int i;

    /* The kind of merge is chosen once; each row is then one loop. */
    if (pm == 0xFFFFFFFFu && set == 0) {
        for (; height > 0; height--, dst += dstStride, src += srcStride)
            memcpy(dst, src, (size_t) width * 4);
    }
    else if (pm == 0xFFFFFFFFu) {
        for (; height > 0; height--, dst += dstStride, src += srcStride)
            for (i = 0; i < width; i++)
                dst[i] = src[i] | set;
    }
    else {
        for (; height > 0; height--, dst += dstStride, src += srcStride)
            for (i = 0; i < width; i++)
                dst[i] = (dst[i] & ~pm) | (src[i] & pm) | set;
    }
}

/*
 * PutImage of a ZPixmap image onto a 32-bit window with GXcopy, done here rather than by fb
 * beneath: the same pixels as fb's PutImage, clipped by the GC's composite clip and merged under
 * the GC's plane mask, with the drawn area reported to the damage layer that sits between this
 * layer and fb (set up by RootlessInit). Answers FALSE when the request is not of that kind,
 * leaving it to the operations beneath.
 */
static Bool
putImage32(DrawablePtr pDraw, GCPtr pGC, int depth, int x, int y, int w, int h, int format,
           char *pBits)
{
    FbBits *dst;
    FbStride dstStride, srcStride;
    int dstBpp, dstXoff, dstYoff, nbox;
    const BoxRec *pbox;
    RegionPtr clip = fbGetCompositeClip(pGC);
    RegionRec drawn;
    BoxRec box;
    uint32_t pm, set;

    if (format != ZPixmap || pGC->alu != GXcopy || pDraw->type != DRAWABLE_WINDOW ||
        pDraw->bitsPerPixel != 32 || depth != pDraw->depth || w <= 0 || h <= 0 || !clip)
        return FALSE;

    pm = (uint32_t) fbGetGCPrivate(pGC)->pm;
    /* Windows of depth 24 get whole opaque pixels when every colour bit is written. */
    set = 0;
    if (pDraw->depth == 24 && (pm & 0x00FFFFFFu) == 0x00FFFFFFu) {
        pm = 0xFFFFFFFFu;
        set = 0xFF000000u;
    }
    srcStride = PixmapBytePad(w, depth) / 4;
    x += pDraw->x;
    y += pDraw->y;
    box.x1 = x;
    box.y1 = y;
    box.x2 = x + w;
    box.y2 = y + h;
    RegionInit(&drawn, &box, 1);
    RegionIntersect(&drawn, &drawn, clip);
    if (!RegionNotEmpty(&drawn)) {
        RegionUninit(&drawn);
        return TRUE;
    }
    DamageRegionAppend(pDraw, &drawn);

    fbGetDrawable(pDraw, dst, dstStride, dstBpp, dstXoff, dstYoff);
    dstStride *= (FbStride) (sizeof(FbBits) / 4);
    for (nbox = RegionNumRects(&drawn), pbox = RegionRects(&drawn); nbox--; pbox++)
        mergeRows32((uint32_t *) dst + (FbStride) (pbox->y1 + dstYoff) * dstStride +
                    pbox->x1 + dstXoff, dstStride,
                    (const uint32_t *) pBits + (FbStride) (pbox->y1 - y) * srcStride +
                    (pbox->x1 - x), srcStride, pbox->x2 - pbox->x1, pbox->y2 - pbox->y1, pm, set);
    fbFinishAccess(pDraw);

    DamageRegionProcessPending(pDraw);
    RegionUninit(&drawn);
    return TRUE;
}

static void
RootlessPutImage(DrawablePtr pDraw, GCPtr pGC, int depth, int x, int y, int w, int h,
                 int leftPad, int format, char *pBits)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        IntBox box;

        RootlessStartDrawing((WindowPtr) pDraw);
        if (!putImage32(pDraw, pGC, depth, x, y, w, h, format, pBits))
            pGC->ops->PutImage(pDraw, pGC, depth, x, y, w, h, leftPad, format, pBits);
        boxInit(&box, x, y, x + w, y + h);
        damageBox(pDraw, pGC, &box);
    }
    GCOP_WRAP(pGC);
}

static void
startOnSource(DrawablePtr pSrc)
{
    if (pSrc->type == DRAWABLE_WINDOW && IsFramedWindow((WindowPtr) pSrc))
        RootlessStartDrawing((WindowPtr) pSrc);
}

/*
 * Shortens one axis of a copy so that neither its source nor its destination reaches past the
 * 16-bit coordinate range, where no pixel can be (frames end at its edges). The core's copy
 * keeps these screen coordinates in 16-bit boxes: a copy running past the end wraps round and
 * its source is then no longer clipped to the source window, so it read beyond the frame.
 * Nothing left gives a zero length, which the core still answers (NoExpose).
 */
static void
copyAxisInRange(int srcOrigin, int dstOrigin, int *src, int *dst, int *len)
{
    long s1 = (long) srcOrigin + *src, d1 = (long) dstOrigin + *dst;
    long skip = 0, end = *len;

    if (MINSHORT - s1 > skip)
        skip = MINSHORT - s1;
    if (MINSHORT - d1 > skip)
        skip = MINSHORT - d1;
    if (s1 + end > MAXSHORT)
        end = MAXSHORT - s1;
    if (d1 + end > MAXSHORT)
        end = MAXSHORT - d1;
    if (end <= skip) {
        *len = 0;
        return;
    }
    *src += (int) skip;
    *dst += (int) skip;
    *len = (int) (end - skip);
}

static void
copyInRange(DrawablePtr pSrc, DrawablePtr pDst, int *srcx, int *srcy, int *w, int *h,
            int *dstx, int *dsty)
{
    copyAxisInRange(pSrc->x, pDst->x, srcx, dstx, w);
    copyAxisInRange(pSrc->y, pDst->y, srcy, dsty, h);
    if (*w == 0 || *h == 0)
        *w = *h = 0;
}

static RegionPtr
RootlessCopyArea(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, int srcx, int srcy,
                 int w, int h, int dstx, int dsty)
{
    RegionPtr result = NULL;

    GCOP_UNWRAP(pGC);
    copyInRange(pSrc, pDst, &srcx, &srcy, &w, &h, &dstx, &dsty);

    if (!IS_ROOT(pDst)) {
        OpaqueFill of = { FALSE };
        IntBox box;

        RootlessStartDrawing((WindowPtr) pDst);
        startOnSource(pSrc);

        /* Copies from a framed window large enough for the back end write opaque pixels. */
        if (pSrc->type == DRAWABLE_WINDOW && IsFramedWindow((WindowPtr) pSrc))
            opaqueFillBegin(&of, pDst, pSrc, pGC,
                            (unsigned long) w * (unsigned long) h * pSrc->depth / 8,
                            rootless_CopyBytes_threshold, FALSE);

        result = pGC->ops->CopyArea(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty);
        boxInit(&box, dstx, dsty, dstx + w, dsty + h);
        damageBox(pDst, pGC, &box);
        opaqueFillEnd(&of, pDst, pGC);
    }
    GCOP_WRAP(pGC);
    return result;
}

static RegionPtr
RootlessCopyPlane(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, int srcx, int srcy,
                  int w, int h, int dstx, int dsty, unsigned long plane)
{
    RegionPtr result = NULL;

    GCOP_UNWRAP(pGC);
    copyInRange(pSrc, pDst, &srcx, &srcy, &w, &h, &dstx, &dsty);

    if (!IS_ROOT(pDst) && !IS_ROOT(pSrc)) {
        IntBox box;

        RootlessStartDrawing((WindowPtr) pDst);
        startOnSource(pSrc);
        OPAQUE_COLOUR(pDst, pGC, result = pGC->ops->CopyPlane(pSrc, pDst, pGC, srcx, srcy, w, h, dstx, dsty, plane));
        boxInit(&box, dstx, dsty, dstx + w, dsty + h);
        damageBox(pDst, pGC, &box);
    }
    GCOP_WRAP(pGC);
    return result;
}

static void
RootlessPolyPoint(DrawablePtr pDraw, GCPtr pGC, int mode, int npt, DDXPointPtr pptInit)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        RootlessStartDrawing((WindowPtr) pDraw);
        OPAQUE_COLOUR(pDraw, pGC, pGC->ops->PolyPoint(pDraw, pGC, mode, npt, pptInit));
        if (npt > 0) {
            IntBox box;

            pointBounds(&box, mode, npt, pptInit);
            box.x2++;
            box.y2++;
            damageBox(pDraw, pGC, &box);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessPolylines(DrawablePtr pDraw, GCPtr pGC, int mode, int npt, DDXPointPtr pptInit)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        RootlessStartDrawing((WindowPtr) pDraw);
        OPAQUE_COLOUR(pDraw, pGC, pGC->ops->Polylines(pDraw, pGC, mode, npt, pptInit));
        if (npt > 0) {
            IntBox box;
            int lw = pGC->lineWidth, extra;

            pointBounds(&box, mode, npt, pptInit);
            box.x2++;
            box.y2++;
            if (npt == 1)
                extra = lw / 2;
            else if (pGC->joinStyle == JoinMiter)
                extra = 6 * lw;
            else if (pGC->capStyle == CapProjecting)
                extra = lw;
            else
                extra = lw / 2;
            grow(&box, extra);
            damageBox(pDraw, pGC, &box);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessPolySegment(DrawablePtr pDraw, GCPtr pGC, int nseg, xSegment *pSeg)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        RootlessStartDrawing((WindowPtr) pDraw);
        OPAQUE_COLOUR(pDraw, pGC, pGC->ops->PolySegment(pDraw, pGC, nseg, pSeg));
        if (nseg > 0) {
            IntBox box;
            int i;

            boxInit(&box, min(pSeg[0].x1, pSeg[0].x2), min(pSeg[0].y1, pSeg[0].y2),
                    max(pSeg[0].x1, pSeg[0].x2), max(pSeg[0].y1, pSeg[0].y2));
            for (i = 1; i < nseg; i++)
                boxUnion(&box, min(pSeg[i].x1, pSeg[i].x2), min(pSeg[i].y1, pSeg[i].y2),
                         max(pSeg[i].x1, pSeg[i].x2), max(pSeg[i].y1, pSeg[i].y2));
            box.x2++;
            box.y2++;
            grow(&box, pGC->capStyle == CapProjecting ? pGC->lineWidth : pGC->lineWidth / 2);
            damageBox(pDraw, pGC, &box);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessPolyRectangle(DrawablePtr pDraw, GCPtr pGC, int nRects, xRectangle *pRects)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        int L = pGC->lineWidth ? pGC->lineWidth : 1, h = L / 2, i;

        RootlessStartDrawing((WindowPtr) pDraw);
        OPAQUE_COLOUR(pDraw, pGC, pGC->ops->PolyRectangle(pDraw, pGC, nRects, pRects));
        for (i = 0; i < nRects; i++) {
            int x = pRects[i].x - h, y = pRects[i].y - h;
            int w = pRects[i].width, hh = pRects[i].height;
            IntBox box;

            boxInit(&box, x, y, x + w + L, y + L);                  /* top */
            damageBox(pDraw, pGC, &box);
            boxInit(&box, x, y + L, x + L, y + hh);                 /* left */
            damageBox(pDraw, pGC, &box);
            boxInit(&box, x + w, y + L, x + w + L, y + hh);         /* right */
            damageBox(pDraw, pGC, &box);
            boxInit(&box, x, y + hh, x + w + L, y + hh + L);        /* bottom */
            damageBox(pDraw, pGC, &box);
        }
    }
    GCOP_WRAP(pGC);
}

static void
arcBounds(IntBox *box, int narcs, const xArc *parcs)
{
    int i;

    boxInit(box, parcs[0].x, parcs[0].y, parcs[0].x + parcs[0].width,
            parcs[0].y + parcs[0].height);
    for (i = 1; i < narcs; i++)
        boxUnion(box, parcs[i].x, parcs[i].y, parcs[i].x + parcs[i].width,
                 parcs[i].y + parcs[i].height);
}

static void
RootlessPolyArc(DrawablePtr pDraw, GCPtr pGC, int narcs, xArc *parcs)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        RootlessStartDrawing((WindowPtr) pDraw);
        OPAQUE_COLOUR(pDraw, pGC, pGC->ops->PolyArc(pDraw, pGC, narcs, parcs));
        if (narcs > 0) {
            IntBox box;
            int extra = pGC->lineWidth / 2;

            arcBounds(&box, narcs, parcs);
            if (extra)
                grow(&box, extra);
            box.x2++;
            box.y2++;
            damageBox(pDraw, pGC, &box);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessFillPolygon(DrawablePtr pDraw, GCPtr pGC, int shape, int mode, int count,
                    DDXPointPtr pptInit)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        if (count <= 2) {
            pGC->ops->FillPolygon(pDraw, pGC, shape, mode, count, pptInit);
        }
        else {
            IntBox box;
            OpaqueFill of;

            pointBounds(&box, mode, count, pptInit);
            box.x2++;
            box.y2++;
            RootlessStartDrawing((WindowPtr) pDraw);
            FILL_BEGIN(of, pDraw, pGC, box);
            OPAQUE_COLOUR(pDraw, pGC, pGC->ops->FillPolygon(pDraw, pGC, shape, mode, count, pptInit));
            damageBox(pDraw, pGC, &box);
            opaqueFillEnd(&of, pDraw, pGC);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessPolyFillRect(DrawablePtr pDraw, GCPtr pGC, int nRectsInit, xRectangle *pRectsInit)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        if (nRectsInit <= 0) {
            pGC->ops->PolyFillRect(pDraw, pGC, nRectsInit, pRectsInit);
        }
        else {
            IntBox box;
            OpaqueFill of;
            int i;

            boxInit(&box, pRectsInit[0].x, pRectsInit[0].y,
                    pRectsInit[0].x + pRectsInit[0].width,
                    pRectsInit[0].y + pRectsInit[0].height);
            for (i = 1; i < nRectsInit; i++)
                boxUnion(&box, pRectsInit[i].x, pRectsInit[i].y,
                         pRectsInit[i].x + pRectsInit[i].width,
                         pRectsInit[i].y + pRectsInit[i].height);
            RootlessStartDrawing((WindowPtr) pDraw);
            FILL_BEGIN(of, pDraw, pGC, box);
            OPAQUE_COLOUR(pDraw, pGC, pGC->ops->PolyFillRect(pDraw, pGC, nRectsInit, pRectsInit));
            damageBox(pDraw, pGC, &box);
            opaqueFillEnd(&of, pDraw, pGC);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessPolyFillArc(DrawablePtr pDraw, GCPtr pGC, int narcsInit, xArc *parcsInit)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        if (narcsInit <= 0) {
            pGC->ops->PolyFillArc(pDraw, pGC, narcsInit, parcsInit);
        }
        else {
            IntBox box;
            OpaqueFill of;

            arcBounds(&box, narcsInit, parcsInit);
            RootlessStartDrawing((WindowPtr) pDraw);
            FILL_BEGIN(of, pDraw, pGC, box);
            OPAQUE_COLOUR(pDraw, pGC, pGC->ops->PolyFillArc(pDraw, pGC, narcsInit, parcsInit));
            damageBox(pDraw, pGC, &box);
            opaqueFillEnd(&of, pDraw, pGC);
        }
    }
    GCOP_WRAP(pGC);
}

/* The box of PolyText drawn from x to the returned x. */
static void
polyTextDamage(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, int result)
{
    FontPtr font = pGC->font;
    IntBox box;

    if (result <= x)
        return;
    boxInit(&box, x + FONTMINBOUNDS(font, leftSideBearing),
            y - FONTMAXBOUNDS(font, ascent),
            x + FONTMAXBOUNDS(font, rightSideBearing),
            y + FONTMAXBOUNDS(font, descent));
    if (count > 1)
        box.x2 += result - x;
    damageBox(pDraw, pGC, &box);
}

static int
RootlessPolyText8(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, char *chars)
{
    int result = 0;

    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        RootlessStartDrawing((WindowPtr) pDraw);
        OPAQUE_COLOUR(pDraw, pGC, result = pGC->ops->PolyText8(pDraw, pGC, x, y, count, chars));
        polyTextDamage(pDraw, pGC, x, y, count, result);
    }
    GCOP_WRAP(pGC);
    return result;
}

static int
RootlessPolyText16(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count,
                   unsigned short *chars)
{
    int result = 0;

    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        RootlessStartDrawing((WindowPtr) pDraw);
        OPAQUE_COLOUR(pDraw, pGC, result = pGC->ops->PolyText16(pDraw, pGC, x, y, count, chars));
        polyTextDamage(pDraw, pGC, x, y, count, result);
    }
    GCOP_WRAP(pGC);
    return result;
}

/* The box of ImageText of count characters at (x, y), background included. */
static void
imageTextBox(IntBox *box, GCPtr pGC, int x, int y, int count)
{
    FontPtr font = pGC->font;
    int top = max(FONTASCENT(font), FONTMAXBOUNDS(font, ascent));
    int bottom = max(FONTDESCENT(font), FONTMAXBOUNDS(font, descent));

    boxInit(box, x + FONTMINBOUNDS(font, leftSideBearing) +
            min(0, count * FONTMINBOUNDS(font, characterWidth)),
            y - top,
            x + FONTMAXBOUNDS(font, rightSideBearing) +
            max(0, count * FONTMAXBOUNDS(font, characterWidth)),
            y + bottom);
}

static void
RootlessImageText8(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, char *chars)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        if (count <= 0) {
            pGC->ops->ImageText8(pDraw, pGC, x, y, count, chars);
        }
        else {
            IntBox box;
            OpaqueFill of;

            imageTextBox(&box, pGC, x, y, count);
            RootlessStartDrawing((WindowPtr) pDraw);
            FILL_BEGIN(of, pDraw, pGC, box);
            OPAQUE_COLOUR(pDraw, pGC, pGC->ops->ImageText8(pDraw, pGC, x, y, count, chars));
            damageBox(pDraw, pGC, &box);
            opaqueFillEnd(&of, pDraw, pGC);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessImageText16(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count,
                    unsigned short *chars)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        if (count <= 0) {
            pGC->ops->ImageText16(pDraw, pGC, x, y, count, chars);
        }
        else {
            IntBox box;
            OpaqueFill of;

            imageTextBox(&box, pGC, x, y, count);
            RootlessStartDrawing((WindowPtr) pDraw);
            FILL_BEGIN(of, pDraw, pGC, box);
            OPAQUE_COLOUR(pDraw, pGC, pGC->ops->ImageText16(pDraw, pGC, x, y, count, chars));
            damageBox(pDraw, pGC, &box);
            opaqueFillEnd(&of, pDraw, pGC);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessImageGlyphBlt(DrawablePtr pDraw, GCPtr pGC, int x, int y, unsigned int nglyphInit,
                      CharInfoPtr *ppciInit, void *unused)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        if (nglyphInit == 0) {
            pGC->ops->ImageGlyphBlt(pDraw, pGC, x, y, nglyphInit, ppciInit, unused);
        }
        else {
            FontPtr font = pGC->font;
            CharInfoPtr last = ppciInit[nglyphInit - 1];
            IntBox box;
            OpaqueFill of;
            unsigned int i;
            int width = 0;

            boxInit(&box, x + min(0, ppciInit[0]->metrics.leftSideBearing),
                    y - max(FONTASCENT(font), FONTMAXBOUNDS(font, ascent)),
                    x + max(0, last->metrics.rightSideBearing - last->metrics.characterWidth),
                    y + max(FONTDESCENT(font), FONTMAXBOUNDS(font, descent)));
            for (i = 0; i < nglyphInit; i++)
                width += ppciInit[i]->metrics.characterWidth;
            if (width > 0)
                box.x2 += width;
            else
                box.x1 += width;

            RootlessStartDrawing((WindowPtr) pDraw);
            FILL_BEGIN(of, pDraw, pGC, box);
            OPAQUE_COLOUR(pDraw, pGC, pGC->ops->ImageGlyphBlt(pDraw, pGC, x, y, nglyphInit, ppciInit, unused));
            damageBox(pDraw, pGC, &box);
            opaqueFillEnd(&of, pDraw, pGC);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessPolyGlyphBlt(DrawablePtr pDraw, GCPtr pGC, int x, int y, unsigned int nglyph,
                     CharInfoPtr *ppci, void *pglyphBase)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        RootlessStartDrawing((WindowPtr) pDraw);
        OPAQUE_COLOUR(pDraw, pGC, pGC->ops->PolyGlyphBlt(pDraw, pGC, x, y, nglyph, ppci, pglyphBase));
        if (nglyph > 0) {
            FontPtr font = pGC->font;
            IntBox box;
            unsigned int i;
            int width = 0;

            boxInit(&box, x + ppci[0]->metrics.leftSideBearing,
                    y - FONTMAXBOUNDS(font, ascent),
                    x + ppci[nglyph - 1]->metrics.rightSideBearing,
                    y + FONTMAXBOUNDS(font, descent));
            for (i = 0; i + 1 < nglyph; i++)
                width += ppci[i]->metrics.characterWidth;
            if (width > 0)
                box.x2 += width;
            else
                box.x1 += width;
            damageBox(pDraw, pGC, &box);
        }
    }
    GCOP_WRAP(pGC);
}

static void
RootlessPushPixels(GCPtr pGC, PixmapPtr pBitMap, DrawablePtr pDraw, int dx, int dy,
                   int xOrg, int yOrg)
{
    GCOP_UNWRAP(pGC);

    if (!IS_ROOT(pDraw)) {
        IntBox box;

        RootlessStartDrawing((WindowPtr) pDraw);
        OPAQUE_COLOUR(pDraw, pGC, pGC->ops->PushPixels(pGC, pBitMap, pDraw, dx, dy, xOrg, yOrg));
        boxInit(&box, xOrg, yOrg, xOrg + dx, yOrg + dy);
        damageBox(pDraw, pGC, &box);
    }
    GCOP_WRAP(pGC);
}
