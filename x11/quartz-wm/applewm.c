/* The Apple-WM requests the window manager sends, built by hand over xcb. */
#include "wm.h"

#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>

#include <xcb/xcbext.h>

static xcb_extension_t appleWM = {"Apple-WM", 0};
static uint8_t eventBase;

enum {
    R_QUERY_VERSION = 0, R_FRAME_GET_RECT = 1, R_FRAME_HIT_TEST = 2, R_FRAME_DRAW = 3,
    R_DISABLE_UPDATE = 4, R_REENABLE_UPDATE = 5, R_SELECT_INPUT = 6,
    R_SET_WINDOW_MENU_CHECK = 7, R_SET_FRONT_PROCESS = 8, R_SET_WINDOW_LEVEL = 9,
    R_SET_CAN_QUIT = 10, R_SET_WINDOW_MENU = 11, R_ATTACH_TRANSIENT = 13
};

/* Sends one request: a 4-byte header (filled by xcb) followed by body, padded to 4 bytes. */
static unsigned int send(uint8_t minor, const void *body, size_t len, bool reply)
{
    static const uint8_t pad[4];
    uint8_t header[4] = {0};
    struct iovec iov[5];
    xcb_protocol_request_t req = {2, &appleWM, minor, !reply};
    size_t padding = (4 - len % 4) % 4;

    iov[2].iov_base = header;
    iov[2].iov_len = 4;
    iov[3].iov_base = (void *)body;
    iov[3].iov_len = len;
    if (padding) {
        iov[4].iov_base = (void *)pad;
        iov[4].iov_len = padding;
        req.count = 3;
    }
    return xcb_send_request(conn, reply ? XCB_REQUEST_CHECKED : 0, iov + 2, &req);
}

static void *reply_of(unsigned int seq)
{
    xcb_generic_error_t *err = NULL;
    void *r = xcb_wait_for_reply(conn, seq, &err);
    free(err);
    return r;
}

static void put16(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }
static void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

static void put_rect(uint8_t *p, wm_rect r)
{
    put16(p, (uint16_t)r.x);
    put16(p + 2, (uint16_t)r.y);
    put16(p + 4, r.w);
    put16(p + 6, r.h);
}

bool awm_init(xcb_connection_t *c)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &appleWM);
    if (!ext || !ext->present)
        return false;
    eventBase = ext->first_event;
    uint8_t *r = reply_of(send(R_QUERY_VERSION, NULL, 0, true));
    bool ok = r != NULL;
    free(r);
    return ok;
}

uint8_t awm_event_base(void)
{
    return eventBase;
}

bool awm_frame_get_rect(int type, int frame_class, wm_rect inner, wm_rect outer, wm_rect *out)
{
    uint8_t b[20];
    put16(b, (uint16_t)frame_class);
    put16(b + 2, (uint16_t)type);
    put_rect(b + 4, inner);
    put_rect(b + 12, outer);
    uint8_t *r = reply_of(send(R_FRAME_GET_RECT, b, sizeof b, true));
    if (!r)
        return false;
    memcpy(&out->x, r + 8, 2);
    memcpy(&out->y, r + 10, 2);
    memcpy(&out->w, r + 12, 2);
    memcpy(&out->h, r + 14, 2);
    free(r);
    return true;
}

int awm_frame_hit_test(int frame_class, int x, int y, wm_rect inner, wm_rect outer)
{
    uint8_t b[24] = {0};
    put16(b, (uint16_t)frame_class);
    put16(b + 4, (uint16_t)x);
    put16(b + 6, (uint16_t)y);
    put_rect(b + 8, inner);
    put_rect(b + 16, outer);
    uint8_t *r = reply_of(send(R_FRAME_HIT_TEST, b, sizeof b, true));
    if (!r)
        return WM_PART_NONE;
    uint32_t part;
    memcpy(&part, r + 8, 4);
    free(r);
    return (int)part;
}

void awm_frame_draw(xcb_window_t frame, int frame_class, unsigned attr, wm_rect inner,
                    wm_rect outer, const char *title)
{
    size_t tlen = title ? strlen(title) : 0;
    if (tlen > 4096)
        tlen = 4096;
    uint8_t *b = calloc(1, 32 + tlen);
    if (!b)
        return;
    put32(b, screen->root);
    put32(b + 4, frame);
    put16(b + 8, (uint16_t)frame_class);
    put16(b + 10, (uint16_t)attr);
    put_rect(b + 12, inner);
    put_rect(b + 20, outer);
    put32(b + 28, (uint32_t)tlen);
    if (tlen)
        memcpy(b + 32, title, tlen);
    send(R_FRAME_DRAW, b, 32 + tlen, false);
    free(b);
}

static void send_word(uint8_t minor, uint32_t word)
{
    send(minor, &word, 4, false);
}

void awm_select_input(uint32_t mask) { send_word(R_SELECT_INPUT, mask); }
void awm_set_window_menu_check(int index) { send_word(R_SET_WINDOW_MENU_CHECK, (uint32_t)index); }
void awm_set_front_process(void) { send(R_SET_FRONT_PROCESS, NULL, 0, false); }
void awm_set_can_quit(bool can_quit) { send_word(R_SET_CAN_QUIT, can_quit); }
void awm_disable_update(void) { send_word(R_DISABLE_UPDATE, screen->root); }
void awm_reenable_update(void) { send_word(R_REENABLE_UPDATE, screen->root); }

void awm_set_window_level(xcb_window_t w, int level)
{
    uint32_t b[2] = {w, (uint32_t)level};
    send(R_SET_WINDOW_LEVEL, b, sizeof b, false);
}

void awm_attach_transient(xcb_window_t child, xcb_window_t parent)
{
    uint32_t b[2] = {child, parent};
    send(R_ATTACH_TRANSIENT, b, sizeof b, false);
}

void awm_set_window_menu(int count, const char *const *titles, const char *shortcuts)
{
    size_t len = 4;
    for (int i = 0; i < count; i++)
        len += 2 + strlen(titles[i]);
    uint8_t *b = calloc(1, len);
    if (!b)
        return;
    put16(b, (uint16_t)count);
    size_t pos = 4;
    for (int i = 0; i < count; i++) {
        size_t n = strlen(titles[i]);
        b[pos++] = (uint8_t)shortcuts[i];
        memcpy(b + pos, titles[i], n + 1);
        pos += n + 1;
    }
    send(R_SET_WINDOW_MENU, b, len, false);
    free(b);
}
