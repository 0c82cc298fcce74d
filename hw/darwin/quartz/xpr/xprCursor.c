/*
 * The X cursor shown as the host's own pointer. The core keeps its pointer and sprite logic;
 * the sprite operations hand a converted image to the window plugin, which shows it over every
 * frame, and a warp moves the host pointer. X server thread only.
 */
#include <dix-config.h>

#include <stdlib.h>
#include <string.h>

#include <X11/X.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "scrnintstr.h"
#include "cursorstr.h"
#include "inputstr.h"
#include "mipointer.h"
#include "dixevents.h"
#include "privates.h"

#include "darwin.h"
#include "quartz.h"
#include "xpr.h"
#include "xprCursor.h"

typedef struct {
    int visible;                            /* the last show or hide sent to the plugin */
    QueryBestSizeProcPtr QueryBestSize;     /* the screen's procedure beneath ours */
} QuartzCursorScreenRec;

static DevPrivateKeyRec darwinCursorScreenKeyRec;
#define darwinCursorScreenKey (&darwinCursorScreenKeyRec)
/* The converted image of a cursor, in its screen-0 slot. */
static DevScreenPrivateKeyRec darwinCursorImageKeyRec;
#define darwinCursorImageKey (&darwinCursorImageKeyRec)

/* Whether any warp has been asked for since the process started. */
static Bool warpSeen;

#define CURSOR_PRIV(pScreen) ((QuartzCursorScreenRec *) \
    dixLookupPrivate(&(pScreen)->devPrivates, darwinCursorScreenKey))

static QuartzCursorImage *
imageOf(CursorPtr pCursor, ScreenPtr pScreen)
{
    return dixLookupScreenPrivate(&pCursor->devPrivates, darwinCursorImageKey, pScreen);
}

static void
setImage(CursorPtr pCursor, ScreenPtr pScreen, QuartzCursorImage *image)
{
    dixSetScreenPrivate(&pCursor->devPrivates, darwinCursorImageKey, pScreen, image);
}

/* ---------------------------------------------------------------- conversion */

unsigned int
QuartzCursorRowBytes(const CursorBits *bits)
{
    if (bits->argb)
        return (unsigned int) bits->width * 4;
    /* Two-colour images: rows rounded up to a multiple of 32 bytes. */
    return ((unsigned int) bits->width * 4 + 31) & 0x7FFE0;
}

QuartzCursorImage *
QuartzConvertCursor(const CursorBits *bits, unsigned short foreRed, unsigned short foreGreen,
                    unsigned short foreBlue, unsigned short backRed,
                    unsigned short backGreen, unsigned short backBlue)
{
    unsigned int w = bits->width, h = bits->height;
    unsigned int rowBytes = QuartzCursorRowBytes(bits);
    QuartzCursorImage *image;
    unsigned int x, y;

    if (w == 0 || h == 0 || w > QUARTZ_CURSOR_MAX || h > QUARTZ_CURSOR_MAX)
        return NULL;
    image = calloc(1, sizeof *image + (size_t) rowBytes * h);
    if (!image)
        return NULL;
    image->width = w;
    image->height = h;
    image->rowBytes = rowBytes;
    image->hotX = bits->xhot;
    image->hotY = bits->yhot;

    if (bits->argb) {
        /* The core keeps ARGB cursors as RENDER made them: already premultiplied. Only the
         * byte order changes, to alpha, red, green, blue in memory. */
        for (y = 0; y < h; y++) {
            const CARD32 *src = bits->argb + (size_t) y * w;
            unsigned char *dst = image->data + (size_t) y * rowBytes;

            for (x = 0; x < w; x++, dst += 4) {
                CARD32 p = src[x];

                dst[0] = (unsigned char) (p >> 24);
                dst[1] = (unsigned char) (p >> 16);
                dst[2] = (unsigned char) (p >> 8);
                dst[3] = (unsigned char) p;
            }
        }
    }
    else {
        unsigned int srcRow = ((w + 31) / 32) * 4;
        const unsigned char fore[4] = { 0xFF, foreRed >> 8, foreGreen >> 8, foreBlue >> 8 };
        const unsigned char back[4] = { 0xFF, backRed >> 8, backGreen >> 8, backBlue >> 8 };
        Bool emptyMask = TRUE;

        for (y = 0; y < h * srcRow && emptyMask; y++)
            emptyMask = bits->mask[y] == 0;
        for (y = 0; y < h && !emptyMask; y++) {
            const unsigned char *src = bits->source + (size_t) y * srcRow;
            const unsigned char *mask = bits->mask + (size_t) y * srcRow;
            unsigned char *dst = image->data + (size_t) y * rowBytes;

            for (x = 0; x < w; x++, dst += 4) {
                unsigned int bit = 1u << (x & 7);

                if (!(mask[x >> 3] & bit))
                    continue;
                memcpy(dst, (src[x >> 3] & bit) ? fore : back, 4);
            }
        }
    }
    return image;
}

/* ---------------------------------------------------------------- sprite operations */

static Bool
QuartzRealizeCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    QuartzCursorImage *image;

    if (!pCursor || !pCursor->bits)
        return FALSE;
    setImage(pCursor, pScreen, NULL);
    if (pScreen->myNum != 0)
        return imageOf(pCursor, screenInfo.screens[0]) != NULL;

    image = QuartzConvertCursor(pCursor->bits, pCursor->foreRed, pCursor->foreGreen,
                                pCursor->foreBlue, pCursor->backRed, pCursor->backGreen,
                                pCursor->backBlue);
    if (!image)
        return FALSE;
    setImage(pCursor, pScreen, image);
    return TRUE;
}

static Bool
QuartzUnrealizeCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    if (pScreen->myNum == 0)
        free(imageOf(pCursor, pScreen));
    setImage(pCursor, pScreen, NULL);
    return TRUE;
}

/*
 * The plugin's cursor is shown only over the frames (the host keeps a cursor per window), so
 * it follows the X cursor whether or not X11 is the active application: the pointer over an
 * X window shows that window's cursor, as over any other window of the desktop.
 */
static void
QuartzSetCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor, int x, int y)
{
    QuartzCursorScreenRec *priv = CURSOR_PRIV(pScreen);

    if (!priv)
        return;
    if (!pCursor) {
        if (priv->visible) {
            xp_hide_cursor_ptr();
            priv->visible = FALSE;
        }
        return;
    }
    {
        QuartzCursorImage *image = imageOf(pCursor, screenInfo.screens[0]);

        if (image)
            xp_set_cursor_ptr(image->width, image->height, image->hotX, image->hotY,
                              image->data, (int) image->rowBytes);
    }
    if (!priv->visible) {
        xp_show_cursor_ptr();
        priv->visible = TRUE;
    }
}

static void
QuartzMoveCursor(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y)
{
}

static Bool
QuartzDeviceCursorInitialize(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    return TRUE;
}

static void
QuartzDeviceCursorCleanup(DeviceIntPtr pDev, ScreenPtr pScreen)
{
}

static miPointerSpriteFuncRec quartzSpriteFuncsRec = {
    QuartzRealizeCursor,
    QuartzUnrealizeCursor,
    QuartzSetCursor,
    QuartzMoveCursor,
    QuartzDeviceCursorInitialize,
    QuartzDeviceCursorCleanup,
};

/* ---------------------------------------------------------------- pointer-screen operations */

/* With one X screen per display (PseudoramiX off) the pointer goes to the display under it. */
static Bool
QuartzCursorOffScreen(ScreenPtr *ppScreen, int *x, int *y)
{
    return DarwinCursorOffScreen(ppScreen, x, y);
}

static void
QuartzCrossScreen(ScreenPtr pScreen, Bool entering)
{
}

Bool
QuartzWarpFirstIgnored(void)
{
    if (!warpSeen) {
        warpSeen = TRUE;
        return TRUE;
    }
    return FALSE;
}

static void
QuartzWarpCursor(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y)
{
    /* The first warp of the process comes from the server's own start-up. */
    if (QuartzWarpFirstIgnored())
        return;
    DarwinWarpSwitchScreen(pDev, pScreen);
    if (quartzServerVisible)
        xp_warp_cursor_ptr(x + darwinMainScreenX + pScreen->x,
                           y + darwinMainScreenY + pScreen->y);
    miPointerWarpCursor(pDev, pScreen, x, y);
    miPointerUpdateSprite(pDev);
}

static miPointerScreenFuncRec quartzScreenFuncsRec = {
    QuartzCursorOffScreen,
    QuartzCrossScreen,
    QuartzWarpCursor,
};

/* ---------------------------------------------------------------- screen */

static void
QuartzCursorQueryBestSize(int class, unsigned short *width, unsigned short *height,
                          ScreenPtr pScreen)
{
    QuartzCursorScreenRec *priv = CURSOR_PRIV(pScreen);

    if (class == CursorShape) {
        *width = QUARTZ_CURSOR_BEST;
        *height = QUARTZ_CURSOR_BEST;
        return;
    }
    if (priv && priv->QueryBestSize)
        priv->QueryBestSize(class, width, height, pScreen);
}

Bool
QuartzInitCursor(ScreenPtr pScreen)
{
    QuartzCursorScreenRec *priv;

    if (!dixRegisterPrivateKey(darwinCursorScreenKey, PRIVATE_SCREEN,
                               sizeof(QuartzCursorScreenRec)) ||
        !dixRegisterScreenPrivateKey(darwinCursorImageKey, pScreen, PRIVATE_CURSOR, 0))
        return FALSE;
    if (!miPointerInitialize(pScreen, &quartzSpriteFuncsRec, &quartzScreenFuncsRec, FALSE))
        return FALSE;
    priv = CURSOR_PRIV(pScreen);
    priv->QueryBestSize = pScreen->QueryBestSize;
    pScreen->QueryBestSize = QuartzCursorQueryBestSize;
    priv->visible = TRUE;
    return TRUE;
}

void
QuartzSuspendXCursor(ScreenPtr pScreen)
{
}

void
QuartzResumeXCursor(ScreenPtr pScreen, int x, int y)
{
    DeviceIntPtr pDev = inputInfo.pointer;
    WindowPtr pWin;
    CursorPtr pCursor;

    if (!pDev || !pDev->spriteInfo || !pDev->spriteInfo->sprite)
        return;
    pWin = GetSpriteWindow(pDev);
    if (!pWin || pWin->drawable.pScreen != pScreen)
        return;
    pCursor = GetSpriteCursor(pDev);
    if (pCursor)
        QuartzSetCursor(pDev, pScreen, pCursor, x, y);
}
