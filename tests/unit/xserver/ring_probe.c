#include <dix-config.h>

#include <string.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include "os.h"
#include "misc.h"
#include "dix.h"
#include "darwin.h"

#include "ring_probe.h"

static ProbeCallback callback;
static void *callbackData;

static void
report(ProbeKind kind, int code, int down, int x, int y, CARD32 time)
{
    ProbeCall call = { kind, code, down, x, y, time };

    if (callback)
        callback(&call, callbackData);
}

static void sinkKey(int k, Bool down, CARD32 t) { report(PROBE_KEY, k, down, 0, 0, t); }
static void sinkButton(int b, Bool down, int x, int y, CARD32 t) { report(PROBE_BUTTON, b, down, x, y, t); }
static void sinkMotion(int x, int y, CARD32 t) { report(PROBE_MOTION, 0, 0, x, y, t); }
static void sinkScreen(ScreenPtr s, int x, int y) { report(PROBE_SCREEN, 0, 0, x, y, 0); }
static void sinkMode(xEvent *xe) { report(PROBE_MODE, xe->u.u.type, 0, 0, 0, 0); }
static void sinkRestore(void) { report(PROBE_RESTORE, 0, 0, 0, 0, 0); }

static const DarwinInputSink probeSink = {
    sinkKey, sinkButton, sinkMotion, sinkScreen, sinkMode, sinkRestore
};

void
probe_install(ProbeCallback cb, void *data)
{
    callback = cb;
    callbackData = data;
    DarwinSetInputSink(&probeSink);
    DarwinEQReset();
    DarwinResetInputState();
}

void
probe_uninstall(void)
{
    DarwinSetInputSink(NULL);
    callback = NULL;
}

void probe_drain(void) { ProcessInputEvents(); }

void
probe_dispatch(const DarwinEventRecord *e)
{
    xEvent xe;

    memcpy(&xe, e->bytes, sizeof xe);
    DarwinDispatchRecord(&xe);
}

int probe_ring_length(void) { return DarwinEQLength(); }

void probe_new_generation(void) { DarwinEQInit(NULL, NULL); }

void
probe_set_fake_buttons(int on, unsigned mask2, unsigned mask3)
{
    darwinFakeButtons = on;
    darwinFakeMouse2Mask = mask2;
    darwinFakeMouse3Mask = mask3;
}

void probe_set_scroll_threshold(int threshold) { darwinScrollThreshold = threshold; }

int probe_process_argument(int argc, char **argv, int i) { return ddxProcessArgument(argc, argv, i); }
unsigned probe_parse_modifier_list(const char *list) { return DarwinParseModifierList(list); }
int probe_fake_buttons(void) { return darwinFakeButtons; }
unsigned probe_fake_mouse2_mask(void) { return darwinFakeMouse2Mask; }
unsigned probe_fake_mouse3_mask(void) { return darwinFakeMouse3Mask; }
int probe_desired_depth(void) { return darwinDesiredDepth; }
int probe_desired_refresh(void) { return darwinDesiredRefresh; }
int probe_desired_width(void) { return darwinDesiredWidth; }
int probe_desired_height(void) { return darwinDesiredHeight; }
int probe_swap_alt_meta(void) { return darwinSwapAltMeta; }
int probe_sync_keymap(void) { return darwinSyncKeymap; }
