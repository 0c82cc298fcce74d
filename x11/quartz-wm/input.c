/* Clicks: a click anywhere raises and focuses; the title bar moves, the corner resizes, the
 * buttons act when released over themselves. */
#include "wm.h"

#include <stdlib.h>

enum drag_mode { DRAG_NONE, DRAG_MOVE, DRAG_RESIZE, DRAG_BUTTON };

static struct {
    enum drag_mode mode;
    client_t *c;
    int part;                 /* DRAG_BUTTON: the button part held */
    int root_x, root_y;       /* pointer at the press */
    int x, y, w, h;           /* client geometry at the press */
} drag;

void input_grab_buttons(client_t *c)
{
    /* Synchronous: the click is looked at first, then replayed to the program. */
    xcb_grab_button(conn, 0, c->win, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                        XCB_EVENT_MASK_BUTTON_MOTION,
                    XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                    XCB_BUTTON_INDEX_ANY, XCB_MOD_MASK_ANY);
}

void input_forget(client_t *c)
{
    if (drag.c == c) {
        drag.mode = DRAG_NONE;
        drag.c = NULL;
    }
}

static unsigned pressed_attr(int part)
{
    switch (part) {
    case WM_PART_CLOSE: return WM_ATTR_CLOSE_PRESSED;
    case WM_PART_MINIMIZE: return WM_ATTR_MINIMIZE_PRESSED;
    case WM_PART_ZOOM: return WM_ATTR_ZOOM_PRESSED;
    default: return 0;
    }
}

static void start(enum drag_mode mode, client_t *c, int part, int rx, int ry)
{
    drag.mode = mode;
    drag.c = c;
    drag.part = part;
    drag.root_x = rx;
    drag.root_y = ry;
    drag.x = c->x;
    drag.y = c->y;
    drag.w = c->w;
    drag.h = c->h;
}

static void activate(client_t *c)
{
    client_raise(c);
    if (focused != c)
        client_focus(c);
}

static int hit(client_t *c, int fx, int fy)
{
    wm_rect inner = {0, (int16_t)c->title_h, (uint16_t)c->w, (uint16_t)c->h};
    wm_rect outer = {0, 0, (uint16_t)c->w, (uint16_t)(c->h + c->title_h)};
    return awm_frame_hit_test(c->frame_class, fx, fy, inner, outer);
}

void input_button_press(xcb_button_press_event_t *e)
{
    client_t *c = client_find(e->event);
    if (!c) {
        xcb_allow_events(conn, XCB_ALLOW_REPLAY_POINTER, e->time);
        return;
    }
    if (e->event == c->win) {
        /* A click in the program's window: the corner resizes, anything else is the program's. */
        if (c->framed && e->detail == 1 && !c->fullscreen &&
            hit(c, e->event_x, e->event_y + c->title_h) == WM_PART_GROWBOX) {
            activate(c);
            start(DRAG_RESIZE, c, WM_PART_GROWBOX, e->root_x, e->root_y);
            xcb_allow_events(conn, XCB_ALLOW_ASYNC_POINTER, e->time);
            return;
        }
        activate(c);
        xcb_allow_events(conn, XCB_ALLOW_REPLAY_POINTER, e->time);
        return;
    }
    if (e->event != c->frame)
        return;
    activate(c);
    if (e->detail != 1)
        return;
    int part = hit(c, e->event_x, e->event_y);
    switch (part) {
    case WM_PART_TITLEBAR:
        start(DRAG_MOVE, c, part, e->root_x, e->root_y);
        break;
    case WM_PART_GROWBOX:
        start(DRAG_RESIZE, c, part, e->root_x, e->root_y);
        break;
    case WM_PART_CLOSE:
    case WM_PART_MINIMIZE:
    case WM_PART_ZOOM:
        start(DRAG_BUTTON, c, part, e->root_x, e->root_y);
        c->pressed = pressed_attr(part);
        client_draw(c);
        break;
    default:
        break;
    }
}

void input_motion(xcb_motion_notify_event_t *e)
{
    client_t *c = drag.c;
    if (!c || drag.mode == DRAG_NONE)
        return;
    int dx = e->root_x - drag.root_x, dy = e->root_y - drag.root_y;
    switch (drag.mode) {
    case DRAG_MOVE:
        client_configure(c, drag.x + dx, drag.y + dy, c->w, c->h);
        break;
    case DRAG_RESIZE:
        client_configure(c, c->x, c->y, drag.w + dx > 1 ? drag.w + dx : 1,
                         drag.h + dy > 1 ? drag.h + dy : 1);
        break;
    case DRAG_BUTTON: {
        unsigned attr = hit(c, e->root_x - c->x, e->root_y - c->y + c->title_h) == drag.part
                            ? pressed_attr(drag.part) : 0;
        if (attr != c->pressed) {
            c->pressed = attr;
            client_draw(c);
        }
        break;
    }
    default:
        break;
    }
}

void input_button_release(xcb_button_release_event_t *e)
{
    client_t *c = drag.c;
    enum drag_mode mode = drag.mode;
    int part = drag.part;
    drag.mode = DRAG_NONE;
    drag.c = NULL;
    if (!c || mode != DRAG_BUTTON)
        return;
    c->pressed = 0;
    client_draw(c);
    if (hit(c, e->root_x - c->x, e->root_y - c->y + c->title_h) != part)
        return;
    switch (part) {
    case WM_PART_CLOSE:
        client_close(c);
        break;
    case WM_PART_MINIMIZE:
        client_minimize(c);
        break;
    case WM_PART_ZOOM:
        client_zoom(c);
        break;
    default:
        break;
    }
}
