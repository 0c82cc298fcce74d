/*
 * Drawing outside GCs: window background and border painting, the RENDER picture operations,
 * and reading window contents (GetImage, SourceValidate). Each wrapper starts drawing on the
 * frames involved, calls the procedure beneath and reports what changed as damage.
 */
#include <dix-config.h>

#include <stdlib.h>
#include <string.h>

#include "os.h"
#include "dix.h"
#include "servermd.h"
#include "window.h"
#include "mipict.h"
#include "fb.h"

#include "rootlessCommon.h"

/* ---------------------------------------------------------------- painting */

/* The background of a ParentRelative window comes from its ancestors: point them at the
 * frame too. A ParentRelative top-level window has no drawable parent and gets pixel 0. */
static void
SetPixmapOfAncestors(WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    WindowPtr top = TopLevelParent(pWin);
    RootlessFrameInfo *frame = top ? WINREC(top) : NULL;

    if (!frame)
        return;
    while (pWin->backgroundState == ParentRelative) {
        if (pWin == top) {
            XID pixel = 0;

            ChangeWindowAttributes(pWin, CWBackPixel, &pixel, serverClient);
            break;
        }
        pWin = pWin->parent;
        if (frame->pixmap && pScreen->GetWindowPixmap(pWin) != frame->pixmap) {
            SET_OLD_PIXMAP(pWin, pScreen->GetWindowPixmap(pWin));
            pScreen->SetWindowPixmap(pWin, frame->pixmap);
        }
    }
}

void
RootlessPaintWindow(WindowPtr pWin, RegionPtr prgn, int what)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;

    if (what == PW_BACKGROUND) {
        /* The root is never shown: nothing is painted on it, not even beneath. */
        if (!pWin->parent)
            return;
        if (IsFramedWindow(pWin)) {
            RootlessStartDrawing(pWin);
            RootlessDamageRegion(pWin, prgn);
            if (pWin->backgroundState == ParentRelative)
                SetPixmapOfAncestors(pWin);
        }
    }
    else if (IsFramedWindow(pWin)) {
        RootlessStartDrawing(pWin);
        RootlessDamageRegion(pWin, prgn);
        if (pWin->backgroundState == ParentRelative && !pWin->borderIsPixel)
            SetPixmapOfAncestors(pWin);
    }

    SCREEN_UNWRAP(pScreen, PaintWindow);
    if (pScreen->PaintWindow)
        pScreen->PaintWindow(pWin, prgn, what);
    SCREEN_WRAP(pScreen, PaintWindow);
}

/* ---------------------------------------------------------------- RENDER */

/* Sets the alpha byte of a block of 32-bit pixels. */
ROOTLESS_PIXEL_LOOP
static void
setAlpha32(uint32_t *row, FbStride stride, int width, int height)
{
    int i;

    for (; height > 0; height--, row += stride) {
        uint32_t *restrict p = row;

        for (i = 0; i < width; i++)
            p[i] |= 0xFF000000u;
    }
}

/*
 * RENDER stores x8r8g8b8 pixels with a zero top byte, while the frame of a window of depth 24
 * must stay opaque: after drawing, the alpha byte is set again over the drawn area inside the
 * picture's clip. The window keeps its depth and the picture its format.
 */
static void
opaqueRender(PicturePtr pPict, WindowPtr pWin, int x, int y, int w, int h)
{
    DrawablePtr pDraw = &pWin->drawable;
    RegionRec region;
    BoxRec box;
    BoxPtr pbox;
    FbBits *bits;
    FbStride stride;
    int bpp, xoff, yoff, n;

    if (pDraw->depth != 24 || pDraw->bitsPerPixel != 32 || w <= 0 || h <= 0 ||
        !pPict->pCompositeClip)
        return;
    box.x1 = max(x + pDraw->x, MINSHORT);
    box.y1 = max(y + pDraw->y, MINSHORT);
    box.x2 = min(x + pDraw->x + w, MAXSHORT);
    box.y2 = min(y + pDraw->y + h, MAXSHORT);
    if (box.x1 >= box.x2 || box.y1 >= box.y2)
        return;
    RegionInit(&region, &box, 1);
    RegionIntersect(&region, &region, pPict->pCompositeClip);
    fbGetDrawable(pDraw, bits, stride, bpp, xoff, yoff);
    for (n = RegionNumRects(&region), pbox = RegionRects(&region); n--; pbox++)
        setAlpha32((uint32_t *) bits + (ptrdiff_t) (pbox->y1 + yoff) * stride + pbox->x1 + xoff,
                   stride, pbox->x2 - pbox->x1, pbox->y2 - pbox->y1);
    fbFinishAccess(pDraw);
    RegionUninit(&region);
}

/* Reports a rectangle drawn into a window's picture (relative to the window) as damage and
 * keeps its pixels opaque. */
static void
damageRender(PicturePtr pPict, WindowPtr pWin, int x, int y, int w, int h)
{
    opaqueRender(pPict, pWin, x, y, w, h);
    RootlessDamageRect(pWin, x, y, w, h);
}

static WindowPtr
pictureWindow(PicturePtr pPict)
{
    if (pPict && pPict->pDrawable && pPict->pDrawable->type == DRAWABLE_WINDOW)
        return (WindowPtr) pPict->pDrawable;
    return NULL;
}

static WindowPtr
framedPictureWindow(PicturePtr pPict)
{
    WindowPtr pWin = pictureWindow(pPict);

    return pWin && IsFramedWindow(pWin) ? pWin : NULL;
}

static void
startOnPicture(PicturePtr pPict)
{
    WindowPtr pWin = framedPictureWindow(pPict);

    if (pWin)
        RootlessStartDrawing(pWin);
}

void
RootlessComposite(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst,
                  INT16 xSrc, INT16 ySrc, INT16 xMask, INT16 yMask,
                  INT16 xDst, INT16 yDst, CARD16 width, CARD16 height)
{
    ScreenPtr pScreen = pDst->pDrawable->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    RootlessScreenInfo *s = SCREENREC(pScreen);
    WindowPtr dstWin = framedPictureWindow(pDst);

    startOnPicture(pSrc);
    startOnPicture(pMask);
    if (dstWin)
        RootlessStartDrawing(dstWin);

    PICTURE_UNWRAP(ps, s, Composite);
    ps->Composite(op, pSrc, pMask, pDst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
    PICTURE_WRAP(ps, s, Composite);

    if (dstWin)
        damageRender(pDst, dstWin, xDst, yDst, width, height);
}

void
RootlessGlyphs(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
               INT16 xSrc, INT16 ySrc, int nlist, GlyphListPtr list, GlyphPtr *glyphs)
{
    ScreenPtr pScreen = pDst->pDrawable->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    RootlessScreenInfo *s = SCREENREC(pScreen);
    WindowPtr dstWin = framedPictureWindow(pDst);

    startOnPicture(pSrc);
    if (dstWin)
        RootlessStartDrawing(dstWin);

    PICTURE_UNWRAP(ps, s, Glyphs);
    ps->Glyphs(op, pSrc, pDst, maskFormat, xSrc, ySrc, nlist, list, glyphs);
    PICTURE_WRAP(ps, s, Glyphs);

    if (dstWin) {
        int x = 0, y = 0;

        /* One box per list: the union of its glyphs, following the pen. */
        while (nlist--) {
            int n = list->len;
            BoxRec box;
            Bool any = FALSE;

            x += list->xOff;
            y += list->yOff;
            while (n--) {
                GlyphPtr glyph = *glyphs++;
                int gx1 = x - glyph->info.x;
                int gy1 = y - glyph->info.y;
                int gx2 = gx1 + glyph->info.width;
                int gy2 = gy1 + glyph->info.height;

                if (!any) {
                    box.x1 = gx1;
                    box.y1 = gy1;
                    box.x2 = gx2;
                    box.y2 = gy2;
                    any = TRUE;
                }
                else {
                    if (gx1 < box.x1)
                        box.x1 = gx1;
                    if (gy1 < box.y1)
                        box.y1 = gy1;
                    if (gx2 > box.x2)
                        box.x2 = gx2;
                    if (gy2 > box.y2)
                        box.y2 = gy2;
                }
                x += glyph->info.xOff;
                y += glyph->info.yOff;
            }
            if (any)
                damageRender(pDst, dstWin, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
            list++;
        }
    }
}

/* Bounds of fixed-point points: floor of the smallest, ceiling of the largest coordinates. */
typedef struct {
    xFixed x1, y1, x2, y2;
    Bool any;
} FixedBounds;

static void
fixedBoundsAdd(FixedBounds *b, xFixed x, xFixed y)
{
    if (!b->any) {
        b->x1 = b->x2 = x;
        b->y1 = b->y2 = y;
        b->any = TRUE;
        return;
    }
    if (x < b->x1)
        b->x1 = x;
    if (x > b->x2)
        b->x2 = x;
    if (y < b->y1)
        b->y1 = y;
    if (y > b->y2)
        b->y2 = y;
}

static void
damageFixedBounds(PicturePtr pPict, WindowPtr pWin, const FixedBounds *b, int xOff, int yOff)
{
    int x1, y1, x2, y2;

    if (!b->any)
        return;
    x1 = xFixedToInt(b->x1) + xOff;
    y1 = xFixedToInt(b->y1) + yOff;
    x2 = xFixedToInt(xFixedCeil(b->x2)) + xOff;
    y2 = xFixedToInt(xFixedCeil(b->y2)) + yOff;
    /* Antialiased edges may touch the pixel that holds an exact integer end. */
    if (x2 <= x1)
        x2 = x1 + 1;
    if (y2 <= y1)
        y2 = y1 + 1;
    damageRender(pPict, pWin, x1, y1, x2 - x1, y2 - y1);
}

void
RootlessTrapezoids(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                   INT16 xSrc, INT16 ySrc, int ntrap, xTrapezoid *traps)
{
    ScreenPtr pScreen = pDst->pDrawable->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    RootlessScreenInfo *s = SCREENREC(pScreen);
    WindowPtr dstWin = framedPictureWindow(pDst);

    startOnPicture(pSrc);
    if (dstWin)
        RootlessStartDrawing(dstWin);

    PICTURE_UNWRAP(ps, s, Trapezoids);
    if (ps->Trapezoids)
        ps->Trapezoids(op, pSrc, pDst, maskFormat, xSrc, ySrc, ntrap, traps);
    PICTURE_WRAP(ps, s, Trapezoids);

    if (dstWin && ntrap > 0) {
        BoxRec box;

        miTrapezoidBounds(ntrap, traps, &box);
        if (box.x1 < box.x2 && box.y1 < box.y2)
            damageRender(pDst, dstWin, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
    }
}

void
RootlessTriangles(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                  INT16 xSrc, INT16 ySrc, int ntri, xTriangle *tris)
{
    ScreenPtr pScreen = pDst->pDrawable->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    RootlessScreenInfo *s = SCREENREC(pScreen);
    WindowPtr dstWin = framedPictureWindow(pDst);
    FixedBounds b = { 0 };
    int i;

    startOnPicture(pSrc);
    if (dstWin)
        RootlessStartDrawing(dstWin);

    PICTURE_UNWRAP(ps, s, Triangles);
    if (ps->Triangles)
        ps->Triangles(op, pSrc, pDst, maskFormat, xSrc, ySrc, ntri, tris);
    PICTURE_WRAP(ps, s, Triangles);

    if (dstWin) {
        for (i = 0; i < ntri; i++) {
            fixedBoundsAdd(&b, tris[i].p1.x, tris[i].p1.y);
            fixedBoundsAdd(&b, tris[i].p2.x, tris[i].p2.y);
            fixedBoundsAdd(&b, tris[i].p3.x, tris[i].p3.y);
        }
        damageFixedBounds(pDst, dstWin, &b, 0, 0);
    }
}

void
RootlessAddTraps(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntrap, xTrap *traps)
{
    ScreenPtr pScreen = pPicture->pDrawable->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    RootlessScreenInfo *s = SCREENREC(pScreen);
    WindowPtr pWin = framedPictureWindow(pPicture);
    FixedBounds b = { 0 };
    int i;

    if (pWin)
        RootlessStartDrawing(pWin);

    PICTURE_UNWRAP(ps, s, AddTraps);
    if (ps->AddTraps)
        ps->AddTraps(pPicture, xOff, yOff, ntrap, traps);
    PICTURE_WRAP(ps, s, AddTraps);

    if (pWin) {
        for (i = 0; i < ntrap; i++) {
            fixedBoundsAdd(&b, traps[i].top.l, traps[i].top.y);
            fixedBoundsAdd(&b, traps[i].top.r, traps[i].top.y);
            fixedBoundsAdd(&b, traps[i].bot.l, traps[i].bot.y);
            fixedBoundsAdd(&b, traps[i].bot.r, traps[i].bot.y);
        }
        damageFixedBounds(pPicture, pWin, &b, xOff, yOff);
    }
}

void
RootlessAddTriangles(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntri, xTriangle *tris)
{
    ScreenPtr pScreen = pPicture->pDrawable->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    RootlessScreenInfo *s = SCREENREC(pScreen);
    WindowPtr pWin = framedPictureWindow(pPicture);
    FixedBounds b = { 0 };
    int i;

    if (pWin)
        RootlessStartDrawing(pWin);

    PICTURE_UNWRAP(ps, s, AddTriangles);
    if (ps->AddTriangles)
        ps->AddTriangles(pPicture, xOff, yOff, ntri, tris);
    PICTURE_WRAP(ps, s, AddTriangles);

    if (pWin) {
        for (i = 0; i < ntri; i++) {
            fixedBoundsAdd(&b, tris[i].p1.x, tris[i].p1.y);
            fixedBoundsAdd(&b, tris[i].p2.x, tris[i].p2.y);
            fixedBoundsAdd(&b, tris[i].p3.x, tris[i].p3.y);
        }
        damageFixedBounds(pPicture, pWin, &b, xOff, yOff);
    }
}

/* ---------------------------------------------------------------- reading */

static int
imageStride(unsigned int format, int depth, int width)
{
    return format == ZPixmap ? PixmapBytePad(width, depth) : BitmapBytePad(width);
}

static int
imageBitsPerPixel(unsigned int format, int bitsPerPixel)
{
    return format == ZPixmap ? bitsPerPixel : 1;
}

static int
getBit(const unsigned char *row, int bit, Bool msbFirst)
{
    int shift = msbFirst ? 7 - (bit & 7) : (bit & 7);

    return (row[bit >> 3] >> shift) & 1;
}

static void
setBit(unsigned char *row, int bit, int value, Bool msbFirst)
{
    int shift = msbFirst ? 7 - (bit & 7) : (bit & 7);

    if (value)
        row[bit >> 3] |= (unsigned char) (1 << shift);
    else
        row[bit >> 3] &= (unsigned char) ~(1 << shift);
}

void
RootlessPlaceClippedImage(const char *src, char *dst, unsigned int format, int depth,
                          int bitsPerPixel, int x, int y, int w, int h,
                          int cx, int cy, int cw, int ch)
{
    int dstStride = imageStride(format, depth, w);
    int srcStride = imageStride(format, depth, cw);
    int bpp = imageBitsPerPixel(format, bitsPerPixel);
    int row;

    memset(dst, 0, (size_t) dstStride * h);
    if (cw <= 0 || ch <= 0)
        return;

    for (row = 0; row < ch; row++) {
        const unsigned char *s = (const unsigned char *) src + (size_t) row * srcStride;
        unsigned char *d = (unsigned char *) dst + (size_t) (cy - y + row) * dstStride;

        if (bpp % 8 == 0) {
            memcpy(d + (size_t) (cx - x) * (bpp / 8), s, (size_t) cw * (bpp / 8));
        }
        else {
            /* Pixels smaller than a byte: bits in the order the core packs them. */
            Bool msbFirst = format == ZPixmap ? screenInfo.imageByteOrder == MSBFirst
                                              : screenInfo.bitmapBitOrder == MSBFirst;
            int bits = cw * bpp, offset = (cx - x) * bpp, i;

            for (i = 0; i < bits; i++)
                setBit(d, offset + i, getBit(s, i, msbFirst), msbFirst);
        }
    }
}

static void
zeroImage(char *dst, unsigned int format, int depth, int w, int h)
{
    if (w > 0 && h > 0)
        memset(dst, 0, (size_t) imageStride(format, depth, w) * h);
}

void
RootlessGetImage(DrawablePtr pDrawable, int sx, int sy, int w, int h,
                 unsigned int format, unsigned long planeMask, char *pdstLine)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    WindowPtr pWin, top;
    RootlessFrameInfo *frame;
    int x1, y1, x2, y2;

    if (pDrawable->type == DRAWABLE_WINDOW && ((WindowPtr) pDrawable)->parent) {
        pWin = (WindowPtr) pDrawable;

        /* Pending damage first, so that what is read is what is shown. */
        RootlessRedisplayScreen(pScreen);
        RootlessStartDrawing(pWin);

        top = TopLevelParent(pWin);
        frame = top ? WINREC(top) : NULL;
        if (!frame || !frame->drawing) {
            zeroImage(pdstLine, format, pDrawable->depth, w, h);
            return;
        }

        /* The requested rectangle in screen coordinates, clipped to the frame. */
        x1 = sx + pDrawable->x;
        y1 = sy + pDrawable->y;
        x2 = x1 + w;
        y2 = y1 + h;
        if (x1 < frame->x)
            x1 = frame->x;
        if (y1 < frame->y)
            y1 = frame->y;
        if (x2 > frame->x + (int) frame->width)
            x2 = frame->x + (int) frame->width;
        if (y2 > frame->y + (int) frame->height)
            y2 = frame->y + (int) frame->height;
        if (x1 >= x2 || y1 >= y2) {
            zeroImage(pdstLine, format, pDrawable->depth, w, h);
            return;
        }

        if (x2 - x1 != w || y2 - y1 != h) {
            /*
             * Only part is covered: read it into a buffer laid out for its own width and
             * place its rows into the caller's, whose rows are as wide as the request.
             */
            int cw = x2 - x1, ch = y2 - y1;
            char *tmp = calloc(ch, imageStride(format, pDrawable->depth, cw));

            if (!tmp) {
                zeroImage(pdstLine, format, pDrawable->depth, w, h);
                return;
            }
            SCREEN_UNWRAP(pScreen, GetImage);
            pScreen->GetImage(pDrawable, x1 - pDrawable->x, y1 - pDrawable->y, cw, ch,
                              format, planeMask, tmp);
            SCREEN_WRAP(pScreen, GetImage);
            RootlessPlaceClippedImage(tmp, pdstLine, format, pDrawable->depth,
                                      pDrawable->bitsPerPixel, sx + pDrawable->x,
                                      sy + pDrawable->y, w, h, x1, y1, cw, ch);
            free(tmp);
            return;
        }
    }

    /* Pixmaps, the root (its one-row screen pixmap) and fully covered window reads. */
    SCREEN_UNWRAP(pScreen, GetImage);
    pScreen->GetImage(pDrawable, sx, sy, w, h, format, planeMask, pdstLine);
    SCREEN_WRAP(pScreen, GetImage);
}

void
RootlessSourceValidate(DrawablePtr pDrawable, int x, int y, int w, int h,
                       unsigned int subWindowMode)
{
    ScreenPtr pScreen = pDrawable->pScreen;

    if (pDrawable->type == DRAWABLE_WINDOW)
        RootlessStartDrawing((WindowPtr) pDrawable);

    SCREEN_UNWRAP(pScreen, SourceValidate);
    if (pScreen->SourceValidate)
        pScreen->SourceValidate(pDrawable, x, y, w, h, subWindowMode);
    SCREEN_WRAP(pScreen, SourceValidate);
}
