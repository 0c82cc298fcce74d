/*
 * The main display's modes, callable from any thread (the X server thread uses it for RandR).
 * Where the host display is an X server with RandR, the modes are those of its main output
 * (the primary one, else the first connected one), each once, and switching sets the chosen
 * mode on the host (the screen sized to fit); a host that refuses leaves everything as it was.
 * Restoring puts the host's configuration from before the first switch back. A host without
 * RandR or without a usable output offers its current size alone. A switch captures the main
 * display (the embedded screen takes the mode's size); restoring releases it.
 * TQ_DISPLAY_MODES ("WxH@rate:bpp[,...]", a trailing "!" marks a mode the display refuses to
 * switch to) replaces the offered modes, for tests; the host is then left alone.
 */
#ifndef TQ_DISPLAY_MODES_H
#define TQ_DISPLAY_MODES_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TQDisplayMode {
    int width, height;
    double refreshRate;         /* Hz; 0 when the display does not say */
    int bitsPerPixel, samplesPerPixel, bitsPerSample;
    int safeForHardware, stretched, interlaced, televisionOutput;
} TQDisplayMode;

#define TQ_MAX_DISPLAY_MODES 64

/* The main display's physical size in millimetres; 0 on success. */
int TQDisplayPhysicalSize(double *widthMM, double *heightMM);
/* The mode the main display is in now; 0 on success. */
int TQDisplayCurrentMode(TQDisplayMode *mode);
/* The main display's modes in the display's order; the number written. */
int TQDisplayAvailableModes(TQDisplayMode *modes, int capacity);
/* Switches the main display to one of its modes and captures it; 0 when it switched. */
int TQDisplaySwitchToMode(const TQDisplayMode *mode);
/* Back to the mode the display had before any switch, releasing it; 0 on success. */
int TQDisplayRestoreMode(void);
/* Whether a switch holds the main display (full-screen mode). */
int TQDisplayIsInFullScreenMode(void);

#ifdef __cplusplus
}
#endif

#endif
