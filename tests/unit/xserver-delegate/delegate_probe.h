/* A plain C view of the ring and the display mode for the delegate's tests. */
#ifndef DELEGATE_PROBE_H
#define DELEGATE_PROBE_H

#include "quartzCommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Empties the ring. */
void probe_reset_ring(void);
/* Takes every record off the ring into records (at most max); returns how many. */
int probe_take_records(DarwinEventRecord *records, int max);

/* Installs a display mode whose is-X11-window operation answers yes for this native window
 * (NULL: no mode). */
void probe_set_x11_window(void *nativeWindow);
/* The mode's hide-windows calls since the last call: 'H' hide, 'S' show, in order. */
const char *probe_take_hide_calls(void);

#ifdef __cplusplus
}
#endif

#endif
