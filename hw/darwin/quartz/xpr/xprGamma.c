/*
 * Gamma of the window-plugin display mode: the XFree86-VidModeExtension's per-screen procedures.
 * X clients read and set the main display's gamma (a formula) or its gamma ramps (a table);
 * a custom gamma is applied to the display's transfer at once, switched off while X11 is not
 * active (events 53 and 54, and hiding) without being lost, and dropped on a reset (event 52).
 * Every mode-line, viewport, clock and monitor operation answers that there is nothing.
 *
 * X server thread only; the display's transfer is reached through platform/gamma.
 */
#include <dix-config.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <X11/X.h>
#include <X11/extensions/xf86vmproto.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "scrnintstr.h"
#include "privates.h"
#include "extinit.h"
#include "vidmodestr.h"

#include "quartz.h"
#include "xpr.h"
#include "DisplayGamma.h"

enum { GAMMA_NONE = 0, GAMMA_FORMULA = 1, GAMMA_TABLE = 2 };

typedef struct {
    CloseScreenProcPtr CloseScreen;
    uint32_t displayID;             /* 0 until the record is first used */
    int customType;
    float red, green, blue;         /* gamma g: a transfer exponent of 1/g */
    int rampSize, rampCapacity;
    CARD16 *ramps;                  /* one block of 3 x capacity entries */
    CARD16 *redRamp, *greenRamp, *blueRamp;
} XprGammaScreenRec;

static DevPrivateKeyRec gammaKeyRec;
static unsigned long gammaKeyGeneration;    /* the generation the key is registered in */
static int gammaScreenCount;
static Bool gammaSuspended;

static XprGammaScreenRec *
gammaRecord(ScreenPtr pScreen)
{
    if (gammaKeyGeneration != serverGeneration)
        return NULL;
    return dixLookupPrivate(&pScreen->devPrivates, &gammaKeyRec);
}

/* ---------------------------------------------------------------- ramps */

/* Room for size entries per ramp; the old contents are not kept. */
static Bool
growRamps(XprGammaScreenRec *rec, int size)
{
    CARD16 *block;

    if (rec->rampCapacity >= size && rec->ramps)
        return TRUE;
    block = calloc((size_t) 3 * (size > 0 ? size : 1), sizeof(CARD16));
    if (!block)
        return FALSE;
    free(rec->ramps);
    rec->ramps = block;
    rec->rampCapacity = size;
    rec->redRamp = block;
    rec->greenRamp = block + size;
    rec->blueRamp = block + 2 * size;
    return TRUE;
}

static CARD16
rampEntry(double value)
{
    value = trunc(value * 65535.0 + 0.5);
    if (!(value > 0))
        return 0;
    return value >= 65535.0 ? 65535 : (CARD16) value;
}

/* entry i = (min + (max - min) * (i / (n - 1))^exponent) in 16 bits */
static void
rampFromFormula(CARD16 *ramp, int n, double min, double max, double exponent)
{
    int i;

    for (i = 0; i < n; i++) {
        double x = n > 1 ? (double) i / (double) (n - 1) : 0.0;

        ramp[i] = rampEntry(min + (max - min) * pow(x, exponent));
    }
}

/* The display's gamma as it stands: on first use and after a reset. */
static Bool
readNativeGamma(XprGammaScreenRec *rec)
{
    float min[3], max[3], exponent[3];
    float *table;
    int capacity, samples = 0, i, c;
    CARD16 *ramps[3];

    if (TQDisplayGetTransferFormula(rec->displayID, min, max, exponent) != 0) {
        for (c = 0; c < 3; c++) {
            min[c] = 0;
            max[c] = 1;
            exponent[c] = 1;
        }
    }
    rec->red = 1.0f / exponent[0];
    rec->green = 1.0f / exponent[1];
    rec->blue = 1.0f / exponent[2];

    capacity = TQDisplayGammaTableCapacity(rec->displayID);
    if (capacity < rec->rampCapacity)
        capacity = rec->rampCapacity;
    if (!growRamps(rec, capacity))
        return FALSE;
    rec->rampSize = rec->rampCapacity;
    ramps[0] = rec->redRamp;
    ramps[1] = rec->greenRamp;
    ramps[2] = rec->blueRamp;

    table = calloc((size_t) 3 * (rec->rampSize > 0 ? rec->rampSize : 1), sizeof(float));
    if (table && rec->rampSize > 0 &&
        TQDisplayGetTransferTable(rec->displayID, rec->rampSize, table, table + rec->rampSize,
                                  table + 2 * rec->rampSize, &samples) == 0) {
        rec->rampSize = samples;
        for (c = 0; c < 3; c++)
            for (i = 0; i < samples; i++)
                ramps[c][i] = rampEntry(table[c * rec->rampCapacity + i]);
    }
    else {
        for (c = 0; c < 3; c++)
            rampFromFormula(ramps[c], rec->rampSize, min[c], max[c], exponent[c]);
    }
    free(table);
    return TRUE;
}

/* The custom gamma onto the display; TRUE with nothing to apply or while suspended. */
static Bool
applyGamma(XprGammaScreenRec *rec)
{
    if (gammaSuspended || rec->customType == GAMMA_NONE)
        return TRUE;

    if (rec->customType == GAMMA_FORMULA) {
        const float min[3] = { 0, 0, 0 }, max[3] = { 1, 1, 1 };
        const float exponent[3] = { 1.0f / rec->red, 1.0f / rec->green, 1.0f / rec->blue };

        return TQDisplaySetTransferFormula(rec->displayID, min, max, exponent) == 0;
    }
    else {
        float *table = calloc((size_t) 3 * (rec->rampSize > 0 ? rec->rampSize : 1), sizeof(float));
        int i, ok;

        if (!table)
            return FALSE;
        for (i = 0; i < rec->rampSize; i++) {
            table[i] = rec->redRamp[i] / 65535.0f;
            table[rec->rampSize + i] = rec->greenRamp[i] / 65535.0f;
            table[2 * rec->rampSize + i] = rec->blueRamp[i] / 65535.0f;
        }
        ok = TQDisplaySetTransferTable(rec->displayID, rec->rampSize, table,
                                       table + rec->rampSize, table + 2 * rec->rampSize) == 0;
        free(table);
        return ok;
    }
}

/* ---------------------------------------------------------------- records */

static Bool
VidModeClose(ScreenPtr pScreen)
{
    XprGammaScreenRec *rec = gammaRecord(pScreen);

    pScreen->CloseScreen = rec->CloseScreen;
    /* Each screen frees its own ramps; the record itself goes with the screen. */
    free(rec->ramps);
    memset(rec, 0, sizeof *rec);
    if (gammaScreenCount > 0)
        gammaScreenCount--;
    return pScreen->CloseScreen(pScreen);
}

/* The screen's record, read from the display on first use; NULL when it cannot be used. */
static XprGammaScreenRec *
VidModeAvailable(ScreenPtr pScreen)
{
    XprGammaScreenRec *rec;

    if (!pScreen || gammaKeyGeneration != serverGeneration ||
        pScreen->myNum >= screenInfo.numScreens)
        return NULL;
    rec = gammaRecord(pScreen);
    if (!rec || !rec->CloseScreen)
        return NULL;
    if (!rec->displayID) {
        rec->displayID = TQDisplayMainID();
        if (!readNativeGamma(rec)) {
            rec->displayID = 0;
            return NULL;
        }
    }
    return rec;
}

static Bool
VidModeGetGamma(ScreenPtr pScreen, float *red, float *green, float *blue)
{
    XprGammaScreenRec *rec = VidModeAvailable(pScreen);

    if (!rec)
        return FALSE;
    *red = rec->red;
    *green = rec->green;
    *blue = rec->blue;
    return TRUE;
}

static Bool
VidModeSetGamma(ScreenPtr pScreen, float red, float green, float blue)
{
    XprGammaScreenRec *rec = VidModeAvailable(pScreen);
    int i;

    /* A gamma of 0 (or less) has no transfer exponent: refused rather than applied. */
    if (!rec || !(red > 0) || !(green > 0) || !(blue > 0) ||
        !isfinite(red) || !isfinite(green) || !isfinite(blue))
        return FALSE;
    rec->customType = GAMMA_FORMULA;
    rec->red = red;
    rec->green = green;
    rec->blue = blue;
    for (i = 0; i < 3; i++) {
        CARD16 *ramp = i == 0 ? rec->redRamp : i == 1 ? rec->greenRamp : rec->blueRamp;
        float g = i == 0 ? red : i == 1 ? green : blue;

        rampFromFormula(ramp, rec->rampSize, 0.0, 1.0, 1.0 / g);
    }
    return applyGamma(rec);
}

static int
VidModeGetGammaRampSize(ScreenPtr pScreen)
{
    XprGammaScreenRec *rec = VidModeAvailable(pScreen);

    return rec ? rec->rampSize : 0;
}

static Bool
VidModeGetGammaRamp(ScreenPtr pScreen, int size, CARD16 *red, CARD16 *green, CARD16 *blue)
{
    XprGammaScreenRec *rec = VidModeAvailable(pScreen);

    if (!rec || size < 0 || size > rec->rampSize)
        return FALSE;
    memcpy(red, rec->redRamp, (size_t) size * sizeof(CARD16));
    memcpy(green, rec->greenRamp, (size_t) size * sizeof(CARD16));
    memcpy(blue, rec->blueRamp, (size_t) size * sizeof(CARD16));
    return TRUE;
}

static Bool
VidModeSetGammaRamp(ScreenPtr pScreen, int size, CARD16 *red, CARD16 *green, CARD16 *blue)
{
    XprGammaScreenRec *rec = VidModeAvailable(pScreen);

    if (!rec || size < 0)
        return FALSE;
    if (rec->rampCapacity < size && !growRamps(rec, size))
        return FALSE;
    rec->customType = GAMMA_TABLE;
    rec->rampSize = size;
    memcpy(rec->redRamp, red, (size_t) size * sizeof(CARD16));
    memcpy(rec->greenRamp, green, (size_t) size * sizeof(CARD16));
    memcpy(rec->blueRamp, blue, (size_t) size * sizeof(CARD16));
    return applyGamma(rec);
}

static void
VidModeSetActive(ScreenPtr pScreen, Bool active)
{
    XprGammaScreenRec *rec = VidModeAvailable(pScreen);

    if (!rec)
        return;
    if (active && gammaSuspended) {
        gammaSuspended = FALSE;
        applyGamma(rec);
    }
    else if (!active && !gammaSuspended) {
        gammaSuspended = TRUE;
        if (rec->customType != GAMMA_NONE)
            TQDisplayRestoreColorSettings();
    }
}

static void
VidModeReset(ScreenPtr pScreen)
{
    XprGammaScreenRec *rec = VidModeAvailable(pScreen);

    if (!rec || rec->customType == GAMMA_NONE)
        return;
    rec->customType = GAMMA_NONE;
    TQDisplayRestoreColorSettings();
    readNativeGamma(rec);
}

/* Events 53/54 (and hiding): gamma on or off for every screen; event 52 drops it. */
void
xprGammaSetActive(Bool active)
{
    int i;

    for (i = 0; i < screenInfo.numScreens; i++)
        VidModeSetActive(screenInfo.screens[i], active);
}

void
xprGammaReset(void)
{
    int i;

    for (i = 0; i < screenInfo.numScreens; i++)
        VidModeReset(screenInfo.screens[i]);
}

/* ---------------------------------------------------------------- what is not supported */

static vidMonitorValue
VidModeGetMonitorValue(ScreenPtr pScreen, int valtyp, int indx)
{
    vidMonitorValue none;

    memset(&none, 0, sizeof none);
    return none;
}

static Bool
VidModeNoModeline(ScreenPtr pScreen, DisplayModePtr *mode, int *dotClock)
{
    return FALSE;
}

static Bool
VidModeDeleteModeline(ScreenPtr pScreen, DisplayModePtr mode)
{
    return FALSE;
}

static Bool
VidModeZoomViewport(ScreenPtr pScreen, int zoom)
{
    return FALSE;
}

static Bool
VidModeGetViewPort(ScreenPtr pScreen, int *x, int *y)
{
    return FALSE;
}

static Bool
VidModeSetViewPort(ScreenPtr pScreen, int x, int y)
{
    return FALSE;
}

static Bool
VidModeSwitchMode(ScreenPtr pScreen, DisplayModePtr mode)
{
    return FALSE;
}

static Bool
VidModeLockZoom(ScreenPtr pScreen, Bool lock)
{
    return FALSE;
}

static int
VidModeGetNumOfClocks(ScreenPtr pScreen, Bool *progClock)
{
    return 0;
}

static Bool
VidModeGetClocks(ScreenPtr pScreen, int *clocks)
{
    return FALSE;
}

static ModeStatus
VidModeCheckMode(ScreenPtr pScreen, DisplayModePtr mode)
{
    return MODE_ERROR;
}

static void
VidModeSetCrtcForMode(ScreenPtr pScreen, DisplayModePtr mode)
{
}

static Bool
VidModeAddModeline(ScreenPtr pScreen, DisplayModePtr mode)
{
    return FALSE;
}

static int
VidModeGetDotClock(ScreenPtr pScreen, int Clock)
{
    return 0;
}

static int
VidModeGetNumOfModes(ScreenPtr pScreen)
{
    return 0;
}

/* ---------------------------------------------------------------- set-up */

/* The screen's gamma record and the extension's procedures for it. */
static Bool
VidModeExtensionInit(ScreenPtr pScreen)
{
    XprGammaScreenRec *rec;
    VidModePtr vm;

    if (gammaKeyGeneration != serverGeneration) {
        if (!dixRegisterPrivateKey(&gammaKeyRec, PRIVATE_SCREEN, sizeof(XprGammaScreenRec)))
            return FALSE;
        gammaKeyGeneration = serverGeneration;
        gammaScreenCount = 0;
    }
    vm = VidModeInit(pScreen);
    rec = gammaRecord(pScreen);
    if (!vm || !rec)
        return FALSE;

    memset(rec, 0, sizeof *rec);
    rec->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = VidModeClose;
    rec->customType = GAMMA_NONE;
    gammaScreenCount++;

    vm->Flags = 0;
    vm->Next = NULL;
    vm->First = NULL;
    vm->ExtensionInit = VidModeExtensionInit;
    vm->GetMonitorValue = VidModeGetMonitorValue;
    vm->GetCurrentModeline = VidModeNoModeline;
    vm->GetFirstModeline = VidModeNoModeline;
    vm->GetNextModeline = VidModeNoModeline;
    vm->DeleteModeline = VidModeDeleteModeline;
    vm->ZoomViewport = VidModeZoomViewport;
    vm->GetViewPort = VidModeGetViewPort;
    vm->SetViewPort = VidModeSetViewPort;
    vm->SwitchMode = VidModeSwitchMode;
    vm->LockZoom = VidModeLockZoom;
    vm->GetNumOfClocks = VidModeGetNumOfClocks;
    vm->GetClocks = VidModeGetClocks;
    vm->CheckModeForMonitor = VidModeCheckMode;
    vm->CheckModeForDriver = VidModeCheckMode;
    vm->SetCrtcForMode = VidModeSetCrtcForMode;
    vm->AddModeline = VidModeAddModeline;
    vm->GetDotClock = VidModeGetDotClock;
    vm->GetNumOfModes = VidModeGetNumOfModes;
    vm->SetGamma = VidModeSetGamma;
    vm->GetGamma = VidModeGetGamma;
    vm->SetGammaRamp = VidModeSetGammaRamp;
    vm->GetGammaRamp = VidModeGetGammaRamp;
    vm->GetGammaRampSize = VidModeGetGammaRampSize;
    return TRUE;
}

/* Every generation: a record per screen, then the extension (local clients only). */
static void
xprGammaExtensionInit(void)
{
    int i;

    for (i = 0; i < screenInfo.numScreens; i++)
        if (!VidModeExtensionInit(screenInfo.screens[i]))
            return;
    /* The suspension follows the application, not the server generation. */
    VidModeAddExtension(FALSE);
}

void
xprGammaRegister(void)
{
    static const ExtensionModule gammaModule[] = {
        {xprGammaExtensionInit, XF86VIDMODENAME, NULL},
    };
    static Bool registered = FALSE;

    if (!registered) {
        registered = TRUE;
        LoadExtensionList(gammaModule, 1, TRUE);
    }
}
