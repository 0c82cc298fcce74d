/*
 * quartz-wm: the window manager of Tamarack's rootless X display. Every managed top-level
 * window is reparented into a frame window whose title bar the server's window plugin draws
 * (Apple-WM FrameDraw); clicks raise and focus, the title bar moves, the corner resizes, the
 * buttons close, minimise and zoom. The application's Window menu lists the managed windows.
 */
#ifndef QUARTZ_WM_H
#define QUARTZ_WM_H

#include <stdbool.h>
#include <stdint.h>

#include <xcb/xcb.h>

/* ---- Apple-WM (applewm.c) ---- */

/* Frame classes and parts, as the window plugin defines them. */
enum { WM_FRAME_NONE = 0, WM_FRAME_DOCUMENT = 1, WM_FRAME_UTILITY = 2 };
enum {
    WM_PART_NONE = 0, WM_PART_TITLEBAR = 1, WM_PART_CLOSE = 2, WM_PART_MINIMIZE = 3,
    WM_PART_ZOOM = 4, WM_PART_GROWBOX = 5
};
enum {
    WM_ATTR_ACTIVE = 1, WM_ATTR_CLOSE_PRESSED = 2, WM_ATTR_MINIMIZE_PRESSED = 4,
    WM_ATTR_ZOOM_PRESSED = 8
};
/* Notifications: numbers after the event base, masks, controller kinds. */
enum { WM_CONTROLLER_NOTIFY = 0, WM_ACTIVATION_NOTIFY = 1 };
enum { WM_CONTROLLER_MASK = 1, WM_ACTIVATION_MASK = 2 };
enum {
    WM_KIND_MINIMIZE = 0, WM_KIND_ZOOM = 1, WM_KIND_CLOSE = 2, WM_KIND_BRING_ALL = 3,
    WM_KIND_HIDE = 4, WM_KIND_HIDE_ALL = 5, WM_KIND_SHOW_ALL = 6, WM_KIND_MENU_ITEM = 9,
    WM_KIND_MENU_REBUILT = 10, WM_KIND_NEXT = 11, WM_KIND_PREVIOUS = 12, WM_KIND_TAGGED = 13
};
/* Window levels. */
enum { WM_LEVEL_NORMAL = 0, WM_LEVEL_FLOATING = 1, WM_LEVEL_DOCK = 3, WM_LEVEL_DESKTOP = 4 };

typedef struct { int16_t x, y; uint16_t w, h; } wm_rect;

/* Finds the extension; false when the server has none. */
bool awm_init(xcb_connection_t *c);
uint8_t awm_event_base(void);
bool awm_frame_get_rect(int type, int frame_class, wm_rect inner, wm_rect outer, wm_rect *out);
int awm_frame_hit_test(int frame_class, int x, int y, wm_rect inner, wm_rect outer);
void awm_frame_draw(xcb_window_t frame, int frame_class, unsigned attr, wm_rect inner,
                    wm_rect outer, const char *title);
void awm_select_input(uint32_t mask);
void awm_set_window_menu(int count, const char *const *titles, const char *shortcuts);
void awm_set_window_menu_check(int index);
void awm_set_front_process(void);
void awm_set_window_level(xcb_window_t w, int level);
void awm_set_can_quit(bool can_quit);
void awm_attach_transient(xcb_window_t child, xcb_window_t parent);
void awm_disable_update(void);
void awm_reenable_update(void);

/* ---- Clients (client.c) ---- */

typedef struct client {
    struct client *next;
    xcb_window_t win;           /* the program's window */
    xcb_window_t frame;         /* our frame around it; == win for windows left unframed */
    bool framed;
    int frame_class;
    int title_h;                /* height of the title bar above the client */
    int x, y, w, h;             /* the client area on the root */
    int border;                 /* the client's own border width, restored on release */
    char *title;
    char *res_name, *res_class;
    xcb_window_t transient_for;
    bool delete_window, take_focus, input;
    bool minimized, zoomed, fullscreen;
    bool hidden;                /* hidden with the application (shown again with it) */
    uint32_t pid;               /* _NET_WM_PID: the program's process, its window tag */
    uint32_t tag;               /* TQ_WINDOW_TAG of that process: the launcher it belongs to */
    int saved_x, saved_y, saved_w, saved_h;
    int min_w, min_h, max_w, max_h, inc_w, inc_h, base_w, base_h;
    bool user_position;         /* WM_NORMAL_HINTS USPosition: the user chose where */
    bool program_position;      /* PPosition: the program chose where */
    int ignore_unmaps;          /* unmaps we caused (reparenting) */
    unsigned pressed;           /* a frame button held down (WM_ATTR_*_PRESSED) */
    unsigned serial;            /* order of management, for the window list */
} client_t;

extern xcb_connection_t *conn;
extern xcb_screen_t *screen;
extern xcb_window_t root;
extern client_t *clients;
extern client_t *focused;
extern bool x11_active;

client_t *client_find(xcb_window_t w);         /* by client or frame window */
client_t *client_manage(xcb_window_t w, bool existing);
void client_unmanage(client_t *c, bool destroyed);
void client_release_all(void);
void client_configure(client_t *c, int x, int y, int w, int h);
void client_send_configure(client_t *c);
void client_draw(client_t *c);
void client_focus(client_t *c);
void client_raise(client_t *c);
void client_close(client_t *c);
void client_minimize(client_t *c);
void client_restore(client_t *c);
void client_zoom(client_t *c);
void client_set_fullscreen(client_t *c, bool on);
void client_work_area(int *x, int *y, int *w, int *h);

/* ---- Placement of new windows (place.c) ---- */

/* Gives a new framed window (title bar height known, client area size set) its position when
 * neither the user nor the program gave one: a transient centred on its parent, other windows
 * in free space of the display under the pointer, else cascaded there. */
void place_client(client_t *c);

/* ---- Properties (hints.c) ---- */

enum atom_index {
    A_WM_PROTOCOLS, A_WM_DELETE_WINDOW, A_WM_TAKE_FOCUS, A_WM_STATE, A_WM_CHANGE_STATE,
    A_UTF8_STRING, A_NET_SUPPORTED, A_NET_SUPPORTING_WM_CHECK, A_NET_WM_NAME,
    A_NET_ACTIVE_WINDOW, A_NET_CLIENT_LIST, A_NET_CLOSE_WINDOW, A_NET_WM_STATE,
    A_NET_WM_STATE_FULLSCREEN, A_NET_WM_WINDOW_TYPE, A_NET_WM_WINDOW_TYPE_NORMAL,
    A_NET_WM_WINDOW_TYPE_DIALOG, A_NET_WM_WINDOW_TYPE_UTILITY, A_NET_WM_WINDOW_TYPE_TOOLBAR,
    A_NET_WM_WINDOW_TYPE_DOCK, A_NET_WM_WINDOW_TYPE_DESKTOP, A_NET_WM_WINDOW_TYPE_SPLASH,
    A_NET_WM_WINDOW_TYPE_MENU, A_NET_WM_WINDOW_TYPE_DROPDOWN_MENU,
    A_NET_WM_WINDOW_TYPE_POPUP_MENU, A_NET_WM_WINDOW_TYPE_TOOLTIP,
    A_NET_WM_WINDOW_TYPE_NOTIFICATION, A_NET_WM_WINDOW_TYPE_COMBO, A_NET_WM_WINDOW_TYPE_DND,
    A_NET_WM_ICON, A_MOTIF_WM_HINTS, A_TQ_WORKAREA, A_NET_FRAME_EXTENTS, A_NET_WM_PID, A_COUNT
};
extern xcb_atom_t atoms[A_COUNT];

void hints_init_atoms(void);
void hints_publish_wm(void);            /* _NET_SUPPORTED, _NET_SUPPORTING_WM_CHECK */
void hints_read_all(client_t *c);
void hints_read_title(client_t *c);
void hints_read_normal(client_t *c);
void hints_read_protocols(client_t *c);
void hints_read_wm_hints(client_t *c);
void hints_read_transient(client_t *c);
/* Window type: whether the window gets a frame, which class and which level. */
void hints_window_kind(xcb_window_t w, bool *framed, int *frame_class, int *level);
bool hints_wants_fullscreen(xcb_window_t w);
void hints_set_wm_state(xcb_window_t w, int state);
void hints_update_client_list(void);
void hints_set_active(xcb_window_t w);
/* Copies the program's identity (class, name, icon) onto its frame for the host window. */
void hints_copy_identity(client_t *c, xcb_atom_t which);

/* ---- Input (input.c) ---- */

void input_grab_buttons(client_t *c);
void input_button_press(xcb_button_press_event_t *e);
void input_button_release(xcb_button_release_event_t *e);
void input_motion(xcb_motion_notify_event_t *e);
void input_forget(client_t *c);

/* ---- Window list and controller actions (menu.c) ---- */

void menu_update(void);
void menu_controller(int kind, uint32_t arg);
void menu_update_can_quit(void);

#endif
