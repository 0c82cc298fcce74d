/*
 * Test client for the window manager and the Apple-WM extension, on $DISPLAY:
 *   wm_probe protocol            raw Apple-WM requests; one line per case, status 1 on a failure
 *   wm_probe window TITLE [PARENT_TITLE]
 *                                a 200x150 window (transient for PARENT_TITLE's window); prints
 *                                "ready WID", "press X Y", "key CODE", "configure X Y W H"; ends
 *                                when the window manager asks it to close; a TITLE that
 *                                begins "popup" makes an override-redirect window, one that
 *                                begins "full" asks for full screen
 *   wm_probe select MASK COUNT   selects Apple-WM notifications, prints "event N KIND ARG" for
 *                                COUNT of them, then ends
 *   wm_probe host-close WID      asks the window WID to close, as a desktop's window manager
 *                                does (WM_PROTOCOLS / WM_DELETE_WINDOW)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

static xcb_connection_t *c;
static xcb_screen_t *screen;
static xcb_extension_t appleWM = {"Apple-WM", 0};
static int failures;

static xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
}

/* Sends minor with body (the header's length is the padded size unless raw_length is set);
 * answers the error code (0 for none) and, for requests with a reply, the reply. */
static int send_raw(uint8_t minor, const void *body, size_t len, int raw_length, void **reply)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &appleWM);
    uint8_t *buf = calloc(1, 4 + len + 4);
    size_t total = (4 + len + 3) & ~(size_t)3;
    buf[0] = ext->major_opcode;
    buf[1] = minor;
    uint16_t words = raw_length >= 0 ? (uint16_t)raw_length : (uint16_t)(total / 4);
    memcpy(buf + 2, &words, 2);
    if (len)
        memcpy(buf + 4, body, len);
    struct iovec iov[3];
    iov[2].iov_base = buf;
    iov[2].iov_len = total;
    xcb_protocol_request_t req = {1, NULL, 0, reply == NULL};
    unsigned seq = xcb_send_request(c, XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, iov + 2, &req);
    free(buf);
    xcb_generic_error_t *err = NULL;
    if (reply) {
        *reply = xcb_wait_for_reply(c, seq, &err);
    } else {
        xcb_void_cookie_t ck = {seq};
        err = xcb_request_check(c, ck);
    }
    int code = err ? err->error_code : 0;
    free(err);
    return code;
}

static int request(uint8_t minor, const void *body, size_t len, int raw_length, void **reply)
{
    void *ignored = NULL;
    int code = send_raw(minor, body, len, raw_length, reply ? reply : &ignored);
    free(ignored);
    return code;
}

/* Requests without a reply report their error through a following round trip. */
static int void_request(uint8_t minor, const void *body, size_t len, int raw_length)
{
    return send_raw(minor, body, len, raw_length, NULL);
}

static void expect(const char *name, int got, int want)
{
    if (got == want) {
        printf("ok %s\n", name);
    } else {
        printf("FAIL %s: error %d, expected %d\n", name, got, want);
        failures++;
    }
}

static void put16(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }
static void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

static xcb_window_t make_window(const char *title, int x, int y)
{
    xcb_window_t w = xcb_generate_id(c);
    uint32_t values[] = {screen->white_pixel,
                         XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS |
                             XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, (int16_t)x, (int16_t)y, 200, 150,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        (uint32_t)strlen(title), title);
    return w;
}

static int protocol(void)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &appleWM);
    if (!ext || !ext->present) {
        printf("FAIL no Apple-WM extension\n");
        return 1;
    }
    uint8_t *r = NULL;
    int e = request(0, NULL, 0, -1, (void **)&r);
    uint16_t major = 0, minor = 0;
    uint32_t patch = 99;
    if (r) {
        memcpy(&major, r + 8, 2);
        memcpy(&minor, r + 10, 2);
        memcpy(&patch, r + 12, 4);
    }
    free(r);
    expect("query-version", e == 0 && major == 1 && minor == 3 && patch == 0 ? 0 : -1, 0);

    uint8_t zero[64] = {0};
    expect("query-version-long", request(0, zero, 4, -1, NULL), XCB_LENGTH);
    expect("frame-get-rect-short", request(1, zero, 16, -1, NULL), XCB_LENGTH);
    expect("frame-hit-test-long", request(2, zero, 28, -1, NULL), XCB_LENGTH);
    expect("frame-draw-short", void_request(3, zero, 28, -1), XCB_LENGTH);
    expect("select-input-short", void_request(6, NULL, 0, -1), XCB_LENGTH);
    expect("set-window-level-long", void_request(9, zero, 12, -1), XCB_LENGTH);
    expect("unknown-minor", void_request(14, zero, 4, -1), XCB_REQUEST);
    expect("unknown-minor-255", void_request(255, NULL, 0, -1), XCB_REQUEST);

    /* A window with a frame: mapped at the top level. */
    xcb_window_t w = make_window("protocol probe", 10, 10);
    xcb_map_window(c, w);
    xcb_window_t unmapped = make_window("never shown", 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));

    uint8_t lv[8];
    put32(lv, w);
    put32(lv + 4, 5);
    expect("set-window-level-5", void_request(9, lv, 8, -1), XCB_VALUE);
    put32(lv + 4, 4);
    expect("set-window-level-4", void_request(9, lv, 8, -1), 0);
    put32(lv + 4, 0);
    expect("set-window-level-0", void_request(9, lv, 8, -1), 0);
    put32(lv, 0x7ffffff0);
    expect("set-window-level-no-window", void_request(9, lv, 8, -1), XCB_VALUE);

    /* FrameDraw: title length 5 with 4 bytes of title. */
    uint8_t fd[36] = {0};
    put32(fd, screen->root);
    put32(fd + 4, w);
    put16(fd + 8, 1);
    put16(fd + 14, 22);
    put16(fd + 16, 200);
    put16(fd + 18, 128);
    put16(fd + 24, 200);
    put16(fd + 26, 150);
    put32(fd + 28, 5);
    memcpy(fd + 32, "abcd", 4);
    expect("frame-draw-title-beyond-data", void_request(3, fd, 36, -1), XCB_VALUE);
    put32(fd + 28, 4);
    expect("frame-draw", void_request(3, fd, 36, -1), 0);
    put32(fd + 28, 0xffffffffu);
    expect("frame-draw-huge-title", void_request(3, fd, 36, -1), XCB_VALUE);
    put32(fd + 28, 4);
    put32(fd + 4, unmapped);    /* a window that has no frame */
    expect("frame-draw-no-frame", void_request(3, fd, 36, -1), XCB_WINDOW);
    put32(fd + 4, 0);
    expect("frame-draw-no-window", void_request(3, fd, 36, -1), XCB_VALUE);
    put16(fd + 8, 77);      /* unknown frame class */
    put32(fd + 4, w);
    expect("frame-draw-bad-class", void_request(3, fd, 36, -1), XCB_VALUE);

    /* FrameGetRect / FrameHitTest. */
    uint8_t gr[20] = {0};
    put16(gr, 1);
    put16(gr + 4, 100);
    put16(gr + 6, 122);
    put16(gr + 8, 200);
    put16(gr + 10, 100);
    put16(gr + 12, 100);
    put16(gr + 14, 100);
    put16(gr + 16, 200);
    put16(gr + 18, 122);
    r = NULL;
    e = request(1, gr, 20, -1, (void **)&r);
    int16_t ry = 0;
    uint16_t rh = 0;
    if (r) {
        memcpy(&ry, r + 10, 2);
        memcpy(&rh, r + 14, 2);
    }
    free(r);
    expect("frame-get-rect", e == 0 && ry == 100 && rh == 122 ? 0 : -1, 0);
    put16(gr, 99);
    expect("frame-get-rect-bad-class", request(1, gr, 20, -1, NULL), XCB_VALUE);
    uint8_t ht[24] = {0};
    put16(ht, 1);
    put16(ht + 4, 5);
    put16(ht + 6, 5);
    put16(ht + 10, 22);
    put16(ht + 12, 200);
    put16(ht + 14, 128);
    put16(ht + 20, 200);
    put16(ht + 22, 150);
    r = NULL;
    e = request(2, ht, 24, -1, (void **)&r);
    uint32_t part = 99;
    if (r)
        memcpy(&part, r + 8, 4);
    free(r);
    expect("frame-hit-test-title", e == 0 && part == 1 ? 0 : -1, 0);

    /* AttachTransient: parent 0 is none; a parent that names no window is a bad value. */
    xcb_window_t w2 = make_window("protocol probe 2", 40, 40);
    xcb_map_window(c, w2);
    uint32_t at[2] = {w2, w};
    expect("attach-transient", void_request(13, at, 8, -1), 0);
    at[1] = 0;
    expect("attach-transient-none", void_request(13, at, 8, -1), 0);
    at[1] = 0x7ffffff0;
    expect("attach-transient-bad-parent", void_request(13, at, 8, -1), XCB_VALUE);
    at[0] = 0x7ffffff0;
    at[1] = 0;
    expect("attach-transient-bad-window", void_request(13, at, 8, -1), XCB_VALUE);

    /* SetWindowMenu: a count beyond the data reads the items present; garbage is no crash. */
    uint8_t menu[16] = {0};
    put16(menu, 3);
    memcpy(menu + 4, "1one\0" "2two", 9);
    expect("set-window-menu-count-beyond-data", void_request(11, menu, 13, -1), 0);
    put16(menu, 2);
    memset(menu + 4, 'x', 12);
    expect("set-window-menu-no-nul", void_request(11, menu, 16, -1), 0);
    expect("set-window-menu-short", void_request(11, NULL, 0, -1), XCB_LENGTH);
    uint32_t check = 0;
    expect("set-window-menu-check", void_request(7, &check, 4, -1), 0);

    /* SendPSN: the plugin has no Dock proxy. */
    uint32_t psn[2] = {0, 1};
    expect("send-psn-unsupported", void_request(12, psn, 8, -1), XCB_REQUEST);
    uint32_t screenWord = screen->root;
    expect("disable-update", void_request(4, &screenWord, 4, -1), 0);
    expect("reenable-update", void_request(5, &screenWord, 4, -1), 0);

    /* Selections come and go with the client; garbage masks are taken as given. */
    uint32_t mask = 0xffffffffu;
    expect("select-input-all", void_request(6, &mask, 4, -1), 0);
    mask = 0;
    expect("select-input-none", void_request(6, &mask, 4, -1), 0);
    expect("select-input-none-again", void_request(6, &mask, 4, -1), 0);

    xcb_destroy_window(c, w);
    xcb_destroy_window(c, w2);
    xcb_destroy_window(c, unmapped);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    return failures ? 1 : 0;
}

static int window(const char *title, const char *parent)
{
    xcb_window_t w = make_window(title, 150, 150);
    if (!strncmp(title, "popup", 5)) {
        uint32_t on = 1;
        xcb_change_window_attributes(c, w, XCB_CW_OVERRIDE_REDIRECT, &on);
    }
    if (!strncmp(title, "full", 4)) {
        xcb_atom_t full = atom("_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            1, &full);
    }
    xcb_atom_t protocols = atom("WM_PROTOCOLS"), del = atom("WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 1, &del);
    if (parent) {
        xcb_window_t p = (xcb_window_t)strtoul(parent, NULL, 0);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &p);
    }
    /* A 16 x 16 icon, so that the host window can carry it. */
    uint32_t icon[2 + 16 * 16];
    icon[0] = icon[1] = 16;
    for (int i = 0; i < 16 * 16; i++)
        icon[2 + i] = 0xff2060c0u;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                        sizeof icon / 4, icon);
    uint32_t pid = (uint32_t)getpid();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    xcb_map_window(c, w);
    xcb_flush(c);
    printf("ready 0x%x\n", w);
    fflush(stdout);
    xcb_generic_event_t *ev;
    while ((ev = xcb_wait_for_event(c))) {
        switch (ev->response_type & 0x7f) {
        case XCB_BUTTON_PRESS: {
            xcb_button_press_event_t *b = (void *)ev;
            printf("press %d %d\n", b->event_x, b->event_y);
            break;
        }
        case XCB_KEY_PRESS: {
            xcb_key_press_event_t *k = (void *)ev;
            printf("key %d\n", k->detail);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            xcb_configure_notify_event_t *n = (void *)ev;
            printf("configure %d %d %d %d\n", n->x, n->y, n->width, n->height);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            xcb_client_message_event_t *m = (void *)ev;
            if (m->type == protocols && m->data.data32[0] == del) {
                printf("closed\n");
                return 0;
            }
            break;
        }
        }
        fflush(stdout);
        free(ev);
    }
    return 1;
}

static int select_events(uint32_t mask, int count)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &appleWM);
    if (void_request(6, &mask, 4, -1))
        return 1;
    printf("selected\n");
    fflush(stdout);
    xcb_generic_event_t *ev;
    while (count > 0 && (ev = xcb_wait_for_event(c))) {
        int n = (ev->response_type & 0x7f) - ext->first_event;
        if (n >= 0 && n < 3) {
            uint32_t arg;
            memcpy(&arg, (uint8_t *)ev + 12, 4);
            printf("event %d %d %u\n", n, ((uint8_t *)ev)[1], arg);
            fflush(stdout);
            count--;
        }
        free(ev);
    }
    return 0;
}

static int host_close(xcb_window_t w)
{
    xcb_client_message_event_t m;
    memset(&m, 0, sizeof m);
    m.response_type = XCB_CLIENT_MESSAGE;
    m.window = w;
    m.type = atom("WM_PROTOCOLS");
    m.format = 32;
    m.data.data32[0] = atom("WM_DELETE_WINDOW");
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, (const char *)&m);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    return 0;
}

int main(int argc, char **argv)
{
    int n = 0;
    c = xcb_connect(NULL, &n);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "wm_probe: no display\n");
        return 2;
    }
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (argc >= 2 && !strcmp(argv[1], "protocol"))
        return protocol();
    if (argc >= 3 && !strcmp(argv[1], "window"))
        return window(argv[2], argc >= 4 ? argv[3] : NULL);
    if (argc >= 4 && !strcmp(argv[1], "select"))
        return select_events((uint32_t)strtoul(argv[2], NULL, 0), atoi(argv[3]));
    if (argc >= 3 && !strcmp(argv[1], "host-close"))
        return host_close((xcb_window_t)strtoul(argv[2], NULL, 0));
    fprintf(stderr, "usage: wm_probe protocol | window TITLE [PARENT] | select MASK COUNT | "
                    "host-close WID\n");
    return 2;
}
