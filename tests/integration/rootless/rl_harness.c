/*
 * The in-process X server for the rootless tests: a device layer of its own (one in-memory
 * 1024x768 screen at depth 24 with RENDER and damage, the rootless layer over it, no cursor
 * image) and a recording back end whose frames are memory buffers. The recording back end also
 * keeps a model of the host: which frames are shown, in which order, and what each shows (the
 * damaged pixels copied at every flush).
 */
#include <dix-config.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include "os.h"
#include "opaque.h"
#include "misc.h"
#include "servermd.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "pixmapstr.h"
#include "inputstr.h"
#include "mi.h"
#include "mipointer.h"
#include "micmap.h"
#include "fb.h"
#include "picturestr.h"
#include "damage.h"
#include "dixstruct.h"
#include "extinit.h"
#include "globals.h"

#include "rootlessCommon.h"
#include "rl_harness.h"

#define SCREEN_W 1024
#define SCREEN_H 768

/* ================================================================ recording back end */

typedef struct {
    int x1, y1, x2, y2;
} RecBox;

typedef struct {
    uint32_t id;
    uint32_t window;
    int x, y;
    unsigned int w, h;
    uint32_t *backing;      /* what the X server draws into */
    uint32_t *shown;        /* what the host shows: backing copied at each flush */
    RecBox *damage;
    int ndamage, damageCap;
    int visible, locked, destroyed;
    int shapeBoxes;
    int flushes;
    int everShown, flushedBeforeShown;
} RecFrame;

static pthread_mutex_t rec_mutex = PTHREAD_MUTEX_INITIALIZER;
static RecFrame **frames;
static int nframes, framesCap;
static uint32_t *stackOrder;    /* visible frame ids, top first */
static int nstack;
static RlhEvent *eventLog;
static int nlog, logCap;
static char violationText[8192];
static int violationCount;
static int failLocks;
static int failResizes;
static int inBlockHandler;
static int blockHandlerCount;   /* block handlers entered so far */

static void
violation(const char *fmt, ...)
{
    size_t used = strlen(violationText);
    va_list ap;

    violationCount++;
    if (used + 2 >= sizeof violationText)
        return;
    va_start(ap, fmt);
    vsnprintf(violationText + used, sizeof violationText - used - 1, fmt, ap);
    va_end(ap);
    strncat(violationText, "\n", sizeof violationText - strlen(violationText) - 1);
}

static RecFrame *
findFrame(RootlessFrameID fid)
{
    uint32_t id = (uint32_t) (uintptr_t) fid;

    if (id == 0 || id > (uint32_t) nframes)
        return NULL;
    return frames[id - 1];
}

static void
logEvent(RlhOp op, RecFrame *f, int a, int b, int c, int d, int e, uint32_t other)
{
    RlhEvent *ev;

    if (nlog == logCap) {
        logCap = logCap ? logCap * 2 : 1024;
        eventLog = realloc(eventLog, logCap * sizeof *eventLog);
    }
    ev = &eventLog[nlog++];
    ev->op = op;
    ev->frame = f ? f->id : 0;
    ev->window = f ? f->window : 0;
    ev->a = a;
    ev->b = b;
    ev->c = c;
    ev->d = d;
    ev->e = e;
    ev->other = other;
    ev->time = GetTimeInMillis();
}

static void
stackRemove(uint32_t id)
{
    int i;

    for (i = 0; i < nstack; i++) {
        if (stackOrder[i] == id) {
            memmove(stackOrder + i, stackOrder + i + 1, (nstack - i - 1) * sizeof *stackOrder);
            nstack--;
            return;
        }
    }
}

static void
stackInsert(uint32_t id, uint32_t above)
{
    int i, at = 0;

    stackOrder = realloc(stackOrder, (nstack + 1) * sizeof *stackOrder);
    if (above) {
        at = -1;
        for (i = 0; i < nstack; i++) {
            if (stackOrder[i] == above) {
                at = i + 1;
                break;
            }
        }
        if (at < 0) {
            violation("RestackFrame below frame %u, which is not shown", above);
            at = 0;
        }
    }
    memmove(stackOrder + at + 1, stackOrder + at, (nstack - at) * sizeof *stackOrder);
    stackOrder[at] = id;
    nstack++;
}

static void
fillPattern(uint32_t *p, size_t n)
{
    size_t i;

    for (i = 0; i < n; i++)
        p[i] = 0xDEADBEEF;
}

static void
present(RecFrame *f)
{
    int i, y;

    for (i = 0; i < f->ndamage; i++) {
        RecBox *b = &f->damage[i];

        for (y = b->y1; y < b->y2; y++)
            memcpy(f->shown + (size_t) y * f->w + b->x1, f->backing + (size_t) y * f->w + b->x1,
                   (size_t) (b->x2 - b->x1) * 4);
    }
    f->ndamage = 0;
    f->flushes++;
}

static void
addDamage(RecFrame *f, int x1, int y1, int x2, int y2)
{
    if (x1 < 0)
        x1 = 0;
    if (y1 < 0)
        y1 = 0;
    if (x2 > (int) f->w)
        x2 = f->w;
    if (y2 > (int) f->h)
        y2 = f->h;
    if (x1 >= x2 || y1 >= y2)
        return;
    if (f->ndamage == f->damageCap) {
        f->damageCap = f->damageCap ? f->damageCap * 2 : 16;
        f->damage = realloc(f->damage, f->damageCap * sizeof *f->damage);
    }
    f->damage[f->ndamage++] = (RecBox) { x1, y1, x2, y2 };
}

static int failCreates;

static Bool
recCreateFrame(RootlessFrameInfo *frame, ScreenPtr pScreen, int x, int y, RegionPtr shape)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    if (failCreates > 0) {
        failCreates--;
        pthread_mutex_unlock(&rec_mutex);
        return FALSE;
    }
    f = calloc(1, sizeof *f);
    if (nframes == framesCap) {
        framesCap = framesCap ? framesCap * 2 : 64;
        frames = realloc(frames, framesCap * sizeof *frames);
    }
    frames[nframes++] = f;
    f->id = nframes;
    f->window = frame->window->drawable.id;
    f->x = x;
    f->y = y;
    f->w = frame->width;
    f->h = frame->height;
    f->backing = calloc((size_t) f->w * f->h, 4);
    f->shown = calloc((size_t) f->w * f->h, 4);
    f->shapeBoxes = shape ? RegionNumRects(shape) : -1;
    frame->frameId = (RootlessFrameID) (uintptr_t) f->id;
    logEvent(RLH_CREATE, f, x, y, f->w, f->h, f->shapeBoxes, 0);
    pthread_mutex_unlock(&rec_mutex);
    return TRUE;
}

static RecFrame *
structural(RootlessFrameID fid, const char *what)
{
    RecFrame *f = findFrame(fid);

    if (!f || f->destroyed) {
        violation("%s on unknown frame %p", what, fid);
        return NULL;
    }
    if (f->locked)
        violation("%s on frame %u while it is locked for drawing", what, f->id);
    return f;
}

static void
recDestroyFrame(RootlessFrameID fid)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    f = structural(fid, "DestroyFrame");
    if (f) {
        stackRemove(f->id);
        logEvent(RLH_DESTROY, f, 0, 0, 0, 0, 0, 0);
        f->destroyed = 1;
        f->visible = 0;
        free(f->backing);
        free(f->shown);
        free(f->damage);
        f->backing = f->shown = NULL;
        f->damage = NULL;
        f->ndamage = f->damageCap = 0;
    }
    pthread_mutex_unlock(&rec_mutex);
}

static void
recMoveFrame(RootlessFrameID fid, ScreenPtr pScreen, int x, int y)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    f = structural(fid, "MoveFrame");
    if (f) {
        f->x = x;
        f->y = y;
        logEvent(RLH_MOVE, f, x, y, 0, 0, 0, 0);
    }
    pthread_mutex_unlock(&rec_mutex);
}

static void
resizeBuffer(uint32_t **buf, unsigned int oldW, unsigned int oldH, unsigned int w,
             unsigned int h, unsigned int gravity)
{
    uint32_t *nb = calloc((size_t) w * h, 4);
    unsigned int y;

    fillPattern(nb, (size_t) w * h);
    if (gravity == 1) {
        for (y = 0; y < oldH && y < h; y++)
            memcpy(nb + (size_t) y * w, *buf + (size_t) y * oldW, (size_t) min(oldW, w) * 4);
    }
    free(*buf);
    *buf = nb;
}

static Bool
recResizeFrame(RootlessFrameID fid, ScreenPtr pScreen, int x, int y, unsigned int w,
               unsigned int h, unsigned int gravity)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    f = structural(fid, "ResizeFrame");
    if (f && failResizes > 0) {
        failResizes--;
        logEvent(RLH_RESIZE_FAILED, f, x, y, w, h, gravity, 0);
        pthread_mutex_unlock(&rec_mutex);
        return FALSE;
    }
    if (f) {
        resizeBuffer(&f->backing, f->w, f->h, w, h, gravity);
        resizeBuffer(&f->shown, f->w, f->h, w, h, gravity);
        f->ndamage = 0;
        f->x = x;
        f->y = y;
        f->w = w;
        f->h = h;
        logEvent(RLH_RESIZE, f, x, y, w, h, gravity, 0);
    }
    pthread_mutex_unlock(&rec_mutex);
    return TRUE;
}

static void
recRestackFrame(RootlessFrameID fid, RootlessFrameID aboveId)
{
    RecFrame *f, *above = NULL;

    pthread_mutex_lock(&rec_mutex);
    f = structural(fid, "RestackFrame");
    if (aboveId) {
        above = findFrame(aboveId);
        if (!above || above->destroyed)
            violation("RestackFrame below unknown frame %p", aboveId);
    }
    if (f) {
        if (!f->everShown) {
            f->everShown = 1;
            f->flushedBeforeShown = f->flushes > 0;
        }
        stackRemove(f->id);
        stackInsert(f->id, above ? above->id : 0);
        f->visible = 1;
        logEvent(RLH_RESTACK, f, 0, 0, 0, 0, 0, above ? above->id : 0);
    }
    pthread_mutex_unlock(&rec_mutex);
}

static void
recReshapeFrame(RootlessFrameID fid, RegionPtr shape)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    f = structural(fid, "ReshapeFrame");
    if (f) {
        BoxPtr e = shape ? RegionExtents(shape) : NULL;

        f->shapeBoxes = shape ? RegionNumRects(shape) : -1;
        logEvent(RLH_RESHAPE, f, e ? e->x1 : 0, e ? e->y1 : 0, e ? e->x2 : 0, e ? e->y2 : 0,
                 f->shapeBoxes, 0);
    }
    pthread_mutex_unlock(&rec_mutex);
}

static void
recUnmapFrame(RootlessFrameID fid)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    f = structural(fid, "UnmapFrame");
    if (f) {
        stackRemove(f->id);
        f->visible = 0;
        logEvent(RLH_UNMAP, f, 0, 0, 0, 0, 0, 0);
    }
    pthread_mutex_unlock(&rec_mutex);
}

static void
recStartDrawing(RootlessFrameID fid, void **pixels, int *rowBytes)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    f = findFrame(fid);
    *pixels = NULL;
    *rowBytes = 0;
    if (!f || f->destroyed) {
        violation("StartDrawing on unknown frame %p", fid);
    }
    else if (failLocks > 0) {
        failLocks--;
        logEvent(RLH_LOCK_FAILED, f, 0, 0, 0, 0, 0, 0);
    }
    else {
        if (f->locked)
            violation("StartDrawing on frame %u that is already locked", f->id);
        f->locked = 1;
        *pixels = f->backing;
        *rowBytes = f->w * 4;
        logEvent(RLH_START, f, 0, 0, 0, 0, 0, 0);
    }
    pthread_mutex_unlock(&rec_mutex);
}

static void
recStopDrawing(RootlessFrameID fid, Bool flush)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    f = findFrame(fid);
    if (!f || f->destroyed) {
        violation("StopDrawing on unknown frame %p", fid);
    }
    else {
        if (!f->locked)
            violation("StopDrawing on frame %u that is not locked", f->id);
        f->locked = 0;
        if (flush)
            present(f);
        logEvent(RLH_STOP, f, flush, 0, 0, blockHandlerCount, inBlockHandler, 0);
    }
    pthread_mutex_unlock(&rec_mutex);
}

static void
recUpdateRegion(RootlessFrameID fid, RegionPtr region)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    f = structural(fid, "UpdateRegion");
    if (f) {
        present(f);
        logEvent(RLH_UPDATE, f, 0, 0, 0, blockHandlerCount, inBlockHandler, 0);
    }
    pthread_mutex_unlock(&rec_mutex);
}

static void
recDamageRects(RootlessFrameID fid, int count, const BoxRec *boxes, int shiftX, int shiftY)
{
    RecFrame *f;
    int i, x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    pthread_mutex_lock(&rec_mutex);
    f = findFrame(fid);
    if (!f || f->destroyed) {
        violation("DamageRects on unknown frame %p", fid);
    }
    else {
        for (i = 0; i < count; i++) {
            int bx1 = boxes[i].x1 + shiftX, by1 = boxes[i].y1 + shiftY;
            int bx2 = boxes[i].x2 + shiftX, by2 = boxes[i].y2 + shiftY;

            addDamage(f, bx1, by1, bx2, by2);
            if (i == 0 || bx1 < x1)
                x1 = bx1;
            if (i == 0 || by1 < y1)
                y1 = by1;
            if (i == 0 || bx2 > x2)
                x2 = bx2;
            if (i == 0 || by2 > y2)
                y2 = by2;
        }
        logEvent(RLH_DAMAGE, f, x1, y1, x2, y2, count, 0);
    }
    pthread_mutex_unlock(&rec_mutex);
}

static void
recSwitchWindow(RootlessFrameInfo *frame, WindowPtr oldWindow)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    f = findFrame(frame->frameId);
    if (f) {
        f->window = frame->window->drawable.id;
        logEvent(RLH_SWITCH, f, 0, 0, 0, 0, 0, oldWindow->drawable.id);
    }
    pthread_mutex_unlock(&rec_mutex);
}

/* Calls of the accelerated operations: CopyBytes, FillBytes, CompositePixels. */
static int accelCalls[3];

static void
countAccel(int which)
{
    pthread_mutex_lock(&rec_mutex);
    accelCalls[which]++;
    pthread_mutex_unlock(&rec_mutex);
}

static void
recCopyBytes(unsigned int width, unsigned int height, const void *src, int srcRowBytes,
             void *dst, int dstRowBytes)
{
    unsigned int y;

    countAccel(0);
    for (y = 0; y < height; y++)
        memmove((char *) dst + (ptrdiff_t) y * dstRowBytes,
                (const char *) src + (ptrdiff_t) y * srcRowBytes, width);
}

static void
recFillBytes(unsigned int width, unsigned int height, uint32_t value, void *dst,
             int dstRowBytes)
{
    unsigned int y, x;

    countAccel(1);
    for (y = 0; y < height; y++) {
        char *row = (char *) dst + (ptrdiff_t) y * dstRowBytes;

        for (x = 0; x + 4 <= width; x += 4)
            memcpy(row + x, &value, 4);
        memcpy(row + x, &value, width - x);
    }
}

static int
recCompositePixels(unsigned int width, unsigned int height, uint32_t function,
                   const void *src[2], const int srcRowBytes[2], const void *mask,
                   int maskRowBytes, void *dst[2], const int dstRowBytes[2])
{
    countAccel(2);
    return 1;                   /* always drawn in software */
}

static void
recCopyWindow(RootlessFrameID fid, int count, const BoxRec *boxes, int dx, int dy)
{
    RecFrame *f;
    int i, y;

    pthread_mutex_lock(&rec_mutex);
    f = structural(fid, "CopyWindow");
    if (f) {
        uint32_t *copy = malloc((size_t) f->w * f->h * 4);

        memcpy(copy, f->backing, (size_t) f->w * f->h * 4);
        for (i = 0; i < count; i++) {
            const BoxRec *b = &boxes[i];

            for (y = b->y1; y < b->y2; y++) {
                int sy = y + dy;

                if (y < 0 || y >= (int) f->h || sy < 0 || sy >= (int) f->h ||
                    b->x1 < 0 || b->x2 > (int) f->w || b->x1 + dx < 0 || b->x2 + dx > (int) f->w) {
                    violation("CopyWindow box outside frame %u", f->id);
                    break;
                }
                memcpy(f->backing + (size_t) y * f->w + b->x1,
                       copy + (size_t) sy * f->w + b->x1 + dx, (size_t) (b->x2 - b->x1) * 4);
            }
            addDamage(f, b->x1, b->y1, b->x2, b->y2);
        }
        free(copy);
        logEvent(RLH_COPYWINDOW, f, dx, dy, 0, 0, count, 0);
    }
    pthread_mutex_unlock(&rec_mutex);
}

static RootlessFrameOps recordingOps = {
    .CreateFrame = recCreateFrame,
    .DestroyFrame = recDestroyFrame,
    .MoveFrame = recMoveFrame,
    .ResizeFrame = recResizeFrame,
    .RestackFrame = recRestackFrame,
    .ReshapeFrame = recReshapeFrame,
    .UnmapFrame = recUnmapFrame,
    .StartDrawing = recStartDrawing,
    .StopDrawing = recStopDrawing,
    .UpdateRegion = recUpdateRegion,
    .DamageRects = recDamageRects,
    .SwitchWindow = recSwitchWindow,
    .CopyBytes = recCopyBytes,
    .FillBytes = recFillBytes,
    .CompositePixels = recCompositePixels,
    .CopyWindow = recCopyWindow,
};

/* ================================================================ painting beneath the layer */

typedef struct {
    uint32_t window;
    int count;
} PaintCount;

static PaintCount *paintCounts;
static int npaint, paintCap;
static int rootPaints;
static PaintWindowProcPtr basePaintWindow;

static void
harnessPaintWindow(WindowPtr pWin, RegionPtr prgn, int what)
{
    int i;

    pthread_mutex_lock(&rec_mutex);
    if (!pWin->parent) {
        rootPaints++;
    }
    else if (what == PW_BACKGROUND) {
        for (i = 0; i < npaint && paintCounts[i].window != pWin->drawable.id; i++);
        if (i == npaint) {
            if (npaint == paintCap) {
                paintCap = paintCap ? paintCap * 2 : 64;
                paintCounts = realloc(paintCounts, paintCap * sizeof *paintCounts);
            }
            paintCounts[npaint++] = (PaintCount) { pWin->drawable.id, 0 };
        }
        paintCounts[i].count++;
    }
    pthread_mutex_unlock(&rec_mutex);
    basePaintWindow(pWin, prgn, what);
}

/* ================================================================ device layer */

static void *framebuffer;
static int ctlPipe[2] = { -1, -1 };
static pthread_mutex_t probe_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t probe_call_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t probe_cond = PTHREAD_COND_INITIALIZER;
static void (*probeFn)(void *);
static void *probeArg;
static int probeDone;
static int serverReady;
static unsigned long readyGeneration;

static void
ctlNotify(int fd, int ready, void *data)
{
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    ssize_t i;

    for (i = 0; i < n; i++) {
        if (buf[i] == 'q') {
            dispatchException |= DE_TERMINATE;
            isItTimeToYield = TRUE;
        }
    }
    pthread_mutex_lock(&probe_mutex);
    if (probeFn) {
        void (*fn)(void *) = probeFn;

        probeFn = NULL;
        fn(probeArg);
        probeDone = 1;
        pthread_cond_broadcast(&probe_cond);
    }
    pthread_mutex_unlock(&probe_mutex);
}

static void
enterBlock(void *data, void *timeout)
{
    pthread_mutex_lock(&rec_mutex);
    inBlockHandler = 1;
    blockHandlerCount++;
    pthread_mutex_unlock(&rec_mutex);

    pthread_mutex_lock(&probe_mutex);
    if (!serverReady || readyGeneration != serverGeneration) {
        serverReady = 1;
        readyGeneration = serverGeneration;
        pthread_cond_broadcast(&probe_cond);
    }
    pthread_mutex_unlock(&probe_mutex);
}

static void
leaveBlock(void *data, void *timeout)
{
    pthread_mutex_lock(&rec_mutex);
    inBlockHandler = 0;
    pthread_mutex_unlock(&rec_mutex);
}

static void
noWakeup(void *data, int result)
{
}

static Bool
spriteRealize(DeviceIntPtr dev, ScreenPtr s, CursorPtr c)
{
    return TRUE;
}

static void
spriteSet(DeviceIntPtr dev, ScreenPtr s, CursorPtr c, int x, int y)
{
}

static void
spriteMove(DeviceIntPtr dev, ScreenPtr s, int x, int y)
{
}

static Bool
spriteInit(DeviceIntPtr dev, ScreenPtr s)
{
    return TRUE;
}

static void
spriteCleanup(DeviceIntPtr dev, ScreenPtr s)
{
}

static miPointerSpriteFuncRec spriteFuncs = {
    spriteRealize, spriteRealize, spriteSet, spriteMove, spriteInit, spriteCleanup
};

static Bool
cursorOffScreen(ScreenPtr *ppScreen, int *x, int *y)
{
    return FALSE;
}

static void
crossScreen(ScreenPtr pScreen, Bool entering)
{
}

static miPointerScreenFuncRec screenFuncs = {
    cursorOffScreen, crossScreen, miPointerWarpCursor
};

static Bool
harnessScreenInit(ScreenPtr pScreen, int argc, char **argv)
{
    int stride = SCREEN_W * 4;

    miClearVisualTypes();
    if (!miSetVisualTypesAndMasks(24, (1 << TrueColor), 8, TrueColor,
                                  0xff0000, 0x00ff00, 0x0000ff) ||
        !miSetPixmapDepths())
        return FALSE;
    free(framebuffer);
    framebuffer = calloc(SCREEN_H, stride);
    if (!fbScreenInit(pScreen, framebuffer, SCREEN_W, SCREEN_H, 96, 96, SCREEN_W, 32))
        return FALSE;
    if (!fbPictureInit(pScreen, 0, 0))
        return FALSE;

    /* The painting beneath the layer is recorded. */
    basePaintWindow = pScreen->PaintWindow;
    pScreen->PaintWindow = harnessPaintWindow;

    if (!DamageSetup(pScreen))
        return FALSE;
    if (!RootlessInit(pScreen, &recordingOps))
        return FALSE;
    rootless_CopyBytes_threshold = 64;
    rootless_FillBytes_threshold = 64;
    rootless_CompositePixels_threshold = 64;
    rootless_CopyWindow_threshold = 0xFFFFFFFFu;

    if (!miPointerInitialize(pScreen, &spriteFuncs, &screenFuncs, FALSE))
        return FALSE;
    return fbCreateDefColormap(pScreen);
}

/* Stock clients (libxcb looks only in /tmp/.X11-unix) reach the server through a second
 * listening socket. */
static char standardSocket[64];

static void
listenOnStandardSocket(void)
{
    struct sockaddr_un addr;
    int fd;

    if (mkdir("/tmp/.X11-unix", 01777) == 0)
        chmod("/tmp/.X11-unix", 01777);
    snprintf(standardSocket, sizeof standardSocket, "/tmp/.X11-unix/X%s", display);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", standardSocket);
    if (bind(fd, (struct sockaddr *) &addr, sizeof addr) != 0 || listen(fd, 64) != 0) {
        close(fd);
        standardSocket[0] = '\0';
        return;
    }
    ListenOnOpenFD(fd, FALSE);
}

void
InitOutput(ScreenInfo *screenInfo, int argc, char **argv)
{
    static const int depths[][2] = { {1, 1}, {4, 8}, {8, 8}, {15, 16}, {16, 16}, {24, 32}, {32, 32} };
    int i;

    screenInfo->imageByteOrder = IMAGE_BYTE_ORDER;
    screenInfo->bitmapScanlineUnit = BITMAP_SCANLINE_UNIT;
    screenInfo->bitmapScanlinePad = BITMAP_SCANLINE_PAD;
    screenInfo->bitmapBitOrder = BITMAP_BIT_ORDER;
    screenInfo->numPixmapFormats = 0;
    for (i = 0; i < (int) (sizeof depths / sizeof depths[0]); i++) {
        PixmapFormatRec *f = &screenInfo->formats[screenInfo->numPixmapFormats++];

        f->depth = depths[i][0];
        f->bitsPerPixel = depths[i][1];
        f->scanlinePad = BITMAP_SCANLINE_PAD;
    }

    RegisterBlockAndWakeupHandlers(enterBlock, noWakeup, NULL);
    if (AddScreen(harnessScreenInit, argc, argv) < 0)
        FatalError("could not add the test screen\n");
    RegisterBlockAndWakeupHandlers(leaveBlock, noWakeup, NULL);

    SetNotifyFd(ctlPipe[0], ctlNotify, X_NOTIFY_READ, NULL);
    if (serverGeneration == 1)
        listenOnStandardSocket();
}

void
InitInput(int argc, char **argv)
{
    mieqInit();
}

void
CloseInput(void)
{
    mieqFini();
}

void
ProcessInputEvents(void)
{
    mieqProcessInputEvents();
}

void
DDXRingBell(int volume, int pitch, int duration)
{
}

void
OsVendorInit(void)
{
}

void
OsVendorFatalError(const char *f, va_list args)
{
}

void
ddxGiveUp(enum ExitCode error)
{
}

int
ddxProcessArgument(int argc, char *argv[], int i)
{
    return 0;
}

void
ddxUseMsg(void)
{
}

/* The harness holds the display's lock file itself. */
Bool nolock = FALSE;

void
LockServer(void)
{
}

void
UnlockServer(void)
{
}

/* ================================================================ starting and stopping */

static pthread_t serverThread;
static int serverRunning;
static int displayNumber = -1;
static char lockPath[64];
static char displayArg[16];

static int
pathExists(const char *fmt, int n)
{
    char path[128];
    struct stat st;

    snprintf(path, sizeof path, fmt, n);
    return lstat(path, &st) == 0;
}

static int
claimDisplay(void)
{
    int start = 5000 + (int) (getpid() % 1000), n;

    for (n = start; n < start + 2000; n++) {
        int fd;

        if (pathExists("/tmp/.Tamarack/X%d", n) || pathExists("/tmp/.X%d-lock", n) ||
            pathExists("/tmp/.X11-unix/X%d", n) || pathExists("/tmp/.Tamarack%d-lock", n))
            continue;
        snprintf(lockPath, sizeof lockPath, "/tmp/.Tamarack%d-lock", n);
        fd = open(lockPath, O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (fd < 0)
            continue;
        dprintf(fd, "%10ld\n", (long) getpid());
        close(fd);
        return n;
    }
    return -1;
}

static int serverNoReset;
static int onServer(void (*fn)(void *), void *arg);

static void *
serverMain(void *unused)
{
    char *argv[8];
    int argc = 0;
    sigset_t none;

    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, NULL);

    argv[argc++] = "rootless-test";
    argv[argc++] = displayArg;
    argv[argc++] = "-dumbSched";
    if (serverNoReset)
        argv[argc++] = "-noreset";
    argv[argc] = NULL;
    dix_main(argc, argv, environ);
    return NULL;
}

static void
probeResetMode(void *data)
{
    dispatchExceptionAtReset = *(int *) data ? 0 : DE_RESET;
}

int
rlh_start(int noreset)
{
    struct timespec deadline;
    sigset_t block;
    int rc = 0;

    if (serverRunning) {
        /* One server per process: later users only choose whether it resets. */
        onServer(probeResetMode, &noreset);
        return 0;
    }
    if (ctlPipe[0] < 0) {
        if (pipe2(ctlPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;
    }
    displayNumber = claimDisplay();
    if (displayNumber < 0)
        return -1;
    snprintf(displayArg, sizeof displayArg, ":%d", displayNumber);
    serverNoReset = noreset;
    serverReady = 0;

    /* The core's signals (alarms, termination) belong to the server thread. */
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    sigaddset(&block, SIGPIPE);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &block, NULL);

    if (pthread_create(&serverThread, NULL, serverMain, NULL) != 0)
        return -1;
    serverRunning = 1;

    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 30;
    pthread_mutex_lock(&probe_mutex);
    while (!serverReady && rc == 0)
        rc = pthread_cond_timedwait(&probe_cond, &probe_mutex, &deadline);
    pthread_mutex_unlock(&probe_mutex);
    return serverReady ? 0 : -1;
}

void
rlh_reset_records(void)
{
    pthread_mutex_lock(&rec_mutex);
    nlog = 0;
    violationText[0] = '\0';
    violationCount = 0;
    failLocks = 0;
    failResizes = 0;
    failCreates = 0;
    npaint = 0;
    rootPaints = 0;
    pthread_mutex_unlock(&rec_mutex);
}

void
rlh_stop(void)
{
    if (!serverRunning)
        return;
    if (write(ctlPipe[1], "q", 1) != 1)
        return;
    pthread_join(serverThread, NULL);
    serverRunning = 0;
    if (standardSocket[0])
        unlink(standardSocket);
    unlink(lockPath);
}

int
rlh_display(void)
{
    return displayNumber;
}

int
rlh_connect(void)
{
    struct sockaddr_un addr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return -1;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.Tamarack/X%d", displayNumber);
    if (connect(fd, (struct sockaddr *) &addr, sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

unsigned long
rlh_generation(void)
{
    unsigned long g;

    pthread_mutex_lock(&probe_mutex);
    g = readyGeneration;
    pthread_mutex_unlock(&probe_mutex);
    return g;
}

/* Runs fn on the server thread and waits for it. */
static int
onServer(void (*fn)(void *), void *arg)
{
    struct timespec deadline;
    int rc = 0;

    if (!serverRunning)
        return 0;
    pthread_mutex_lock(&probe_call_mutex);
    pthread_mutex_lock(&probe_mutex);
    probeFn = fn;
    probeArg = arg;
    probeDone = 0;
    pthread_mutex_unlock(&probe_mutex);
    if (write(ctlPipe[1], "p", 1) != 1) {
        pthread_mutex_unlock(&probe_call_mutex);
        return 0;
    }
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 30;
    pthread_mutex_lock(&probe_mutex);
    while (!probeDone && rc == 0)
        rc = pthread_cond_timedwait(&probe_cond, &probe_mutex, &deadline);
    if (!probeDone)
        probeFn = NULL;
    rc = probeDone;
    pthread_mutex_unlock(&probe_mutex);
    pthread_mutex_unlock(&probe_call_mutex);
    return rc;
}

/* ================================================================ recording queries */

int
rlh_log_copy(RlhEvent *out, int max)
{
    int n;

    pthread_mutex_lock(&rec_mutex);
    n = nlog;
    if (out)
        memcpy(out, eventLog, (size_t) min(n, max) * sizeof *out);
    pthread_mutex_unlock(&rec_mutex);
    return n;
}

void
rlh_log_clear(void)
{
    pthread_mutex_lock(&rec_mutex);
    nlog = 0;
    pthread_mutex_unlock(&rec_mutex);
}

static void
frameInfo(RecFrame *f, RlhFrameInfo *out)
{
    out->id = f->id;
    out->window = f->window;
    out->x = f->x;
    out->y = f->y;
    out->width = f->w;
    out->height = f->h;
    out->visible = f->visible;
    out->locked = f->locked;
    out->shapeBoxes = f->shapeBoxes;
    out->flushes = f->flushes;
    out->everFlushedBeforeShown = f->flushedBeforeShown;
    out->pendingDamage = f->ndamage > 0;
}

static RecFrame *
liveFrameOf(uint32_t window)
{
    int i;

    for (i = nframes - 1; i >= 0; i--) {
        if (!frames[i]->destroyed && frames[i]->window == window)
            return frames[i];
    }
    return NULL;
}

int
rlh_frame_for_window(uint32_t window, RlhFrameInfo *out)
{
    RecFrame *f;

    pthread_mutex_lock(&rec_mutex);
    f = liveFrameOf(window);
    if (f && out)
        frameInfo(f, out);
    pthread_mutex_unlock(&rec_mutex);
    return f != NULL;
}

int
rlh_live_frames(void)
{
    int i, n = 0;

    pthread_mutex_lock(&rec_mutex);
    for (i = 0; i < nframes; i++)
        n += !frames[i]->destroyed;
    pthread_mutex_unlock(&rec_mutex);
    return n;
}

int
rlh_stack(uint32_t *windows, int max)
{
    int i, n;

    pthread_mutex_lock(&rec_mutex);
    n = nstack;
    for (i = 0; i < n && i < max; i++)
        windows[i] = frames[stackOrder[i] - 1]->window;
    pthread_mutex_unlock(&rec_mutex);
    return n;
}

int
rlh_frame_shown(uint32_t window, int x, int y, int w, int h, uint32_t *out)
{
    RecFrame *f;
    int row, ok = 0;

    pthread_mutex_lock(&rec_mutex);
    f = liveFrameOf(window);
    if (f && x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= (int) f->w &&
        y + h <= (int) f->h) {
        for (row = 0; row < h; row++)
            memcpy(out + (size_t) row * w, f->shown + (size_t) (y + row) * f->w + x,
                   (size_t) w * 4);
        ok = 1;
    }
    pthread_mutex_unlock(&rec_mutex);
    return ok;
}

int
rlh_violations(char *buf, int len)
{
    int n;

    pthread_mutex_lock(&rec_mutex);
    n = violationCount;
    if (buf && len > 0)
        snprintf(buf, len, "%s", violationText);
    pthread_mutex_unlock(&rec_mutex);
    return n;
}

void
rlh_fail_next_locks(int n)
{
    pthread_mutex_lock(&rec_mutex);
    failLocks = n;
    pthread_mutex_unlock(&rec_mutex);
}

void
rlh_fail_next_resizes(int n)
{
    pthread_mutex_lock(&rec_mutex);
    failResizes = n;
    pthread_mutex_unlock(&rec_mutex);
}

void
rlh_fail_next_creates(int n)
{
    pthread_mutex_lock(&rec_mutex);
    failCreates = n;
    pthread_mutex_unlock(&rec_mutex);
}

int
rlh_root_paints(void)
{
    int n;

    pthread_mutex_lock(&rec_mutex);
    n = rootPaints;
    pthread_mutex_unlock(&rec_mutex);
    return n;
}

int
rlh_window_paints(uint32_t window)
{
    int i, n = 0;

    pthread_mutex_lock(&rec_mutex);
    for (i = 0; i < npaint; i++) {
        if (paintCounts[i].window == window)
            n = paintCounts[i].count;
    }
    pthread_mutex_unlock(&rec_mutex);
    return n;
}

/* ================================================================ probes */

static WindowPtr
lookupWindow(uint32_t xid)
{
    WindowPtr pWin = NULL;

    if (dixLookupWindow(&pWin, xid, serverClient, DixReadAccess) != Success)
        return NULL;
    return pWin;
}

typedef struct {
    uint32_t window;
    RlhWindowState *out;
} StateArgs;

static void
probeState(void *data)
{
    StateArgs *args = data;
    WindowPtr pWin = lookupWindow(args->window);
    RlhWindowState *s = args->out;
    ScreenPtr pScreen;
    RootlessFrameInfo *frame;
    WindowPtr top;
    BoxPtr b;

    memset(s, 0, sizeof *s);
    if (!pWin)
        return;
    pScreen = pWin->drawable.pScreen;
    s->exists = 1;
    frame = WINREC(pWin);
    s->hasFrame = frame != NULL;
    s->realized = pWin->realized;
    s->viewable = pWin->viewable;
    top = TopLevelParent(pWin);
    if (top && WINREC(top)) {
        RootlessFrameInfo *tf = WINREC(top);

        s->drawing = tf->drawing;
        s->reorderPending = tf->reorderPending;
        s->frameX = tf->x;
        s->frameY = tf->y;
        s->frameW = tf->width;
        s->frameH = tf->height;
    }
    s->pixmapIsScreenPixmap = pScreen->GetWindowPixmap(pWin) == pScreen->GetScreenPixmap(pScreen);
    s->oldPixmapSet = dixLookupPrivate(&pWin->devPrivates, rootlessWindowOldPixmapPrivateKey) != NULL;
    b = RegionExtents(&pWin->clipList);
    s->clipX1 = b->x1;
    s->clipY1 = b->y1;
    s->clipX2 = b->x2;
    s->clipY2 = b->y2;
    s->clipRects = RegionNumRects(&pWin->clipList);
    b = RegionExtents(&pWin->borderClip);
    s->borderX1 = b->x1;
    s->borderY1 = b->y1;
    s->borderX2 = b->x2;
    s->borderY2 = b->y2;
    s->visibility = pWin->visibility;
}

int
rlh_window_state(uint32_t window, RlhWindowState *out)
{
    StateArgs args = { window, out };

    if (!onServer(probeState, &args))
        return 0;
    return out->exists;
}

typedef struct {
    uint32_t window;
    int x1, y1, x2, y2;
    int calls;
    int queued;
} DamageArgs;

static void
probeDamage(void *data)
{
    DamageArgs *args = data;
    WindowPtr pWin = lookupWindow(args->window);
    WindowPtr top;
    RootlessFrameInfo *frame;
    RootlessScreenInfo *rs;
    BoxRec box;
    int before, wasQueued, wasDue;

    if (!pWin)
        return;
    rs = SCREENREC(pWin->drawable.pScreen);
    box.x1 = args->x1;
    box.y1 = args->y1;
    box.x2 = args->x2;
    box.y2 = args->y2;
    pthread_mutex_lock(&rec_mutex);
    before = nlog;
    pthread_mutex_unlock(&rec_mutex);

    /* A redisplay is asked for either way: queued behind a running timer, due at once (the
     * screen was idle), or the frame listed for a flush of its own (it was quiet while the
     * timer ran). Which one depends on whether earlier drawing's timer still runs. A frame
     * still listed from before is flushed first, so that the listing seen is this damage's. */
    top = TopLevelParent(pWin);
    frame = top ? WINREC(top) : NULL;
    if (frame && frame->urgent) {
        RootlessForgetFrame(frame);
        RootlessStopDrawingFrame(frame, TRUE);
    }
    wasQueued = rs->redisplayQueued;
    wasDue = rs->redisplayDue;
    rs->redisplayQueued = FALSE;
    rs->redisplayDue = FALSE;
    RootlessDamageBox(pWin, &box);
    args->queued = rs->redisplayQueued || rs->redisplayDue || (frame && frame->urgent);
    rs->redisplayQueued |= wasQueued;
    rs->redisplayDue |= wasDue;

    pthread_mutex_lock(&rec_mutex);
    for (; before < nlog; before++)
        args->calls += eventLog[before].op == RLH_DAMAGE;
    pthread_mutex_unlock(&rec_mutex);
}

int
rlh_damage_box(uint32_t window, int x1, int y1, int x2, int y2, int *queuedRedisplay)
{
    DamageArgs args = { window, x1, y1, x2, y2, 0, 0 };

    onServer(probeDamage, &args);
    if (queuedRedisplay)
        *queuedRedisplay = args.queued;
    return args.calls;
}

typedef struct {
    uint32_t window;
    int flag;
} WindowFlagArgs;

static void
probeStop(void *data)
{
    WindowFlagArgs *args = data;
    WindowPtr pWin = lookupWindow(args->window);

    if (pWin)
        RootlessStopDrawing(pWin, args->flag);
}

void
rlh_stop_drawing(uint32_t window, int flush)
{
    WindowFlagArgs args = { window, flush };

    onServer(probeStop, &args);
}

static void
probeStart(void *data)
{
    WindowFlagArgs *args = data;
    WindowPtr pWin = lookupWindow(args->window);

    if (pWin)
        RootlessStartDrawing(pWin);
}

void
rlh_start_drawing(uint32_t window)
{
    WindowFlagArgs args = { window, 0 };

    onServer(probeStart, &args);
}

static void
probeScreenPixel(void *data)
{
    ScreenPtr pScreen = screenInfo.screens[0];
    PixmapPtr pPix = pScreen->GetScreenPixmap(pScreen);

    *(uint32_t *) data = pPix && pPix->devPrivate.ptr ? *(uint32_t *) pPix->devPrivate.ptr : 0;
}

uint32_t
rlh_screen_pixel(void)
{
    uint32_t v = 0;

    onServer(probeScreenPixel, &v);
    return v;
}

static void
probeReposition(void *data)
{
    int *offsets = data;

    rootlessGlobalOffsetX = offsets[0];
    rootlessGlobalOffsetY = offsets[1];
    RootlessRepositionWindows(screenInfo.screens[0]);
    RootlessUpdateScreenPixmap(screenInfo.screens[0]);
}

void
rlh_reposition(int offsetX, int offsetY)
{
    int offsets[2] = { offsetX, offsetY };

    onServer(probeReposition, offsets);
}

typedef struct {
    uint32_t window;
    int create;
    uint32_t frame;
} FrameForArgs;

static void
probeFrameFor(void *data)
{
    FrameForArgs *args = data;
    WindowPtr pWin = lookupWindow(args->window);

    if (pWin)
        args->frame = (uint32_t) (uintptr_t) RootlessFrameForWindow(pWin, args->create);
}

uint32_t
rlh_frame_for(uint32_t window, int create)
{
    FrameForArgs args = { window, create, 0 };

    onServer(probeFrameFor, &args);
    return args.frame;
}

static void
probeThreshold(void *data)
{
    rootless_CopyWindow_threshold = *(unsigned int *) data;
}

void
rlh_set_copywindow_threshold(unsigned int pixels)
{
    onServer(probeThreshold, &pixels);
}

static void
probeAccelThresholds(void *data)
{
    unsigned int *t = data;

    rootless_CopyBytes_threshold = t[0];
    rootless_FillBytes_threshold = t[1];
    rootless_CompositePixels_threshold = t[2];
}

void
rlh_set_accel_thresholds(unsigned int copyBytes, unsigned int fillBytes,
                         unsigned int compositePixels)
{
    unsigned int t[3] = { copyBytes, fillBytes, compositePixels };

    onServer(probeAccelThresholds, t);
}

void
rlh_accel_calls(int *copyBytes, int *fillBytes, int *compositePixels)
{
    pthread_mutex_lock(&rec_mutex);
    *copyBytes = accelCalls[0];
    *fillBytes = accelCalls[1];
    *compositePixels = accelCalls[2];
    memset(accelCalls, 0, sizeof accelCalls);
    pthread_mutex_unlock(&rec_mutex);
}

typedef struct {
    uint32_t paint;
    const uint32_t *windows;
    int count;
    RlhWindowState *out;
} PaintArgs;

static void
probePaint(void *data)
{
    PaintArgs *args = data;
    WindowPtr pWin = lookupWindow(args->paint);
    int i;

    if (pWin)
        pWin->drawable.pScreen->PaintWindow(pWin, &pWin->clipList, PW_BACKGROUND);
    for (i = 0; i < args->count; i++) {
        StateArgs state = { args->windows[i], &args->out[i] };

        probeState(&state);
    }
}

void
rlh_paint_and_state(uint32_t window, const uint32_t *windows, int count, RlhWindowState *out)
{
    PaintArgs args = { window, windows, count, out };

    onServer(probePaint, &args);
}
