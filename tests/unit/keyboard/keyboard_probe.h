/* A plain C view of the server side of the keyboard for tests (no X server headers). */
#ifndef KEYBOARD_PROBE_H
#define KEYBOARD_PROBE_H

#include <stdint.h>
#include "quartzCommon.h"
#include "quartzKeyboard.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Derives the modifiers from keyInfo and copies the key map handed to the core (248 x 4). */
void probe_load_mapping(uint32_t *coreMap, int *minKeycode, int *maxKeycode, int *width);

/* Key events of the drain, recorded: X key code and press (1) or release (0). */
typedef struct {
    int keycode;
    int down;
} ProbeKey;
void probe_record_keys(void);   /* starts recording (clears the record and the drain state) */
int probe_recorded(ProbeKey *keys, int max);
void probe_clear_recorded(void);
void probe_dispatch_record(const DarwinEventRecord *e);
void probe_stop_recording(void);

#ifdef __cplusplus
}
#endif

#endif
