/*
 * The in-memory display mode: every screen is a framebuffer in memory and nothing is shown on
 * the host. It serves where no host display mode is installed (tests, headless runs).
 *
 * The displays are one 1024x768 display at (0,0), or the size given with -size; the environment
 * variable TQ_TEST_DISPLAYS replaces them with a list "WxH+X+Y[,WxH+X+Y...]" (global
 * coordinates, top-left origin), so that several displays can be laid out for tests. The
 * colour depth follows the desired depth (-depth or the "Depth" preference): 8 bits give a
 * PseudoColor screen, 15 bits a 15-bit TrueColor one, anything else 24-bit TrueColor.
 */
#include <dix-config.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/X.h>
#include "os.h"
#include "misc.h"
#include "scrnintstr.h"
#include "mipointer.h"
#include "mi.h"

#include "darwin.h"
#include "quartz.h"

#define MAX_MEMORY_DISPLAYS 16

typedef struct {
    int x, y, width, height;
} MemoryDisplay;

static MemoryDisplay displays[MAX_MEMORY_DISPLAYS];
static int displayCount;

typedef struct {
    void *bits;
    CloseScreenProcPtr CloseScreen;
} MemoryScreenRec;

static int
parseDisplays(const char *list)
{
    const char *p = list;
    int n = 0;

    while (p && *p && n < MAX_MEMORY_DISPLAYS) {
        MemoryDisplay d;
        int used = 0;

        if (sscanf(p, "%dx%d%d%d%n", &d.width, &d.height, &d.x, &d.y, &used) != 4 ||
            d.width <= 0 || d.height <= 0 || d.width > 16384 || d.height > 16384)
            return 0;
        displays[n++] = d;
        p += used;
        if (*p == ',')
            p++;
        else if (*p)
            return 0;
    }
    return n;
}

static void
memoryDisplayInit(void)
{
    const char *list = getenv("TQ_TEST_DISPLAYS");

    displayCount = list ? parseDisplays(list) : 0;
    if (list && !displayCount)
        ErrorF("TQ_TEST_DISPLAYS: cannot read \"%s\"; using one display\n", list);
    if (!displayCount) {
        displays[0].x = displays[0].y = 0;
        displays[0].width = darwinDesiredWidth > 0 ? darwinDesiredWidth : 1024;
        displays[0].height = darwinDesiredHeight > 0 ? darwinDesiredHeight : 768;
        displayCount = 1;
    }
    darwinScreensFound = displayCount;
}

static Bool
memoryAddScreen(int index, ScreenPtr pScreen)
{
    DarwinFramebufferPtr dfb = SCREEN_PRIV(pScreen);
    QuartzScreenPtr qs = QUARTZ_PRIV(pScreen);
    MemoryScreenRec *ms;
    const MemoryDisplay *d;

    if (index < 0 || index >= displayCount)
        return FALSE;
    d = &displays[index];

    DarwinSetColorFormat(dfb);

    dfb->x = d->x;
    dfb->y = d->y;
    dfb->width = d->width;
    dfb->height = d->height;
    dfb->pitch = ((d->width * dfb->bitsPerPixel / 8) + 3) & ~3;

    ms = calloc(1, sizeof *ms);
    if (!ms)
        return FALSE;
    ms->bits = calloc((size_t) dfb->pitch, (size_t) dfb->height);
    if (!ms->bits) {
        free(ms);
        return FALSE;
    }
    dfb->framebuffer = ms->bits;
    qs->modeData = ms;
    return TRUE;
}

static Bool
memoryCloseScreen(ScreenPtr pScreen)
{
    MemoryScreenRec *ms = QUARTZ_PRIV(pScreen)->modeData;
    Bool ret;

    pScreen->CloseScreen = ms->CloseScreen;
    ret = pScreen->CloseScreen(pScreen);
    free(ms->bits);
    free(ms);
    return ret;
}

static Bool
memorySetupScreen(int index, ScreenPtr pScreen)
{
    MemoryScreenRec *ms = QUARTZ_PRIV(pScreen)->modeData;

    if (!ms)
        return FALSE;
    ms->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = memoryCloseScreen;
    return TRUE;
}

/* The cursor is drawn into the framebuffer by the core's software cursor. */
static Bool
memoryCursorOffScreen(ScreenPtr *ppScreen, int *x, int *y)
{
    return DarwinCursorOffScreen(ppScreen, x, y);
}

static void
memoryWarpCursor(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y)
{
    DarwinWarpSwitchScreen(pDev, pScreen);
    miPointerWarpCursor(pDev, pScreen, x, y);
}

static void
memoryCrossScreen(ScreenPtr pScreen, Bool entering)
{
}

static miPointerScreenFuncRec memoryPointerScreenFuncs = {
    memoryCursorOffScreen,
    memoryCrossScreen,
    memoryWarpCursor
};

static Bool
memoryInitCursor(ScreenPtr pScreen)
{
    return miDCInitialize(pScreen, &memoryPointerScreenFuncs);
}

QuartzModeProcsRec quartzMemoryModeProcs = {
    .DisplayInit = memoryDisplayInit,
    .AddScreen = memoryAddScreen,
    .SetupScreen = memorySetupScreen,
    .InitCursor = memoryInitCursor,
};
