/*
 * The rootless layer: every top-level X window of class InputOutput gets a native frame of its
 * own, X drawing into a window lands in its frame's pixels, and damage reaches the host display
 * in batches. The layer never talks to the window system itself: all native work goes through
 * the table of frame operations that the back end hands to RootlessInit.
 *
 * Everything here runs on the X server thread and takes no locks.
 */
#ifndef ROOTLESS_H
#define ROOTLESS_H

#include <stdint.h>

#include <X11/X.h>
#include "scrnintstr.h"
#include "windowstr.h"
#include "regionstr.h"
#include "privates.h"

/* The back end's opaque handle of one native frame. NULL is never a frame. */
typedef void *RootlessFrameID;

/*
 * The record of one framed top-level window. Owned by the layer; the native frame it names is
 * the back end's. The back end reads the outer size and the window and writes frameId in
 * CreateFrame; the direct-rendering layer and the accelerated drawing read it too.
 */
typedef struct _RootlessFrameInfo {
    int x, y;                   /* outer upper-left corner (border included), screen coordinates */
    unsigned int width, height; /* outer size: window size plus twice the border width, clipped
                                 * to the coordinate range and the largest frame; smaller still
                                 * when the frame could not grow (its pixels' true size) */
    unsigned int borderWidth;
    RootlessFrameID frameId;    /* NULL until CreateFrame stores it */
    WindowPtr window;           /* the X window that owns the frame, a child of the root */

    void *pixels;               /* the frame's pixels and their stride, valid only while drawing */
    int rowBytes;
    PixmapPtr pixmap;           /* scratch header over pixels, present only while drawing */

    unsigned int drawing:1;         /* StartDrawing called, StopDrawing not yet */
    unsigned int reorderPending:1;  /* still to be placed in the native stacking order */
    unsigned int lockFailed:1;      /* the last StartDrawing failed (reported once) */
    unsigned int urgent:1;          /* listed for a flush of its own at the next block handler */
    CARD32 damageTime;              /* when it was last damaged (the block handler's clock) */
} RootlessFrameInfo;

/*
 * The frame operations, in slot order. Positions passed to CreateFrame, MoveFrame and
 * ResizeFrame are global: the record's x (y) plus rootlessGlobalOffsetX (Y) plus the screen's
 * origin. Boxes have the layout of the X server's BoxRec (four 16-bit values, x2/y2 exclusive).
 */
typedef struct _RootlessFrameOps {
    /* 0: make a hidden frame for the record and store its id in frame->frameId; the shape, when
     * given, is relative to the frame's outer upper-left corner. */
    Bool (*CreateFrame)(RootlessFrameInfo *frame, ScreenPtr pScreen, int x, int y,
                        RegionPtr shape);
    /* 1 */
    void (*DestroyFrame)(RootlessFrameID id);
    /* 2 */
    void (*MoveFrame)(RootlessFrameID id, ScreenPtr pScreen, int x, int y);
    /* 3: gravity is the frame gravity code 0-4 computed from the old and new rectangles: 0 when
     * the border width changes or nothing of the rectangle stays (nothing need be kept), 1 when
     * the top-left corner stays (the contents stay there), 2 when the top edge and the width
     * stay, 3 when the size stays, 4 when the left edge and the height stay. FALSE when the
     * frame could not take the new size (no memory): it keeps its old size and position. */
    Bool (*ResizeFrame)(RootlessFrameID id, ScreenPtr pScreen, int x, int y,
                        unsigned int width, unsigned int height, unsigned int gravity);
    /* 4: place the frame directly below aboveId, or at the top of the stack when aboveId is NULL,
     * and show it. A frame is not shown after CreateFrame or UnmapFrame until restacked. */
    void (*RestackFrame)(RootlessFrameID id, RootlessFrameID aboveId);
    /* 5: shape relative to the frame's outer corner, NULL for no shape */
    void (*ReshapeFrame)(RootlessFrameID id, RegionPtr shape);
    /* 6 */
    void (*UnmapFrame)(RootlessFrameID id);
    /* 7: lock the frame's pixels for drawing until StopDrawing. A frame that cannot be locked
     * leaves *pixels NULL; the layer then skips the drawing. */
    void (*StartDrawing)(RootlessFrameID id, void **pixels, int *rowBytes);
    /* 8 */
    void (*StopDrawing)(RootlessFrameID id, Bool flush);
    /* 9: flush what was damaged since the last flush; the layer always passes NULL */
    void (*UpdateRegion)(RootlessFrameID id, RegionPtr damage);
    /* 10: boxes in screen coordinates; box + (shiftX, shiftY) is frame-relative */
    void (*DamageRects)(RootlessFrameID id, int count, const BoxRec *boxes,
                        int shiftX, int shiftY);
    /* 11, optional: the frame now belongs to frame->window instead of oldWindow */
    void (*SwitchWindow)(RootlessFrameInfo *frame, WindowPtr oldWindow);
    /* 12, optional: accelerated copy of width bytes by height rows */
    void (*CopyBytes)(unsigned int width, unsigned int height, const void *src,
                      int srcRowBytes, void *dst, int dstRowBytes);
    /* 13, optional: fill width bytes by height rows with value repeated */
    void (*FillBytes)(unsigned int width, unsigned int height, uint32_t value,
                      void *dst, int dstRowBytes);
    /* 14, optional: composite width by height pixels; 0 when done, nonzero to fall back */
    int (*CompositePixels)(unsigned int width, unsigned int height, uint32_t function,
                           const void *src[2], const int srcRowBytes[2],
                           const void *mask, int maskRowBytes,
                           void *dst[2], const int dstRowBytes[2]);
    /* 15, optional: copy pixels inside one frame; boxes relative to the frame */
    void (*CopyWindow)(RootlessFrameID id, int count, const BoxRec *boxes, int dx, int dy);
} RootlessFrameOps;

/* Set by the back end right after RootlessInit; 0 until then. */
extern unsigned int rootless_CopyBytes_threshold;       /* bytes */
extern unsigned int rootless_FillBytes_threshold;       /* bytes */
extern unsigned int rootless_CompositePixels_threshold; /* pixels */
extern unsigned int rootless_CopyWindow_threshold;      /* pixels */

/* The main display's origin, set by the back end; added to every frame position. */
extern int rootlessGlobalOffsetX;
extern int rootlessGlobalOffsetY;

/*
 * Private keys, registered once per server generation by RootlessInit:
 * the screen record, the GC record, the window's frame record (or NULL) and the window pixmap
 * that was in force before drawing started (or NULL).
 */
extern DevPrivateKeyRec rootlessScreenPrivateKeyRec;
extern DevPrivateKeyRec rootlessGCPrivateKeyRec;
extern DevPrivateKeyRec rootlessWindowPrivateKeyRec;
extern DevPrivateKeyRec rootlessWindowOldPixmapPrivateKeyRec;
#define rootlessScreenPrivateKey (&rootlessScreenPrivateKeyRec)
#define rootlessGCPrivateKey (&rootlessGCPrivateKeyRec)
#define rootlessWindowPrivateKey (&rootlessWindowPrivateKeyRec)
#define rootlessWindowOldPixmapPrivateKey (&rootlessWindowOldPixmapPrivateKeyRec)

/* The frame record of a window (NULL when it has none). */
#define WINREC(pWin) \
    ((RootlessFrameInfo *) dixLookupPrivate(&(pWin)->devPrivates, rootlessWindowPrivateKey))

/*
 * Wraps the screen (and its RENDER picture screen, which must already be set up) so that its
 * top-level windows get frames through frameOps. Called once per screen and server generation
 * by the back end's screen set-up, after the layers the rootless wrappers must sit above
 * (safe-alpha painting, damage). FALSE when privates or the screen record cannot be allocated;
 * nothing is wrapped then.
 */
Bool RootlessInit(ScreenPtr pScreen, RootlessFrameOps *frameOps);

/* The root for the root; otherwise the ancestor (or the window) whose parent is the root;
 * NULL when the parent chain ends without reaching a child of the root. */
WindowPtr TopLevelParent(WindowPtr pWin);

/* True when the window is realized and its top-level ancestor has a frame record. */
Bool IsFramedWindow(WindowPtr pWin);

/* The frame id of the window's top-level ancestor, creating the frame when asked and the
 * window is InputOutput; NULL when there is none. */
RootlessFrameID RootlessFrameForWindow(WindowPtr pWin, Bool create);

/* Redisplay scheduling: damage on an idle screen is flushed by the next block handler; while
 * drawing goes on, a 10 ms timer batches the flushes of all frames, except that a frame
 * damaged after a quiet spell is flushed on its own at the next block handler. */
void RootlessQueueRedisplay(ScreenPtr pScreen);
void RootlessRedisplayScreen(ScreenPtr pScreen);

/* After a display-layout change (new global offsets): move every frame, then restack it. */
void RootlessRepositionWindows(ScreenPtr pScreen);

/* Points the screen pixmap at a single shared row of 0xFF bytes as wide as the screen. */
void RootlessUpdateScreenPixmap(ScreenPtr pScreen);

/* Drawing: lock the window's frame and redirect the window pixmap to it, or give it back. */
void RootlessStartDrawing(WindowPtr pWin);
void RootlessStopDrawing(WindowPtr pWin, Bool flush);
void RootlessRedisplay(WindowPtr pWin);

/* Damage in screen coordinates (the rectangle form is relative to the window's origin). */
void RootlessDamageRegion(WindowPtr pWin, RegionPtr pRegion);
void RootlessDamageBox(WindowPtr pWin, BoxPtr pBox);
void RootlessDamageRect(WindowPtr pWin, int x, int y, int w, int h);

#endif
