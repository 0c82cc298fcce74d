/*
 * The "XINERAMA" extension answered from a list of display rectangles: in rootless mode the X
 * server has one screen spanning every host display, and clients learn from this list where the
 * displays lie in it. The core's own Xinerama stays off while this one is registered.
 *
 * X server thread only.
 */
#include <dix-config.h>

#include <stdlib.h>
#include <string.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/panoramiXproto.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "dixstruct.h"
#include "extnsionst.h"
#include "extinit.h"
#include "windowstr.h"
#include "panoramiXh.h"

#include "quartz.h"
#include "pseudoramiX.h"

typedef struct {
    int x, y, width, height;
} PseudoramiXScreenRec;

static PseudoramiXScreenRec *screens;
static int screenCount;
static int screenCapacity;
static unsigned long registeredGeneration;

static int ProcPseudoramiXDispatch(ClientPtr client);
static int SProcPseudoramiXDispatch(ClientPtr client);
static void PseudoramiXResetProc(ExtensionEntry *extEntry);

void
PseudoramiXExtensionInit(int argc, char **argv)
{
    if (noPseudoramiXExtension)
        return;
    if (registeredGeneration == serverGeneration)
        return;

    /* The core's Xinerama would split the screen; this one only describes it. */
    noPanoramiXExtension = TRUE;
    if (!AddExtension(PANORAMIX_PROTOCOL_NAME, 0, 0, ProcPseudoramiXDispatch,
                      SProcPseudoramiXDispatch, PseudoramiXResetProc, StandardMinorOpcode)) {
        ErrorF("PseudoramiXExtensionInit(): AddExtension failed\n");
        ErrorF("%s Extension (PseudoramiX) failed to initialize\n", PANORAMIX_PROTOCOL_NAME);
        return;
    }
    registeredGeneration = serverGeneration;
}

void
PseudoramiXAddScreen(int x, int y, int w, int h)
{
    if (noPseudoramiXExtension)
        return;
    if (screenCount == screenCapacity) {
        int capacity = 2 * screenCount + 1;
        PseudoramiXScreenRec *grown = reallocarray(screens, capacity, sizeof *screens);

        /* Without room the display is left out; the ones already listed stay. */
        if (!grown) {
            ErrorF("PseudoramiXAddScreen: no memory for display %d\n", screenCount);
            return;
        }
        screens = grown;
        screenCapacity = capacity;
    }
    screens[screenCount].x = x;
    screens[screenCount].y = y;
    screens[screenCount].width = w;
    screens[screenCount].height = h;
    screenCount++;
}

void
PseudoramiXResetScreens(void)
{
    screenCount = 0;
}

int
PseudoramiXScreenCount(void)
{
    return screenCount;
}

static void
PseudoramiXResetProc(ExtensionEntry *extEntry)
{
    PseudoramiXResetScreens();
}

/* ---------------------------------------------------------------- requests */

/* GetState and GetScreenCount: one byte of answer about a window that must exist. */
static int
windowByteReply(ClientPtr client, Window window, CARD8 value)
{
    xPanoramiXGetStateReply rep;
    WindowPtr pWin;
    int rc;

    rc = dixLookupWindow(&pWin, window, client, DixGetAttrAccess);
    if (rc != Success)
        return rc;

    memset(&rep, 0, sizeof rep);
    rep.type = X_Reply;
    rep.state = value;
    rep.sequenceNumber = client->sequence;
    rep.length = 0;
    rep.window = window;
    if (client->swapped) {
        swaps(&rep.sequenceNumber);
        swapl(&rep.length);
        swapl(&rep.window);
    }
    WriteToClient(client, sizeof rep, &rep);
    return Success;
}

static int
ProcPseudoramiXGetState(ClientPtr client)
{
    REQUEST(xPanoramiXGetStateReq);

    REQUEST_SIZE_MATCH(xPanoramiXGetStateReq);
    return windowByteReply(client, stuff->window, !noPseudoramiXExtension);
}

static int
ProcPseudoramiXGetScreenCount(ClientPtr client)
{
    REQUEST(xPanoramiXGetScreenCountReq);

    REQUEST_SIZE_MATCH(xPanoramiXGetScreenCountReq);
    return windowByteReply(client, stuff->window, screenCount);
}

static int
ProcPseudoramiXGetScreenSize(ClientPtr client)
{
    REQUEST(xPanoramiXGetScreenSizeReq);
    xPanoramiXGetScreenSizeReply rep;
    WindowPtr pWin;
    int rc;

    REQUEST_SIZE_MATCH(xPanoramiXGetScreenSizeReq);
    rc = dixLookupWindow(&pWin, stuff->window, client, DixGetAttrAccess);
    if (rc != Success)
        return rc;
    /* A screen the list does not hold is refused before any rectangle is read. */
    if (stuff->screen >= (CARD32) screenCount) {
        client->errorValue = stuff->screen;
        return BadMatch;
    }

    memset(&rep, 0, sizeof rep);
    rep.type = X_Reply;
    rep.sequenceNumber = client->sequence;
    rep.length = 0;
    rep.width = screens[stuff->screen].width;
    rep.height = screens[stuff->screen].height;
    rep.window = stuff->window;
    rep.screen = stuff->screen;
    if (client->swapped) {
        swaps(&rep.sequenceNumber);
        swapl(&rep.length);
        swapl(&rep.width);
        swapl(&rep.height);
        swapl(&rep.window);
        swapl(&rep.screen);
    }
    WriteToClient(client, sizeof rep, &rep);
    return Success;
}

static int
ProcPseudoramiXIsActive(ClientPtr client)
{
    xXineramaIsActiveReply rep;

    REQUEST_SIZE_MATCH(xXineramaIsActiveReq);

    memset(&rep, 0, sizeof rep);
    rep.type = X_Reply;
    rep.sequenceNumber = client->sequence;
    rep.length = 0;
    rep.state = !noPseudoramiXExtension;
    if (client->swapped) {
        swaps(&rep.sequenceNumber);
        swapl(&rep.length);
        swapl(&rep.state);
    }
    WriteToClient(client, sizeof rep, &rep);
    return Success;
}

static int
ProcPseudoramiXQueryScreens(ClientPtr client)
{
    xXineramaQueryScreensReply rep;
    CARD32 number = noPseudoramiXExtension ? 0 : (CARD32) screenCount;
    CARD32 i;

    REQUEST_SIZE_MATCH(xXineramaQueryScreensReq);

    memset(&rep, 0, sizeof rep);
    rep.type = X_Reply;
    rep.sequenceNumber = client->sequence;
    rep.length = number * sz_XineramaScreenInfo >> 2;
    rep.number = number;
    if (client->swapped) {
        swaps(&rep.sequenceNumber);
        swapl(&rep.length);
        swapl(&rep.number);
    }
    WriteToClient(client, sizeof rep, &rep);

    for (i = 0; i < number; i++) {
        xXineramaScreenInfo info;

        info.x_org = screens[i].x;
        info.y_org = screens[i].y;
        info.width = screens[i].width;
        info.height = screens[i].height;
        if (client->swapped) {
            swaps(&info.x_org);
            swaps(&info.y_org);
            swaps(&info.width);
            swaps(&info.height);
        }
        WriteToClient(client, sz_XineramaScreenInfo, &info);
    }
    return Success;
}

static int
ProcPseudoramiXDispatch(ClientPtr client)
{
    REQUEST(xReq);

    switch (stuff->data) {
    case X_PanoramiXQueryVersion:
        return ProcPanoramiXQueryVersion(client);
    case X_PanoramiXGetState:
        return ProcPseudoramiXGetState(client);
    case X_PanoramiXGetScreenCount:
        return ProcPseudoramiXGetScreenCount(client);
    case X_PanoramiXGetScreenSize:
        return ProcPseudoramiXGetScreenSize(client);
    case X_XineramaIsActive:
        return ProcPseudoramiXIsActive(client);
    case X_XineramaQueryScreens:
        return ProcPseudoramiXQueryScreens(client);
    }
    return BadRequest;
}

/* Clients of the other byte order: the request's length and fields are swapped in place
 * before the length check; the handlers above swap their replies. */
static int
SProcPseudoramiXDispatch(ClientPtr client)
{
    REQUEST(xReq);

    swaps(&stuff->length);
    switch (stuff->data) {
    case X_PanoramiXQueryVersion:
        return ProcPanoramiXQueryVersion(client);
    case X_PanoramiXGetState: {
        REQUEST(xPanoramiXGetStateReq);

        REQUEST_SIZE_MATCH(xPanoramiXGetStateReq);
        swapl(&stuff->window);
        return ProcPseudoramiXGetState(client);
    }
    case X_PanoramiXGetScreenCount: {
        REQUEST(xPanoramiXGetScreenCountReq);

        REQUEST_SIZE_MATCH(xPanoramiXGetScreenCountReq);
        swapl(&stuff->window);
        return ProcPseudoramiXGetScreenCount(client);
    }
    case X_PanoramiXGetScreenSize: {
        REQUEST(xPanoramiXGetScreenSizeReq);

        REQUEST_SIZE_MATCH(xPanoramiXGetScreenSizeReq);
        swapl(&stuff->window);
        swapl(&stuff->screen);
        return ProcPseudoramiXGetScreenSize(client);
    }
    case X_XineramaIsActive:
        return ProcPseudoramiXIsActive(client);
    case X_XineramaQueryScreens:
        return ProcPseudoramiXQueryScreens(client);
    }
    return BadRequest;
}
