/*
 * The "Apple-WM" X extension: the window manager asks for frame geometry, hit tests and frame
 * drawing, holds screen updates, sets window levels and transient parents, and hands the
 * application its window menu, check mark, front-process request and can-quit state. Clients
 * select controller, activation and pasteboard notifications. X server thread only.
 */
#include <dix-config.h>

#include <stdint.h>
#include <string.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/Xatom.h>
#include "misc.h"
#include "os.h"
#include "dixstruct.h"
#include "extnsionst.h"
#include "resource.h"
#include "property.h"
#include "scrnintstr.h"
#include "windowstr.h"

#include "darwin.h"
#include "quartzCommon.h"
#include "applewmExt.h"

#define APPLEWM_NAME "Apple-WM"
#define APPLEWM_MAJOR_VERSION 1
#define APPLEWM_MINOR_VERSION 3
#define APPLEWM_PATCH_VERSION 0

enum {
    X_AppleWMQueryVersion = 0,
    X_AppleWMFrameGetRect = 1,
    X_AppleWMFrameHitTest = 2,
    X_AppleWMFrameDraw = 3,
    X_AppleWMDisableUpdate = 4,
    X_AppleWMReenableUpdate = 5,
    X_AppleWMSelectInput = 6,
    X_AppleWMSetWindowMenuCheck = 7,
    X_AppleWMSetFrontProcess = 8,
    X_AppleWMSetWindowLevel = 9,
    X_AppleWMSetCanQuit = 10,
    X_AppleWMSetWindowMenu = 11,
    X_AppleWMSendPSN = 12,
    X_AppleWMAttachTransient = 13,
    X_AppleWMLastRequest = 13
};

/* Request lengths in 4-byte units (exact, except FrameDraw and SetWindowMenu: at least). */
static const unsigned short requestLength[X_AppleWMLastRequest + 1] = {
    1, 6, 7, 9, 2, 2, 2, 2, 1, 3, 2, 2, 3, 3
};

/* One selection per client that asked for notifications. */
typedef struct _WMEvent *WMEventPtr;
typedef struct _WMEvent {
    WMEventPtr next;
    ClientPtr client;
    XID clientResource;
    unsigned int mask;
} WMEventRec;

static int WMErrorBase;
static unsigned char WMEventBase;
static RESTYPE ClientType, EventType;   /* the client's entry, the list head */
static XID eventResource;               /* the server-made id of the list head */
static AppleWMProcsPtr appleWMProcs;
static unsigned int eventMask;          /* union of every client's selection */
/* Update holds (DisableUpdate) each client has not released yet: released for it when it
 * goes, so that a window manager that dies inside a hold leaves the display live. */
static unsigned short updateHolds[MAXCLIENTS];

/* ---------------------------------------------------------------- byte access */

static inline CARD16
get16(const unsigned char *p)
{
    CARD16 v;

    memcpy(&v, p, 2);
    return v;
}

static inline CARD32
get32(const unsigned char *p)
{
    CARD32 v;

    memcpy(&v, p, 4);
    return v;
}

static inline void
put16(unsigned char *p, CARD16 v)
{
    memcpy(p, &v, 2);
}

static inline void
put32(unsigned char *p, CARD32 v)
{
    memcpy(p, &v, 4);
}

/* A box from x, y, w, h (16 bits each) at p. */
static void
readBox(const unsigned char *p, BoxRec *box)
{
    INT16 x = (INT16) get16(p), y = (INT16) get16(p + 2);
    CARD16 w = get16(p + 4), h = get16(p + 6);

    box->x1 = x;
    box->y1 = y;
    box->x2 = (short) (x + w);
    box->y2 = (short) (y + h);
}

/* A reply of 32 bytes: type, sequence number, length 0; the caller fills bytes 8-31. */
static void
startReply(ClientPtr client, unsigned char *rep)
{
    memset(rep, 0, 32);
    rep[0] = X_Reply;
    put16(rep + 2, (CARD16) client->sequence);
}

/* ---------------------------------------------------------------- selections */

static void
recomputeMask(void)
{
    WMEventPtr *pHead, e;
    unsigned int mask = 0;

    if (dixLookupResourceByType((void **) &pHead, eventResource, EventType, serverClient,
                                DixReadAccess) == Success && pHead) {
        for (e = *pHead; e; e = e->next)
            mask |= e->mask;
    }
    __atomic_store_n(&eventMask, mask, __ATOMIC_RELAXED);
}

/* Delete procedure of a client's entry: the client went or the entry was freed. */
static int
WMFreeClient(void *data, XID id)
{
    WMEventPtr pEvent = data, *pHead, prev, cur;

    if (dixLookupResourceByType((void **) &pHead, eventResource, EventType, serverClient,
                                DixReadAccess) == Success && pHead) {
        for (prev = NULL, cur = *pHead; cur && cur != pEvent; cur = cur->next)
            prev = cur;
        if (cur) {
            if (prev)
                prev->next = pEvent->next;
            else
                *pHead = pEvent->next;
        }
    }
    free(pEvent);
    recomputeMask();
    return 1;
}

/* Delete procedure of the list head (server reset): every entry goes with it. */
static int
WMFreeEvents(void *data, XID id)
{
    WMEventPtr *pHead = data, cur, next;

    for (cur = *pHead; cur; cur = next) {
        next = cur->next;
        FreeResource(cur->clientResource, ClientType);
        free(cur);
    }
    free(pHead);
    __atomic_store_n(&eventMask, 0, __ATOMIC_RELAXED);
    return 1;
}

static int
selectInput(ClientPtr client, unsigned int mask)
{
    WMEventPtr *pHead = NULL, cur, prev;
    XID clientResource;

    dixLookupResourceByType((void **) &pHead, eventResource, EventType, client, DixWriteAccess);
    if (mask == 0) {
        if (!pHead)
            return Success;
        for (prev = NULL, cur = *pHead; cur && cur->client != client; cur = cur->next)
            prev = cur;
        if (!cur)
            return Success;
        FreeResource(cur->clientResource, ClientType);
        if (prev)
            prev->next = cur->next;
        else
            *pHead = cur->next;
        free(cur);
        recomputeMask();
        return Success;
    }

    if (pHead) {
        for (cur = *pHead; cur; cur = cur->next) {
            if (cur->client == client) {
                cur->mask = mask;
                recomputeMask();
                return Success;
            }
        }
    }

    cur = calloc(1, sizeof(WMEventRec));
    if (!cur)
        return BadAlloc;
    cur->client = client;
    cur->mask = mask;
    clientResource = FakeClientID(client->index);
    cur->clientResource = clientResource;
    if (!AddResource(clientResource, ClientType, cur))
        return BadAlloc;    /* AddResource ran the delete procedure, which freed the entry */

    if (!pHead) {
        pHead = malloc(sizeof(WMEventPtr));
        if (pHead)
            *pHead = NULL;
        if (!pHead || !AddResource(eventResource, EventType, pHead)) {
            /* AddResource frees what it could not add through its delete procedure. */
            FreeResource(clientResource, RT_NONE);
            return BadAlloc;
        }
    }
    cur->next = *pHead;
    *pHead = cur;
    recomputeMask();
    return Success;
}

unsigned int
AppleWMSelectedEvents(void)
{
    return __atomic_load_n(&eventMask, __ATOMIC_RELAXED);
}

/* ---------------------------------------------------------------- notifications */

static void
swapEvent(xEvent *from, xEvent *to)
{
    unsigned char *src = (unsigned char *) from, *dst = (unsigned char *) to;
    CARD16 seq = get16(src + 2);
    CARD32 time = get32(src + 4), arg = get32(src + 12);

    memset(dst, 0, sizeof(xEvent));
    dst[0] = src[0];
    dst[1] = src[1];
    swaps(&seq);
    swapl(&time);
    swapl(&arg);
    put16(dst + 2, seq);
    put32(dst + 4, time);
    put32(dst + 12, arg);
}

void
AppleWMSendEvent(int type, unsigned int mask, int which, int arg)
{
    WMEventPtr *pHead, cur;
    xEvent ev;
    unsigned char *b = (unsigned char *) &ev;

    if (!EventType || dixLookupResourceByType((void **) &pHead, eventResource, EventType,
                                              serverClient, DixReadAccess) != Success || !pHead)
        return;
    for (cur = *pHead; cur; cur = cur->next) {
        ClientPtr client = cur->client;

        if (!(cur->mask & mask) || client == serverClient || client->clientGone)
            continue;
        memset(&ev, 0, sizeof ev);
        b[0] = (unsigned char) (WMEventBase + type);
        b[1] = (unsigned char) which;
        put16(b + 2, (CARD16) client->sequence);
        put32(b + 4, GetTimeInMillis());
        put32(b + 12, (CARD32) arg);
        WriteEventsToClient(client, 1, &ev);
    }
}

/* ---------------------------------------------------------------- screen origin */

void
AppleWMSetScreenOrigin(WindowPtr pWin)
{
    static Atom atom;
    static unsigned long generation;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    INT32 data[2];

    if (generation != serverGeneration) {
        atom = MakeAtom("_NATIVE_SCREEN_ORIGIN", 21, TRUE);
        generation = serverGeneration;
    }
    data[0] = pScreen->x + darwinMainScreenX;
    data[1] = pScreen->y + darwinMainScreenY;
    dixChangeWindowProperty(serverClient, pWin, atom, XA_INTEGER, 32, PropModeReplace, 2, data,
                            TRUE);
}

/* ---------------------------------------------------------------- requests */

static int
lookupWindow(ClientPtr client, CARD32 id, WindowPtr *pWin)
{
    /* A window argument that names no window is a bad value, as the protocol says. */
    if (dixLookupWindow(pWin, id, client, DixReadAccess) != Success)
        return BadValue;
    return Success;
}

static int
procQueryVersion(ClientPtr client)
{
    unsigned char rep[32];

    startReply(client, rep);
    put16(rep + 8, APPLEWM_MAJOR_VERSION);
    put16(rep + 10, APPLEWM_MINOR_VERSION);
    put32(rep + 12, APPLEWM_PATCH_VERSION);
    if (client->swapped) {
        CARD16 seq = get16(rep + 2), major = get16(rep + 8), minor = get16(rep + 10);
        CARD32 len = get32(rep + 4), patch = get32(rep + 12);

        swaps(&seq);
        swapl(&len);
        swaps(&major);
        swaps(&minor);
        swapl(&patch);
        put16(rep + 2, seq);
        put32(rep + 4, len);
        put16(rep + 8, major);
        put16(rep + 10, minor);
        put32(rep + 12, patch);
    }
    WriteToClient(client, 32, rep);
    return Success;
}

static int
procFrameGetRect(ClientPtr client, const unsigned char *req)
{
    unsigned char rep[32];
    BoxRec inner, outer, result;
    int frameClass = get16(req + 4), frameRect = get16(req + 6);

    readBox(req + 8, &inner);
    readBox(req + 16, &outer);
    if (!appleWMProcs->FrameGetRect ||
        appleWMProcs->FrameGetRect(frameRect, frameClass, &outer, &inner, &result) != Success)
        return BadValue;
    startReply(client, rep);
    put16(rep + 8, (CARD16) result.x1);
    put16(rep + 10, (CARD16) result.y1);
    put16(rep + 12, (CARD16) (result.x2 - result.x1));
    put16(rep + 14, (CARD16) (result.y2 - result.y1));
    WriteToClient(client, 32, rep);
    return Success;
}

static int
procFrameHitTest(ClientPtr client, const unsigned char *req)
{
    unsigned char rep[32];
    BoxRec inner, outer;
    int frameClass = get16(req + 4), result = 0;
    INT16 x = (INT16) get16(req + 8), y = (INT16) get16(req + 10);

    readBox(req + 12, &inner);
    readBox(req + 20, &outer);
    if (!appleWMProcs->FrameHitTest ||
        appleWMProcs->FrameHitTest(frameClass, x, y, &outer, &inner, &result) != Success)
        return BadValue;
    startReply(client, rep);
    put32(rep + 8, (CARD32) result);
    WriteToClient(client, 32, rep);
    return Success;
}

static int
procFrameDraw(ClientPtr client, const unsigned char *req)
{
    WindowPtr pWin;
    BoxRec inner, outer;
    CARD32 titleLength = get32(req + 32);
    size_t available = (size_t) client->req_len * 4 - 36;
    int rc;

    rc = lookupWindow(client, get32(req + 8), &pWin);
    if (rc != Success)
        return rc;
    readBox(req + 16, &inner);
    readBox(req + 24, &outer);
    if (titleLength > available)
        return BadValue;
    if (!appleWMProcs->FrameDraw)
        return BadRequest;
    return appleWMProcs->FrameDraw(pWin, get16(req + 12), get16(req + 14), &outer, &inner,
                                   titleLength, req + 36);
}

/* Items: one shortcut byte, then a NUL-terminated title; read until the data or the count
 * runs out (a title without its NUL ends with the data). */
static int
procSetWindowMenu(ClientPtr client, const unsigned char *req)
{
    int count = get16(req + 4), n = 0;
    size_t length = (size_t) client->req_len * 4 - 8, pos = 0;
    const char **titles;
    char *shortcuts, *data;

    titles = calloc((size_t) count + 1, sizeof(char *));
    shortcuts = calloc((size_t) count + 1, 1);
    data = malloc(length + 1);
    if (!titles || !shortcuts || !data) {
        free(titles);
        free(shortcuts);
        free(data);
        return BadAlloc;
    }
    memcpy(data, req + 8, length);
    data[length] = 0;   /* ends a last title that has no NUL of its own */
    while (n < count && pos < length) {
        shortcuts[n] = data[pos++];
        titles[n] = data + pos;
        pos += strlen(data + pos) + 1;
        n++;
    }
    QuartzSetWindowMenu(n, titles, shortcuts);
    free(titles);
    free(shortcuts);
    free(data);
    return Success;
}

static int
ProcAppleWMDispatch(ClientPtr client)
{
    const unsigned char *req = (const unsigned char *) client->requestBuffer;
    int minor = req[1], rc;
    WindowPtr pWin, pParent;
    CARD32 word;

    if (minor == X_AppleWMQueryVersion) {
        if (client->req_len != requestLength[X_AppleWMQueryVersion])
            return BadLength;
        return procQueryVersion(client);
    }
    if (!client->local)
        return WMErrorBase + AppleWMClientNotLocal;
    if (minor > X_AppleWMLastRequest)
        return BadRequest;
    if (minor == X_AppleWMFrameDraw || minor == X_AppleWMSetWindowMenu) {
        if (client->req_len < requestLength[minor])
            return BadLength;
    }
    else if (client->req_len != requestLength[minor])
        return BadLength;

    switch (minor) {
    case X_AppleWMFrameGetRect:
        return procFrameGetRect(client, req);
    case X_AppleWMFrameHitTest:
        return procFrameHitTest(client, req);
    case X_AppleWMFrameDraw:
        return procFrameDraw(client, req);
    case X_AppleWMDisableUpdate:
        if (appleWMProcs->DisableUpdate && updateHolds[client->index] < 0xffff) {
            appleWMProcs->DisableUpdate();
            updateHolds[client->index]++;
        }
        return Success;
    case X_AppleWMReenableUpdate:
        /* Only a hold of this client's own is released. */
        if (appleWMProcs->EnableUpdate && updateHolds[client->index] > 0) {
            appleWMProcs->EnableUpdate();
            updateHolds[client->index]--;
        }
        return Success;
    case X_AppleWMSelectInput:
        return selectInput(client, get32(req + 4));
    case X_AppleWMSetWindowMenuCheck:
        word = get32(req + 4);
        QuartzMessageMainThread(kQuartzMsgSetWindowMenuCheck, &word, 4);
        return Success;
    case X_AppleWMSetFrontProcess:
        QuartzMessageMainThread(kQuartzMsgSetFrontProcess, NULL, 0);
        return Success;
    case X_AppleWMSetWindowLevel:
        rc = lookupWindow(client, get32(req + 4), &pWin);
        if (rc != Success)
            return rc;
        if (get32(req + 8) > AppleWMMaxWindowLevel)
            return BadValue;
        if (!appleWMProcs->SetWindowLevel)
            return BadRequest;
        return appleWMProcs->SetWindowLevel(pWin, (int) get32(req + 8));
    case X_AppleWMSetCanQuit:
        word = get32(req + 4);
        QuartzMessageMainThread(kQuartzMsgSetCanQuit, &word, 4);
        return Success;
    case X_AppleWMSetWindowMenu:
        return procSetWindowMenu(client, req);
    case X_AppleWMSendPSN:
        if (!appleWMProcs->SendPSN)
            return BadRequest;
        return appleWMProcs->SendPSN(get32(req + 4), get32(req + 8));
    case X_AppleWMAttachTransient:
        rc = lookupWindow(client, get32(req + 4), &pWin);
        if (rc != Success)
            return rc;
        pParent = NULL;
        if (get32(req + 8)) {
            rc = lookupWindow(client, get32(req + 8), &pParent);
            if (rc != Success)
                return rc;
        }
        if (!appleWMProcs->AttachTransient)
            return BadRequest;
        return appleWMProcs->AttachTransient(pWin, pParent);
    default:
        return BadRequest;
    }
}

/* Clients of the other byte order get the version and nothing else. */
static int
SProcAppleWMDispatch(ClientPtr client)
{
    unsigned char *req = (unsigned char *) client->requestBuffer;
    CARD16 length;

    if (!client->local)
        return WMErrorBase + AppleWMClientNotLocal;
    if (req[1] != X_AppleWMQueryVersion)
        return BadRequest;
    length = get16(req + 2);
    swaps(&length);
    put16(req + 2, length);
    if (client->req_len != requestLength[X_AppleWMQueryVersion])
        return BadLength;
    return procQueryVersion(client);
}

static void
AppleWMResetProc(ExtensionEntry *extEntry)
{
}

static void
releaseUpdateHolds(CallbackListPtr *list, void *closure, void *data)
{
    NewClientInfoRec *info = data;
    ClientPtr client = info->client;

    if (client->clientState != ClientStateGone && client->clientState != ClientStateRetained)
        return;
    while (updateHolds[client->index] > 0) {
        if (appleWMProcs && appleWMProcs->EnableUpdate)
            appleWMProcs->EnableUpdate();
        updateHolds[client->index]--;
    }
}

/* ---------------------------------------------------------------- registration */

void
AppleWMExtensionInit(AppleWMProcsPtr procsPtr)
{
    ExtensionEntry *extEntry;

    memset(updateHolds, 0, sizeof updateHolds);
    ClientType = CreateNewResourceType(WMFreeClient, "WMClient");
    EventType = CreateNewResourceType(WMFreeEvents, "WMEvent");
    eventResource = FakeClientID(0);
    __atomic_store_n(&eventMask, 0, __ATOMIC_RELAXED);
    if (!ClientType || !EventType) {
        ClientType = EventType = 0;
        return;
    }
    extEntry = AddExtension(APPLEWM_NAME, AppleWMNumberEvents, AppleWMNumberErrors,
                            ProcAppleWMDispatch, SProcAppleWMDispatch, AppleWMResetProc,
                            StandardMinorOpcode);
    if (!extEntry) {
        EventType = 0;
        return;
    }
    WMErrorBase = extEntry->errorBase;
    WMEventBase = extEntry->eventBase;
    EventSwapVector[WMEventBase + AppleWMControllerNotify] = (EventSwapPtr) swapEvent;
    EventSwapVector[WMEventBase + AppleWMActivationNotify] = (EventSwapPtr) swapEvent;
    EventSwapVector[WMEventBase + AppleWMPasteboardNotify] = (EventSwapPtr) swapEvent;
    appleWMProcs = procsPtr;
    AddCallback(&ClientStateCallback, releaseUpdateHolds, NULL);
}
