/*
 * RandR of the window-plugin display mode: X clients change the main display's resolution.
 * The sizes offered are the main display's hardware-safe modes, after one pseudo mode of the
 * X screen's starting size that stands for leaving full-screen mode. A real mode switches the
 * main display through the application object's full-screen switch (which captures it through
 * the display service); the pseudo mode leaves full-screen mode again. While the display is
 * captured, frames sit at the shielding level; the levels they return to are recorded here and
 * restored with the pseudo mode, deferred for a frame being drawn.
 *
 * X server thread only. The switches run on the main thread while this thread waits (a quit
 * decided meanwhile ends the wait).
 */
#include <dix-config.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <X11/X.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "privates.h"
#include "randrstr.h"

#include "darwin.h"
#include "quartz.h"
#include "xpr.h"
#include "Displays.h"
#include "DisplayModes.h"

/* The application object's full-screen switch (quartzCommon.h). A server without the
 * application side (tests of this mode alone) asks the display service directly. */
int QuartzAppIsInFullScreenMode(void) __attribute__((weak));
int QuartzAppSwitchToFullScreenMode(const TQDisplayMode *mode) __attribute__((weak));
int QuartzAppSwitchToNonFullScreenMode(void) __attribute__((weak));

static Bool
inFullScreenMode(void)
{
    return QuartzAppIsInFullScreenMode ? QuartzAppIsInFullScreenMode()
                                       : TQDisplayIsInFullScreenMode();
}

static Bool
switchToFullScreenMode(const TQDisplayMode *mode)
{
    return QuartzAppSwitchToFullScreenMode ? QuartzAppSwitchToFullScreenMode(mode)
                                           : TQDisplaySwitchToMode(mode) == 0;
}

static Bool
switchToNonFullScreenMode(void)
{
    return QuartzAppSwitchToNonFullScreenMode ? QuartzAppSwitchToNonFullScreenMode()
                                              : TQDisplayRestoreMode() == 0;
}

/* One mode of the table: its key (size and whole rate) and the display mode behind it. */
typedef struct {
    int width, height, rate;
    TQDisplayMode mode;
    Bool pseudo;
} XprRandRMode;

typedef struct {
    Bool built;
    double mmWidth, mmHeight;
    int count;
    XprRandRMode modes[TQ_MAX_DISPLAY_MODES + 1];   /* the pseudo mode first */
} XprRandRScreenRec;

static DevPrivateKeyRec xprRandrScreenKeyRec;
#define xprRandrScreenPrivateIndex (&xprRandrScreenKeyRec)

/* Native window id -> level outside full-screen mode; -> pending restore for a frame being
 * drawn (the null marker, or a level to apply when the drawing ends). */
static x_hash_table *xprRandRAdjustedWindowLevels;
static x_hash_table *xprRandRPendingWindowRestores;

#define LEVEL_VALUE(level) ((void *) (uintptr_t) ((unsigned) (level) + 0x10000u))
#define VALUE_LEVEL(value) ((int) ((uintptr_t) (value) - 0x10000u))
#define PENDING_NULL ((void *) (uintptr_t) 1)
#define WINDOW_KEY(id) ((void *) (uintptr_t) (id))

/* The plugin's levels: frames sit at the normal level outside full-screen mode. */
#define BASE_LEVEL XP_LEVEL_NORMAL
#define NORMAL_LEVEL XP_LEVEL_NORMAL

static int
wholeRate(double rate)
{
    int r = (int) lround(rate);

    return r == 0 ? 60 : r;
}

/* ---------------------------------------------------------------- the mode table */

/* TRUE when candidate is worse than kept in one respect (kept is then not replaced). */
static Bool
worseMode(const TQDisplayMode *candidate, const TQDisplayMode *kept, Bool only640x480Rule)
{
    if (only640x480Rule) {
        if (candidate->bitsPerPixel > kept->bitsPerPixel)
            return TRUE;
    }
    else if (candidate->bitsPerPixel < kept->bitsPerPixel ||
             candidate->samplesPerPixel < kept->samplesPerPixel ||
             candidate->bitsPerSample < kept->bitsPerSample)
        return TRUE;
    return (candidate->stretched && !kept->stretched) ||
        (candidate->interlaced && !kept->interlaced) ||
        (candidate->televisionOutput && !kept->televisionOutput);
}

static XprRandRMode *
findMode(XprRandRScreenRec *table, int width, int height, int rate)
{
    int i;

    for (i = 0; i < table->count; i++)
        if (table->modes[i].width == width && table->modes[i].height == height &&
            table->modes[i].rate == rate)
            return &table->modes[i];
    return NULL;
}

static XprRandRScreenRec *
xprRandRGetModes(ScreenPtr pScreen)
{
    XprRandRScreenRec *table = dixLookupPrivate(&pScreen->devPrivates, xprRandrScreenPrivateIndex);
    TQDisplayMode current, available[TQ_MAX_DISPLAY_MODES];
    double mmWidth = 0, mmHeight = 0;
    int n, i;

    if (!table)
        return NULL;
    if (table->built)
        return table;
    if (TQDisplayPhysicalSize(&mmWidth, &mmHeight) != 0 || mmWidth <= 0.01 || mmHeight <= 0.01)
        return NULL;
    if (TQDisplayCurrentMode(&current) != 0)
        return NULL;

    memset(table, 0, sizeof *table);
    table->modes[0].width = pScreen->width;
    table->modes[0].height = pScreen->height;
    table->modes[0].rate = wholeRate(current.refreshRate);
    table->modes[0].mode = current;
    table->modes[0].pseudo = TRUE;
    table->count = 1;

    n = TQDisplayAvailableModes(available, TQ_MAX_DISPLAY_MODES);
    for (i = 0; i < n; i++) {
        const TQDisplayMode *m = &available[i];
        int rate = wholeRate(m->refreshRate);
        XprRandRMode *entry;

        if (!m->safeForHardware)
            continue;
        /* The pseudo mode stands for the X screen's own size. */
        if (rate == table->modes[0].rate && m->width == pScreen->width &&
            m->height == pScreen->height)
            continue;
        entry = findMode(table, m->width, m->height, rate);
        if (!entry) {
            entry = &table->modes[table->count++];
            entry->width = m->width;
            entry->height = m->height;
            entry->rate = rate;
            entry->mode = *m;
        }
        else if (!entry->pseudo && !worseMode(m, &entry->mode, FALSE)) {
            entry->mode = *m;
        }
    }
    table->mmWidth = mmWidth;
    table->mmHeight = mmHeight;
    table->built = TRUE;
    return table;
}

/* ---------------------------------------------------------------- window levels */

Bool
xprRandRGetWindowLevel(int *level)
{
    if (!level || !TQDisplayMainCaptured())
        return FALSE;
    *level = XP_LEVEL_SHIELDING;
    return TRUE;
}

static Bool
lookup(x_hash_table *h, unsigned int id, void **value)
{
    void *key = NULL;

    if (!h)
        return FALSE;
    *value = x_hash_table_lookup(h, WINDOW_KEY(id), &key);
    return key != NULL;
}

static void
setFrameLevel(unsigned int id, int level)
{
    xp_window_changes wc;

    memset(&wc, 0, sizeof wc);
    wc.level = level;
    xp_configure_window_ptr((xp_window_id) id, XP_LEVEL, &wc);
}

void
xprRandRNoteAdjustedWindow(unsigned int id, int level)
{
    void *value;

    if (!xprRandRAdjustedWindowLevels)
        return;
    if (level != BASE_LEVEL)
        x_hash_table_replace(xprRandRAdjustedWindowLevels, WINDOW_KEY(id), LEVEL_VALUE(level));
    else if (!lookup(xprRandRAdjustedWindowLevels, id, &value))
        x_hash_table_insert(xprRandRAdjustedWindowLevels, WINDOW_KEY(id), LEVEL_VALUE(NORMAL_LEVEL));
    /* A deferred level is dropped: the level chosen now stays when the drawing ends. */
    if (lookup(xprRandRPendingWindowRestores, id, &value))
        x_hash_table_replace(xprRandRPendingWindowRestores, WINDOW_KEY(id), PENDING_NULL);
}

void
xprRandRWindowDestroyed(unsigned int id)
{
    if (xprRandRAdjustedWindowLevels)
        x_hash_table_remove(xprRandRAdjustedWindowLevels, WINDOW_KEY(id));
    if (xprRandRPendingWindowRestores)
        x_hash_table_remove(xprRandRPendingWindowRestores, WINDOW_KEY(id));
}

void
xprRandRSuspendWindowConfigures(unsigned int id)
{
    void *value;

    if (lookup(xprRandRAdjustedWindowLevels, id, &value) &&
        !lookup(xprRandRPendingWindowRestores, id, &value))
        x_hash_table_insert(xprRandRPendingWindowRestores, WINDOW_KEY(id), PENDING_NULL);
}

void
xprRandRResumeWindowConfigures(unsigned int id)
{
    void *value;

    if (!lookup(xprRandRPendingWindowRestores, id, &value))
        return;
    if (value != PENDING_NULL)
        setFrameLevel(id, VALUE_LEVEL(value));
    x_hash_table_remove(xprRandRPendingWindowRestores, WINDOW_KEY(id));
}

typedef struct {
    unsigned int ids[256];
    int count;
} WindowIds;

static void
collectId(void *key, void *value, void *data)
{
    WindowIds *ids = data;

    if (ids->count < (int) (sizeof ids->ids / sizeof ids->ids[0]))
        ids->ids[ids->count++] = (unsigned int) (uintptr_t) key;
}

/* Leaving full-screen mode: every recorded window returns to its level (later for a frame
 * being drawn), and the records are emptied. */
static void
restoreWindowLevels(void)
{
    WindowIds ids;
    int i;

    do {
        ids.count = 0;
        x_hash_table_foreach(xprRandRAdjustedWindowLevels, collectId, &ids);
        for (i = 0; i < ids.count; i++) {
            void *level = NULL, *pending;

            lookup(xprRandRAdjustedWindowLevels, ids.ids[i], &level);
            if (lookup(xprRandRPendingWindowRestores, ids.ids[i], &pending))
                x_hash_table_replace(xprRandRPendingWindowRestores, WINDOW_KEY(ids.ids[i]), level);
            else
                setFrameLevel(ids.ids[i], VALUE_LEVEL(level));
            x_hash_table_remove(xprRandRAdjustedWindowLevels, WINDOW_KEY(ids.ids[i]));
        }
    } while (ids.count > 0);
}

/* ---------------------------------------------------------------- the screen's new size */

static void
resizeScreen(ScreenPtr pScreen, int width, int height)
{
    /* The displays as they stand now: the captured main display alone, or all of them. */
    if (!noPseudoramiXExtension && PseudoramiXResetScreens && PseudoramiXAddScreen) {
        PseudoramiXResetScreens();
        if (inFullScreenMode()) {
            PseudoramiXAddScreen(0, 0, width, height);
        }
        else if (quartzProcs && quartzProcs->AddPseudoramiXScreens) {
            int x, y, w, h;

            quartzProcs->AddPseudoramiXScreens(&x, &y, &w, &h);
        }
    }
    QuartzSetScreenSize(pScreen, width, height);
    SetRootClip(pScreen, ROOT_CLIP_FULL);
    if (quartzProcs && quartzProcs->UpdateScreen)
        quartzProcs->UpdateScreen(pScreen);
}

/* ---------------------------------------------------------------- RandR procedures */

static Bool
xprRandRGetInfo(ScreenPtr pScreen, Rotation *rotations)
{
    XprRandRScreenRec *table;
    TQDisplayMode current;
    Bool fullScreen, anyVisual = FALSE;
    int i, currentRate;

    *rotations = RR_Rotate_0;
    for (i = 0; i < pScreen->numDepths; i++)
        if (pScreen->allowedDepths[i].numVids > 0)
            anyVisual = TRUE;
    if (!anyVisual)
        return FALSE;

    fullScreen = inFullScreenMode();
    if (TQDisplayCurrentMode(&current) != 0)
        return FALSE;
    currentRate = wholeRate(current.refreshRate);
    table = xprRandRGetModes(pScreen);
    if (!table)
        return FALSE;

    for (i = 0; i < table->count; i++) {
        const XprRandRMode *m = &table->modes[i];
        RRScreenSizePtr size = RRRegisterSize(pScreen, m->width, m->height,
                                              (int) table->mmWidth, (int) table->mmHeight);

        if (!size)
            return FALSE;
        RRRegisterRate(pScreen, size, m->rate);
        if (fullScreen ? (m->width == current.width && m->height == current.height &&
                          m->rate == currentRate)
                       : m->pseudo)
            RRSetCurrentConfig(pScreen, RR_Rotate_0, m->rate, size);
    }
    return TRUE;
}

/* The display mode to switch to for a size and rate: the best of the matching safe modes. */
static Bool
chooseDisplayMode(int width, int height, int rate, TQDisplayMode *best)
{
    TQDisplayMode available[TQ_MAX_DISPLAY_MODES];
    Bool found = FALSE;
    int n = TQDisplayAvailableModes(available, TQ_MAX_DISPLAY_MODES), i;

    for (i = 0; i < n; i++) {
        const TQDisplayMode *m = &available[i];

        if (!m->safeForHardware || wholeRate(m->refreshRate) != rate || m->width != width ||
            m->height != height)
            continue;
        if (!found || !worseMode(m, best, width == 640 && height == 480)) {
            *best = *m;
            found = TRUE;
        }
    }
    return found;
}

static Bool
xprRandRSetConfig(ScreenPtr pScreen, Rotation rotation, int rate, RRScreenSizePtr pSize)
{
    XprRandRScreenRec *table;
    XprRandRMode *entry;
    int width, height;

    if (rotation != RR_Rotate_0 || !pSize)
        return FALSE;
    table = xprRandRGetModes(pScreen);
    if (!table)
        return FALSE;
    width = pSize->width;
    height = pSize->height;
    entry = findMode(table, width, height, wholeRate(rate));
    if (!entry)
        return FALSE;

    if (entry->pseudo) {
        restoreWindowLevels();
        if (!switchToNonFullScreenMode())
            return FALSE;
    }
    else {
        TQDisplayMode best;

        /* A switch refused (by the display, or by the application during its cool-off after
         * a screen restore) leaves the X screen as it was and fails the request. */
        if (!chooseDisplayMode(width, height, entry->rate, &best) || !switchToFullScreenMode(&best))
            return FALSE;
    }
    resizeScreen(pScreen, width, height);
    return TRUE;
}

Bool
xprRandRInit(ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv;

    if (!xprRandRAdjustedWindowLevels &&
        !(xprRandRAdjustedWindowLevels = x_hash_table_new(NULL, NULL, NULL, NULL))) {
        ErrorF("xprRandRInit () - failed to allocate xprRandRAdjustedWindowLevels\n");
        return FALSE;
    }
    if (!xprRandRPendingWindowRestores &&
        !(xprRandRPendingWindowRestores = x_hash_table_new(NULL, NULL, NULL, NULL))) {
        ErrorF("xprRandRInit () - failed to allocate xprRandRPendingWindowRestores\n");
        return FALSE;
    }
    if (!dixRegisterPrivateKey(&xprRandrScreenKeyRec, PRIVATE_SCREEN, sizeof(XprRandRScreenRec)))
        return FALSE;
    if (!RRScreenInit(pScreen)) {
        ErrorF("xprRandRInit () - RRScreenInit () failed\n");
        return FALSE;
    }
    pScrPriv = rrGetScrPriv(pScreen);
    pScrPriv->rrGetInfo = xprRandRGetInfo;
    pScrPriv->rrSetConfig = xprRandRSetConfig;
    return TRUE;
}
