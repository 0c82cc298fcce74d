/*
 * The window-plugin display mode: screens, frames and events over the window plugin
 * (platform/xplugin), loaded at run time. X server thread, C, with the core's headers.
 */
#ifndef XPR_H
#define XPR_H

#include "xplugin/xplugin.h"
#include "x-list.h"

#include "screenint.h"
#include "windowstr.h"
#include "rootless.h"

/* The plugin's entry points, in the order they are looked up; the thresholds are variables. */
#define XPR_PLUGIN_FUNCTIONS(F) \
    F(xp_composite_pixels) F(xp_configure_surface) F(xp_configure_window) F(xp_copy_bytes) \
    F(xp_copy_window) F(xp_create_surface) F(xp_create_window) F(xp_destroy_surface) \
    F(xp_destroy_window) F(xp_disable_update) F(xp_export_surface) F(xp_fill_bytes) \
    F(xp_flush_window) F(xp_frame_draw) F(xp_frame_get_rect) F(xp_frame_hit_test) \
    F(xp_get_native_window) F(xp_hide_cursor) F(xp_init) F(xp_lock_window) \
    F(xp_lookup_native_window) F(xp_mark_window) F(xp_reenable_update) F(xp_select_events) \
    F(xp_set_cursor) F(xp_show_cursor) F(xp_unlock_window) F(xp_warp_cursor)

/* One pointer per entry point, named after it with _ptr, filled by QuartzModeBundleInit. */
#define XPR_DECLARE_PTR(name) extern __typeof__(name) *name##_ptr;
XPR_PLUGIN_FUNCTIONS(XPR_DECLARE_PTR)
extern unsigned int *xp_copy_bytes_threshold_ptr;
extern unsigned int *xp_fill_bytes_threshold_ptr;
extern unsigned int *xp_composite_area_threshold_ptr;
extern unsigned int *xp_scroll_area_threshold_ptr;
/* Optional: absent plugins leave it NULL. */
typedef xp_error (*xp_set_dock_proxy_proc)(unsigned int, unsigned int);
extern xp_set_dock_proxy_proc xp_set_dock_proxy_ptr;
/* Optional: the program's class and icon on a frame's host window. */
extern __typeof__(xp_set_window_class) *xp_set_window_class_ptr;
extern __typeof__(xp_set_window_icon) *xp_set_window_icon_ptr;

/* Loads the plugin and installs this mode as the active display mode. */
Bool QuartzModeBundleInit(void);
/* The window plugin's file (for a check before the server starts). */
void xprWindowPluginPath(char *path, size_t size);

/* Frames (xprFrame.c). */
Bool xprInit(ScreenPtr pScreen);

/* Custom gamma on or off for every screen, and dropped (events 53/54 and 52). */
void xprGammaSetActive(Bool active);
void xprGammaReset(void);
void xprSetNativeProperty(RootlessFrameInfo *pFrame);
Atom xa_native_window_id(void);
/* The frame record of a plugin frame id, under the frame table's lock; NULL when none. */
RootlessFrameInfo *xprFrameForId(xp_window_id id);
/* Whether the frame table exists yet. */
Bool xprHaveFrameTable(void);
void xprLockFrameTable(void);
void xprUnlockFrameTable(void);
void xprRestackFrame(RootlessFrameID wid, RootlessFrameID nextWid);

/* Gamma through the XFree86-VidModeExtension (xprGamma.c): added to the server's extensions. */
void xprGammaRegister(void);

/* RandR (xprRandR.c): the screen's get-info and set-config, and the levels frames return to
 * when full-screen mode ends (native window ids). */
Bool xprRandRInit(ScreenPtr pScreen);
Bool xprRandRGetWindowLevel(int *level);
void xprRandRNoteAdjustedWindow(unsigned int id, int level);
void xprRandRWindowDestroyed(unsigned int id);
void xprRandRSuspendWindowConfigures(unsigned int id);
void xprRandRResumeWindowConfigures(unsigned int id);

/* The window manager's back end: fills the Apple-WM operations and registers the extension. */
void xprAppleWMInit(void);
int xprSetWindowLevel(WindowPtr pWin, int level);
int xprFrameDraw(WindowPtr pWin, int frameClass, unsigned int attr, const BoxRec *outer,
                 const BoxRec *inner, unsigned int titleLength, const unsigned char *title);
int xprAttachTransient(WindowPtr pWinChild, WindowPtr pWinParent);

/* What the host did to frames (xprHostEvents.c): queued from the plugin's thread, carried out
 * on the X server thread, which is woken for it. */
enum { HOST_GEOMETRY, HOST_ACTIVATE, HOST_RESTORE };
XID xprWindowOfNative(uint32_t native);
void xprQueueHostChange(uint32_t native, int kind, const uint32_t *geometry);
/* A frame's host state (XP_STATE_ bits) as the plugin reports it: activation, and the restore
 * of a frame the host had minimised, are queued; any thread. */
void xprNoteHostState(uint32_t native, uint32_t bits);
void xprForgetHostState(uint32_t native);
/* Whether a top-level window, or the program's window in it, is in the ICCCM Iconic state. */
Bool xprWindowIsIconic(WindowPtr pWin);
void xprApplyHostChanges(void);

/* Work area (xprWorkArea.c). */
void setWorkArea(ScreenPtr pScreen);

/* Reads of the root window compose the frames (with PseudoramiX on); set up per screen. */
void xprWrapRootReads(ScreenPtr pScreen);
Bool xprComputeWorkArea(INT32 **data, int *count);

/* The host display list (xprScreen.c). */
typedef struct {
    double x, y, width, height;
} XprRect;
int displayAtIndex(int index);     /* 1 + index when present, 0 for none */
XprRect displayScreenBounds(int display);

/* PseudoramiX (another layer); absent until it is linked in. */
extern void PseudoramiXResetScreens(void) __attribute__((weak));
extern void PseudoramiXAddScreen(int x, int y, int w, int h) __attribute__((weak));

/* The menu-bar strip: the height the desktop's panels take at the top of the main display. */
int xprMenuBarHeight(void);

#endif
