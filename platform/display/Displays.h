/*
 * The host's displays as a snapshot that any thread may read. The main thread fills it from
 * the toolkit's screens and keeps it current; TQ_DISPLAYS ("x,y,w,h[;x,y,w,h...]", first one the
 * main display) replaces the host's displays, for tests. Coordinates are global, with a
 * top-left origin; the main display is first.
 */
#ifndef TQ_DISPLAYS_H
#define TQ_DISPLAYS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TQRect {
    double x, y, width, height;
} TQRect;

#define TQ_MAX_DISPLAYS 16

/* Number of active displays (0 before the snapshot is filled). */
int TQDisplayCount(void);
/* Bounds and usable area (without panels and docks) of display index; 0 on success. */
int TQDisplayBounds(int index, TQRect *bounds);
int TQDisplayVisibleFrame(int index, TQRect *frame);
/* The generation of the snapshot: it changes whenever the displays change. */
unsigned TQDisplayGeneration(void);
/* Whether the main display is captured by this application (full-screen mode). */
int TQDisplayMainCaptured(void);
void TQDisplaySetMainCaptured(int captured);

/* Main thread: fills the snapshot and follows changes; handler runs after each change
 * (on the main thread), or is NULL. */
void TQDisplayStartWatching(void (*handler)(void *data), void *data);

#ifdef __cplusplus
}
#endif

#endif
