/* Managed windows: frames, geometry, decoration, focus, stacking and the window buttons. */
#include "wm.h"

#include <stdlib.h>
#include <string.h>

client_t *clients;
client_t *focused;
static unsigned nextSerial;

enum { WM_STATE_WITHDRAWN = 0, WM_STATE_NORMAL = 1, WM_STATE_ICONIC = 3 };

client_t *client_find(xcb_window_t w)
{
    for (client_t *c = clients; c; c = c->next)
        if (c->win == w || c->frame == w)
            return c;
    return NULL;
}

void client_work_area(int *x, int *y, int *w, int *h)
{
    *x = 0;
    *y = 0;
    *w = screen->width_in_pixels;
    *h = screen->height_in_pixels;
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, root, atoms[A_TQ_WORKAREA], XCB_ATOM_CARDINAL, 0, 4), NULL);
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 16) {
        const int32_t *v = xcb_get_property_value(r);
        if (v[2] > 0 && v[3] > 0) {
            *x = v[0];
            *y = v[1];
            *w = v[2];
            *h = v[3];
        }
    }
    free(r);
}

static wm_rect inner_rect(const client_t *c)
{
    return (wm_rect){0, (int16_t)c->title_h, (uint16_t)c->w, (uint16_t)c->h};
}

static wm_rect outer_rect(const client_t *c)
{
    return (wm_rect){0, 0, (uint16_t)c->w, (uint16_t)(c->h + c->title_h)};
}

void client_draw(client_t *c)
{
    if (!c->framed || c->minimized)
        return;
    unsigned attr = c->pressed;
    if (c == focused && x11_active)
        attr |= WM_ATTR_ACTIVE;
    awm_frame_draw(c->frame, c->frame_class, attr, inner_rect(c), outer_rect(c),
                   c->title && *c->title ? c->title : (c->res_class ? c->res_class : ""));
}

/* Tells the program where its window now is (it cannot see the frame's move). */
void client_send_configure(client_t *c)
{
    xcb_configure_notify_event_t e;
    memset(&e, 0, sizeof e);
    e.response_type = XCB_CONFIGURE_NOTIFY;
    e.event = c->win;
    e.window = c->win;
    e.x = (int16_t)c->x;
    e.y = (int16_t)c->y;
    e.width = (uint16_t)c->w;
    e.height = (uint16_t)c->h;
    xcb_send_event(conn, 0, c->win, XCB_EVENT_MASK_STRUCTURE_NOTIFY, (const char *)&e);
}

static int clamp_size(int v, int min, int max, int base, int inc)
{
    if (v < min)
        v = min;
    if (v > max)
        v = max;
    if (inc > 1)
        v = base + (v - base) / inc * inc;
    return v < 1 ? 1 : v;
}

void client_configure(client_t *c, int x, int y, int w, int h)
{
    if (!c->fullscreen) {
        w = clamp_size(w, c->min_w, c->max_w, c->base_w, c->inc_w);
        h = clamp_size(h, c->min_h, c->max_h, c->base_h, c->inc_h);
    }
    bool resized = w != c->w || h != c->h;
    c->x = x;
    c->y = y;
    c->w = w;
    c->h = h;
    if (c->framed) {
        uint32_t fv[] = {(uint32_t)x, (uint32_t)(y - c->title_h), (uint32_t)w,
                         (uint32_t)(h + c->title_h)};
        xcb_configure_window(conn, c->frame,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT, fv);
        if (resized) {
            uint32_t cv[] = {(uint32_t)w, (uint32_t)h};
            xcb_configure_window(conn, c->win,
                                 XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, cv);
        }
        client_draw(c);
    } else {
        uint32_t v[] = {(uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h};
        xcb_configure_window(conn, c->win,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT, v);
    }
    client_send_configure(c);
}

client_t *client_manage(xcb_window_t w, bool existing)
{
    if (client_find(w) || w == root)
        return NULL;
    xcb_get_window_attributes_reply_t *attr =
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), NULL);
    xcb_get_geometry_reply_t *geo = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), NULL);
    bool skip = !attr || !geo || attr->override_redirect ||
                attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY ||
                (existing && attr->map_state != XCB_MAP_STATE_VIEWABLE);
    if (skip) {
        free(attr);
        free(geo);
        return NULL;
    }
    client_t *c = calloc(1, sizeof *c);
    if (!c) {
        free(attr);
        free(geo);
        return NULL;
    }
    c->win = w;
    c->x = geo->x;
    c->y = geo->y;
    c->w = geo->width;
    c->h = geo->height;
    c->border = geo->border_width;
    c->serial = nextSerial++;
    free(attr);
    free(geo);

    int level;
    hints_window_kind(w, &c->framed, &c->frame_class, &level);
    hints_read_all(c);
    c->next = clients;
    clients = c;

    if (!c->framed) {
        /* Docks, menus, splash screens: shown as they are, only kept at their level. */
        c->frame = w;
        uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(conn, w, XCB_CW_EVENT_MASK, mask);
        xcb_map_window(conn, w);
        if (level != WM_LEVEL_NORMAL)
            awm_set_window_level(w, level);
        hints_set_wm_state(w, WM_STATE_NORMAL);
        hints_update_client_list();
        return c;
    }

    int wx, wy, ww, wh;
    client_work_area(&wx, &wy, &ww, &wh);
    wm_rect inner = {(int16_t)c->x, (int16_t)c->y, (uint16_t)c->w, (uint16_t)c->h}, outer;
    c->title_h = awm_frame_get_rect(0, c->frame_class, inner, inner, &outer)
                     ? inner.y - outer.y : 22;
    if (c->title_h < 0 || c->title_h > 100)
        c->title_h = 22;
    /* A new window without a position of its own is placed; its title bar starts inside the
     * work area. */
    if (!existing)
        place_client(c);
    if (!existing && c->y - c->title_h < wy)
        c->y = wy + c->title_h;
    if (!existing && c->x < wx)
        c->x = wx;

    c->frame = xcb_generate_id(conn);
    uint32_t fv[] = {XCB_BACK_PIXMAP_NONE, 0 /* redirected: host moves reach us */,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                         XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                         XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, c->frame, root, (int16_t)c->x,
                      (int16_t)(c->y - c->title_h), (uint16_t)c->w, (uint16_t)(c->h + c->title_h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, fv);
    hints_copy_identity(c, XCB_ATOM_NONE);

    uint32_t cm[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_change_window_attributes(conn, w, XCB_CW_EVENT_MASK, cm);
    /* If this manager goes away, the program's window goes back to the root, still usable. */
    xcb_change_save_set(conn, XCB_SET_MODE_INSERT, w);
    uint32_t bw[] = {0};
    xcb_configure_window(conn, w, XCB_CONFIG_WINDOW_BORDER_WIDTH, bw);
    if (existing)
        c->ignore_unmaps++;     /* reparenting a mapped window unmaps it once */
    xcb_reparent_window(conn, w, c->frame, 0, (int16_t)c->title_h);
    xcb_map_window(conn, w);
    xcb_map_window(conn, c->frame);
    uint32_t extents[] = {0, 0, (uint32_t)c->title_h, 0};
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, atoms[A_NET_FRAME_EXTENTS],
                        XCB_ATOM_CARDINAL, 32, 4, extents);
    hints_set_wm_state(w, WM_STATE_NORMAL);
    if (level != WM_LEVEL_NORMAL)
        awm_set_window_level(c->frame, level);
    client_t *parent = c->transient_for ? client_find(c->transient_for) : NULL;
    if (parent && parent->framed)
        awm_attach_transient(c->frame, parent->frame);
    input_grab_buttons(c);
    client_send_configure(c);
    if (hints_wants_fullscreen(w))
        client_set_fullscreen(c, true);
    hints_update_client_list();
    if (!existing) {
        client_raise(c);
        client_focus(c);
    } else {
        client_draw(c);
    }
    menu_update();
    return c;
}

/* The frame to focus when c goes away: its parent, else the newest shown window. */
static client_t *successor(client_t *gone)
{
    client_t *parent = gone->transient_for ? client_find(gone->transient_for) : NULL;
    if (parent && parent != gone && parent->framed && !parent->minimized)
        return parent;
    for (client_t *c = clients; c; c = c->next)
        if (c != gone && c->framed && !c->minimized)
            return c;
    return NULL;
}

void client_unmanage(client_t *c, bool destroyed)
{
    input_forget(c);
    if (!destroyed) {
        if (c->framed) {
            xcb_reparent_window(conn, c->win, root, (int16_t)c->x, (int16_t)c->y);
            uint32_t bw[] = {(uint32_t)c->border};
            xcb_configure_window(conn, c->win, XCB_CONFIG_WINDOW_BORDER_WIDTH, bw);
            xcb_change_save_set(conn, XCB_SET_MODE_DELETE, c->win);
        }
        hints_set_wm_state(c->win, WM_STATE_WITHDRAWN);
    }
    if (c->framed)
        xcb_destroy_window(conn, c->frame);
    for (client_t **p = &clients; *p; p = &(*p)->next) {
        if (*p == c) {
            *p = c->next;
            break;
        }
    }
    if (focused == c) {
        focused = NULL;
        client_focus(successor(c));
    }
    free(c->title);
    free(c->res_name);
    free(c->res_class);
    free(c);
    hints_update_client_list();
    menu_update();
}

/* On the way out: every program's window back on the root where it was. */
void client_release_all(void)
{
    while (clients)
        client_unmanage(clients, false);
    xcb_flush(conn);
}

/* A WM_PROTOCOLS message (WM_DELETE_WINDOW, WM_TAKE_FOCUS) to the program. */
static void send_protocol(client_t *c, xcb_atom_t protocol)
{
    xcb_client_message_event_t m;
    memset(&m, 0, sizeof m);
    m.response_type = XCB_CLIENT_MESSAGE;
    m.window = c->win;
    m.type = atoms[A_WM_PROTOCOLS];
    m.format = 32;
    m.data.data32[0] = protocol;
    m.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn, 0, c->win, XCB_EVENT_MASK_NO_EVENT, (const char *)&m);
}

void client_focus(client_t *c)
{
    client_t *old = focused;
    static xcb_window_t none;
    focused = c;
    if (!c) {
        if (!none) {
            none = xcb_generate_id(conn);
            uint32_t v[] = {1};
            xcb_create_window(conn, XCB_COPY_FROM_PARENT, none, root, -1, -1, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                              XCB_CW_OVERRIDE_REDIRECT, v);
            xcb_map_window(conn, none);
        }
        /* Keys go nowhere rather than to whatever window the pointer rests on. */
        xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, none, XCB_CURRENT_TIME);
        hints_set_active(XCB_NONE);
    } else {
        if (c->input || !c->take_focus)
            xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, c->win, XCB_CURRENT_TIME);
        if (c->take_focus)
            send_protocol(c, atoms[A_WM_TAKE_FOCUS]);
        hints_set_active(c->win);
    }
    if (old && old != c)
        client_draw(old);
    if (c)
        client_draw(c);
    menu_update();
}

static void raise_one(client_t *c)
{
    uint32_t v[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(conn, c->frame, XCB_CONFIG_WINDOW_STACK_MODE, v);
}

/* Raises c, then its transients above it (and theirs above them). */
void client_raise(client_t *c)
{
    if (!c)
        return;
    raise_one(c);
    for (client_t *t = clients; t; t = t->next)
        if (t != c && t->transient_for == c->win && !t->minimized)
            client_raise(t);
}

void client_close(client_t *c)
{
    if (!c)
        return;
    if (c->delete_window)
        send_protocol(c, atoms[A_WM_DELETE_WINDOW]);
    else
        xcb_kill_client(conn, c->win);
}

void client_minimize(client_t *c)
{
    if (!c || !c->framed || c->minimized)
        return;
    c->minimized = true;
    /* Iconic before the unmap: the X server minimises the host window of a frame whose
     * program is iconic when it goes, instead of only hiding it. */
    hints_set_wm_state(c->win, WM_STATE_ICONIC);
    xcb_unmap_window(conn, c->frame);
    if (focused == c)
        client_focus(successor(c));
    menu_update();
}

void client_restore(client_t *c)
{
    if (!c || !c->minimized)
        return;
    c->minimized = false;
    xcb_map_window(conn, c->frame);
    hints_set_wm_state(c->win, WM_STATE_NORMAL);
    client_draw(c);
    menu_update();
}

void client_zoom(client_t *c)
{
    if (!c || !c->framed || c->fullscreen)
        return;
    if (c->zoomed) {
        c->zoomed = false;
        client_configure(c, c->saved_x, c->saved_y, c->saved_w, c->saved_h);
        return;
    }
    int x, y, w, h;
    client_work_area(&x, &y, &w, &h);
    c->saved_x = c->x;
    c->saved_y = c->y;
    c->saved_w = c->w;
    c->saved_h = c->h;
    c->zoomed = true;
    client_configure(c, x, y + c->title_h, w, h - c->title_h);
}

void client_set_fullscreen(client_t *c, bool on)
{
    if (!c || !c->framed || c->fullscreen == on)
        return;
    if (on) {
        c->saved_x = c->x;
        c->saved_y = c->y;
        c->saved_w = c->w;
        c->saved_h = c->h;
        c->fullscreen = true;
        /* The title bar goes above the screen's top edge. */
        client_configure(c, 0, 0, screen->width_in_pixels, screen->height_in_pixels);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, c->win, atoms[A_NET_WM_STATE],
                            XCB_ATOM_ATOM, 32, 1, &atoms[A_NET_WM_STATE_FULLSCREEN]);
        client_raise(c);
    } else {
        c->fullscreen = false;
        client_configure(c, c->saved_x, c->saved_y, c->saved_w, c->saved_h);
        xcb_delete_property(conn, c->win, atoms[A_NET_WM_STATE]);
    }
}
