/*
 * What the host does to frames, brought to the X windows: a frame the host moved or resized
 * (its window manager, a script), a frame the host activated (its taskbar, a click) and a
 * minimised frame the host restored (its taskbar). The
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
#include "property.h"
#include "propertyst.h"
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
/* Native numbers whose host window the host last reported minimised (under changeMutex). */
static x_hash_table *minimizedOnHost;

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

void
xprNoteHostState(uint32_t native, uint32_t bits)
{
    void *key = (void *) (uintptr_t) native;
    Bool restored = FALSE;

    pthread_mutex_lock(&changeMutex);
    if (bits & XP_STATE_MINIMIZED) {
        if (!minimizedOnHost)
            minimizedOnHost = x_hash_table_new(NULL, NULL, NULL, NULL);
        if (minimizedOnHost)
            x_hash_table_replace(minimizedOnHost, key, key);
    } else if (minimizedOnHost && x_hash_table_lookup(minimizedOnHost, key, NULL)) {
        /* Only a change from minimised counts: an older report (the click on the minimise
         * button activated the frame) must not bring back a window minimised since. */
        x_hash_table_remove(minimizedOnHost, key);
        restored = (bits & XP_STATE_VISIBLE) != 0;
    }
    pthread_mutex_unlock(&changeMutex);
    if (restored)
        xprQueueHostChange(native, HOST_RESTORE, NULL);
    if (bits & XP_STATE_ACTIVE)
        xprQueueHostChange(native, HOST_ACTIVATE, NULL);
}

void
xprForgetHostState(uint32_t native)
{
    pthread_mutex_lock(&changeMutex);
    if (minimizedOnHost)
        x_hash_table_remove(minimizedOnHost, (void *) (uintptr_t) native);
    pthread_mutex_unlock(&changeMutex);
}

/* The window's WM_STATE: -1 when it has none. */
static int
wmStateOf(WindowPtr pWin)
{
    static Atom atom;
    static unsigned long generation;
    PropertyPtr pProp;

    if (generation != serverGeneration) {
        atom = MakeAtom("WM_STATE", 8, TRUE);
        generation = serverGeneration;
    }
    if (dixLookupProperty(&pProp, pWin, atom, serverClient, DixReadAccess) != Success ||
        pProp->format != 32 || pProp->size < 1)
        return -1;
    return (int) ((const CARD32 *) pProp->data)[0];
}

/* X server thread. A window manager that frames programs in windows of its own keeps the
 * state on the program's window, a child of the top-level one. */
Bool
xprWindowIsIconic(WindowPtr pWin)
{
    WindowPtr child;
    int state = wmStateOf(pWin);

    for (child = pWin->firstChild; state < 0 && child; child = child->nextSib)
        state = wmStateOf(child);
    return state == 3;  /* IconicState */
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
        else if (pending[i].kind == HOST_ACTIVATE) {
            /* The click on a frame's minimise button activates the host window first: carried
             * out after the window manager has minimised the window, that activation would
             * bring it straight back. A minimised window comes back through a restore. */
            if (pWin->mapped || !xprWindowIsIconic(pWin))
                activateWindow(pWin);
        }
        else if (!pWin->mapped && xprWindowIsIconic(pWin))
            /* As a program asks to leave the Iconic state: a map, which the window manager
             * gets as a map request and answers by restoring the window. */
            MapWindow(pWin, serverClient);
    }
}
