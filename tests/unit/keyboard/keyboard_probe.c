#include <dix-config.h>

#include <string.h>

#include "darwin.h"
#include "keyboard_probe.h"

void
probe_load_mapping(uint32_t *coreMap, int *minKeycode, int *maxKeycode, int *width)
{
    KeySymsRec keySyms;
    int i;

    DarwinLoadKeyboardMapping(&keySyms);
    for (i = 0; i < (keySyms.maxKeyCode - keySyms.minKeyCode + 1) * keySyms.mapWidth; i++)
        coreMap[i] = keySyms.map[i];
    *minKeycode = keySyms.minKeyCode;
    *maxKeycode = keySyms.maxKeyCode;
    *width = keySyms.mapWidth;
}

static ProbeKey recorded[256];
static int recordedCount;

static void
recordKey(int xKeycode, Bool down, CARD32 time)
{
    if (recordedCount < 256) {
        recorded[recordedCount].keycode = xKeycode;
        recorded[recordedCount].down = down;
        recordedCount++;
    }
}

static void recordButton(int button, Bool down, int x, int y, CARD32 time) {}
static void recordMotion(int x, int y, CARD32 time) {}
static void recordScreen(ScreenPtr pScreen, int x, int y) {}
static void recordMode(xEvent *xe) {}
static void recordRestore(void) {}

static const DarwinInputSink recordingSink = {
    recordKey, recordButton, recordMotion, recordScreen, recordMode, recordRestore
};

void
probe_record_keys(void)
{
    recordedCount = 0;
    DarwinSetInputSink(&recordingSink);
    DarwinResetInputState();
}

int
probe_recorded(ProbeKey *keys, int max)
{
    int n = recordedCount < max ? recordedCount : max;

    memcpy(keys, recorded, (size_t) n * sizeof *keys);
    return n;
}

void
probe_clear_recorded(void)
{
    recordedCount = 0;
}

void
probe_dispatch_record(const DarwinEventRecord *e)
{
    xEvent xe;

    memcpy(&xe, e->bytes, sizeof xe);
    DarwinDispatchRecord(&xe);
}

void
probe_stop_recording(void)
{
    DarwinSetInputSink(NULL);
    DarwinResetInputState();
}
