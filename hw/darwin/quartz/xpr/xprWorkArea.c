/*
 * The usable area of each host display, published on the root window as "_TQ_WORKAREA"
 * (four CARDINALs per display: x, y, width, height in X coordinates) while PseudoramiX joins
 * the displays into one screen.
 */
#include <dix-config.h>

#include <stdlib.h>

#include <X11/X.h>
#include <X11/Xatom.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "property.h"
#include "scrnintstr.h"
#include "windowstr.h"

#include "darwin.h"
#include "quartz.h"
#include "xpr.h"
#include "Displays.h"
#include "SystemLog.h"

Bool
xprComputeWorkArea(INT32 **data, int *count)
{
    int screens = TQDisplayCount();
    TQRect first;
    INT32 *values;
    int i, n = 0;

    *data = NULL;
    *count = 0;
    if (screens <= 0 || TQDisplayBounds(0, &first) != 0) {
        TQSystemLog("No screens");
        return FALSE;
    }
    values = calloc((size_t) screens * 4, sizeof(INT32));
    if (!values)
        return FALSE;
    for (i = 0; i < screens; i++) {
        TQRect visible;

        if (TQDisplayVisibleFrame(i, &visible) != 0)
            continue;
        /* The display list is in global coordinates with a top-left origin already. */
        values[n++] = (INT32) (visible.x - darwinMainScreenX);
        values[n++] = (INT32) (visible.y - darwinMainScreenY);
        values[n++] = (INT32) visible.width;
        values[n++] = (INT32) visible.height;
    }
    if (n != screens * 4)
        FatalError("assert failed on line %d of %s!\n", 59, "hw/darwin/quartz/xpr/xprWorkArea");
    *data = values;
    *count = n;
    return TRUE;
}

void
setWorkArea(ScreenPtr pScreen)
{
    static Atom workArea;
    static unsigned long workAreaGeneration;
    INT32 *data;
    int count;

    if (noPseudoramiXExtension)
        return;
    if (workAreaGeneration != serverGeneration) {
        workArea = MakeAtom("_TQ_WORKAREA", 12, TRUE);
        workAreaGeneration = serverGeneration;
    }
    if (!xprComputeWorkArea(&data, &count)) {
        DeleteProperty(serverClient, pScreen->root, workArea);
        return;
    }
    dixChangeWindowProperty(serverClient, pScreen->root, workArea, XA_CARDINAL, 32,
                            PropModeReplace, count, data, TRUE);
    free(data);
}
