/*
 * Output initialisation: the pixmap formats, one X screen per screen the display mode reports,
 * and the placement of the screens in X coordinates. The display mode describes each screen's
 * framebuffer; this layer turns that description into an fb screen with its visuals, RENDER,
 * shared-memory pixmaps and default colour map.
 */
#include <dix-config.h>

#include <stdlib.h>
#include <string.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include "os.h"
#include "opaque.h"
#include "misc.h"
#include "servermd.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "colormapst.h"
#include "resource.h"
#include "mi.h"
#include "micmap.h"
#include "fb.h"
#include "picturestr.h"
#include "shmint.h"
#include "globals.h"
#include "dixstruct.h"

#include "darwin.h"
#include "quartz.h"

DevPrivateKeyRec darwinScreenKeyRec;
int darwinScreensFound = 0;

/* Logged only when the log's verbosity was raised (TQ_LOG, TQ_DEBUGMSG or DEBUG). */
#define DEBUG_LOG(...) LogMessageVerb(X_NONE, 1, __VA_ARGS__)

/* ---------------------------------------------------------------- the 8-bit static colour table */

/*
 * Entry i is pixel i. The first sixteen are the basic colours (0 white, 5 yellow, 15 black),
 * then a 6x6x6 colour cube, a grey ramp, and black at 255.
 */
typedef struct {
    unsigned short red, green, blue;
} DarwinColor;

static DarwinColor staticColorTable[256];

static void
buildStaticColorTable(void)
{
    static const unsigned char basic[16][3] = {
        {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
        {255, 0, 255}, {255, 255, 0}, {0, 255, 255}, {192, 192, 192},
        {128, 128, 128}, {128, 0, 0}, {0, 128, 0}, {0, 0, 128},
        {128, 0, 128}, {128, 128, 0}, {0, 128, 128}, {0, 0, 0}
    };
    int i, r, g, b;

    for (i = 0; i < 16; i++) {
        staticColorTable[i].red = basic[i][0] * 257;
        staticColorTable[i].green = basic[i][1] * 257;
        staticColorTable[i].blue = basic[i][2] * 257;
    }
    i = 16;
    for (r = 5; r >= 0; r--)
        for (g = 5; g >= 0; g--)
            for (b = 5; b >= 0; b--, i++) {
                staticColorTable[i].red = r * 0x3333;
                staticColorTable[i].green = g * 0x3333;
                staticColorTable[i].blue = b * 0x3333;
            }
    for (; i < 255; i++) {
        unsigned short level = (unsigned short) ((255 - i) * 0xFFFF / 24);

        staticColorTable[i].red = staticColorTable[i].green = staticColorTable[i].blue = level;
    }
    staticColorTable[255].red = staticColorTable[255].green = staticColorTable[255].blue = 0;
}

static void
fillStaticColormap(ScreenPtr pScreen)
{
    ColormapPtr pmap = NULL;
    int i;

    if (dixLookupResourceByType((void **) &pmap, pScreen->defColormap, RT_COLORMAP,
                                serverClient, DixUseAccess) != Success || !pmap)
        return;
    buildStaticColorTable();
    for (i = 0; i < 256 && i < pmap->pVisual->ColormapEntries; i++) {
        pmap->red[i].co.local.red = staticColorTable[i].red;
        pmap->red[i].co.local.green = staticColorTable[i].green;
        pmap->red[i].co.local.blue = staticColorTable[i].blue;
    }
}

/* ---------------------------------------------------------------- screens */

static Bool
DarwinSaveScreen(ScreenPtr pScreen, int on)
{
    return TRUE;
}

/* Screens added so far in this server generation. */
static int screensAdded;

static Bool
DarwinAddScreen(ScreenPtr pScreen, int argc, char **argv)
{
    DarwinFramebufferRec description;
    DarwinFramebufferPtr dfb = &description;
    int dpi, i;
    VisualPtr visual;

    /* The description lives in the screen's private (zero-filled by the core). */
    memset(SCREEN_PRIV(pScreen), 0, sizeof(DarwinFramebufferRec));

    if (!DarwinModeAddScreen(screensAdded, pScreen))
        return FALSE;
    screensAdded++;

    /*
     * Work on a copy: the layers set up below register screen privates of their own, which
     * moves the screen's private storage.
     */
    description = *SCREEN_PRIV(pScreen);

    miClearVisualTypes();
    switch (dfb->colorType) {
    case StaticColor:
        if (!miSetVisualTypes(dfb->depth, StaticColorMask, dfb->bitsPerComponent, StaticColor))
            return FALSE;
        break;
    case PseudoColor:
        if (!miSetVisualTypes(dfb->depth, PseudoColorMask, dfb->bitsPerComponent, PseudoColor))
            return FALSE;
        break;
    case TrueColor:
        if (!miSetVisualTypes(dfb->depth, TrueColorMask, dfb->bitsPerComponent, TrueColor))
            return FALSE;
        break;
    default:
        ErrorF("Unknown visual class %d for screen %d\n", dfb->colorType, pScreen->myNum);
        return FALSE;
    }
    if (!miSetPixmapDepths())
        return FALSE;

    dpi = monitorResolution ? monitorResolution : 75;
    if (dfb->bitsPerPixel < 8 || !fbScreenInit(pScreen, dfb->framebuffer, dfb->width, dfb->height,
                                                dpi, dpi, dfb->pitch / (dfb->bitsPerPixel / 8),
                                                dfb->bitsPerPixel))
        return FALSE;

    if (dfb->bitsPerPixel > 8) {
        int bpc = dfb->bitsPerComponent;
        unsigned long componentMask = (1UL << bpc) - 1;

        for (i = 0, visual = pScreen->visuals; i < pScreen->numVisuals; i++, visual++) {
            if (visual->class != TrueColor)
                continue;
            visual->offsetRed = 2 * bpc;
            visual->offsetGreen = bpc;
            visual->offsetBlue = 0;
            visual->redMask = componentMask << visual->offsetRed;
            visual->greenMask = componentMask << visual->offsetGreen;
            visual->blueMask = componentMask << visual->offsetBlue;
        }
    }

    if (!fbPictureInit(pScreen, 0, 0))
        return FALSE;
    ShmRegisterFbFuncs(pScreen);
    pScreen->SaveScreen = DarwinSaveScreen;

    if (!DarwinModeSetupScreen(pScreen->myNum, pScreen))
        return FALSE;
    if (!fbCreateDefColormap(pScreen))
        return FALSE;

    if (dfb->colorType == StaticColor && dfb->depth == 8)
        fillStaticColormap(pScreen);

    pScreen->x = dfb->x;
    pScreen->y = dfb->y;
    DEBUG_LOG("Screen %d added: %dx%d @ (%d,%d)\n", pScreen->myNum, dfb->width, dfb->height,
              dfb->x, dfb->y);
    return TRUE;
}

void
DarwinAdjustScreenOrigins(ScreenInfo *pScreenInfo)
{
    int i, left, top;

    if (pScreenInfo->numScreens < 1)
        return;

    /* The main screen is the leftmost one, and of equally left ones the topmost. */
    left = pScreenInfo->screens[0]->x;
    top = pScreenInfo->screens[0]->y;
    for (i = 1; i < pScreenInfo->numScreens; i++) {
        ScreenPtr pScreen = pScreenInfo->screens[i];

        if (pScreen->x < left || (pScreen->x == left && pScreen->y < top)) {
            left = pScreen->x;
            top = pScreen->y;
        }
    }
    darwinMainScreenX = left;
    darwinMainScreenY = top;

    if (left != 0 || top != 0) {
        for (i = 0; i < pScreenInfo->numScreens; i++) {
            ScreenPtr pScreen = pScreenInfo->screens[i];

            pScreen->x -= left;
            pScreen->y -= top;
            DEBUG_LOG("Screen %d placed at X11 coordinate (%d,%d).\n", i, pScreen->x, pScreen->y);
        }
    }
}

void
xf86SetRootClip(ScreenPtr pScreen, Bool enable)
{
    SetRootClip(pScreen, enable ? ROOT_CLIP_FULL : ROOT_CLIP_NONE);
}

void
InitOutput(ScreenInfo *pScreenInfo, int argc, char **argv)
{
    static const struct {
        int depth, bitsPerPixel;
    } formats[] = {
        {1, 1}, {4, 8}, {8, 8}, {15, 16}, {16, 16}, {24, 32}, {32, 32}
    };
    int i;

    pScreenInfo->imageByteOrder = LSBFirst;
    pScreenInfo->bitmapScanlineUnit = 32;
    pScreenInfo->bitmapScanlinePad = 32;
    pScreenInfo->bitmapBitOrder = LSBFirst;
    pScreenInfo->numPixmapFormats = 0;
    for (i = 0; i < (int) (sizeof formats / sizeof formats[0]); i++) {
        PixmapFormatRec *f = &pScreenInfo->formats[pScreenInfo->numPixmapFormats++];

        f->depth = formats[i].depth;
        f->bitsPerPixel = formats[i].bitsPerPixel;
        f->scanlinePad = 32;
    }

    DarwinGlxRegister();

    if (!dixRegisterPrivateKey(&darwinScreenKeyRec, PRIVATE_SCREEN, sizeof(DarwinFramebufferRec)))
        FatalError("Could not register the screen private\n");

    DarwinModeInitOutput(argc, argv);

    screensAdded = 0;
    for (i = 0; i < darwinScreensFound; i++)
        AddScreen(DarwinAddScreen, argc, argv);

    DarwinAdjustScreenOrigins(pScreenInfo);

    if (serverGeneration == 1)
        DarwinListenOnStandardSocket();
}
