/*
 * The rootless layer's screen: its records in the core's private slots, RootlessInit and the
 * wrapping of the screen and picture procedures, the screen pixmap, the redisplay schedule
 * (damage on an idle screen is flushed at once, further damage in 10 ms batches; the block
 * handler flushes every frame together; a frame damaged after a quiet spell does not wait for
 * the batch), repositioning after a display change, and closing.
 */
#include <dix-config.h>

#include <stdlib.h>
#include <string.h>

#include "os.h"
#include "dix.h"
#include "servermd.h"
#include "mi.h"

#include "damage.h"
#include "rootlessCommon.h"

DevPrivateKeyRec rootlessScreenPrivateKeyRec;
DevPrivateKeyRec rootlessGCPrivateKeyRec;
DevPrivateKeyRec rootlessWindowPrivateKeyRec;
DevPrivateKeyRec rootlessWindowOldPixmapPrivateKeyRec;

#define REDISPLAY_DELAY_MS 10
/* A frame without damage for this long is quiet: its next damage goes out at once. */
#define QUIET_MS 2

/* ---------------------------------------------------------------- privates */

/* Keys are reset by the core at every server generation; registering again in the same
 * generation (a second screen) reuses them. */
static Bool
RootlessAllocatePrivates(void)
{
    return dixRegisterPrivateKey(rootlessScreenPrivateKey, PRIVATE_SCREEN, 0) &&
        dixRegisterPrivateKey(rootlessGCPrivateKey, PRIVATE_GC, sizeof(RootlessGCInfo)) &&
        dixRegisterPrivateKey(rootlessWindowPrivateKey, PRIVATE_WINDOW, 0) &&
        dixRegisterPrivateKey(rootlessWindowOldPixmapPrivateKey, PRIVATE_WINDOW, 0);
}

/* ---------------------------------------------------------------- screen pixmap */

void
RootlessUpdateScreenPixmap(ScreenPtr pScreen)
{
    RootlessScreenInfo *s = SCREENREC(pScreen);
    PixmapPtr pPix;
    unsigned int rowBytes;
    char *screenRow;
    Bool changed = FALSE;

    pPix = pScreen->GetScreenPixmap(pScreen);
    if (!pPix) {
        pPix = pScreen->CreatePixmap(pScreen, 0, 0, pScreen->rootDepth, 0);
        if (!pPix)
            return;
        pScreen->SetScreenPixmap(pPix);
    }

    /* The row spans the whole coordinate range on both sides of the screen's origin, not just
     * the screen: a window that draws while it has no frame to draw into (none could be made,
     * or it could not be locked) lands in this row wherever the window is, and is lost there.
     * The pixmap starts in the middle of the row. */
    rowBytes = 2 * PixmapBytePad(32768, pScreen->rootDepth) +
        PixmapBytePad(32768, pScreen->rootDepth);
    if (s->screenBitsSize < rowBytes) {
        void *bits = malloc(rowBytes);

        if (!bits)
            return;             /* keep the previous buffer and pixmap */
        memset(bits, 0xFF, rowBytes);
        free(s->screenBits);
        s->screenBits = bits;
        s->screenBitsSize = rowBytes;
        changed = TRUE;
    }

    /* A buffer large enough is used again; the pixmap still follows the screen's size. */
    screenRow = (char *) s->screenBits + PixmapBytePad(32768, pScreen->rootDepth);
    if (changed || pPix->devPrivate.ptr != screenRow ||
        pPix->drawable.width != pScreen->width || pPix->drawable.height != pScreen->height) {
        pScreen->ModifyPixmapHeader(pPix, pScreen->width, pScreen->height, pScreen->rootDepth,
                                    BitsPerPixel(pScreen->rootDepth), 0, screenRow);
        /* Every row is the same single row: nothing drawn on the root survives. */
        pPix->devKind = 0;
    }
}

static Bool
RootlessCreateScreenResources(ScreenPtr pScreen)
{
    Bool ret = TRUE;

    SCREEN_UNWRAP(pScreen, CreateScreenResources);
    if (pScreen->CreateScreenResources)
        ret = pScreen->CreateScreenResources(pScreen);
    SCREEN_WRAP(pScreen, CreateScreenResources);

    if (!ret)
        return FALSE;
    RootlessUpdateScreenPixmap(pScreen);
    return TRUE;
}

/* ---------------------------------------------------------------- redisplay */

static CARD32
RootlessRedisplayCallback(OsTimerPtr timer, CARD32 time, void *arg)
{
    RootlessScreenInfo *s = arg;

    if (s->redisplayQueued) {
        s->redisplayQueued = FALSE;
        s->redisplayDue = TRUE;
        return REDISPLAY_DELAY_MS;
    }
    s->timerArmed = FALSE;
    return 0;
}

/*
 * Damage on an idle screen goes out at the next block handler, that is as soon as the server
 * has handled the requests at hand; the timer it arms then batches what follows, flushing at
 * most every REDISPLAY_DELAY_MS while drawing goes on, and stops at its first quiet tick.
 */
void
RootlessQueueRedisplay(ScreenPtr pScreen)
{
    RootlessScreenInfo *s = SCREENREC(pScreen);
    OsTimerPtr timer;

    if (s->timerArmed) {
        s->redisplayQueued = TRUE;
        return;
    }
    s->redisplayDue = TRUE;
    timer = TimerSet(s->redisplayTimer, 0, REDISPLAY_DELAY_MS, RootlessRedisplayCallback, s);
    if (timer) {
        s->redisplayTimer = timer;
        s->timerArmed = TRUE;
    }
}

void
RootlessRedisplayScreen(ScreenPtr pScreen)
{
    WindowPtr root = pScreen->root;
    WindowPtr pWin;

    if (!root)
        return;
    RootlessStopDrawing(root, TRUE);
    for (pWin = root->firstChild; pWin; pWin = pWin->nextSib) {
        RootlessFrameInfo *frame = WINREC(pWin);

        if (frame)
            RootlessStopDrawingFrame(frame, TRUE);
    }
}

/*
 * While the batching timer runs (some client keeps drawing), a frame that was quiet for
 * QUIET_MS before this damage is listed and flushed on its own at the next block handler: one
 * client's steady drawing does not hold back another's. A frame drawn without pause is
 * batched as before.
 */
void
RootlessQueueFrameRedisplay(RootlessFrameInfo *frame)
{
    ScreenPtr pScreen = frame->window->drawable.pScreen;
    RootlessScreenInfo *s = SCREENREC(pScreen);
    CARD32 last = frame->damageTime;

    frame->damageTime = s->cycleTime;
    if (!s->timerArmed || s->redisplayDue) {
        RootlessQueueRedisplay(pScreen);
        return;
    }
    if (frame->urgent)
        return;
    if ((CARD32) (s->cycleTime - last) < QUIET_MS) {
        s->redisplayQueued = TRUE;
        return;
    }
    if (s->urgentCount < ROOTLESS_URGENT_FRAMES) {
        s->urgent[s->urgentCount++] = frame;
        frame->urgent = TRUE;
    }
    else {
        s->redisplayDue = TRUE;
    }
}

void
RootlessForgetFrame(RootlessFrameInfo *frame)
{
    RootlessScreenInfo *s;
    int i;

    if (!frame->urgent || !frame->window)
        return;
    frame->urgent = FALSE;
    s = SCREENREC(frame->window->drawable.pScreen);
    for (i = 0; i < s->urgentCount; i++) {
        if (s->urgent[i] == frame) {
            s->urgent[i] = s->urgent[--s->urgentCount];
            return;
        }
    }
}

static void
RootlessBlockHandler(void *data, void *timeout)
{
    ScreenPtr pScreen = data;
    RootlessScreenInfo *s = SCREENREC(pScreen);
    int i;

    if (!s)
        return;
    s->cycleTime = GetTimeInMillis();
    if (s->redisplayDue) {
        for (i = 0; i < s->urgentCount; i++)
            s->urgent[i]->urgent = FALSE;
        s->urgentCount = 0;
        s->redisplayDue = FALSE;
        RootlessRedisplayScreen(pScreen);
        return;
    }
    while (s->urgentCount > 0) {
        RootlessFrameInfo *frame = s->urgent[--s->urgentCount];

        frame->urgent = FALSE;
        RootlessStopDrawingFrame(frame, TRUE);
    }
}

static void
RootlessWakeupHandler(void *data, int result)
{
}

/* ---------------------------------------------------------------- display changes */

void
RootlessRepositionWindows(ScreenPtr pScreen)
{
    WindowPtr root = pScreen->root;
    WindowPtr pWin;

    if (!root)
        return;
    RootlessRepositionWindow(root);
    for (pWin = root->firstChild; pWin; pWin = pWin->nextSib) {
        if (WINREC(pWin))
            RootlessRepositionWindow(pWin);
    }
}

/* ---------------------------------------------------------------- closing */

static Bool
RootlessCloseScreen(ScreenPtr pScreen)
{
    RootlessScreenInfo *s = SCREENREC(pScreen);
    Bool ret;

    pScreen->CloseScreen = s->CloseScreen;
    if (s->redisplayTimer) {
        TimerFree(s->redisplayTimer);
        s->redisplayTimer = NULL;
    }
    s->timerArmed = s->redisplayQueued = s->redisplayDue = FALSE;
    for (; s->urgentCount > 0; s->urgentCount--)
        s->urgent[s->urgentCount - 1]->urgent = FALSE;
    RemoveBlockAndWakeupHandlers(RootlessBlockHandler, RootlessWakeupHandler, pScreen);

    free(s->screenBits);
    s->screenBits = NULL;
    s->screenBitsSize = 0;

    ret = pScreen->CloseScreen ? pScreen->CloseScreen(pScreen) : TRUE;

    /* The record goes last: the procedures beneath may still reach a rootless wrapper while
     * they close. */
    dixSetPrivate(&pScreen->devPrivates, rootlessScreenPrivateKey, NULL);
    free(s);
    return ret;
}

/* ---------------------------------------------------------------- initialisation */

Bool
RootlessInit(ScreenPtr pScreen, RootlessFrameOps *frameOps)
{
    RootlessScreenInfo *s;
    PictureScreenPtr ps;

    if (!frameOps || !RootlessAllocatePrivates())
        return FALSE;
    /* The damage layer sits beneath this one (the display mode sets it up first; set up here
     * when it has not): drawing that this layer does itself reports to it. */
    if (!DamageSetup(pScreen))
        return FALSE;

    s = calloc(1, sizeof *s);
    if (!s)
        return FALSE;
    s->frameOps = frameOps;
    dixSetPrivate(&pScreen->devPrivates, rootlessScreenPrivateKey, s);

    SCREEN_WRAP(pScreen, CreateScreenResources);
    SCREEN_WRAP(pScreen, CloseScreen);
    SCREEN_WRAP(pScreen, CreateGC);
    SCREEN_WRAP(pScreen, PaintWindow);
    SCREEN_WRAP(pScreen, CopyWindow);
    SCREEN_WRAP(pScreen, GetImage);
    SCREEN_WRAP(pScreen, SourceValidate);
    SCREEN_WRAP(pScreen, CreateWindow);
    SCREEN_WRAP(pScreen, DestroyWindow);
    SCREEN_WRAP(pScreen, RealizeWindow);
    SCREEN_WRAP(pScreen, UnrealizeWindow);
    SCREEN_WRAP(pScreen, MoveWindow);
    SCREEN_WRAP(pScreen, PositionWindow);
    SCREEN_WRAP(pScreen, ResizeWindow);
    SCREEN_WRAP(pScreen, RestackWindow);
    SCREEN_WRAP(pScreen, ReparentWindow);
    SCREEN_WRAP(pScreen, ChangeBorderWidth);
    SCREEN_WRAP(pScreen, MarkOverlappedWindows);
    SCREEN_WRAP(pScreen, ValidateTree);
    SCREEN_WRAP(pScreen, ChangeWindowAttributes);
    SCREEN_WRAP(pScreen, SetShape);

    ps = GetPictureScreenIfSet(pScreen);
    if (ps) {
        PICTURE_WRAP(ps, s, Composite);
        PICTURE_WRAP(ps, s, Glyphs);
        PICTURE_WRAP(ps, s, Trapezoids);
        PICTURE_WRAP(ps, s, Triangles);
        PICTURE_WRAP(ps, s, AddTraps);
        PICTURE_WRAP(ps, s, AddTriangles);
    }
    else {
        ErrorF("RootlessInit: screen %d has no RENDER picture screen; "
               "RENDER drawing will not reach its frames\n", pScreen->myNum);
    }

    return RegisterBlockAndWakeupHandlers(RootlessBlockHandler, RootlessWakeupHandler, pScreen);
}
