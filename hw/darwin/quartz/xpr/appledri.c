/*
 * The "Apple-DRI" extension: local X clients ask for direct-rendering surfaces of their
 * drawables, and learn when the window plugin changes or destroys them. Clients of other
 * hosts get only the version and a "not capable" answer.
 *
 * X server thread only.
 */
#include <dix-config.h>

#include <stdint.h>
#include <string.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "dixstruct.h"
#include "extnsionst.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"

#include "xpr.h"
#include "dri.h"

#define APPLEDRINAME "Apple-DRI"
#define APPLEDRI_MAJOR_VERSION 1
#define APPLEDRI_MINOR_VERSION 0
#define APPLEDRI_PATCH_VERSION 0
#define APPLEDRI_NUMBER_EVENTS 4
#define APPLEDRI_NUMBER_ERRORS 2
/* The surface notification's code, from the extension's first event. */
#define APPLEDRI_SURFACE_NOTIFY 3

enum {
    X_AppleDRIQueryVersion = 0,
    X_AppleDRIQueryDirectRenderingCapable = 1,
    X_AppleDRICreateSurface = 2,
    X_AppleDRIDestroySurface = 3,
    X_AppleDRIAuthConnection = 4
};

/* Requests, with their lengths in 4-byte units. */
typedef struct {
    CARD8 reqType, driReqType;
    CARD16 length;
} xAppleDRIQueryVersionReq;                             /* 1 */

typedef struct {
    CARD8 reqType, driReqType;
    CARD16 length;
    CARD32 screen;
} xAppleDRIQueryDirectRenderingCapableReq;              /* 2 */

typedef struct {
    CARD8 reqType, driReqType;
    CARD16 length;
    CARD32 screen;
    CARD32 drawable;
    CARD32 client_id;
} xAppleDRICreateSurfaceReq;                            /* 4 */

typedef struct {
    CARD8 reqType, driReqType;
    CARD16 length;
    CARD32 screen;
    CARD32 drawable;
} xAppleDRIDestroySurfaceReq;                           /* 3 */

typedef struct {
    CARD8 reqType, driReqType;
    CARD16 length;
    CARD32 screen;
    CARD32 magic;
} xAppleDRIAuthConnectionReq;                           /* 3 */

/* Every reply is 32 bytes: type, pad, sequence, length, then the fields from byte 8. */
typedef struct {
    BYTE type, pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD8 data[24];
} xAppleDRIReply;

static int DRIEventBase, DRIErrorBase;

static void
startReply(ClientPtr client, xAppleDRIReply *rep)
{
    memset(rep, 0, sizeof *rep);
    rep->type = X_Reply;
    rep->sequenceNumber = client->sequence;
    rep->length = 0;
}

static void
put16(ClientPtr client, xAppleDRIReply *rep, int offset, CARD16 value)
{
    if (client->swapped)
        swaps(&value);
    memcpy(rep->data + offset - 8, &value, 2);
}

static void
put32(ClientPtr client, xAppleDRIReply *rep, int offset, CARD32 value)
{
    if (client->swapped)
        swapl(&value);
    memcpy(rep->data + offset - 8, &value, 4);
}

static int
sendReply(ClientPtr client, xAppleDRIReply *rep)
{
    if (client->swapped) {
        swaps(&rep->sequenceNumber);
        swapl(&rep->length);
    }
    WriteToClient(client, sizeof *rep, rep);
    return Success;
}

static void
AppleDRIResetProc(ExtensionEntry *extEntry)
{
}

/* ---------------------------------------------------------------- requests */

static int
ProcAppleDRIQueryVersion(ClientPtr client)
{
    xAppleDRIReply rep;

    REQUEST_SIZE_MATCH(xAppleDRIQueryVersionReq);
    startReply(client, &rep);
    put16(client, &rep, 8, APPLEDRI_MAJOR_VERSION);
    put16(client, &rep, 10, APPLEDRI_MINOR_VERSION);
    put32(client, &rep, 12, APPLEDRI_PATCH_VERSION);
    return sendReply(client, &rep);
}

static int
ProcAppleDRIQueryDirectRenderingCapable(ClientPtr client)
{
    REQUEST(xAppleDRIQueryDirectRenderingCapableReq);
    xAppleDRIReply rep;
    Bool capable = FALSE;

    REQUEST_SIZE_MATCH(xAppleDRIQueryDirectRenderingCapableReq);
    if (stuff->screen >= (CARD32) screenInfo.numScreens) {
        client->errorValue = stuff->screen;
        return BadValue;
    }
    if (!DRIQueryDirectRenderingCapable(screenInfo.screens[stuff->screen], &capable))
        capable = FALSE;
    startReply(client, &rep);
    rep.data[0] = client->local ? (capable != 0) : 0;
    return sendReply(client, &rep);
}

static int
ProcAppleDRIAuthConnection(ClientPtr client)
{
    REQUEST(xAppleDRIAuthConnectionReq);
    xAppleDRIReply rep;

    REQUEST_SIZE_MATCH(xAppleDRIAuthConnectionReq);
    if (stuff->screen >= (CARD32) screenInfo.numScreens) {
        client->errorValue = stuff->screen;
        return BadValue;
    }
    DRIAuthConnection(screenInfo.screens[stuff->screen], stuff->magic);
    startReply(client, &rep);
    put32(client, &rep, 8, 1);
    return sendReply(client, &rep);
}

/* The hook a client's surface gets: that client hears of changes to it. */
static void
surface_notify(void *arg, void *data)
{
    const unsigned int *notice = arg;
    int index = (int) (intptr_t) data;
    ClientPtr client;
    xEvent se;

    if (index < 0 || index >= currentMaxClients)
        return;
    client = clients[index];
    if (!client || client == serverClient || client->clientGone)
        return;
    memset(&se, 0, sizeof se);
    se.u.u.type = DRIEventBase + APPLEDRI_SURFACE_NOTIFY;
    se.u.u.detail = (BYTE) notice[1];
    se.u.u.sequenceNumber = client->sequence;
    se.u.keyButtonPointer.time = GetTimeInMillis();
    memcpy((char *) &se + 12, &notice[0], 4);
    WriteEventsToClient(client, 1, &se);
}

/* The drawable of a surface request, on the screen the request names; BadValue otherwise. */
static int
lookupDrawable(ClientPtr client, CARD32 screen, CARD32 drawable, DrawablePtr *pDrawable)
{
    if (screen >= (CARD32) screenInfo.numScreens) {
        client->errorValue = screen;
        return BadValue;
    }
    if (dixLookupDrawable(pDrawable, drawable, client, 0, DixReadAccess) != Success ||
        (*pDrawable)->pScreen != screenInfo.screens[screen]) {
        client->errorValue = drawable;
        return BadValue;
    }
    return Success;
}

static int
ProcAppleDRICreateSurface(ClientPtr client)
{
    REQUEST(xAppleDRICreateSurfaceReq);
    xAppleDRIReply rep;
    DrawablePtr pDrawable;
    unsigned int sid = 0, key[2] = { 0, 0 };
    int rc;

    REQUEST_SIZE_MATCH(xAppleDRICreateSurfaceReq);
    rc = lookupDrawable(client, stuff->screen, stuff->drawable, &pDrawable);
    if (rc != Success)
        return rc;
    if (!DRICreateSurface(screenInfo.screens[stuff->screen], stuff->drawable, pDrawable,
                          stuff->client_id, &sid, key, surface_notify,
                          (void *) (intptr_t) client->index))
        return BadValue;

    startReply(client, &rep);
    put32(client, &rep, 8, key[0]);
    put32(client, &rep, 12, key[1]);
    put32(client, &rep, 16, sid);
    sendReply(client, &rep);
    return client->noClientException;
}

static int
ProcAppleDRIDestroySurface(ClientPtr client)
{
    REQUEST(xAppleDRIDestroySurfaceReq);
    DrawablePtr pDrawable;
    int rc;

    REQUEST_SIZE_MATCH(xAppleDRIDestroySurfaceReq);
    rc = lookupDrawable(client, stuff->screen, stuff->drawable, &pDrawable);
    if (rc != Success)
        return rc;
    if (!DRIDestroySurface(screenInfo.screens[stuff->screen], stuff->drawable, pDrawable,
                           NULL, NULL))
        return BadValue;
    return client->noClientException;
}

static int
ProcAppleDRIDispatch(ClientPtr client)
{
    REQUEST(xReq);

    switch (stuff->data) {
    case X_AppleDRIQueryVersion:
        return ProcAppleDRIQueryVersion(client);
    case X_AppleDRIQueryDirectRenderingCapable:
        return ProcAppleDRIQueryDirectRenderingCapable(client);
    }
    /* Surfaces are for clients of this host only. */
    if (!client->local)
        return DRIErrorBase + 0;
    switch (stuff->data) {
    case X_AppleDRICreateSurface:
        return ProcAppleDRICreateSurface(client);
    case X_AppleDRIDestroySurface:
        return ProcAppleDRIDestroySurface(client);
    case X_AppleDRIAuthConnection:
        return ProcAppleDRIAuthConnection(client);
    }
    return BadRequest;
}

/* Clients of the other byte order: a renderer sharing this host's memory has its byte order,
 * so only the version is answered. */
static int
SProcAppleDRIDispatch(ClientPtr client)
{
    REQUEST(xReq);

    if (!client->local)
        return DRIErrorBase + 0;
    if (stuff->data != X_AppleDRIQueryVersion)
        return BadRequest;
    swaps(&stuff->length);
    return ProcAppleDRIQueryVersion(client);
}

static void
SNotifyEvent(xEvent *from, xEvent *to)
{
    CARD32 v32;
    CARD16 v16;

    memset(to, 0, sizeof *to);
    to->u.u.type = from->u.u.type;
    to->u.u.detail = from->u.u.detail;
    memcpy(&v16, (char *) from + 2, 2);
    swaps(&v16);
    memcpy((char *) to + 2, &v16, 2);
    memcpy(&v32, (char *) from + 4, 4);
    swapl(&v32);
    memcpy((char *) to + 4, &v32, 4);
    memcpy(&v32, (char *) from + 12, 4);
    swapl(&v32);
    memcpy((char *) to + 12, &v32, 4);
}

void
AppleDRIExtensionInit(void)
{
    ExtensionEntry *extEntry;

    if (!DRIExtensionInit())
        return;
    extEntry = AddExtension(APPLEDRINAME, APPLEDRI_NUMBER_EVENTS, APPLEDRI_NUMBER_ERRORS,
                            ProcAppleDRIDispatch, SProcAppleDRIDispatch, AppleDRIResetProc,
                            StandardMinorOpcode);
    if (!extEntry)
        return;
    DRIEventBase = extEntry->eventBase;
    DRIErrorBase = extEntry->errorBase;
    EventSwapVector[DRIEventBase + APPLEDRI_SURFACE_NOTIFY] = (EventSwapPtr) SNotifyEvent;
}
