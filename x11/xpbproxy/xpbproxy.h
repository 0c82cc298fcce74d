/*
 * The pasteboard proxy: keeps the X server's selections in step with the host desktop's, in
 * both directions. It is a client of two X displays, the embedded server (DISPLAY) and the host
 * (TQ_HOST_DISPLAY), and treats them alike: when a program on one side takes CLIPBOARD or
 * PRIMARY, the proxy fetches what it offers (text, and PNG images) and then owns the same
 * selection on the other side, answering its requests from that copy.
 *
 * Nothing waits without a deadline: an owner that never answers, or a requestor that never
 * reads an incremental transfer, is given up after a few seconds.
 */
#ifndef XPBPROXY_H
#define XPBPROXY_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <xcb/xcb.h>

/* Largest selection the proxy copies; a larger one is refused. */
#define XPB_MAX_DATA (64u << 20)
/* How long an owner or a requestor may keep the proxy waiting, in milliseconds. */
#define XPB_TIMEOUT_MS 5000
/* An owner that has not answered after this long is sent an event to wake it, as often again
 * until it answers (see fetchExpire). */
#define XPB_WAKE_MS 250

/* What a selection holds: UTF-8 text and a PNG image, either or both. */
typedef struct {
    uint8_t *text;
    size_t textLength;
    uint8_t *png;
    size_t pngLength;
} Clip;

enum { SEL_CLIPBOARD, SEL_PRIMARY, SEL_COUNT };

enum {
    A_CLIPBOARD, A_PRIMARY, A_TARGETS, A_TIMESTAMP, A_MULTIPLE, A_INCR, A_UTF8_STRING, A_STRING,
    A_TEXT, A_TEXT_PLAIN_UTF8, A_TEXT_PLAIN, A_IMAGE_PNG, A_ATOM, A_INTEGER,
    A_DATA_CLIPBOARD, A_DATA_PRIMARY,   /* where the proxy receives each selection */
    A_WAKE,                             /* the event that wakes a slow owner */
    A_COUNT
};

/* A transfer from a selection's owner on one side (the proxy as requestor). */
typedef struct {
    bool active;
    int destination;            /* which selection of the other side gets the result */
    xcb_timestamp_t time;
    xcb_atom_t targets[4];      /* still to fetch, in order */
    int targetCount;
    xcb_atom_t target;          /* being fetched now (0: the TARGETS list) */
    bool incremental;
    uint8_t *data;
    size_t length, capacity;
    xcb_atom_t type;
    uint8_t format;
    Clip clip;                  /* gathered so far */
    uint64_t deadline;
    uint64_t wake;              /* when the owner is woken next */
} Fetch;

typedef struct Side Side;

/* An incremental transfer to a requestor (the proxy as owner). */
typedef struct Outgoing {
    struct Outgoing *next;
    Side *side;
    xcb_window_t requestor;
    xcb_atom_t property, type;
    uint8_t *data;
    size_t length, offset;
    bool finished;              /* the closing empty chunk was written */
    uint64_t deadline;
} Outgoing;

struct Side {
    const char *name;
    xcb_connection_t *c;
    xcb_screen_t *screen;
    xcb_window_t window;        /* the proxy's own window: owner and requestor */
    xcb_atom_t atoms[A_COUNT];
    uint8_t xfixesEvent;
    uint8_t appleWMEvent;       /* 0: no Apple-WM extension */
    size_t chunk;               /* largest property written at once */
    Side *peer;
    struct {
        bool owning;
        xcb_timestamp_t since;
        Clip clip;
    } owned[SEL_COUNT];
    Fetch fetch[SEL_COUNT];
};

extern Outgoing *outgoing;

/* clip.c */
void clipFree(Clip *clip);
bool clipEmpty(const Clip *clip);
bool utf8Valid(const uint8_t *s, size_t n);
uint8_t *latin1ToUtf8(const uint8_t *s, size_t n, size_t *outLength);
uint8_t *utf8ToLatin1(const uint8_t *s, size_t n, size_t *outLength, bool *lossy);
bool pngValid(const uint8_t *s, size_t n);

/* main.c */
uint64_t nowMs(void);
int selectionIndex(Side *side, xcb_atom_t selection);
void xpbLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* fetch.c */
/* The current owner of a selection on a side (XCB_NONE for none). */
xcb_window_t ownerOf(Side *side, int selection);

void fetchStart(Side *side, int selection, int destination, xcb_timestamp_t time);
void fetchSelectionNotify(Side *side, xcb_selection_notify_event_t *e);
void fetchPropertyNotify(Side *side, xcb_property_notify_event_t *e);
void fetchExpire(Side *side, uint64_t now);
uint64_t fetchNextTime(const Fetch *f);

/* serve.c */
void serveOwn(Side *side, int selection, Clip *clip);
void serveRequest(Side *side, xcb_selection_request_event_t *e);
void serveClear(Side *side, xcb_selection_clear_event_t *e);
void servePropertyNotify(Side *side, xcb_property_notify_event_t *e);
void serveExpire(uint64_t now);

#endif
