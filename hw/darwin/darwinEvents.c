/*
 * The event ring between the application's threads and the X server thread.
 *
 * Producers (the main thread and the window plugin's callback thread) queue 32-byte records and
 * write one byte to the event pipe to wake the server; the X server thread drains the ring in
 * ProcessInputEvents and turns records into core input events. Producers serialise on a lock
 * of their own; the consumer takes no lock: a producer fills its slot before it publishes the
 * new tail, and the consumer copies a record before it publishes the new head.
 */
#include <dix-config.h>

#include <pthread.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "inputstr.h"
#include "mi.h"
#include "mipointer.h"
#include "eventstr.h"
#include "inpututils.h"
#include "exevents.h"
#include "randrstr.h"

#include "darwin.h"

#define QUEUE_SIZE 256

/* Modifier flags of the host (one bit per modifier, and one per key side). */
#define NX_ALPHASHIFTMASK 0x10000
#define NX_SHIFTMASK 0x20000
#define NX_CONTROLMASK 0x40000
#define NX_ALTERNATEMASK 0x80000
#define NX_COMMANDMASK 0x100000
#define NX_DEVICELCTLKEYMASK 0x1
#define NX_DEVICELSHIFTKEYMASK 0x2
#define NX_DEVICERSHIFTKEYMASK 0x4
#define NX_DEVICELCMDKEYMASK 0x8
#define NX_DEVICERCMDKEYMASK 0x10
#define NX_DEVICELALTKEYMASK 0x20
#define NX_DEVICERALTKEYMASK 0x40
#define NX_DEVICERCTLKEYMASK 0x2000

typedef struct {
    xEvent event;
    ScreenPtr pScreen;
} EventRec;

typedef struct {
    HWEventQueueType head;      /* written by the X server thread only */
    HWEventQueueType tail;      /* written by producers only, under producerLock */
    CARD32 lastEventTime;
    EventRec events[QUEUE_SIZE];
    DeviceIntPtr pKbd, pPtr;
    ScreenPtr pEnqueueScreen, pDequeueScreen;
} EventQueueRec;

static EventQueueRec darwinEventQueue;
static pthread_mutex_t producerLock = PTHREAD_MUTEX_INITIALIZER;

/* Statics of the drain (X server thread only). */
static unsigned int oldFlags;
static int fakeButtonDown;
static unsigned int fakeButtonMask;
/* The wheel's count since its last click and its last direction: vertical, horizontal. */
typedef struct {
    int remainder;
    short lastDirection;
} ScrollState;
static ScrollState scrollStates[2];

static const DarwinInputSink *sink;

/* ---------------------------------------------------------------- enqueue */

Bool
DarwinEQInit(DeviceIntPtr pKbd, DeviceIntPtr pPtr)
{
    ScreenPtr first = screenInfo.numScreens > 0 ? screenInfo.screens[0] : NULL;
    int i;

    /* Records still queued survive into the new server generation; the screens they were
     * stamped with belonged to the old one, so they take the new first screen. */
    pthread_mutex_lock(&producerLock);
    for (i = darwinEventQueue.head; i != darwinEventQueue.tail; i = (i + 1) % QUEUE_SIZE)
        darwinEventQueue.events[i].pScreen = first;
    darwinEventQueue.lastEventTime = GetTimeInMillis();
    darwinEventQueue.pKbd = pKbd;
    darwinEventQueue.pPtr = pPtr;
    darwinEventQueue.pEnqueueScreen = first;
    darwinEventQueue.pDequeueScreen = first;
    pthread_mutex_unlock(&producerLock);
    SetInputCheck(&darwinEventQueue.head, &darwinEventQueue.tail);
    return TRUE;
}

void
DarwinEQReset(void)
{
    pthread_mutex_lock(&producerLock);
    __atomic_store_n(&darwinEventQueue.head, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&darwinEventQueue.tail, 0, __ATOMIC_RELEASE);
    darwinEventQueue.lastEventTime = 0;
    darwinEventQueue.pEnqueueScreen = darwinEventQueue.pDequeueScreen = NULL;
    pthread_mutex_unlock(&producerLock);
}

int
DarwinEQLength(void)
{
    int head = __atomic_load_n(&darwinEventQueue.head, __ATOMIC_ACQUIRE);
    int tail = __atomic_load_n(&darwinEventQueue.tail, __ATOMIC_ACQUIRE);

    return (tail - head + QUEUE_SIZE) % QUEUE_SIZE;
}

void
DarwinEQEnqueue(const DarwinEventRecord *e)
{
    static const char wake = 0;
    int oldtail, newtail;
    EventRec *slot;
    CARD32 time;

    pthread_mutex_lock(&producerLock);
    oldtail = darwinEventQueue.tail;
    newtail = (oldtail + 1) % QUEUE_SIZE;
    if (newtail == __atomic_load_n(&darwinEventQueue.head, __ATOMIC_ACQUIRE)) {
        /* Full: the record is dropped and the producer goes on. */
        pthread_mutex_unlock(&producerLock);
        return;
    }
    slot = &darwinEventQueue.events[oldtail];
    memcpy(&slot->event, e->bytes, sizeof(xEvent));

    /* A record a little older than the last one (a reordering between producers) takes the
     * last one's time, so that time never runs backwards by a small step. */
    time = slot->event.u.keyButtonPointer.time;
    if (darwinEventQueue.lastEventTime - time >= 1 && darwinEventQueue.lastEventTime - time < 10000)
        slot->event.u.keyButtonPointer.time = time = darwinEventQueue.lastEventTime;
    darwinEventQueue.lastEventTime = time;

    slot->pScreen = darwinEventQueue.pEnqueueScreen;
    __atomic_store_n(&darwinEventQueue.tail, newtail, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&producerLock);

    /* Errors are ignored: the record is then taken with the next record's byte. */
    if (darwinEventWriteFD >= 0 && write(darwinEventWriteFD, &wake, 1) < 0) {
    }
}

void
QuartzMessageServerThread(int type, int argCount, ...)
{
    DarwinEventRecord e;
    va_list args;
    int i;

    memset(&e, 0, sizeof e);
    e.bytes[0] = (uint8_t) type;
    DarwinEventSet32(&e, 8, (uint32_t) type);
    if (argCount >= 1 && argCount <= 4) {
        va_start(args, argCount);
        for (i = 0; i < argCount; i++)
            DarwinEventSet32(&e, DARWIN_EVENT_ARG(i), (uint32_t) va_arg(args, int));
        va_end(args);
    }
    DarwinEQEnqueue(&e);
}

void
DarwinEQSwitchScreen(ScreenPtr pScreen, Bool fromCore)
{
    pthread_mutex_lock(&producerLock);
    darwinEventQueue.pEnqueueScreen = pScreen;
    pthread_mutex_unlock(&producerLock);
    if (fromCore)
        darwinEventQueue.pDequeueScreen = pScreen;
}

/*
 * The pointer layer's screen changes. The core no longer calls a hook of the device layer when
 * its pointer changes screens, so the cursor operations of the display modes call these where
 * it does: a pointer past the edge of its screen (X server thread, while the core places the
 * pointer) goes to the screen under it, and the records queued from then on are the new
 * screen's; a warp to another screen makes it the screen of both ends of the ring.
 */
Bool
DarwinCursorOffScreen(ScreenPtr *ppScreen, int *x, int *y)
{
    ScreenPtr from = *ppScreen;
    int gx = *x + from->x, gy = *y + from->y, i;

    for (i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr s = screenInfo.screens[i];

        if (s == from || gx < s->x || gx >= s->x + s->width || gy < s->y ||
            gy >= s->y + s->height)
            continue;
        *ppScreen = s;
        *x = gx - s->x;
        *y = gy - s->y;
        DarwinEQSwitchScreen(s, FALSE);
        return TRUE;
    }
    return FALSE;
}

void
DarwinWarpSwitchScreen(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    if (pDev && miPointerGetScreen(pDev) != pScreen)
        DarwinEQSwitchScreen(pScreen, TRUE);
}

/* ---------------------------------------------------------------- delivery to the core */

static InternalEvent *deliveryEvents;

static void
enqueueWithTime(DeviceIntPtr dev, int count, CARD32 time)
{
    int i;

    for (i = 0; i < count; i++) {
        InternalEvent *ev = &deliveryEvents[i];

        ev->any.time = time;
        mieqEnqueue(dev, ev);
    }
}

static Bool
ensureEventList(void)
{
    if (!deliveryEvents)
        deliveryEvents = InitEventList(GetMaximumEventsNum());
    return deliveryEvents != NULL;
}

static void
coreKey(int xKeycode, Bool down, CARD32 time)
{
    int n;

    if (!darwinKeyboard || !ensureEventList())
        return;
    n = GetKeyboardEvents(deliveryEvents, darwinKeyboard, down ? KeyPress : KeyRelease,
                          xKeycode);
    enqueueWithTime(darwinKeyboard, n, time);
}

static void
coreMotion(int x, int y, CARD32 time)
{
    ValuatorMask mask;
    int n;

    if (!darwinPointer || !ensureEventList())
        return;
    valuator_mask_zero(&mask);
    valuator_mask_set(&mask, 0, x);
    valuator_mask_set(&mask, 1, y);
    n = GetPointerEvents(deliveryEvents, darwinPointer, MotionNotify, 0,
                         POINTER_ABSOLUTE | POINTER_SCREEN, &mask);
    enqueueWithTime(darwinPointer, n, time);
}

static void
coreButton(int button, Bool down, int x, int y, CARD32 time)
{
    ValuatorMask mask;
    int n;

    if (!darwinPointer || !ensureEventList())
        return;
    valuator_mask_zero(&mask);
    n = GetPointerEvents(deliveryEvents, darwinPointer, down ? ButtonPress : ButtonRelease,
                         button, 0, &mask);
    enqueueWithTime(darwinPointer, n, time);
}

static void
coreScreenChanged(ScreenPtr pScreen, int x, int y)
{
    if (darwinPointer)
        NewCurrentScreen(darwinPointer, pScreen, x, y);
}

/* Puts the first screen back into its first RandR size at that size's first rate, with normal
 * rotation. The display mode lists the size the screen started with (standing for the display
 * configuration before any switch) first, so this ends a switch a client made. A screen without
 * RandR sizes is left alone. */
static void
coreRestoreScreenConfig(void)
{
    ScreenPtr pScreen;
    rrScrPrivPtr pScrPriv;
    RROutputPtr output;

    if (screenInfo.numScreens < 1 || !dixPrivateKeyRegistered(rrPrivKey))
        return;
    pScreen = screenInfo.screens[0];
    pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv || !pScrPriv->rrGetInfo || !RRGetInfo(pScreen, TRUE))
        return;
    /* RandR keeps the registered sizes and rates as the modes of the screen's one output, in
     * the order they were registered: the first mode is the first size's first rate. */
    if (pScrPriv->numOutputs < 1 || pScrPriv->numCrtcs < 1)
        return;
    output = pScrPriv->outputs[0];
    if (!output || output->numModes < 1)
        return;
    RRCrtcSet(pScrPriv->crtcs[0], output->modes[0], 0, 0, RR_Rotate_0, 1, &output);
}

static const DarwinInputSink coreSink = {
    coreKey, coreButton, coreMotion, coreScreenChanged, DarwinModeProcessEvent,
    coreRestoreScreenConfig
};

const DarwinInputSink *
DarwinDefaultInputSink(void)
{
    return &coreSink;
}

void
DarwinSetInputSink(const DarwinInputSink *s)
{
    sink = s;
}

static const DarwinInputSink *
currentSink(void)
{
    return sink ? sink : &coreSink;
}

/* ---------------------------------------------------------------- modifiers */

/* One press or release for one modifier mask bit. */
void
DarwinPressModifierMask(Bool down, unsigned int mask, CARD32 time)
{
    int key = DarwinModifierNXMaskToNXKey(mask);
    int slot;

    if (key == -1)
        return;
    slot = DarwinModifierNXKeyToNXKeycode(key, 0);
    if (slot <= 0)
        return;
    currentSink()->key(slot + 8, down, time);
}

/* Presses or releases the modifier keys named by flags. */
void
DarwinUpdateModifiers(Bool down, unsigned int flags, CARD32 time)
{
    static const unsigned int order[] = {
        NX_DEVICELCTLKEYMASK, NX_DEVICERCTLKEYMASK, NX_DEVICELSHIFTKEYMASK,
        NX_DEVICERSHIFTKEYMASK, NX_DEVICELCMDKEYMASK, NX_DEVICERCMDKEYMASK,
        NX_DEVICELALTKEYMASK, NX_DEVICERALTKEYMASK, 0x800000
    };
    unsigned int i;

    if (flags & NX_ALPHASHIFTMASK) {
        DarwinPressModifierMask(TRUE, NX_ALPHASHIFTMASK, time);
        DarwinPressModifierMask(FALSE, NX_ALPHASHIFTMASK, time);
    }
    for (i = 0; i < sizeof order / sizeof order[0]; i++)
        if (flags & order[i])
            DarwinPressModifierMask(down, order[i], time);
}

/*
 * The modifier keys held now (by their key-side flags) among the modifiers of mask. Fake-button
 * masks name modifiers, not keys: Option means either Option key.
 */
static unsigned int
heldModifierKeys(unsigned int mask)
{
    unsigned int keys = 0;

    if (mask & NX_SHIFTMASK)
        keys |= NX_DEVICELSHIFTKEYMASK | NX_DEVICERSHIFTKEYMASK;
    if (mask & NX_CONTROLMASK)
        keys |= NX_DEVICELCTLKEYMASK | NX_DEVICERCTLKEYMASK;
    if (mask & NX_ALTERNATEMASK)
        keys |= NX_DEVICELALTKEYMASK | NX_DEVICERALTKEYMASK;
    if (mask & NX_COMMANDMASK)
        keys |= NX_DEVICELCMDKEYMASK | NX_DEVICERCMDKEYMASK;
    keys |= mask & 0x800000;    /* Fn has a single flag */
    return keys & oldFlags;
}

/* ---------------------------------------------------------------- drain */

void
DarwinResetInputState(void)
{
    oldFlags = 0;
    fakeButtonDown = 0;
    fakeButtonMask = 0;
    memset(scrollStates, 0, sizeof scrollStates);
}

/*
 * One wheel's notches: up (positive) clicks button up, down clicks button down. The first notch
 * in a new direction clicks at once, later ones once per threshold notches.
 */
static void
scrollWheel(ScrollState *state, int count, int up, int down, CARD32 time, int x, int y)
{
    int threshold = darwinScrollThreshold > 0 ? darwinScrollThreshold : 1;
    int button, total;

    if (count == 0)
        return;
    if (count > 0) {
        button = up;
        if (state->lastDirection != 1)
            state->remainder = threshold - 1;
        state->lastDirection = 1;
        total = state->remainder + count;
    }
    else {
        button = down;
        if (state->lastDirection != -1)
            state->remainder = threshold - 1;
        state->lastDirection = -1;
        total = state->remainder - count;
    }
    while (total >= threshold) {
        currentSink()->button(button, TRUE, x, y, time);
        currentSink()->button(button, FALSE, x, y, time);
        total -= threshold;
    }
    state->remainder = total;
}

/* Vertical notches are buttons 4 (up) and 5, horizontal ones 6 (left) and 7. */
static void
scroll(int count, int sideways, CARD32 time, int x, int y)
{
    scrollWheel(&scrollStates[0], count, 4, 5, time, x, y);
    scrollWheel(&scrollStates[1], sideways, 6, 7, time, x, y);
}

static void
controlBreak(void)
{
    const DarwinInputSink *s = currentSink();
    CARD32 time = GetTimeInMillis();
    unsigned int target = oldFlags | NX_CONTROLMASK;

    if (!(oldFlags & NX_DEVICERCTLKEYMASK))
        target |= NX_DEVICELCTLKEYMASK;
    target &= ~(NX_SHIFTMASK | NX_ALTERNATEMASK | NX_COMMANDMASK |
                NX_DEVICELSHIFTKEYMASK | NX_DEVICERSHIFTKEYMASK |
                NX_DEVICELALTKEYMASK | NX_DEVICERALTKEYMASK |
                NX_DEVICELCMDKEYMASK | NX_DEVICERCMDKEYMASK);
    if (target != oldFlags) {
        DarwinUpdateModifiers(FALSE, oldFlags & ~target, time);
        DarwinUpdateModifiers(TRUE, target & ~oldFlags, time);
    }
    s->key(114, TRUE, time);
    s->key(114, FALSE, time);
    if (target != oldFlags) {
        DarwinUpdateModifiers(FALSE, target & ~oldFlags, time);
        DarwinUpdateModifiers(TRUE, oldFlags & ~target, time);
    }
}

void
DarwinDispatchRecord(xEvent *xe)
{
    const DarwinInputSink *s = currentSink();
    CARD32 time = xe->u.keyButtonPointer.time;
    int x = xe->u.keyButtonPointer.rootX;
    int y = xe->u.keyButtonPointer.rootY;
    int i;

    switch (xe->u.u.type) {
    case KeyPress:
    case KeyRelease: {
        int slot = DarwinMacKeycodeToXKeycode(xe->u.u.detail);

        if (slot < 0) {
            ErrorF("ProcessInputEvents %s got bad X keycode %d for Mac keycode %d\n",
                   xe->u.u.type == KeyPress ? "key press" : "key release", slot,
                   xe->u.u.detail);
            break;
        }
        s->key(slot + 8, xe->u.u.type == KeyPress, time);
        break;
    }

    case ButtonPress:
        s->motion(x, y, time);
        if (darwinFakeButtons && xe->u.u.detail == 1) {
            if ((oldFlags & darwinFakeMouse2Mask) == darwinFakeMouse2Mask) {
                DarwinUpdateModifiers(FALSE, heldModifierKeys(darwinFakeMouse2Mask), time);
                s->button(2, TRUE, x, y, time);
                fakeButtonDown = 2;
                fakeButtonMask = darwinFakeMouse2Mask;
                break;
            }
            if ((oldFlags & darwinFakeMouse3Mask) == darwinFakeMouse3Mask) {
                DarwinUpdateModifiers(FALSE, heldModifierKeys(darwinFakeMouse3Mask), time);
                s->button(3, TRUE, x, y, time);
                fakeButtonDown = 3;
                fakeButtonMask = darwinFakeMouse3Mask;
                break;
            }
        }
        s->button(xe->u.u.detail, TRUE, x, y, time);
        break;

    case ButtonRelease:
        s->motion(x, y, time);
        if (darwinFakeButtons && xe->u.u.detail == 1 && fakeButtonDown) {
            s->button(fakeButtonDown, FALSE, x, y, time);
            fakeButtonDown = 0;
            DarwinUpdateModifiers(TRUE, heldModifierKeys(fakeButtonMask), time);
            fakeButtonMask = 0;
            break;
        }
        s->button(xe->u.u.detail, FALSE, x, y, time);
        break;

    case MotionNotify:
        s->motion(x, y, time);
        break;

    case kQuartzEventUpdateModifiers: {
        unsigned int newFlags = xe->u.clientMessage.u.l.longs0 & ~(0x80u | 0x100u);

        DarwinUpdateModifiers(FALSE, oldFlags & ~newFlags, time);
        DarwinUpdateModifiers(TRUE, newFlags & ~oldFlags, time);
        oldFlags = newFlags;
        break;
    }

    case kQuartzEventUpdateButtons: {
        unsigned int delta = xe->u.clientMessage.u.l.longs0;
        unsigned int state = xe->u.clientMessage.u.l.longs1;

        for (i = 1; i <= 4; i++) {
            int button = i == 1 ? 3 : i == 2 ? 2 : i + 1;

            if (delta & (1u << i))
                s->button(button, (state & (1u << i)) != 0, x, y, time);
        }
        break;
    }

    case kQuartzEventScrollWheel:
        scroll((int) xe->u.clientMessage.u.l.longs0, (int) xe->u.clientMessage.u.l.longs1,
               time, x, y);
        break;

    case kQuartzEventRestoreScreenConfig:
        s->restoreScreenConfig();
        break;

    case kQuartzEventControlBreak:
        controlBreak();
        break;

    default:
        s->modeEvent(xe);
        break;
    }
}

void
ProcessInputEvents(void)
{
    char drain[32];
    ssize_t got;

    do {
        got = darwinEventReadFD >= 0 ? read(darwinEventReadFD, drain, sizeof drain) : 0;
    } while (got == (ssize_t) sizeof drain);

    for (;;) {
        int head = darwinEventQueue.head;
        xEvent xe;
        ScreenPtr slotScreen;
        int originX = 0, originY = 0;

        if (head == __atomic_load_n(&darwinEventQueue.tail, __ATOMIC_ACQUIRE))
            break;

        if (screenIsSaved == SCREEN_SAVER_ON)
            dixSaveScreens(serverClient, SCREEN_SAVER_OFF, ScreenSaverReset);

        xe = darwinEventQueue.events[head].event;
        slotScreen = darwinEventQueue.events[head].pScreen;

        if (darwinPointer) {
            ScreenPtr ptrScreen = miPointerGetScreen(darwinPointer);

            if (ptrScreen) {
                originX = ptrScreen->x;
                originY = ptrScreen->y;
            }
        }
        xe.u.keyButtonPointer.rootX -= darwinMainScreenX + originX;
        xe.u.keyButtonPointer.rootY -= darwinMainScreenY + originY;

        __atomic_store_n(&darwinEventQueue.head, (head + 1) % QUEUE_SIZE, __ATOMIC_RELEASE);
        if (slotScreen != darwinEventQueue.pDequeueScreen) {
            darwinEventQueue.pDequeueScreen = slotScreen;
            currentSink()->screenChanged(slotScreen, xe.u.keyButtonPointer.rootX,
                                         xe.u.keyButtonPointer.rootY);
            /* The first record queued after the pointer changed screens is as often a click
             * or a key as a motion: it is delivered on the new screen, not dropped. */
        }
        DarwinDispatchRecord(&xe);
    }

    if (darwinPointer) {
        mieqProcessInputEvents();
        miPointerUpdateSprite(darwinPointer);
    }
}
