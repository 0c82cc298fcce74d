/*
 * A selection owner that misbehaves, for the pasteboard proxy's tests. It owns the selection
 * named on the command line on $DISPLAY, prints "ready", and then answers requests in one way:
 *   silent     never answers
 *   wrongtype  lists UTF8_STRING but gives 32-bit integers for it
 *   huge       lists UTF8_STRING and sends it incrementally without end
 *   late       lists UTF8_STRING and gives "late answer", but sends each answer only when its
 *              next event arrives (as Wine's clipboard does)
 * Every request it sees is printed as "request <target>". It ends when it loses the selection
 * or is terminated.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <xcb/xcb.h>

static xcb_connection_t *c;

static xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
}

static void notify(xcb_selection_request_event_t *e, xcb_atom_t property)
{
    xcb_selection_notify_event_t n;

    memset(&n, 0, sizeof n);
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = e->time;
    n.requestor = e->requestor;
    n.selection = e->selection;
    n.target = e->target;
    n.property = property;
    xcb_send_event(c, 0, e->requestor, 0, (const char *)&n);
}

int main(int argc, char **argv)
{
    static uint8_t piece[256 * 1024];
    xcb_atom_t selection, targets, utf8, incr;
    xcb_window_t window, incrWindow = XCB_NONE;
    xcb_atom_t incrProperty = XCB_NONE;
    xcb_generic_event_t *event;
    const char *mode;
    int late;

    if (argc != 3) {
        fprintf(stderr, "usage: pb_owner silent|wrongtype|huge|late SELECTION\n");
        return 2;
    }
    mode = argv[1];
    late = !strcmp(mode, "late");
    c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    selection = atom(argv[2]);
    targets = atom("TARGETS");
    utf8 = atom("UTF8_STRING");
    incr = atom("INCR");
    memset(piece, 'x', sizeof piece);

    window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, NULL);
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    xcb_flush(c);
    printf("ready\n");
    fflush(stdout);

    while ((event = xcb_wait_for_event(c))) {
        uint8_t type = event->response_type & 0x7f;

        /* What the last event's answer wrote goes out now, with this event. */
        if (late)
            xcb_flush(c);

        if (type == XCB_SELECTION_CLEAR) {
            free(event);
            break;
        }
        if (type == XCB_SELECTION_REQUEST) {
            xcb_selection_request_event_t *e = (xcb_selection_request_event_t *)event;
            xcb_get_atom_name_reply_t *name =
                xcb_get_atom_name_reply(c, xcb_get_atom_name(c, e->target), NULL);

            printf("request %.*s\n", name ? xcb_get_atom_name_name_length(name) : 0,
                   name ? xcb_get_atom_name_name(name) : "");
            fflush(stdout);
            free(name);
            if (!strcmp(mode, "silent")) {
                /* no answer */
            } else if (e->target == targets) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, e->property,
                                    XCB_ATOM_ATOM, 32, 1, &utf8);
                notify(e, e->property);
            } else if (e->target == utf8 && late) {
                static const char text[] = "late answer";
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, e->property, utf8, 8,
                                    sizeof text - 1, text);
                notify(e, e->property);
            } else if (e->target == utf8 && !strcmp(mode, "wrongtype")) {
                uint32_t values[3] = {1, 2, 3};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, e->property,
                                    XCB_ATOM_INTEGER, 32, 3, values);
                notify(e, e->property);
            } else if (e->target == utf8) {
                uint32_t size = 0x7fffffff;
                uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                incrWindow = e->requestor;
                incrProperty = e->property;
                xcb_change_window_attributes(c, incrWindow, XCB_CW_EVENT_MASK, &mask);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, incrWindow, incrProperty, incr, 32,
                                    1, &size);
                notify(e, e->property);
            } else {
                notify(e, XCB_NONE);
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            xcb_property_notify_event_t *e = (xcb_property_notify_event_t *)event;

            /* Each piece taken is followed by another: the value never ends. */
            if (e->window == incrWindow && e->atom == incrProperty &&
                e->state == XCB_PROPERTY_DELETE)
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, incrWindow, incrProperty, utf8, 8,
                                    sizeof piece, piece);
        }
        if (!late)
            xcb_flush(c);
        free(event);
    }
    xcb_disconnect(c);
    return 0;
}
