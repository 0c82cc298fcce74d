/*
 * xpbproxy: the pasteboard proxy of the embedded X server. It connects to the X server
 * (DISPLAY) and to the host display whose clipboard it mirrors (TQ_HOST_DISPLAY), selects the
 * Apple-WM pasteboard notifications (so that the server's own cut-buffer bridge stays idle
 * while the proxy runs), and follows the owners of CLIPBOARD and PRIMARY on both displays
 * through XFIXES. It ends when the X server goes; without a host display it ends at once,
 * leaving the pasteboard to the server's own bridge.
 */
#include "xpbproxy.h"

#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>

#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

static const char *const atomNames[A_COUNT] = {
    [A_CLIPBOARD] = "CLIPBOARD", [A_PRIMARY] = "PRIMARY", [A_TARGETS] = "TARGETS",
    [A_TIMESTAMP] = "TIMESTAMP", [A_MULTIPLE] = "MULTIPLE", [A_INCR] = "INCR",
    [A_UTF8_STRING] = "UTF8_STRING", [A_STRING] = "STRING", [A_TEXT] = "TEXT",
    [A_TEXT_PLAIN_UTF8] = "text/plain;charset=utf-8", [A_TEXT_PLAIN] = "text/plain",
    [A_IMAGE_PNG] = "image/png", [A_ATOM] = "ATOM", [A_INTEGER] = "INTEGER",
    [A_DATA_CLIPBOARD] = "_TQ_XPBPROXY_CLIPBOARD", [A_DATA_PRIMARY] = "_TQ_XPBPROXY_PRIMARY",
    [A_WAKE] = "_TQ_XPBPROXY_WAKE",
};

/* The Apple-WM pasteboard notification: selected with mask 4, event 2, kind 0 is "copy". */
#define APPLEWM_SELECT_INPUT 6
#define APPLEWM_PASTEBOARD_MASK 4u
#define APPLEWM_PASTEBOARD_NOTIFY 2
#define APPLEWM_COPY_TO_PASTEBOARD 0

void xpbLog(const char *format, ...)
{
    va_list args;

    fputs("xpbproxy: ", stderr);
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

uint64_t nowMs(void)
{
    struct timespec ts;

    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

int selectionIndex(Side *side, xcb_atom_t selection)
{
    if (selection == side->atoms[A_CLIPBOARD])
        return SEL_CLIPBOARD;
    if (selection == side->atoms[A_PRIMARY])
        return SEL_PRIMARY;
    return -1;
}

static void selectAppleWMPasteboard(Side *side)
{
    static xcb_extension_t appleWM = {"Apple-WM", 0};
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(side->c, &appleWM);
    uint8_t header[4] = {0};
    uint32_t mask = APPLEWM_PASTEBOARD_MASK;
    struct iovec iov[4] = {{0}, {0}, {header, 4}, {&mask, 4}};
    xcb_protocol_request_t request = {2, &appleWM, APPLEWM_SELECT_INPUT, 1};

    if (!ext || !ext->present)
        return;
    side->appleWMEvent = ext->first_event;
    xcb_send_request(side->c, 0, iov + 2, &request);
}

static bool connectSide(Side *side, const char *name, const char *display)
{
    int screenNumber = 0;
    xcb_intern_atom_cookie_t cookies[A_COUNT];
    const xcb_query_extension_reply_t *fixes;
    xcb_xfixes_query_version_reply_t *version;
    uint32_t values[2] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    uint32_t maxRequest;

    side->name = name;
    /* A server between two generations (its last client just left) refuses connections for a
     * moment: the proxy tries for a few seconds. */
    for (uint64_t deadline = nowMs() + XPB_TIMEOUT_MS;;) {
        side->c = xcb_connect(display, &screenNumber);
        if (!xcb_connection_has_error(side->c))
            break;
        xcb_disconnect(side->c);
        if (nowMs() >= deadline) {
            xpbLog("cannot reach the %s display %s", name,
                   display ? display : getenv("DISPLAY") ? getenv("DISPLAY") : "(DISPLAY unset)");
            return false;
        }
        nanosleep(&(struct timespec){0, 100 * 1000000}, NULL);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(side->c));
    for (; it.rem && screenNumber > 0; screenNumber--)
        xcb_screen_next(&it);
    side->screen = it.data;

    for (int i = 0; i < A_COUNT; i++)
        cookies[i] = xcb_intern_atom(side->c, 0, (uint16_t)strlen(atomNames[i]), atomNames[i]);
    for (int i = 0; i < A_COUNT; i++) {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(side->c, cookies[i], NULL);
        side->atoms[i] = r ? r->atom : XCB_NONE;
        free(r);
    }

    fixes = xcb_get_extension_data(side->c, &xcb_xfixes_id);
    version = fixes && fixes->present
        ? xcb_xfixes_query_version_reply(side->c, xcb_xfixes_query_version(side->c, 1, 0), NULL)
        : NULL;
    if (!version) {
        xpbLog("the %s display has no XFIXES extension", name);
        return false;
    }
    free(version);
    side->xfixesEvent = fixes->first_event;

    side->window = xcb_generate_id(side->c);
    xcb_create_window(side->c, XCB_COPY_FROM_PARENT, side->window, side->screen->root, -10, -10,
                      1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    for (int s = 0; s < SEL_COUNT; s++)
        xcb_xfixes_select_selection_input(side->c, side->window,
                                          side->atoms[s == SEL_CLIPBOARD ? A_CLIPBOARD : A_PRIMARY],
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);

    /* Pieces of an incremental transfer: well inside one request. */
    maxRequest = xcb_get_maximum_request_length(side->c) * 4;
    side->chunk = maxRequest > 4096 ? maxRequest - 1024 : 3072;
    if (side->chunk > 256 * 1024)
        side->chunk = 256 * 1024;
    return true;
}

xcb_window_t ownerOf(Side *side, int selection)
{
    xcb_get_selection_owner_reply_t *r = xcb_get_selection_owner_reply(
        side->c,
        xcb_get_selection_owner(side->c, side->atoms[selection == SEL_CLIPBOARD ? A_CLIPBOARD
                                                                                 : A_PRIMARY]),
        NULL);
    xcb_window_t owner = r ? r->owner : XCB_NONE;

    free(r);
    return owner;
}

/* The X server asks for a copy to the host: CLIPBOARD, or PRIMARY when nobody owns it. */
static void copyToHost(Side *x11)
{
    xcb_window_t owner = ownerOf(x11, SEL_CLIPBOARD);

    if (owner != XCB_NONE && owner != x11->window) {
        fetchStart(x11, SEL_CLIPBOARD, SEL_CLIPBOARD, XCB_CURRENT_TIME);
        return;
    }
    owner = ownerOf(x11, SEL_PRIMARY);
    if (owner != XCB_NONE && owner != x11->window)
        fetchStart(x11, SEL_PRIMARY, SEL_CLIPBOARD, XCB_CURRENT_TIME);
}

static void handleEvent(Side *side, xcb_generic_event_t *event)
{
    uint8_t type = event->response_type & 0x7f;

    switch (type) {
    case 0:
        /* An error of a request to a window that went away meanwhile: nothing to do. */
        return;
    case XCB_SELECTION_NOTIFY:
        fetchSelectionNotify(side, (xcb_selection_notify_event_t *)event);
        return;
    case XCB_SELECTION_REQUEST:
        serveRequest(side, (xcb_selection_request_event_t *)event);
        return;
    case XCB_SELECTION_CLEAR:
        serveClear(side, (xcb_selection_clear_event_t *)event);
        return;
    case XCB_PROPERTY_NOTIFY:
        fetchPropertyNotify(side, (xcb_property_notify_event_t *)event);
        servePropertyNotify(side, (xcb_property_notify_event_t *)event);
        return;
    }
    if (type == side->xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        xcb_xfixes_selection_notify_event_t *e = (xcb_xfixes_selection_notify_event_t *)event;
        int selection = selectionIndex(side, e->selection);

        if (selection < 0)
            return;
        if (e->owner == side->window)
            side->owned[selection].since = e->selection_timestamp;
        else if (e->owner != XCB_NONE)
            fetchStart(side, selection, selection, e->timestamp);
        return;
    }
    if (side->appleWMEvent && type == side->appleWMEvent + APPLEWM_PASTEBOARD_NOTIFY &&
        ((uint8_t *)event)[1] == APPLEWM_COPY_TO_PASTEBOARD)
        copyToHost(side);
}

/* Handles everything already received; false when the display is gone. */
static bool drain(Side *side)
{
    xcb_generic_event_t *event;

    while ((event = xcb_poll_for_event(side->c))) {
        handleEvent(side, event);
        free(event);
    }
    return !xcb_connection_has_error(side->c);
}

static int nextTimeout(Side *sides, uint64_t now)
{
    uint64_t first = UINT64_MAX;

    for (int s = 0; s < 2; s++)
        for (int i = 0; i < SEL_COUNT; i++)
            if (sides[s].fetch[i].active && fetchNextTime(&sides[s].fetch[i]) < first)
                first = fetchNextTime(&sides[s].fetch[i]);
    for (Outgoing *o = outgoing; o; o = o->next)
        if (o->deadline < first)
            first = o->deadline;
    if (first == UINT64_MAX)
        return -1;
    return first <= now ? 0 : (int)(first - now);
}

int main(int argc, char **argv)
{
    Side sides[2];
    Side *x11 = &sides[0], *host = &sides[1];
    const char *hostDisplay = getenv("TQ_HOST_DISPLAY");

    (void)argc;
    (void)argv;
    memset(sides, 0, sizeof sides);
    if (!hostDisplay || !*hostDisplay) {
        xpbLog("no host display (TQ_HOST_DISPLAY) to share the pasteboard with; not running");
        return 1;
    }
    if (!connectSide(x11, "X11", NULL) || !connectSide(host, "host", hostDisplay))
        return 1;
    x11->peer = host;
    host->peer = x11;
    selectAppleWMPasteboard(x11);

    /* What the host holds now is what X11 programs paste first. */
    for (int s = 0; s < SEL_COUNT; s++) {
        if (ownerOf(host, s) != XCB_NONE)
            fetchStart(host, s, s, XCB_CURRENT_TIME);
        else if (ownerOf(x11, s) != XCB_NONE)
            fetchStart(x11, s, s, XCB_CURRENT_TIME);
    }

    for (;;) {
        struct pollfd fds[2] = {
            {xcb_get_file_descriptor(x11->c), POLLIN, 0},
            {xcb_get_file_descriptor(host->c), POLLIN, 0},
        };
        uint64_t now;

        if (!drain(x11))
            return 0;               /* the X server went */
        if (!drain(host)) {
            xpbLog("lost the host display");
            return 1;
        }
        xcb_flush(x11->c);
        xcb_flush(host->c);
        /* Flushing may have read more events: handle them before sleeping. */
        bool more = false;
        for (int s = 0; s < 2; s++) {
            xcb_generic_event_t *event = xcb_poll_for_queued_event(sides[s].c);
            if (event) {
                handleEvent(&sides[s], event);
                free(event);
                more = true;
            }
        }
        if (more)
            continue;
        now = nowMs();
        if (poll(fds, 2, nextTimeout(sides, now)) < 0 && errno != EINTR)
            return 1;
        now = nowMs();
        for (int s = 0; s < 2; s++)
            fetchExpire(&sides[s], now);
        serveExpire(now);
    }
}
