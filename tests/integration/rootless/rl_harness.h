/*
 * An X server run in-process for testing the rootless layer: the core's dix_main on a thread of
 * its own with a minimal device layer (one in-memory 24-bit screen with RENDER and damage, the
 * rootless layer over it) and a recording back end whose frames are plain memory buffers.
 *
 * Plain C with standard types only, so that C++ tests can include it; everything that touches
 * the server's state runs on the server thread.
 */
#ifndef RL_HARNESS_H
#define RL_HARNESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the server ------------------------------------------------------------------------ */

/* Starts the process's server on a free display number, or finds it running; 0 when it
 * listens, -1 on failure. Without noreset the server starts a new generation whenever its
 * last client leaves. */
int rlh_start(int noreset);
/* Ends the server (its dix_main returns) and waits for its thread; once per process. */
void rlh_stop(void);
/* Forgets the recorded operations, violations and paint counts (frames stay). */
void rlh_reset_records(void);
int rlh_display(void);
/* A connected socket to the server, for xcb_connect_to_fd; -1 on failure. */
int rlh_connect(void);
/* The server generation the server is in. */
unsigned long rlh_generation(void);

/* ---- the recording back end ------------------------------------------------------------ */

typedef enum {
    RLH_CREATE = 1,   /* a = x, b = y, c = width, d = height, e = shape box count (-1: none) */
    RLH_DESTROY,
    RLH_MOVE,         /* a = x, b = y */
    RLH_RESIZE,       /* a = x, b = y, c = width, d = height, e = gravity */
    RLH_RESTACK,      /* other = frame that stays directly above (0: top) */
    RLH_RESHAPE,      /* a, b, c, d = shape extents, e = shape box count (-1: none) */
    RLH_UNMAP,
    RLH_START,
    RLH_STOP,         /* a = flush; d = block handlers entered so far; e = 1 when inside the
                       * server's block handler */
    RLH_UPDATE,       /* d, e as for RLH_STOP */
    RLH_DAMAGE,       /* a, b, c, d = union of the boxes plus shift (frame-relative), e = count */
    RLH_SWITCH,       /* other = X window that owned the frame before */
    RLH_COPYWINDOW,   /* a = dx, b = dy, e = box count */
    RLH_LOCK_FAILED,
    RLH_RESIZE_FAILED /* as RLH_RESIZE; the frame kept its size */
} RlhOp;

typedef struct {
    RlhOp op;
    uint32_t frame;   /* the recording back end's frame number */
    uint32_t window;  /* X id of the window owning the frame at the time */
    int a, b, c, d, e;
    uint32_t other;
    uint32_t time;    /* server milliseconds */
} RlhEvent;

/* Copies up to max log entries (oldest first); answers how many there are in all. */
int rlh_log_copy(RlhEvent *out, int max);
void rlh_log_clear(void);

typedef struct {
    uint32_t id;
    uint32_t window;   /* X window that owns it */
    int x, y;          /* global position */
    unsigned int width, height;
    int visible;       /* restacked and not unmapped since */
    int locked;
    int shapeBoxes;    /* -1: no shape */
    int flushes;
    int everFlushedBeforeShown; /* contents had been flushed when it was first shown */
    int pendingDamage; /* damage reported and not yet flushed */
} RlhFrameInfo;

/* The live frame of an X window; 0 when it has none. */
int rlh_frame_for_window(uint32_t window, RlhFrameInfo *out);
int rlh_live_frames(void);
/* X windows of the visible frames in native stacking order, top first; answers the count. */
int rlh_stack(uint32_t *windows, int max);
/* Copies what the frame shows (pixels flushed so far), frame-relative; 0 when out of range. */
int rlh_frame_shown(uint32_t window, int x, int y, int w, int h, uint32_t *out);
/* Violations of the frame-operation rules seen so far (e.g. restacking a locked frame),
 * as text; answers their count. */
int rlh_violations(char *buf, int len);
/* Makes the next n StartDrawing calls fail to lock. */
void rlh_fail_next_locks(int n);
/* Makes the next n ResizeFrame calls fail (the frame keeps its size, as without memory). */
void rlh_fail_next_resizes(int n);
/* Makes the next n CreateFrame calls fail. */
void rlh_fail_next_creates(int n);

/* ---- probes run on the server thread --------------------------------------------------- */

typedef struct {
    int exists;
    int hasFrame;
    int realized, viewable;
    int drawing, reorderPending;
    int pixmapIsScreenPixmap;   /* the window draws into the (one-row) screen pixmap */
    int oldPixmapSet;
    int clipX1, clipY1, clipX2, clipY2, clipRects;
    int borderX1, borderY1, borderX2, borderY2;
    int visibility;
    int frameX, frameY, frameW, frameH;
} RlhWindowState;

int rlh_window_state(uint32_t window, RlhWindowState *out);
/* Damages a screen box of the window through the layer; answers the DamageRects calls made. */
int rlh_damage_box(uint32_t window, int x1, int y1, int x2, int y2, int *queuedRedisplay);
/* Stops drawing on the window's frame through the layer. */
void rlh_stop_drawing(uint32_t window, int flush);
/* Starts drawing on the window through the layer. */
void rlh_start_drawing(uint32_t window);
/* Paints the window's background through the screen (as an exposure does) and, in the same
 * step on the server thread, reads the state of the given windows. */
void rlh_paint_and_state(uint32_t window, const uint32_t *windows, int count,
                         RlhWindowState *out);
/* Reads the screen pixmap's first pixel (the root's contents). */
uint32_t rlh_screen_pixel(void);
/* Calls of the painting beneath the layer: on the root, and on the given window. */
int rlh_root_paints(void);
int rlh_window_paints(uint32_t window);
/* Sets the global offsets and repositions every frame as after a display change. */
void rlh_reposition(int offsetX, int offsetY);
/* The frame id the layer gives for the window (creating a frame when asked); 0 for none. */
uint32_t rlh_frame_for(uint32_t window, int create);
/* Sets the threshold above which copies inside a frame go to the back end. */
void rlh_set_copywindow_threshold(unsigned int pixels);
/* Sets the thresholds above which fills and copies go to the back end (bytes, bytes, pixels). */
void rlh_set_accel_thresholds(unsigned int copyBytes, unsigned int fillBytes,
                              unsigned int compositePixels);
/* The calls of CopyBytes, FillBytes and CompositePixels since the last read (the back end
 * refuses every CompositePixels call, so that the caller draws in software). */
void rlh_accel_calls(int *copyBytes, int *fillBytes, int *compositePixels);

#ifdef __cplusplus
}
#endif

#endif
