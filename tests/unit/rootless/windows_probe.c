/*
 * Pure parts of the rootless layer exercised without a server: the frame gravity code and the
 * top-level ancestor of a window, over hand-built window records.
 */
#include <dix-config.h>

#include <string.h>

#include "rootlessCommon.h"
#include "windows_probe.h"

unsigned int
probe_frame_gravity(int oldX, int oldY, unsigned int oldW, unsigned int oldH,
                    unsigned int oldBW, int newX, int newY, unsigned int newW,
                    unsigned int newH, unsigned int newBW)
{
    return RootlessFrameGravity(oldX, oldY, oldW, oldH, oldBW, newX, newY, newW, newH, newBW);
}

int
probe_top_level(const int *parents, int count, int index)
{
    WindowRec windows[16];
    WindowPtr top;
    int i;

    if (count > 16)
        return -2;
    memset(windows, 0, sizeof windows);
    for (i = 0; i < count; i++)
        windows[i].parent = parents[i] < 0 ? NULL : &windows[parents[i]];
    top = TopLevelParent(&windows[index]);
    return top ? (int) (top - windows) : -1;
}
