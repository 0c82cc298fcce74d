/*
 * The rootless layer's own declarations: the screen and GC records, the wrapping helpers and the
 * operations its files share.
 */
#ifndef ROOTLESSCOMMON_H
#define ROOTLESSCOMMON_H

#include "rootless.h"

#include "gcstruct.h"
#include "pixmapstr.h"
#include "picturestr.h"
#include "validate.h"

/*
 * The screen record: the back end's frame operations, the procedures beneath the layer's
 * wrappers, the single row behind the screen pixmap and the redisplay state.
 */
#define ROOTLESS_URGENT_FRAMES 16

typedef struct _RootlessScreenInfo {
    RootlessFrameOps *frameOps;

    CreateScreenResourcesProcPtr CreateScreenResources;
    CloseScreenProcPtr CloseScreen;
    CreateWindowProcPtr CreateWindow;
    DestroyWindowProcPtr DestroyWindow;
    RealizeWindowProcPtr RealizeWindow;
    UnrealizeWindowProcPtr UnrealizeWindow;
    MoveWindowProcPtr MoveWindow;
    ResizeWindowProcPtr ResizeWindow;
    RestackWindowProcPtr RestackWindow;
    ReparentWindowProcPtr ReparentWindow;
    ChangeBorderWidthProcPtr ChangeBorderWidth;
    PositionWindowProcPtr PositionWindow;
    ChangeWindowAttributesProcPtr ChangeWindowAttributes;
    CreateGCProcPtr CreateGC;
    /* This core paints backgrounds and borders through one procedure. */
    PaintWindowProcPtr PaintWindow;
    CopyWindowProcPtr CopyWindow;
    GetImageProcPtr GetImage;
    SourceValidateProcPtr SourceValidate;
    MarkOverlappedWindowsProcPtr MarkOverlappedWindows;
    ValidateTreeProcPtr ValidateTree;
    SetShapeProcPtr SetShape;

    CompositeProcPtr Composite;
    GlyphsProcPtr Glyphs;
    /* In this core trapezoids and triangles draw straight into the destination instead of
     * going through Composite, so they are wrapped as well. */
    TrapezoidsProcPtr Trapezoids;
    TrianglesProcPtr Triangles;
    AddTrapsProcPtr AddTraps;
    AddTrianglesProcPtr AddTriangles;

    void *screenBits;
    unsigned int screenBitsSize;

    OsTimerPtr redisplayTimer;
    unsigned int timerArmed:1;
    unsigned int redisplayQueued:1;
    unsigned int redisplayDue:1;

    /* Frames damaged after a quiet spell while the batching timer runs: flushed on their own
     * at the next block handler instead of waiting for the batch. */
    CARD32 cycleTime;           /* GetTimeInMillis() at the last block handler */
    int urgentCount;
    RootlessFrameInfo *urgent[ROOTLESS_URGENT_FRAMES];
} RootlessScreenInfo;

/* The GC record: the GC functions and operations beneath the layer's (ops NULL when the
 * layer's operations are not installed on the GC). */
typedef struct _RootlessGCInfo {
    const GCFuncs *savedFuncs;
    const GCOps *savedOps;
    Bool windowMasked;          /* last validated for a 32-bit window (alpha left out of pm) */
} RootlessGCInfo;

#define SCREENREC(pScreen) \
    ((RootlessScreenInfo *) dixLookupPrivate(&(pScreen)->devPrivates, rootlessScreenPrivateKey))
#define FRAMEOPS(pScreen) (SCREENREC(pScreen)->frameOps)

#define OLD_PIXMAP(pWin) \
    ((PixmapPtr) dixLookupPrivate(&(pWin)->devPrivates, rootlessWindowOldPixmapPrivateKey))
#define SET_OLD_PIXMAP(pWin, pPix) \
    dixSetPrivate(&(pWin)->devPrivates, rootlessWindowOldPixmapPrivateKey, (pPix))
#define SET_WINREC(pWin, rec) \
    dixSetPrivate(&(pWin)->devPrivates, rootlessWindowPrivateKey, (rec))

/*
 * The wrapping discipline: put the saved procedure back into the screen, call it, save what the
 * screen then holds and install the layer's procedure again.
 */
#define SCREEN_UNWRAP(pScreen, fn) ((pScreen)->fn = SCREENREC(pScreen)->fn)
#define SCREEN_WRAP(pScreen, fn) do { \
        SCREENREC(pScreen)->fn = (pScreen)->fn; \
        (pScreen)->fn = Rootless##fn; \
    } while (0)

#define PICTURE_UNWRAP(ps, rec, fn) ((ps)->fn = (rec)->fn)
#define PICTURE_WRAP(ps, rec, fn) do { \
        (rec)->fn = (ps)->fn; \
        (ps)->fn = Rootless##fn; \
    } while (0)

/*
 * The huge-root bracket: while it is open the root's size region covers the whole 16-bit
 * coordinate range, so that the core does not cut top-level windows at the screen's edges.
 */
extern const RegionRec rootlessHugeRoot;

typedef struct {
    WindowPtr root;
    RegionRec saved;
} RootlessHugeRootSave;

void RootlessHugeRootOpen(WindowPtr pWin, RootlessHugeRootSave *save);
void RootlessHugeRootClose(RootlessHugeRootSave *save);

/*
 * The largest frame: twice the screen's size on each side (at least 2048, at most 8192), and
 * never more than 8192 x 4352 pixels. A window larger than that keeps a frame of the largest
 * size showing its top-left part; drawing beyond it is clipped away. Larger than any sensible
 * host window, and small enough that no frame costs more than a few tens of megabytes on an
 * ordinary display.
 */
#define ROOTLESS_MAX_FRAME_SIDE 8192u
#define ROOTLESS_MIN_FRAME_LIMIT 2048u
#define ROOTLESS_MAX_FRAME_PIXELS (8192u * 4352u)

/*
 * The frame box of a top-level window whose origin (inside the border) is (x, y): its outer box
 * clipped to the coordinate range and cut down to the largest frame. Never empty.
 */
typedef struct {
    int x, y;
    unsigned int width, height;
} RootlessFrameBox;

void RootlessComputeFrameBox(ScreenPtr pScreen, int x, int y, unsigned int width,
                             unsigned int height, unsigned int bw, RootlessFrameBox *box);
/* The frame box of the window as it stands now. */
void RootlessWindowFrameBox(WindowPtr pWin, RootlessFrameBox *box);
/* The part of a top-level window that its frame's pixels cover, in screen coordinates: the
 * frame box cut down to the frame's size when the frame is smaller (a resize that failed). */
void RootlessDrawableBox(WindowPtr pWin, BoxPtr box);

/* Screen position of a frame record, as passed to the frame operations. */
#define FRAME_GLOBAL_X(pScreen, frame) ((frame)->x + rootlessGlobalOffsetX + (pScreen)->x)
#define FRAME_GLOBAL_Y(pScreen, frame) ((frame)->y + rootlessGlobalOffsetY + (pScreen)->y)

/* Points a pixmap header over frame memory at base so that screen position (x, y) addresses
 * the first byte. */
void AnchorPixmapToScreen(PixmapPtr pPix, void *base, int x, int y);

/* Stops drawing on one frame record and gives every window of its window's tree its previous
 * pixmap back. */
void RootlessStopDrawingFrame(RootlessFrameInfo *frame, Bool flush);
/* Gives the windows of pWin's subtree that draw into frame their previous pixmaps back. */
void RootlessRestoreTreePixmaps(WindowPtr pWin, RootlessFrameInfo *frame);

/* rootlessWindow.c */
Bool RootlessCreateWindow(WindowPtr pWin);
Bool RootlessDestroyWindow(WindowPtr pWin);
Bool RootlessRealizeWindow(WindowPtr pWin);
Bool RootlessUnrealizeWindow(WindowPtr pWin);
void RootlessRestackWindow(WindowPtr pWin, WindowPtr pOldNextSib);
void RootlessReparentWindow(WindowPtr pWin, WindowPtr pPriorParent);
void RootlessSetShape(WindowPtr pWin, int kind);
Bool RootlessChangeWindowAttributes(WindowPtr pWin, unsigned long vmask);
void RootlessMoveWindow(WindowPtr pWin, int x, int y, WindowPtr pSib, VTKind kind);
void RootlessResizeWindow(WindowPtr pWin, int x, int y, unsigned int w, unsigned int h,
                          WindowPtr pSib);
void RootlessChangeBorderWidth(WindowPtr pWin, unsigned int width);
Bool RootlessPositionWindow(WindowPtr pWin, int x, int y);
void RootlessCopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc);

RootlessFrameInfo *RootlessEnsureFrame(WindowPtr pWin);
void RootlessReorderWindow(WindowPtr pWin);
void RootlessRepositionWindow(WindowPtr pWin);
void RootlessReshapeFrame(WindowPtr pWin);
Bool RootlessGetShape(WindowPtr pWin, RegionPtr pShape);

/* The frame gravity code for a resize from the old to the new outer rectangle. */
unsigned int RootlessFrameGravity(int oldX, int oldY, unsigned int oldW, unsigned int oldH,
                                  unsigned int oldBW, int newX, int newY, unsigned int newW,
                                  unsigned int newH, unsigned int newBW);

/* rootlessScreen.c: damage on a frame queued for the host; a frame about to be freed leaves the
 * queue. */
void RootlessQueueFrameRedisplay(RootlessFrameInfo *frame);
void RootlessForgetFrame(RootlessFrameInfo *frame);

/* rootlessValTree.c */
Bool RootlessMarkOverlappedWindows(WindowPtr pWin, WindowPtr pFirst, WindowPtr *ppLayerWin);
int RootlessValidateTree(WindowPtr pParent, WindowPtr pChild, VTKind kind);
int RootlessMiValidateTree(WindowPtr pRoot, WindowPtr pChild, VTKind kind);

/*
 * Row loops over 32-bit pixels (copies and fills that keep the alpha byte opaque) are
 * vectorised, with a wider variant picked at load time on processors that have AVX2.
 */
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ROOTLESS_PIXEL_LOOP __attribute__((optimize("tree-vectorize"), target_clones("avx2", "default")))
#elif defined(__GNUC__) && !defined(__clang__)
#define ROOTLESS_PIXEL_LOOP __attribute__((optimize("tree-vectorize")))
#else
#define ROOTLESS_PIXEL_LOOP
#endif

/* rootlessGC.c */
Bool RootlessCreateGC(GCPtr pGC);

/*
 * rootlessAccel.c: the operation table every GC of a rootless screen starts with (the
 * framebuffer layer's, with the accelerated operations below), and those operations. Strides
 * are in 32-bit words, x and widths in bits; rlSolid and rlBlt take the screen to reach its
 * frame operations.
 */
#include "fb.h"
extern const GCOps rootlessAccelOps;
void rlFillSpans(DrawablePtr pDrawable, GCPtr pGC, int n, DDXPointPtr ppt, int *pwidth,
                 int fSorted);
void rlPolyFillRect(DrawablePtr pDrawable, GCPtr pGC, int nrect, xRectangle *prect);
RegionPtr rlCopyArea(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, int xIn, int yIn,
                     int widthSrc, int heightSrc, int xOut, int yOut);
void rlImageGlyphBlt(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned int nglyph,
                     CharInfoPtr *ppci, void *pglyphBase);
void rlFill(DrawablePtr pDrawable, GCPtr pGC, int x, int y, int width, int height);
void rlSolidBoxClipped(DrawablePtr pDrawable, RegionPtr pClip, int x1, int y1, int x2, int y2,
                       FbBits and, FbBits xor);
void rlCopyNtoN(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, BoxPtr pbox, int nbox,
                int dx, int dy, Bool reverse, Bool upsidedown, Pixel bitplane, void *closure);
void rlSolid(ScreenPtr pScreen, FbBits *dst, FbStride dstStride, int dstX, int bpp, int width,
             int height, FbBits and, FbBits xor);
void rlBlt(FbBits *src, FbStride srcStride, int srcX, ScreenPtr pScreen, FbBits *dst,
           FbStride dstStride, int dstX, int width, int height, int alu, FbBits pm, int bpp,
           Bool reverse, Bool upsidedown);

/* rootlessDraw.c: painting, RENDER and reading */
void RootlessPaintWindow(WindowPtr pWin, RegionPtr prgn, int what);
void RootlessComposite(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst,
                       INT16 xSrc, INT16 ySrc, INT16 xMask, INT16 yMask,
                       INT16 xDst, INT16 yDst, CARD16 width, CARD16 height);
void RootlessGlyphs(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                    INT16 xSrc, INT16 ySrc, int nlist, GlyphListPtr list, GlyphPtr *glyphs);
void RootlessTrapezoids(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                        INT16 xSrc, INT16 ySrc, int ntrap, xTrapezoid *traps);
void RootlessTriangles(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                       INT16 xSrc, INT16 ySrc, int ntri, xTriangle *tris);
void RootlessAddTraps(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntrap, xTrap *traps);
void RootlessAddTriangles(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntri,
                          xTriangle *tris);
void RootlessGetImage(DrawablePtr pDrawable, int sx, int sy, int w, int h,
                      unsigned int format, unsigned long planeMask, char *pdstLine);
void RootlessSourceValidate(DrawablePtr pDrawable, int x, int y, int w, int h,
                            unsigned int subWindowMode);

/*
 * Copies the rows of a read of the clipped rectangle (cx, cy, cw, ch) out of buffer src into a
 * destination laid out for the requested rectangle (x, y, w, h), both with the given format,
 * depth and bits per pixel; what the clipped rectangle does not cover is zero. Rows are padded
 * as the core pads images (ZPixmap by depth, XYPixmap one bit per pixel).
 */
void RootlessPlaceClippedImage(const char *src, char *dst, unsigned int format, int depth,
                               int bitsPerPixel, int x, int y, int w, int h,
                               int cx, int cy, int cw, int ch);

#endif
