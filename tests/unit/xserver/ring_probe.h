/* A plain C view of the event ring for tests (no X server headers). */
#ifndef RING_PROBE_H
#define RING_PROBE_H

#include <stdint.h>
#include "quartzCommon.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { PROBE_KEY, PROBE_BUTTON, PROBE_MOTION, PROBE_SCREEN, PROBE_MODE, PROBE_RESTORE } ProbeKind;

typedef struct {
    ProbeKind kind;
    int code;       /* X key code, button, or event type for PROBE_MODE */
    int down;
    int x, y;
    uint32_t time;
} ProbeCall;

typedef void (*ProbeCallback)(const ProbeCall *call, void *data);

/* Routes drained input to cb instead of the server's devices; resets the ring and drain state. */
void probe_install(ProbeCallback cb, void *data);
void probe_uninstall(void);

/* Drains the ring as the server thread does. */
void probe_drain(void);

/* Dispatches one record directly. */
void probe_dispatch(const DarwinEventRecord *e);

int probe_ring_length(void);

/* Starts a new server generation of the ring (no devices, no screens). */
void probe_new_generation(void);

void probe_set_fake_buttons(int on, unsigned mask2, unsigned mask3);
void probe_set_scroll_threshold(int threshold);

/* The front-end's option parser: words consumed. */
int probe_process_argument(int argc, char **argv, int i);
unsigned probe_parse_modifier_list(const char *list);
int probe_fake_buttons(void);
unsigned probe_fake_mouse2_mask(void);
unsigned probe_fake_mouse3_mask(void);
int probe_desired_depth(void);
int probe_desired_refresh(void);
int probe_desired_width(void);
int probe_desired_height(void);
int probe_swap_alt_meta(void);
int probe_sync_keymap(void);

#ifdef __cplusplus
}
#endif

#endif
