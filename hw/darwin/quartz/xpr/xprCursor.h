/*
 * The X cursor as the host's pointer (xprCursor.c): the display mode's init-cursor,
 * suspend-screen and resume-screen procedures, and the image conversion they use.
 */
#ifndef XPRCURSOR_H
#define XPRCURSOR_H

#include "scrnintstr.h"
#include "cursorstr.h"

/* The size QueryBestSize answers for cursors, and the largest cursor the host is handed. */
#define QUARTZ_CURSOR_BEST 32
#define QUARTZ_CURSOR_MAX 256

/* A cursor image for the plugin: premultiplied pixels whose bytes are alpha, red, green, blue. */
typedef struct {
    unsigned int width, height, rowBytes;
    int hotX, hotY;
    unsigned char data[];
} QuartzCursorImage;

Bool QuartzInitCursor(ScreenPtr pScreen);
void QuartzSuspendXCursor(ScreenPtr pScreen);
void QuartzResumeXCursor(ScreenPtr pScreen, int x, int y);

/* Row size of the converted image: width x 4 for ARGB cursors, rounded up to 32 bytes for
 * two-colour ones. */
unsigned int QuartzCursorRowBytes(const CursorBits *bits);
/* The converted image (free() it), or NULL for an empty or too large cursor or no memory. An
 * empty two-colour mask gives a transparent image. */
QuartzCursorImage *QuartzConvertCursor(const CursorBits *bits, unsigned short foreRed,
                                       unsigned short foreGreen, unsigned short foreBlue,
                                       unsigned short backRed, unsigned short backGreen,
                                       unsigned short backBlue);
/* TRUE for the first warp of the process (which is then only recorded), FALSE afterwards. */
Bool QuartzWarpFirstIgnored(void);

#endif
