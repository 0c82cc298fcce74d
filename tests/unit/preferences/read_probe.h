#ifndef READ_PROBE_H
#define READ_PROBE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char display[16];
    int desiredDepth;
    int fakeButtons;
    unsigned button2Mask, button3Mask;
    int mouseAccelChange, useSysBeep, enableKeyEquivalents;
    int noPanoramiX, noPseudoramiX, useAGL, noComposite;
} ProbeServerValues;

/* Sets the display mode (1 rootless, 0 full screen), runs QuartzReadPreferences, reports. */
void probe_read_preferences(int rootless, ProbeServerValues *out);

#ifdef __cplusplus
}
#endif

#endif
