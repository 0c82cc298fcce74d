/* ICCCM and EWMH properties: what the programs ask for, and what the manager publishes. */
#include "wm.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

xcb_atom_t atoms[A_COUNT];

static const char *const atomNames[A_COUNT] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
    "UTF8_STRING", "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME",
    "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CLOSE_WINDOW", "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_ICON", "_MOTIF_WM_HINTS", "_TQ_WORKAREA", "_NET_FRAME_EXTENTS", "_NET_WM_PID",
};

void hints_init_atoms(void)
{
    xcb_intern_atom_cookie_t cookies[A_COUNT];
    for (int i = 0; i < A_COUNT; i++)
        cookies[i] = xcb_intern_atom(conn, 0, (uint16_t)strlen(atomNames[i]), atomNames[i]);
    for (int i = 0; i < A_COUNT; i++) {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(conn, cookies[i], NULL);
        atoms[i] = r ? r->atom : XCB_ATOM_NONE;
        free(r);
    }
}

/* A property's value (NULL when absent); *len in units of its format. */
static void *get_property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, uint32_t max,
                          int *len, xcb_atom_t *actual)
{
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, prop, type, 0, max), NULL);
    if (!r || r->type == XCB_ATOM_NONE) {
        free(r);
        return NULL;
    }
    int n = xcb_get_property_value_length(r);
    void *v = malloc((size_t)n + 1);
    if (v) {
        memcpy(v, xcb_get_property_value(r), (size_t)n);
        ((char *)v)[n] = 0;
    }
    if (len)
        *len = r->format ? n / (r->format / 8) : 0;
    if (actual)
        *actual = r->type;
    free(r);
    return v;
}

void hints_publish_wm(void)
{
    xcb_window_t check = xcb_generate_id(conn);
    uint32_t values[] = {1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, check, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, check, atoms[A_NET_SUPPORTING_WM_CHECK],
                        XCB_ATOM_WINDOW, 32, 1, &check);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, check, atoms[A_NET_WM_NAME],
                        atoms[A_UTF8_STRING], 8, 9, "quartz-wm");
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, root, atoms[A_NET_SUPPORTING_WM_CHECK],
                        XCB_ATOM_WINDOW, 32, 1, &check);
    const int supported[] = {
        A_NET_SUPPORTING_WM_CHECK, A_NET_WM_NAME, A_NET_ACTIVE_WINDOW, A_NET_CLIENT_LIST,
        A_NET_CLOSE_WINDOW, A_NET_WM_STATE, A_NET_WM_STATE_FULLSCREEN, A_NET_WM_WINDOW_TYPE,
        A_NET_WM_WINDOW_TYPE_NORMAL, A_NET_WM_WINDOW_TYPE_DIALOG, A_NET_WM_WINDOW_TYPE_UTILITY,
        A_NET_WM_WINDOW_TYPE_DOCK, A_NET_WM_WINDOW_TYPE_SPLASH, A_NET_FRAME_EXTENTS,
    };
    xcb_atom_t list[sizeof supported / sizeof supported[0]];
    for (size_t i = 0; i < sizeof list / sizeof list[0]; i++)
        list[i] = atoms[supported[i]];
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, root, atoms[A_NET_SUPPORTED],
                        XCB_ATOM_ATOM, 32, sizeof list / sizeof list[0], list);
}

void hints_read_title(client_t *c)
{
    char *t = get_property(c->win, atoms[A_NET_WM_NAME], atoms[A_UTF8_STRING], 1024, NULL, NULL);
    if (!t || !*t) {
        free(t);
        t = get_property(c->win, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 1024, NULL, NULL);
    }
    free(c->title);
    c->title = t ? t : strdup("");
}

void hints_read_normal(client_t *c)
{
    int n = 0;
    int32_t *h = get_property(c->win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18, &n, NULL);
    c->min_w = c->min_h = 1;
    c->max_w = c->max_h = 32767;
    c->inc_w = c->inc_h = 1;
    c->base_w = c->base_h = 0;
    c->user_position = c->program_position = false;
    if (h && n >= 18) {
        uint32_t flags = (uint32_t)h[0];
        c->user_position = flags & 1;                                  /* USPosition */
        c->program_position = flags & 4;                               /* PPosition */
        if (flags & 16) { c->min_w = h[5]; c->min_h = h[6]; }        /* PMinSize */
        if (flags & 32) { c->max_w = h[7]; c->max_h = h[8]; }        /* PMaxSize */
        if (flags & 64) { c->inc_w = h[9]; c->inc_h = h[10]; }       /* PResizeInc */
        if (flags & 256) { c->base_w = h[15]; c->base_h = h[16]; }   /* PBaseSize */
    }
    if (c->min_w < 1) c->min_w = 1;
    if (c->min_h < 1) c->min_h = 1;
    if (c->max_w < c->min_w) c->max_w = c->min_w;
    if (c->max_h < c->min_h) c->max_h = c->min_h;
    if (c->inc_w < 1) c->inc_w = 1;
    if (c->inc_h < 1) c->inc_h = 1;
    free(h);
}

void hints_read_protocols(client_t *c)
{
    int n = 0;
    xcb_atom_t *p = get_property(c->win, atoms[A_WM_PROTOCOLS], XCB_ATOM_ATOM, 32, &n, NULL);
    c->delete_window = c->take_focus = false;
    for (int i = 0; p && i < n; i++) {
        if (p[i] == atoms[A_WM_DELETE_WINDOW])
            c->delete_window = true;
        else if (p[i] == atoms[A_WM_TAKE_FOCUS])
            c->take_focus = true;
    }
    free(p);
}

void hints_read_wm_hints(client_t *c)
{
    int n = 0;
    uint32_t *h = get_property(c->win, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 9, &n, NULL);
    c->input = true;
    if (h && n >= 2 && (h[0] & 1))  /* InputHint */
        c->input = h[1] != 0;
    free(h);
}

void hints_read_transient(client_t *c)
{
    int n = 0;
    xcb_window_t *t = get_property(c->win, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1, &n, NULL);
    c->transient_for = t && n == 1 && t[0] != c->win ? t[0] : XCB_NONE;
    free(t);
}

/* The TQ_WINDOW_TAG in the environment of a local process (a launcher gives it to every program it
 * starts, and the program's own processes inherit it); 0 when it has none or cannot be read. */
static uint32_t window_tag_of(uint32_t pid)
{
    char path[64], buffer[65536];
    if (!pid)
        return 0;
    snprintf(path, sizeof path, "/proc/%u/environ", (unsigned)pid);
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    size_t n = fread(buffer, 1, sizeof buffer - 1, f);
    fclose(f);
    buffer[n] = 0;
    for (size_t i = 0; i < n; i += strlen(buffer + i) + 1) {
        if (!strncmp(buffer + i, "TQ_WINDOW_TAG=", 14)) {
            char *end;
            unsigned long tag = strtoul(buffer + i + 14, &end, 10);
            return *end == 0 && tag <= UINT32_MAX ? (uint32_t)tag : 0;
        }
    }
    return 0;
}

void hints_read_all(client_t *c)
{
    hints_read_title(c);
    hints_read_normal(c);
    hints_read_protocols(c);
    hints_read_wm_hints(c);
    hints_read_transient(c);
    int n = 0;
    uint32_t *pid = get_property(c->win, atoms[A_NET_WM_PID], XCB_ATOM_CARDINAL, 1, &n, NULL);
    c->pid = pid && n == 1 ? pid[0] : 0;
    free(pid);
    c->tag = window_tag_of(c->pid);
    char *cls = get_property(c->win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256, &n, NULL);
    free(c->res_name);
    free(c->res_class);
    c->res_name = c->res_class = NULL;
    if (cls) {
        c->res_name = strdup(cls);
        size_t first = strlen(cls);
        c->res_class = strdup((int)first + 1 < n ? cls + first + 1 : "");
        free(cls);
    }
}

void hints_window_kind(xcb_window_t w, bool *framed, int *frame_class, int *level)
{
    *framed = true;
    *frame_class = WM_FRAME_DOCUMENT;
    *level = WM_LEVEL_NORMAL;
    int n = 0;
    xcb_atom_t *types = get_property(w, atoms[A_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 16, &n, NULL);
    for (int i = 0; types && i < n; i++) {
        xcb_atom_t t = types[i];
        if (t == atoms[A_NET_WM_WINDOW_TYPE_NORMAL] || t == atoms[A_NET_WM_WINDOW_TYPE_DIALOG])
            break;
        if (t == atoms[A_NET_WM_WINDOW_TYPE_UTILITY] || t == atoms[A_NET_WM_WINDOW_TYPE_TOOLBAR]) {
            *frame_class = WM_FRAME_UTILITY;
            *level = WM_LEVEL_FLOATING;
            break;
        }
        if (t == atoms[A_NET_WM_WINDOW_TYPE_DOCK]) {
            *framed = false;
            *level = WM_LEVEL_DOCK;
            break;
        }
        if (t == atoms[A_NET_WM_WINDOW_TYPE_DESKTOP]) {
            *framed = false;
            *level = WM_LEVEL_DESKTOP;
            break;
        }
        if (t == atoms[A_NET_WM_WINDOW_TYPE_SPLASH] || t == atoms[A_NET_WM_WINDOW_TYPE_MENU] ||
            t == atoms[A_NET_WM_WINDOW_TYPE_DROPDOWN_MENU] ||
            t == atoms[A_NET_WM_WINDOW_TYPE_POPUP_MENU] ||
            t == atoms[A_NET_WM_WINDOW_TYPE_TOOLTIP] ||
            t == atoms[A_NET_WM_WINDOW_TYPE_NOTIFICATION] ||
            t == atoms[A_NET_WM_WINDOW_TYPE_COMBO] || t == atoms[A_NET_WM_WINDOW_TYPE_DND]) {
            *framed = false;
            *level = WM_LEVEL_FLOATING;
            break;
        }
    }
    free(types);
    /* Motif hints without decorations (Wine's borderless windows): no title bar. */
    uint32_t *m = get_property(w, atoms[A_MOTIF_WM_HINTS], XCB_GET_PROPERTY_TYPE_ANY, 5, &n, NULL);
    if (m && n >= 3 && (m[0] & 2) && m[2] == 0)
        *framed = false;
    free(m);
}

bool hints_wants_fullscreen(xcb_window_t w)
{
    int n = 0;
    bool on = false;
    xcb_atom_t *s = get_property(w, atoms[A_NET_WM_STATE], XCB_ATOM_ATOM, 32, &n, NULL);
    for (int i = 0; s && i < n; i++)
        if (s[i] == atoms[A_NET_WM_STATE_FULLSCREEN])
            on = true;
    free(s);
    return on;
}

void hints_set_wm_state(xcb_window_t w, int state)
{
    uint32_t v[2] = {(uint32_t)state, XCB_NONE};
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, atoms[A_WM_STATE], atoms[A_WM_STATE],
                        32, 2, v);
}

void hints_update_client_list(void)
{
    size_t n = 0;
    for (client_t *c = clients; c; c = c->next)
        n++;
    xcb_window_t *list = calloc(n + 1, sizeof *list);
    if (!list)
        return;
    /* Oldest first, as the list wants. */
    size_t i = n;
    for (client_t *c = clients; c; c = c->next)
        list[--i] = c->win;
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, root, atoms[A_NET_CLIENT_LIST],
                        XCB_ATOM_WINDOW, 32, (uint32_t)n, list);
    free(list);
}

void hints_set_active(xcb_window_t w)
{
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, root, atoms[A_NET_ACTIVE_WINDOW],
                        XCB_ATOM_WINDOW, 32, 1, &w);
}

/* The frame is what the host sees: it carries the program's class, name and icon. */
void hints_copy_identity(client_t *c, xcb_atom_t which)
{
    if (!c->framed)
        return;
    const xcb_atom_t props[] = {XCB_ATOM_WM_CLASS, atoms[A_NET_WM_ICON]};
    for (size_t i = 0; i < sizeof props / sizeof props[0]; i++) {
        if (which != XCB_ATOM_NONE && which != props[i])
            continue;
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, c->win, props[i], XCB_GET_PROPERTY_TYPE_ANY, 0,
                                   1 << 20), NULL);
        if (r && r->type != XCB_ATOM_NONE)
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, c->frame, props[i], r->type,
                                r->format,
                                (uint32_t)(xcb_get_property_value_length(r) / (r->format / 8)),
                                xcb_get_property_value(r));
        else
            xcb_delete_property(conn, c->frame, props[i]);
        free(r);
    }
}
