/*
 * xplugin.h: the window plugin of Tamarack's rootless X display.
 *
 * The X server thread reaches the host display only through these entry points.  The library
 * (libxplugin.so, installed as Contents/lib/libxplugin.so of the bundle) is opened at run time
 * with dlopen and every entry point is looked up with dlsym under the name given here.
 *
 * Model
 * - A frame is a frameless top-level window on the host display with a pixel buffer that the
 *   plugin owns.  The caller draws into the buffer between xp_lock_window and xp_unlock_window
 *   and tells the plugin what changed (xp_mark_window); xp_flush_window (or unlocking with
 *   flush) puts the changed pixels on the host display.
 * - Every call may come from any thread, typically the X server thread, and none of them waits
 *   for the host's GUI thread: the plugin keeps the state of all frames itself and mirrors it
 *   to the host asynchronously.  A frame's host window may therefore appear a moment after
 *   xp_create_window has returned its id.
 * - xp_init needs a running QGuiApplication (or QApplication) in the process; its main thread
 *   owns the host windows.  Host input over a frame (mouse, keys, wheel) is delivered by that
 *   application on its main thread like input over any of its windows; the frame's host window
 *   carries its native window number in the dynamic property named XP_NATIVE_WINDOW_PROPERTY,
 *   which xp_lookup_native_window turns back into the frame id.  Changes of a frame's host
 *   state caused by the user (activation by a click, minimising, a close request) and display
 *   changes arrive at the handler given to xp_select_events, on the plugin's own event thread.
 *
 * Results are 0 (XP_SUCCESS) on success, else one of the XP_ERR_ codes, except where a
 * function says otherwise.  Plain C; no host or toolkit type appears here.
 */
#ifndef TAMARACK_XPLUGIN_H
#define TAMARACK_XPLUGIN_H

#include <stdint.h>

#if defined(__GNUC__)
#define XP_EXPORT __attribute__((visibility("default")))
#else
#define XP_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int xp_error;
typedef uint32_t xp_window_id;        /* a frame; 0 is never a frame */
typedef uint32_t xp_surface_id;       /* a surface; 0 is never a surface */
typedef uint32_t xp_native_window_id; /* the number the host side knows a frame by */
typedef uint32_t xp_client_id;

enum {
    XP_SUCCESS = 0,
    XP_ERR_NOT_READY = 1,   /* no QGuiApplication in the process, or xp_init not called */
    XP_ERR_BAD_ID = 2,      /* no such frame or surface */
    XP_ERR_BAD_VALUE = 3,   /* an argument out of range */
    XP_ERR_NO_MEMORY = 4,   /* a pixel buffer could not be allocated */
    XP_ERR_UNSUPPORTED = 5, /* a request the plugin does not carry out */
    XP_ERR_BAD_STATE = 6    /* e.g. unlocking a frame that is not locked */
};

/* A box: x1, y1 inclusive, x2, y2 exclusive; the layout of the X server's BoxRec. */
typedef struct xp_box {
    int16_t x1, y1, x2, y2;
} xp_box;

/* ---- Set-up -------------------------------------------------------------------------- */

/* xp_init flags: 0, or XP_INIT_EVENT_THREAD (events on the plugin's own thread; this is how
 * events are always delivered, the flag states what the caller relies on). */
#define XP_INIT_EVENT_THREAD 8u

XP_EXPORT xp_error xp_init(unsigned int flags);

/* Event types and the data that comes with each (words are uint32_t in host byte order). */
#define XP_EVENT_DISPLAY_CHANGED 1u    /* no data: host screens were added, removed or moved */
#define XP_EVENT_WINDOW_STATE 2u       /* two words: native window number, XP_STATE_ bits */
#define XP_EVENT_SURFACE_DESTROYED 8u  /* one word: the surface id (its frame went away) */
#define XP_EVENT_SURFACE_CHANGED 16u   /* one word: the surface id (its frame's pixels were
                                          reallocated: new size or depth) */
#define XP_EVENT_WINDOW_CLOSE 32u      /* one word: native window number the host asked to
                                          close (the frame stays until xp_destroy_window) */
#define XP_EVENT_WINDOW_GEOMETRY 64u   /* five words: native window number, x, y, width,
                                          height (global host coordinates, signed) that
                                          something on the host gave the frame; the frame keeps
                                          its own geometry until configured */

/* Host state of a frame, reported with XP_EVENT_WINDOW_STATE whenever it changes. */
#define XP_STATE_VISIBLE 1u   /* shown on the host display */
#define XP_STATE_ACTIVE 2u    /* holds the host's keyboard focus (e.g. after a click) */
#define XP_STATE_MINIMIZED 4u /* minimised by the host */

typedef void (*xp_event_handler)(unsigned int type, const void *data, unsigned int size,
                                 void *user_data);

/* Replaces the handler and the mask of event types it receives (0 or a null handler: none). */
XP_EXPORT xp_error xp_select_events(unsigned int mask, xp_event_handler handler,
                                    void *user_data);

/* ---- Frames -------------------------------------------------------------------------- */

/* Which fields of xp_window_changes a create or configure call uses. */
#define XP_ORIGIN 1u     /* x, y: global host coordinates of the frame's top-left corner */
#define XP_SIZE 2u       /* width, height and bit_gravity */
#define XP_SHAPE 4u      /* shape_nboxes, shape_boxes, shape_dx, shape_dy */
#define XP_STACKING 8u   /* stack_mode, sibling */
#define XP_DEPTH 16u     /* depth */
#define XP_LEVEL 64u     /* level */
#define XP_TRANSIENT 128u /* transient_for */

/* bit_gravity: where the old pixels stay when the size changes. */
#define XP_GRAVITY_NONE 0u       /* nothing is kept; the caller redraws */
#define XP_GRAVITY_NORTH_WEST 1u /* kept at the top-left corner */
#define XP_GRAVITY_NORTH_EAST 2u
#define XP_GRAVITY_SOUTH_EAST 3u
#define XP_GRAVITY_SOUTH_WEST 4u

/* stack_mode */
#define XP_UNMAPPED 0u     /* hidden */
#define XP_MAPPED_ABOVE 1u /* shown above all frames of its level */
#define XP_MAPPED_BELOW 2u /* shown directly below the frame `sibling` */
#define XP_MINIMIZED 3u    /* minimised: off the screen, kept by the host's window manager as a
                              minimised window (in its taskbar, where it has one); a host without
                              a window manager hides it.  When the user restores it on the host,
                              XP_EVENT_WINDOW_STATE reports it without XP_STATE_MINIMIZED; it is
                              shown again when it next gets a mapped stacking mode */

/* depth: the pixel format of the frame's buffer. */
#define XP_DEPTH_OTHER 0u  /* 32-bit pixels (as XP_DEPTH_RGB24) */
#define XP_DEPTH_RGB24 1u  /* 24-bit colour in 32-bit pixels, 0xXXRRGGBB */
#define XP_DEPTH_RGB15 2u  /* 15-bit colour in 16-bit pixels, 0XRRRRRGGGGGBBBBB */
#define XP_DEPTH_INDEX8 4u /* 8-bit indexed pixels, shown through a fixed 3-3-2 palette */

/* level: frames of a higher level stay above those of a lower one; XP_LEVEL_DESKTOP is below
 * every other level.  Any other number is a level of its own in numeric order. */
#define XP_LEVEL_NORMAL 0
#define XP_LEVEL_FLOATING 1
#define XP_LEVEL_TORN_OFF_MENU 2
#define XP_LEVEL_DOCK 3
#define XP_LEVEL_DESKTOP 4
#define XP_LEVEL_SHIELDING 1000 /* the level of windows shown over captured displays */

typedef struct xp_window_changes {
    int32_t x, y;
    uint32_t width, height;
    uint32_t bit_gravity;
    int32_t shape_nboxes;      /* -1: no shape; 0: an empty shape (nothing shown) */
    const xp_box *shape_boxes; /* relative to the frame, before the offset below */
    int32_t shape_dx, shape_dy;
    uint32_t stack_mode;
    xp_window_id sibling;
    uint32_t depth;
    uint32_t spare[2];
    int32_t level;
    xp_window_id transient_for; /* 0: none */
} xp_window_changes;

/* A new frame is hidden until it gets a stacking mode other than XP_UNMAPPED.  Without
 * XP_SIZE it is 1 x 1, without XP_DEPTH its pixels are 32-bit. */
XP_EXPORT xp_error xp_create_window(unsigned int mask, const xp_window_changes *changes,
                                    xp_window_id *id);
XP_EXPORT xp_error xp_configure_window(xp_window_id id, unsigned int mask,
                                       const xp_window_changes *changes);
XP_EXPORT xp_error xp_destroy_window(xp_window_id id);

/* The host-side number of a frame, and back (xp_lookup_native_window answers nonzero when
 * the number names a live frame, 0 otherwise). */
XP_EXPORT xp_error xp_get_native_window(xp_window_id id, xp_native_window_id *number);
XP_EXPORT int xp_lookup_native_window(xp_native_window_id number, xp_window_id *id);

/* The dynamic property of a frame's host window (a QWindow) that holds its native number. */
#define XP_NATIVE_WINDOW_PROPERTY "xpNativeWindow"

/* Lends the frame's pixels to the caller until xp_unlock_window.  area is a hint (may be
 * null); bits_per_pixel and bounds (0, 0, width, height) are optional outputs.  Locks nest. */
XP_EXPORT xp_error xp_lock_window(xp_window_id id, const xp_box *area,
                                  unsigned int *bits_per_pixel, void **pixels, int *rowbytes,
                                  xp_box *bounds);
/* Ends a lock; with flush nonzero, also as xp_flush_window. */
XP_EXPORT xp_error xp_unlock_window(xp_window_id id, int flush);
/* Shows on the host what was marked since the last flush. */
XP_EXPORT xp_error xp_flush_window(xp_window_id id);
/* Marks boxes as changed; each box plus (shift_x, shift_y) is relative to the frame. */
XP_EXPORT xp_error xp_mark_window(xp_window_id id, int count, const xp_box *boxes, int shift_x,
                                  int shift_y);
/* Copies, for each box (relative to the destination frame, clipped to both frames), the
 * pixels at box + (dx, dy) of frame src into the box of frame dst; the copied boxes are
 * shown without a flush.  src and dst may be the same frame (scrolling). */
XP_EXPORT xp_error xp_copy_window(xp_window_id src, xp_window_id dst, int count,
                                  const xp_box *boxes, int dx, int dy);

/* ---- Surfaces ------------------------------------------------------------------------ */

/* A surface is an area attached to a frame (or to none, frame 0) that a direct renderer draws
 * into.  Its geometry uses XP_ORIGIN, XP_SIZE, XP_SHAPE, XP_STACKING and XP_DEPTH. */
XP_EXPORT xp_error xp_create_surface(xp_window_id frame, xp_surface_id *surface);
XP_EXPORT xp_error xp_configure_surface(xp_surface_id surface, unsigned int mask,
                                        const xp_window_changes *changes);
XP_EXPORT xp_error xp_destroy_surface(xp_surface_id surface);
/* Makes the surface reachable by the client; key receives two random words that the client
 * must present.  frame must be the surface's frame (0 for a surface without one). */
XP_EXPORT xp_error xp_export_surface(xp_window_id frame, xp_surface_id surface,
                                     xp_client_id client, uint32_t key[2]);

/* ---- Cursor -------------------------------------------------------------------------- */

/* The cursor shown over every frame: premultiplied pixels whose bytes in memory are alpha,
 * red, green, blue; at most 256 x 256. */
XP_EXPORT xp_error xp_set_cursor(unsigned int width, unsigned int height, int hot_x, int hot_y,
                                 const void *argb, int rowbytes);
XP_EXPORT xp_error xp_show_cursor(void);
XP_EXPORT xp_error xp_hide_cursor(void);
/* Moves the host's pointer to (x, y) in global host coordinates; done by the host shortly
 * after the call returns. */
XP_EXPORT xp_error xp_warp_cursor(int x, int y);

/* ---- Copy, fill, composite ----------------------------------------------------------- */

/* Row by row; a negative row size walks upwards.  Rows may overlap (memmove). */
XP_EXPORT void xp_copy_bytes(unsigned int width_bytes, unsigned int height, const void *src,
                             int src_rowbytes, void *dst, int dst_rowbytes);
/* Fills each row with the 32-bit value repeated (a last partial word gets its first bytes). */
XP_EXPORT void xp_fill_bytes(unsigned int width_bytes, unsigned int height, uint32_t value,
                             void *dst, int dst_rowbytes);

/* Composite function word: mask format << 24 | source format << 16 | operator << 8 |
 * destination format. */
#define XP_COMPOSITE_FUNCTION(op, src, mask, dst) \
    (((uint32_t)(mask) << 24) | ((uint32_t)(src) << 16) | ((uint32_t)(op) << 8) | (uint32_t)(dst))
#define XP_COMPOSITE_OP_COPY_COLOUR 0u /* source colour channels; destination alpha kept */
#define XP_COMPOSITE_OP_OVER 3u        /* premultiplied source over destination */
#define XP_COMPOSITE_FORMAT_NONE 0u
#define XP_COMPOSITE_FORMAT_ARGB32 1u  /* 32-bit premultiplied pixels 0xAARRGGBB */
#define XP_COMPOSITE_FORMAT_A8 1u      /* mask: 8-bit coverage */
/* 0x01010301: solid colour over the destination through an 8-bit mask;
 * 0x00010001: copy colour channels, keep the destination's alpha byte. */

/* Composites width x height pixels.  A source whose row size is 0 (or src_rowbytes null) is
 * a single pixel used everywhere.  dst[0] is written; dst[1], when set, is read as the
 * destination (it may equal dst[0]).  Only plane 0 of each array is used.  Answers 0 when
 * done, nonzero when the caller must draw in software (unsupported function or arguments). */
XP_EXPORT int xp_composite_pixels(unsigned int width, unsigned int height, uint32_t function,
                                  const void *src[2], const int src_rowbytes[2],
                                  const void *mask, int mask_rowbytes, void *dst[2],
                                  const int dst_rowbytes[2]);

/* Amounts above which the caller hands work to the calls above (unsigned comparisons):
 * bytes for copy and fill, pixels (width x height) for composite and for xp_copy_window. */
XP_EXPORT extern unsigned int xp_copy_bytes_threshold;
XP_EXPORT extern unsigned int xp_fill_bytes_threshold;
XP_EXPORT extern unsigned int xp_composite_area_threshold;
XP_EXPORT extern unsigned int xp_scroll_area_threshold;

/* ---- Updates ------------------------------------------------------------------------- */

/* Holds every change to the host display until the matching re-enable; calls nest. */
XP_EXPORT xp_error xp_disable_update(void);
XP_EXPORT xp_error xp_reenable_update(void);

/* ---- Frame decoration ---------------------------------------------------------------- */

/* Classes of decoration drawn by xp_frame_draw. */
#define XP_FRAME_CLASS_NONE 0     /* no title bar */
#define XP_FRAME_CLASS_DOCUMENT 1 /* title bar with minimise, zoom and close buttons */
#define XP_FRAME_CLASS_UTILITY 2  /* thin title bar with a close button */

/* Parts of a decoration: the rectangles xp_frame_get_rect computes and the answers of
 * xp_frame_hit_test (XP_FRAME_PART_NONE: not on the decoration). */
#define XP_FRAME_PART_NONE 0
#define XP_FRAME_PART_TITLEBAR 1
#define XP_FRAME_PART_CLOSE 2
#define XP_FRAME_PART_MINIMIZE 3
#define XP_FRAME_PART_ZOOM 4
#define XP_FRAME_PART_GROWBOX 5   /* resize corner at the bottom right of the inner box */
/* xp_frame_get_rect type for the whole frame that a client area `inner` needs. */
#define XP_FRAME_RECT_FRAME 0

/* Attributes of xp_frame_draw. */
#define XP_FRAME_ATTR_ACTIVE 1u
#define XP_FRAME_ATTR_CLOSE_PRESSED 2u
#define XP_FRAME_ATTR_MINIMIZE_PRESSED 4u
#define XP_FRAME_ATTR_ZOOM_PRESSED 8u

/* type: XP_FRAME_RECT_FRAME (from inner) or an XP_FRAME_PART_ (from outer and inner). */
XP_EXPORT xp_error xp_frame_get_rect(int type, int frame_class, const xp_box *outer,
                                     const xp_box *inner, xp_box *result);
XP_EXPORT xp_error xp_frame_hit_test(int frame_class, int x, int y, const xp_box *outer,
                                     const xp_box *inner, int *result);
/* Draws the decoration (outer less inner, boxes relative to the frame) into the frame's
 * pixels, shows it, and names the host window after the title (UTF-8, title_length bytes).
 * Frames of XP_DEPTH_INDEX8 are not drawn on (XP_ERR_UNSUPPORTED).  Unknown classes and, for
 * xp_frame_get_rect, parts the class does not have answer XP_ERR_BAD_VALUE. */
XP_EXPORT xp_error xp_frame_draw(xp_window_id id, int frame_class, unsigned int attributes,
                                 const xp_box *outer, const xp_box *inner,
                                 unsigned int title_length, const unsigned char *title);

/* ---- Identity on the host (optional entry points) ----------------------------------- */

/* The program a frame shows: its host window is classed (res_name, res_class; NUL-terminated,
 * NULL for the application's own) and gets an icon of width x height pixels 0xAARRGGBB
 * (non-premultiplied, as in _NET_WM_ICON; a null argb removes it), so that the host's taskbar
 * and window switcher name the program.  Both may be missing from a plugin. */
XP_EXPORT xp_error xp_set_window_class(xp_window_id id, const char *res_name,
                                       const char *res_class);
XP_EXPORT xp_error xp_set_window_icon(xp_window_id id, unsigned int width, unsigned int height,
                                      const uint32_t *argb);

#ifdef __cplusplus
}
#endif

#endif /* TAMARACK_XPLUGIN_H */
