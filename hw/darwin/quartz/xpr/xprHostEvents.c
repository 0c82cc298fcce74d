/*
 * What the host does to frames, brought to the X windows: a frame the host moved or resized
 * (its window manager, a script) and a frame the host activated (its taskbar, a click). The
 * plugin's thread queues the newest change per frame; the X server thread carries them out
 * after its next wakeup, through the window manager where one runs: the move is redirected to
 * it like any client's, the activation is an EWMH request from a pager.
 */
#include <dix-config.h>

#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include "misc.h"
#include "dix.h"
#include "dixstruct.h"
#include "inputstr.h"
#include "scrnintstr.h"
#include "windowstr.h"

#include "darwin.h"
#include "quartz.h"
#include "xpr.h"

typedef struct {
    uint32_t native;
    int kind;
    int32_t x, y, width, height;
} HostChange;

#define HOST_CHANGE_SLOTS 32
static HostChange changes[HOST_CHANGE_SLOTS];
static int changeCount;
static pthread_mutex_t changeMutex = PTHREAD_MUTEX_INITIALIZER;

/* The X window of a frame's native number (0 for none); any thread. */
XID
xprWindowOfNative(uint32_t native)
{
    xp_window_id wid;
    XID id = 0;

    if (!xprHaveFrameTable())
        return 0;
    xprLockFrameTable();
    if (xp_lookup_native_window_ptr((xp_native_window_id) native, &wid)) {
        RootlessFrameInfo *frame = xprFrameForId(wid);

        if (frame && frame->window)
            id = frame->window->drawable.id;
    }
    xprUnlockFrameTable();
    return id;
}

void
xprQueueHostChange(uint32_t native, int kind, const uint32_t *geometry)
{
    int i;

    pthread_mutex_lock(&changeMutex);
    for (i = 0; i < changeCount && (changes[i].native != native || changes[i].kind != kind); i++)
        ;
    if (i < HOST_CHANGE_SLOTS) {
        changes[i].native = native;
        changes[i].kind = kind;
        if (geometry) {
            changes[i].x = (int32_t) geometry[0];
            changes[i].y = (int32_t) geometry[1];
            changes[i].width = (int32_t) geometry[2];
            changes[i].height = (int32_t) geometry[3];
        }
        if (i == changeCount)
            changeCount++;
    }
    pthread_mutex_unlock(&changeMutex);
    /* An event the server ignores, only to wake it. */
    QuartzMessageServerThread(kQuartzEventWindowStateChanged, 0);
}

/* X server thread: the top-level X window of a native number, or NULL. */
static WindowPtr
topLevelOf(uint32_t native)
{
    xp_window_id wid;
    RootlessFrameInfo *frame = NULL;
    WindowPtr pWin;

    if (!xprHaveFrameTable())
        return NULL;
    xprLockFrameTable();
    if (xp_lookup_native_window_ptr((xp_native_window_id) native, &wid))
        frame = xprFrameForId(wid);
    pWin = frame ? frame->window : NULL;
    xprUnlockFrameTable();
    return pWin && pWin->parent ? pWin : NULL;
}

static void
moveWindow(WindowPtr pWin, const HostChange *c)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    int bw = pWin->borderWidth;
    XID values[4];

    values[0] = (XID) (INT16) (c->x - rootlessGlobalOffsetX - pScreen->x);
    values[1] = (XID) (INT16) (c->y - rootlessGlobalOffsetY - pScreen->y);
    values[2] = (XID) (c->width > 2 * bw ? c->width - 2 * bw : 1);
    values[3] = (XID) (c->height > 2 * bw ? c->height - 2 * bw : 1);
    ConfigureWindow(pWin, CWX | CWY | CWWidth | CWHeight, values, serverClient);
}

static void
activateWindow(WindowPtr pWin)
{
    static Atom atom;
    static unsigned long generation;
    WindowPtr root = pWin->drawable.pScreen->root;
    xEvent ev;

    if (generation != serverGeneration) {
        atom = MakeAtom("_NET_ACTIVE_WINDOW", 18, TRUE);
        generation = serverGeneration;
    }
    memset(&ev, 0, sizeof ev);
    ev.u.u.type = ClientMessage;
    ev.u.u.detail = 32;
    ev.u.clientMessage.window = pWin->drawable.id;
    ev.u.clientMessage.u.l.type = atom;
    ev.u.clientMessage.u.l.longs0 = 2;  /* from a pager: the user asked */
    ev.u.clientMessage.u.l.longs1 = (INT32) GetTimeInMillis();
    DeliverEventsToWindow(PickPointer(serverClient), root, &ev, 1,
                          SubstructureRedirectMask | SubstructureNotifyMask, NullGrab);
}

void
xprApplyHostChanges(void)
{
    HostChange pending[HOST_CHANGE_SLOTS];
    int count, i;

    pthread_mutex_lock(&changeMutex);
    count = changeCount;
    memcpy(pending, changes, sizeof(HostChange) * count);
    changeCount = 0;
    pthread_mutex_unlock(&changeMutex);

    for (i = 0; i < count; i++) {
        WindowPtr pWin = topLevelOf(pending[i].native);

        if (!pWin)
            continue;
        if (pending[i].kind == HOST_GEOMETRY)
            moveWindow(pWin, &pending[i]);
        else
            activateWindow(pWin);
    }
}
