/* A plain C view of the device layer's screen placement and bell, for tests. */
#ifndef SCREENS_PROBE_H
#define SCREENS_PROBE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int x, y;
} ProbeOrigin;

/* Places count screens with the given global origins as output initialisation does; the
 * origins are replaced by their X origins. Reports the main screen's global origin. */
void probe_adjust_origins(ProbeOrigin *origins, int count, int *mainX, int *mainY);

/* Sets up the synthesized bell once (TQ_AUDIO_DEVICE chooses the device). */
void probe_audio_init(void);

/* Rings the bell as the core does for a feedback class: 0 keyboard, 5 bell, others invalid. */
void probe_bell(int feedbackClass, int volume, int pitch, int duration, int useSystemBeep);

#ifdef __cplusplus
}
#endif

#endif
