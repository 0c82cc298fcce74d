/*
 * Accelerated GC operations of rootless screens. The framebuffer layer's own operation table is
 * read-only and shared, so every GC of a rootless screen gets this table in its place: the
 * framebuffer layer's operations except FillSpans, PolyFillRect, CopyArea and ImageGlyphBlt,
 * which hand large solid fills and plain copies to the back end's FillBytes, CopyBytes and
 * CompositePixels (each only above the threshold the back end reports; an amount equal to the
 * threshold stays in software, and a refused composite is drawn in software).
 *
 * Copies into windows of depth 24 take a path of their own: whole pixels with the alpha byte
 * set, so that frame pixels stay opaque without fb's bit-merging blitter.
 */
#include <dix-config.h>

#include <string.h>

#include "os.h"
#include "dix.h"
#include "gcstruct.h"
#include "dixfontstr.h"
#include "mi.h"
#include "fb.h"

#include "rootlessCommon.h"

_Static_assert(sizeof(FbBits) == 4, "the rootless layer expects 32-bit fb words");

/* Function words handed to CompositePixels. */
#define RL_COMPOSITE_COPY_COLOUR 0x00010001u    /* copy colour, keep the destination alpha */

static const RootlessFrameOps *
frameOpsOf(ScreenPtr pScreen)
{
    RootlessScreenInfo *s;

    if (!dixPrivateKeyRegistered(rootlessScreenPrivateKey))
        return NULL;
    s = SCREENREC(pScreen);
    return s ? s->frameOps : NULL;
}

/* ---------------------------------------------------------------- fill */

void
rlSolid(ScreenPtr pScreen, FbBits *dst, FbStride dstStride, int dstX, int bpp, int width,
        int height, FbBits and, FbBits xor)
{
    const RootlessFrameOps *ops = frameOpsOf(pScreen);
    FbBits startmask, endmask;
    FbBits *first = dst + (dstX >> FB_SHIFT);
    int nmiddle;

    FbMaskBits(dstX & FB_MASK, width, startmask, nmiddle, endmask);
    if (!startmask && !endmask && and == 0 && ops && ops->FillBytes && height > 0 &&
        (unsigned long) nmiddle * 4ul * (unsigned long) height >
        (unsigned long) rootless_FillBytes_threshold) {
        uint32_t value = xor;

        if (bpp <= 8)
            value |= value << 8;
        if (bpp <= 16)
            value |= value << 16;
        ops->FillBytes((unsigned int) nmiddle * 4, (unsigned int) height, value, first,
                       (int) (dstStride * 4));
        return;
    }
    fbSolid(dst, dstStride, dstX, bpp, width, height, and, xor);
}

/* A solid box in screen coordinates: pixman's fill for plain replacement below the back end's
 * threshold, else rlSolid. */
static void
solidBox(DrawablePtr pDrawable, FbBits *dst, FbStride dstStride, int dstBpp, int dstXoff,
         int dstYoff, int x1, int y1, int x2, int y2, FbBits and, FbBits xor)
{
    unsigned long bytes = (unsigned long) (x2 - x1) * (unsigned long) (y2 - y1) * dstBpp / 8;

    if (and == 0 && bytes <= rootless_FillBytes_threshold &&
        pixman_fill((uint32_t *) dst, dstStride, dstBpp, x1 + dstXoff, y1 + dstYoff,
                    x2 - x1, y2 - y1, xor))
        return;
    rlSolid(pDrawable->pScreen, dst + (y1 + dstYoff) * dstStride, dstStride,
            (x1 + dstXoff) * dstBpp, dstBpp, (x2 - x1) * dstBpp, y2 - y1, and, xor);
}

void
rlSolidBoxClipped(DrawablePtr pDrawable, RegionPtr pClip, int x1, int y1, int x2, int y2,
                  FbBits and, FbBits xor)
{
    FbBits *dst;
    FbStride dstStride;
    int dstBpp, dstXoff, dstYoff, nbox;
    BoxPtr pbox;

    fbGetDrawable(pDrawable, dst, dstStride, dstBpp, dstXoff, dstYoff);
    for (nbox = RegionNumRects(pClip), pbox = RegionRects(pClip); nbox--; pbox++) {
        int px1 = max(pbox->x1, x1), px2 = min(pbox->x2, x2);
        int py1 = max(pbox->y1, y1), py2 = min(pbox->y2, y2);

        if (px1 < px2 && py1 < py2)
            solidBox(pDrawable, dst, dstStride, dstBpp, dstXoff, dstYoff, px1, py1, px2, py2,
                     and, xor);
    }
    fbFinishAccess(pDrawable);
}

/* One rectangle (screen coordinates, already clipped) by the GC's fill style. */
void
rlFill(DrawablePtr pDrawable, GCPtr pGC, int x, int y, int width, int height)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    FbBits *dst;
    FbStride dstStride;
    int dstBpp, dstXoff, dstYoff;

    if (pGC->fillStyle != FillSolid) {
        fbFill(pDrawable, pGC, x, y, width, height);
        return;
    }
    fbGetDrawable(pDrawable, dst, dstStride, dstBpp, dstXoff, dstYoff);
    solidBox(pDrawable, dst, dstStride, dstBpp, dstXoff, dstYoff, x, y, x + width, y + height,
             pPriv->and, pPriv->xor);
    fbFinishAccess(pDrawable);
}

/* Fills a screen rectangle clipped to the GC's composite clip, by its extents and then by each
 * box. */
static void
fillClipped(DrawablePtr pDrawable, GCPtr pGC, int x1, int y1, int x2, int y2)
{
    RegionPtr pClip = fbGetCompositeClip(pGC);
    BoxPtr ext = RegionExtents(pClip), pbox;
    int n;

    x1 = max(x1, ext->x1);
    y1 = max(y1, ext->y1);
    x2 = min(x2, ext->x2);
    y2 = min(y2, ext->y2);
    if (x1 >= x2 || y1 >= y2)
        return;
    n = RegionNumRects(pClip);
    if (n == 1) {
        rlFill(pDrawable, pGC, x1, y1, x2 - x1, y2 - y1);
        return;
    }
    for (pbox = RegionRects(pClip); n--; pbox++) {
        int px1 = max(pbox->x1, x1), px2 = min(pbox->x2, x2);
        int py1 = max(pbox->y1, y1), py2 = min(pbox->y2, y2);

        if (px1 < px2 && py1 < py2)
            rlFill(pDrawable, pGC, px1, py1, px2 - px1, py2 - py1);
    }
}

void
rlFillSpans(DrawablePtr pDrawable, GCPtr pGC, int n, DDXPointPtr ppt, int *pwidth,
            int fSorted)
{
    for (; n > 0; n--, ppt++, pwidth++)
        fillClipped(pDrawable, pGC, ppt->x, ppt->y, ppt->x + *pwidth, ppt->y + 1);
}

void
rlPolyFillRect(DrawablePtr pDrawable, GCPtr pGC, int nrect, xRectangle *prect)
{
    int xorg = pDrawable->x, yorg = pDrawable->y;

    for (; nrect > 0; nrect--, prect++) {
        int x1 = prect->x + xorg, y1 = prect->y + yorg;

        fillClipped(pDrawable, pGC, x1, y1, x1 + (int) prect->width, y1 + (int) prect->height);
    }
}

/* ---------------------------------------------------------------- copy */

void
rlBlt(FbBits *srcLine, FbStride srcStride, int srcX, ScreenPtr pScreen, FbBits *dstLine,
      FbStride dstStride, int dstX, int width, int height, int alu, FbBits pm, int bpp,
      Bool reverse, Bool upsidedown)
{
    const RootlessFrameOps *ops = frameOpsOf(pScreen);
    FbBits startmask, endmask;
    int nmiddle;

    FbMaskBits(dstX & FB_MASK, width, startmask, nmiddle, endmask);
    if (ops && !startmask && !endmask && alu == GXcopy && height > 0 && bpp >= 8 &&
        (unsigned long) nmiddle * 4ul * (unsigned long) height >
        (unsigned long) rootless_CopyBytes_threshold) {
        const char *src = (const char *) srcLine + srcX / 8;
        char *dst = (char *) dstLine + dstX / 8;
        int srcBytes = (int) srcStride * 4, dstBytes = (int) dstStride * 4;

        if (upsidedown) {
            src += (ptrdiff_t) (height - 1) * srcBytes;
            dst += (ptrdiff_t) (height - 1) * dstBytes;
            srcBytes = -srcBytes;
            dstBytes = -dstBytes;
        }
        if (pm == FB_ALLONES && ops->CopyBytes) {
            ops->CopyBytes((unsigned int) nmiddle * 4, (unsigned int) height, src, srcBytes,
                           dst, dstBytes);
            return;
        }
        if (pm == 0x00FFFFFF && bpp == 32 && !reverse && ops->CompositePixels) {
            const void *srcs[2] = { src, NULL };
            const int srcRows[2] = { srcBytes, 0 };
            void *dsts[2] = { dst, dst };
            const int dstRows[2] = { dstBytes, dstBytes };

            if (ops->CompositePixels((unsigned int) nmiddle, (unsigned int) height,
                                     RL_COMPOSITE_COPY_COLOUR, srcs, srcRows, NULL, 0, dsts,
                                     dstRows) == 0)
                return;
        }
    }
    fbBlt(srcLine, srcStride, srcX, dstLine, dstStride, dstX, width, height, alu, pm, bpp,
          reverse, upsidedown);
}

/*
 * Rows of 32-bit pixels copied with the alpha byte set. Rows may overlap (scrolling inside one
 * window): a copy to the right inside one row runs backwards.
 */
ROOTLESS_PIXEL_LOOP
static void
copyOpaque32(uint32_t *dst, FbStride dstStride, const uint32_t *src, FbStride srcStride,
             int width, int height, Bool reverse, Bool upsidedown)
{
    int i;

    if (upsidedown) {
        dst += (ptrdiff_t) (height - 1) * dstStride;
        src += (ptrdiff_t) (height - 1) * srcStride;
        dstStride = -dstStride;
        srcStride = -srcStride;
    }
    for (; height > 0; height--, dst += dstStride, src += srcStride) {
        if (reverse) {
            for (i = width - 1; i >= 0; i--)
                dst[i] = src[i] | 0xFF000000u;
        }
        else if (dst + width <= src || src + width <= dst) {
            uint32_t *restrict d = dst;
            const uint32_t *restrict s = src;

            for (i = 0; i < width; i++)
                d[i] = s[i] | 0xFF000000u;
        }
        else {
            for (i = 0; i < width; i++)
                dst[i] = src[i] | 0xFF000000u;
        }
    }
}

/* True when a copy into the drawable writes whole opaque pixels: a window of depth 24 in
 * 32-bit pixels, a plain copy of every colour bit from 32-bit pixels. */
static Bool
opaqueCopy(DrawablePtr pSrc, DrawablePtr pDst, CARD8 alu, FbBits pm)
{
    return pDst->type == DRAWABLE_WINDOW && pDst->depth == 24 && pDst->bitsPerPixel == 32 &&
        pSrc->bitsPerPixel == 32 && alu == GXcopy && (pm & 0x00FFFFFF) == 0x00FFFFFF;
}

void
rlCopyNtoN(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, BoxPtr pbox,
           int nbox, int dx, int dy, Bool reverse, Bool upsidedown, Pixel bitplane,
           void *closure)
{
    CARD8 alu = pGC ? pGC->alu : GXcopy;
    FbBits pm = pGC ? fbGetGCPrivate(pGC)->pm : FB_ALLONES;
    Bool opaque = opaqueCopy(pSrcDrawable, pDstDrawable, alu, pm);
    FbBits *src, *dst;
    FbStride srcStride, dstStride;
    int srcBpp, srcXoff, srcYoff, dstBpp, dstXoff, dstYoff;

    fbGetDrawable(pSrcDrawable, src, srcStride, srcBpp, srcXoff, srcYoff);
    fbGetDrawable(pDstDrawable, dst, dstStride, dstBpp, dstXoff, dstYoff);
    for (; nbox > 0; nbox--, pbox++) {
        FbBits *srcLine = src + (pbox->y1 + dy + srcYoff) * srcStride;
        FbBits *dstLine = dst + (pbox->y1 + dstYoff) * dstStride;

        if (opaque)
            copyOpaque32((uint32_t *) dstLine + pbox->x1 + dstXoff, dstStride,
                         (const uint32_t *) srcLine + pbox->x1 + dx + srcXoff, srcStride,
                         pbox->x2 - pbox->x1, pbox->y2 - pbox->y1, reverse, upsidedown);
        else
            rlBlt(srcLine, srcStride, (pbox->x1 + dx + srcXoff) * srcBpp,
                  pDstDrawable->pScreen, dstLine, dstStride, (pbox->x1 + dstXoff) * dstBpp,
                  (pbox->x2 - pbox->x1) * dstBpp, pbox->y2 - pbox->y1, alu, pm, dstBpp,
                  reverse, upsidedown);
    }
    fbFinishAccess(pDstDrawable);
    fbFinishAccess(pSrcDrawable);
}

RegionPtr
rlCopyArea(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, int xIn, int yIn,
           int widthSrc, int heightSrc, int xOut, int yOut)
{
    /* The root's pixels exist only in the frames: read it through GetSpans. */
    if (pSrcDrawable->type == DRAWABLE_WINDOW && !((WindowPtr) pSrcDrawable)->parent)
        return miCopyArea(pSrcDrawable, pDstDrawable, pGC, xIn, yIn, widthSrc, heightSrc,
                          xOut, yOut);
    /* Pixmaps have no frame: copies into them are the core's own. */
    if (pDstDrawable->type != DRAWABLE_WINDOW ||
        pSrcDrawable->bitsPerPixel != pDstDrawable->bitsPerPixel)
        return fbCopyArea(pSrcDrawable, pDstDrawable, pGC, xIn, yIn, widthSrc, heightSrc,
                          xOut, yOut);
    return miDoCopy(pSrcDrawable, pDstDrawable, pGC, xIn, yIn, widthSrc, heightSrc, xOut,
                    yOut, rlCopyNtoN, 0, 0);
}

/* ---------------------------------------------------------------- image text */

static Bool
glyphInside(RegionPtr pRegion, int x, int y, int width, int height)
{
    BoxPtr ext = RegionExtents(pRegion);
    BoxRec box;

    if (x < ext->x1 || ext->x2 < x + width || y < ext->y1 || ext->y2 < y + height)
        return FALSE;
    box.x1 = x;
    box.x2 = x + width;
    box.y1 = y;
    box.y2 = y + height;
    return RegionContainsRect(pRegion, &box) == rgnIN;
}

void
rlImageGlyphBlt(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned int nglyph,
                CharInfoPtr *ppciInit, void *pglyphBase)
{
    FbGCPrivPtr pPriv = fbGetGCPrivate(pGC);
    RegionPtr pClip = fbGetCompositeClip(pGC);
    CharInfoPtr *ppci;
    Bool opaque = FALSE;
    unsigned int n;

    x += pDrawable->x;
    y += pDrawable->y;

    if (pPriv->and != 0 && TERMINALFONT(pGC->font)) {
        /* Every glyph cell is drawn whole with its background. */
        opaque = TRUE;
    }
    else {
        int xBack = x, widthBack = 0;
        int yBack = y - FONTASCENT(pGC->font);

        for (n = 0, ppci = ppciInit; n < nglyph; n++)
            widthBack += (*ppci++)->metrics.characterWidth;
        if (widthBack < 0) {
            xBack += widthBack;
            widthBack = -widthBack;
        }
        rlSolidBoxClipped(pDrawable, pClip, xBack, yBack, xBack + widthBack,
                          yBack + FONTASCENT(pGC->font) + FONTDESCENT(pGC->font),
                          fbAnd(GXcopy, pPriv->bg, pPriv->pm),
                          fbXor(GXcopy, pPriv->bg, pPriv->pm));
    }

    for (n = 0, ppci = ppciInit; n < nglyph; n++) {
        CharInfoPtr pci = *ppci++;
        unsigned char *pglyph = FONTGLYPHBITS(pglyphBase, pci);
        int gWidth = GLYPHWIDTHPIXELS(pci), gHeight = GLYPHHEIGHTPIXELS(pci);

        if (gWidth && gHeight) {
            int gx = x + pci->metrics.leftSideBearing;
            int gy = y - pci->metrics.ascent;

            if (pPriv->and == 0 && pDrawable->bitsPerPixel == 32 &&
                gWidth <= (int) sizeof(FbStip) * 8 && glyphInside(pClip, gx, gy, gWidth, gHeight)) {
                FbBits *dst;
                FbStride dstStride;
                int dstBpp, dstXoff, dstYoff;

                fbGetDrawable(pDrawable, dst, dstStride, dstBpp, dstXoff, dstYoff);
                fbGlyph32(dst + (gy + dstYoff) * dstStride, dstStride, dstBpp,
                          (FbStip *) pglyph, pPriv->fg, gx + dstXoff, gHeight);
                fbFinishAccess(pDrawable);
            }
            else {
                fbPutXYImage(pDrawable, pClip, pPriv->fg, pPriv->bg, pPriv->pm, GXcopy, opaque,
                             gx, gy, gWidth, gHeight, (FbStip *) pglyph,
                             GLYPHWIDTHBYTESPADDED(pci) / sizeof(FbStip), 0);
            }
        }
        x += pci->metrics.characterWidth;
    }
}

/* ---------------------------------------------------------------- the table */

const GCOps rootlessAccelOps = {
    rlFillSpans,
    fbSetSpans,
    fbPutImage,
    rlCopyArea,
    fbCopyPlane,
    fbPolyPoint,
    fbPolyLine,
    fbPolySegment,
    fbPolyRectangle,
    fbPolyArc,
    miFillPolygon,
    rlPolyFillRect,
    fbPolyFillArc,
    miPolyText8,
    miPolyText16,
    miImageText8,
    miImageText16,
    rlImageGlyphBlt,
    fbPolyGlyphBlt,
    fbPushPixels,
};
