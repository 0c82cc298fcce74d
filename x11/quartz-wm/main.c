/* quartz-wm: connection, start-up (taking over the windows already shown) and the event loop.
 * It ends when the X server goes; on SIGTERM or SIGINT it first gives every window back. */
#include "wm.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

xcb_connection_t *conn;
xcb_screen_t *screen;
xcb_window_t root;
bool x11_active = true;

static volatile sig_atomic_t stopRequested;

static void on_signal(int sig)
{
    stopRequested = 1;
}

static void adopt_existing(void)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), NULL);
    if (!tree)
        return;
    xcb_window_t *kids = xcb_query_tree_children(tree);
    int n = xcb_query_tree_children_length(tree);
    for (int i = 0; i < n; i++)
        client_manage(kids[i], true);
    free(tree);
}

static void configure_request(xcb_configure_request_event_t *e)
{
    client_t *c = client_find(e->window);
    if (!c) {
        /* Not ours: do what was asked. */
        uint32_t values[7];
        int i = 0;
        uint16_t m = e->value_mask;
        if (m & XCB_CONFIG_WINDOW_X) values[i++] = (uint32_t)e->x;
        if (m & XCB_CONFIG_WINDOW_Y) values[i++] = (uint32_t)e->y;
        if (m & XCB_CONFIG_WINDOW_WIDTH) values[i++] = e->width;
        if (m & XCB_CONFIG_WINDOW_HEIGHT) values[i++] = e->height;
        if (m & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[i++] = e->border_width;
        if (m & XCB_CONFIG_WINDOW_SIBLING) values[i++] = e->sibling;
        if (m & XCB_CONFIG_WINDOW_STACK_MODE) values[i++] = e->stack_mode;
        xcb_configure_window(conn, e->window, m, values);
        return;
    }
    int x = c->x, y = c->y, w = c->w, h = c->h;
    if (c->framed && e->window == c->frame) {
        /* The host moved or resized the frame: the program's window follows. */
        if (e->value_mask & XCB_CONFIG_WINDOW_X) x = e->x;
        if (e->value_mask & XCB_CONFIG_WINDOW_Y) y = e->y + c->title_h;
        if (e->value_mask & XCB_CONFIG_WINDOW_WIDTH) w = e->width;
        if (e->value_mask & XCB_CONFIG_WINDOW_HEIGHT) h = e->height - c->title_h;
    } else {
        if (e->value_mask & XCB_CONFIG_WINDOW_X) x = e->x;
        if (e->value_mask & XCB_CONFIG_WINDOW_Y) y = e->y;
        if (e->value_mask & XCB_CONFIG_WINDOW_WIDTH) w = e->width;
        if (e->value_mask & XCB_CONFIG_WINDOW_HEIGHT) h = e->height;
    }
    if (c->fullscreen)
        client_send_configure(c);
    else
        client_configure(c, x, y, w, h > 0 ? h : 1);
    if ((e->value_mask & XCB_CONFIG_WINDOW_STACK_MODE) && e->stack_mode == XCB_STACK_MODE_ABOVE)
        client_raise(c);
}

static void property_notify(xcb_property_notify_event_t *e)
{
    client_t *c = client_find(e->window);
    if (!c || e->window != c->win)
        return;
    if (e->atom == XCB_ATOM_WM_NAME || e->atom == atoms[A_NET_WM_NAME]) {
        hints_read_title(c);
        client_draw(c);
        menu_update();
    } else if (e->atom == XCB_ATOM_WM_NORMAL_HINTS) {
        hints_read_normal(c);
    } else if (e->atom == atoms[A_WM_PROTOCOLS]) {
        hints_read_protocols(c);
    } else if (e->atom == XCB_ATOM_WM_HINTS) {
        hints_read_wm_hints(c);
    } else if (e->atom == XCB_ATOM_WM_TRANSIENT_FOR) {
        hints_read_transient(c);
        client_t *p = c->transient_for ? client_find(c->transient_for) : NULL;
        if (c->framed)
            awm_attach_transient(c->frame, p && p->framed ? p->frame : XCB_NONE);
    } else if (e->atom == XCB_ATOM_WM_CLASS || e->atom == atoms[A_NET_WM_ICON]) {
        hints_copy_identity(c, e->atom);
    }
}

static void client_message(xcb_client_message_event_t *e)
{
    client_t *c = client_find(e->window);
    if (!c)
        return;
    if (e->type == atoms[A_NET_ACTIVE_WINDOW]) {
        /* The X server itself asks when the host activated a frame (not a sent event); for a
         * window minimised meanwhile that request is stale: its host window is gone. */
        bool fromHost = !(e->response_type & 0x80);
        if (fromHost && (c->minimized || c->hidden))
            return;
        client_restore(c);
        client_raise(c);
        client_focus(c);
    } else if (e->type == atoms[A_NET_CLOSE_WINDOW]) {
        client_close(c);
    } else if (e->type == atoms[A_WM_CHANGE_STATE] && e->data.data32[0] == 3) {
        client_minimize(c);
    } else if (e->type == atoms[A_NET_WM_STATE] &&
               (e->data.data32[1] == atoms[A_NET_WM_STATE_FULLSCREEN] ||
                e->data.data32[2] == atoms[A_NET_WM_STATE_FULLSCREEN])) {
        uint32_t action = e->data.data32[0];    /* 0 remove, 1 add, 2 toggle */
        client_set_fullscreen(c, action == 1 || (action == 2 && !c->fullscreen));
    }
}

static void handle(xcb_generic_event_t *ev)
{
    uint8_t type = ev->response_type & 0x7f;
    if (type == awm_event_base() + WM_CONTROLLER_NOTIFY) {
        const uint8_t *b = (const uint8_t *)ev;
        uint32_t arg;
        memcpy(&arg, b + 12, 4);
        menu_controller(b[1], arg);
        return;
    }
    if (type == awm_event_base() + WM_ACTIVATION_NOTIFY) {
        x11_active = ((const uint8_t *)ev)[1] == 0;
        if (focused)
            client_draw(focused);
        return;
    }
    switch (type) {
    case XCB_MAP_REQUEST: {
        xcb_map_request_event_t *e = (void *)ev;
        client_t *c = client_find(e->window);
        if (c) {
            client_restore(c);
            client_raise(c);
            client_focus(c);
        } else if (!client_manage(e->window, false)) {
            xcb_map_window(conn, e->window);
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        xcb_unmap_notify_event_t *e = (void *)ev;
        client_t *c = client_find(e->window);
        if (!c || c->win != e->window)
            break;
        bool ours = c->framed ? e->event == c->frame : e->event == root;
        if (!ours && !(ev->response_type & 0x80))
            break;
        if (c->ignore_unmaps > 0 && !(ev->response_type & 0x80))
            c->ignore_unmaps--;
        else
            client_unmanage(c, false);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        xcb_destroy_notify_event_t *e = (void *)ev;
        client_t *c = client_find(e->window);
        if (c && c->win == e->window)
            client_unmanage(c, true);
        break;
    }
    case XCB_CONFIGURE_REQUEST:
        configure_request((void *)ev);
        break;
    case XCB_PROPERTY_NOTIFY:
        property_notify((void *)ev);
        break;
    case XCB_CLIENT_MESSAGE:
        client_message((void *)ev);
        break;
    case XCB_EXPOSE: {
        xcb_expose_event_t *e = (void *)ev;
        client_t *c = client_find(e->window);
        if (c && e->window == c->frame && e->count == 0)
            client_draw(c);
        break;
    }
    case XCB_BUTTON_PRESS:
        input_button_press((void *)ev);
        break;
    case XCB_BUTTON_RELEASE:
        input_button_release((void *)ev);
        break;
    case XCB_MOTION_NOTIFY:
        input_motion((void *)ev);
        break;
    default:
        break;
    }
}

int main(int argc, char **argv)
{
    int screenNumber = 0;
    /* A server whose last client has just left refuses connections while it starts its next
     * generation (a user's start-up script can be that client): try for a few seconds. */
    for (int tries = 0;; tries++) {
        conn = xcb_connect(NULL, &screenNumber);
        if (!xcb_connection_has_error(conn))
            break;
        xcb_disconnect(conn);
        if (tries == 50) {
            fprintf(stderr, "quartz-wm: cannot open the display\n");
            return 1;
        }
        nanosleep(&(struct timespec){0, 100 * 1000000}, NULL);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; i++)
        xcb_screen_next(&it);
    screen = it.data;
    root = screen->root;

    if (!awm_init(conn)) {
        /* No frames to manage (a display that shows no host windows). The connection stays
         * until the server goes: a client that came and went would end the server's
         * generation under the other clients. */
        fprintf(stderr, "quartz-wm: the X server has no Apple-WM extension\n");
        xcb_generic_event_t *ev;
        while ((ev = xcb_wait_for_event(conn)))
            free(ev);
        return 0;
    }
    uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                       XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_generic_error_t *err = xcb_request_check(
        conn, xcb_change_window_attributes_checked(conn, root, XCB_CW_EVENT_MASK, mask));
    if (err) {
        fprintf(stderr, "quartz-wm: another window manager is running\n");
        free(err);
        return 1;
    }
    hints_init_atoms();
    awm_select_input(WM_CONTROLLER_MASK | WM_ACTIVATION_MASK);
    hints_publish_wm();

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
    signal(SIGPIPE, SIG_IGN);

    xcb_grab_server(conn);
    adopt_existing();
    xcb_ungrab_server(conn);
    if (!focused)
        client_focus(NULL);
    menu_update();
    xcb_flush(conn);

    struct pollfd pfd = {xcb_get_file_descriptor(conn), POLLIN, 0};
    while (!stopRequested) {
        xcb_generic_event_t *ev;
        while ((ev = xcb_poll_for_event(conn))) {
            if (ev->response_type != 0)
                handle(ev);
            free(ev);
        }
        xcb_flush(conn);
        if (xcb_connection_has_error(conn))
            return 0;   /* the server went away */
        if (poll(&pfd, 1, -1) < 0 && errno != EINTR)
            return 1;
    }
    client_release_all();
    xcb_disconnect(conn);
    return 0;
}
