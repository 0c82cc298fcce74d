/*
 * The host pasteboard and the X cut buffer, exchanged when X11 is shown (host to X) and hidden
 * (X to host) while no X client (a pasteboard proxy) takes the pasteboard notifications. The
 * text is ISO Latin-1: CUT_BUFFER0 of type STRING, format 8, on the screens' root windows.
 * X server thread only.
 */
#include <dix-config.h>

#include <stdlib.h>
#include <string.h>

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "callback.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "propertyst.h"
#include "selection.h"

#include "quartz.h"
#include "quartzPasteboard.h"

/* The first CUT_BUFFER0 of type STRING and format 8, visiting the screens in order. */
char *
QuartzReadCutBuffer(void)
{
    int i;

    for (i = 0; i < screenInfo.numScreens; i++) {
        WindowPtr pRoot = screenInfo.screens[i]->root;
        PropertyPtr pProp;
        char *text;

        if (!pRoot ||
            dixLookupProperty(&pProp, pRoot, XA_CUT_BUFFER0, serverClient, DixReadAccess) != Success)
            continue;
        if (pProp->type != XA_STRING || pProp->format != 8)
            continue;
        text = malloc(pProp->size + 1);
        if (!text)
            return NULL;
        memcpy(text, pProp->data, pProp->size);
        text[pProp->size] = '\0';
        return text;
    }
    return NULL;
}

/* PRIMARY's owner is told it lost the selection, so that X clients paste the cut buffer. */
static void
releasePrimary(void)
{
    Selection *pSel;
    SelectionInfoRec info;
    Bool owned;

    if (dixLookupSelection(&pSel, XA_PRIMARY, serverClient, DixSetAttrAccess) != Success)
        return;

    if (pSel->client && pSel->client != serverClient) {
        xEvent event = { .u.u.type = SelectionClear };

        UpdateCurrentTime();
        event.u.selectionClear.time = currentTime.milliseconds;
        event.u.selectionClear.window = pSel->window;
        event.u.selectionClear.atom = XA_PRIMARY;
        TryClientEvents(pSel->client, NULL, &event, 1, NoEventMask, NoEventMask, NullGrab);
    }
    owned = pSel->window != None;
    pSel->window = None;
    pSel->pWin = NULL;
    pSel->client = NullClient;

    /* Clients watching the selection's owner (XFIXES) learn that it has none now. */
    if (!owned)
        return;
    info.selection = pSel;
    info.client = serverClient;
    info.kind = SelectionSetOwner;
    CallCallbacks(&SelectionCallback, &info);
}

void
QuartzReadPasteboard(void)
{
    char *cut = QuartzReadCutBuffer();
    char *text = QuartzReadCocoaPasteboard();
    int i;

    if (text && !(cut && strcmp(cut, text) == 0)) {
        size_t length = strlen(text);

        for (i = 0; i < screenInfo.numScreens; i++) {
            WindowPtr pRoot = screenInfo.screens[i]->root;

            if (pRoot)
                dixChangeWindowProperty(serverClient, pRoot, XA_CUT_BUFFER0, XA_STRING, 8,
                                        PropModeReplace, length, text, TRUE);
        }
        releasePrimary();
    }
    free(cut);
    free(text);
}

void
QuartzWritePasteboard(void)
{
    char *cut = QuartzReadCutBuffer();

    if (cut) {
        QuartzWriteCocoaPasteboard(cut);
        free(cut);
    }
}
