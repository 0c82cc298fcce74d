#include <dix-config.h>

#include <string.h>

#include "darwin.h"
#include "quartz.h"

#include "delegate_probe.h"

static DarwinEventRecord *taken;
static int takenCount, takenMax;

/* Mode events arrive here as they are drained; the others are not needed. */
static void sinkKey(int k, Bool down, CARD32 t) {}
static void sinkButton(int b, Bool down, int x, int y, CARD32 t) {}
static void sinkMotion(int x, int y, CARD32 t) {}
static void sinkScreen(ScreenPtr s, int x, int y) {}
static void sinkRestore(void) {}

static void
sinkMode(xEvent *xe)
{
    if (takenCount < takenMax)
        memcpy(taken[takenCount++].bytes, xe, sizeof(xEvent));
}

static const DarwinInputSink probeSink = {
    sinkKey, sinkButton, sinkMotion, sinkScreen, sinkMode, sinkRestore
};

void
probe_reset_ring(void)
{
    DarwinEQReset();
}

int
probe_take_records(DarwinEventRecord *records, int max)
{
    taken = records;
    takenCount = 0;
    takenMax = max;
    DarwinSetInputSink(&probeSink);
    ProcessInputEvents();
    DarwinSetInputSink(NULL);
    DarwinResetInputState();
    return takenCount;
}

static void *x11Window;
static QuartzModeProcsRec probeMode;

static Bool
probeIsX11Window(void *nativeWindow, int windowNumber)
{
    return nativeWindow != NULL && nativeWindow == x11Window;
}

static char hideCalls[64];

static void
probeHideWindows(Bool hide)
{
    size_t n = strlen(hideCalls);

    if (n + 1 < sizeof hideCalls)
        hideCalls[n] = hide ? 'H' : 'S';
}

const char *
probe_take_hide_calls(void)
{
    static char copy[sizeof hideCalls];

    memcpy(copy, hideCalls, sizeof copy);
    memset(hideCalls, 0, sizeof hideCalls);
    return copy;
}

void
probe_set_x11_window(void *nativeWindow)
{
    x11Window = nativeWindow;
    memset(&probeMode, 0, sizeof probeMode);
    probeMode.IsX11Window = probeIsX11Window;
    probeMode.HideWindows = probeHideWindows;
    quartzProcs = &probeMode;
}
