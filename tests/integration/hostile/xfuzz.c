/*
 * A protocol fuzzer for X servers: connection set-up, then random and mutated requests aimed at
 * top-level windows (create, map, configure with size, border and stacking together, shape,
 * PutImage, core drawing, RENDER), reconnecting whenever the server closes the connection.
 *
 *   xfuzz -d :N [-s seed] [-n requests] [-t seconds] [-l stall-ms] [-q] [-S]
 *
 * -S waits for a round trip after every request and shows the slow ones and the time spent per
 * opcode; XFUZZ_TRACE=file writes every request sent, for replaying a failure; XFUZZ_HOLD=n
 * keeps a stalled connection open for n seconds before leaving.
 *
 * It speaks the wire protocol itself so that it can send any bytes; its requests are built from
 * a seeded generator, so one seed gives one request stream (up to what the server answers).
 * Every few hundred requests it waits for a round trip: a round trip slower than the stall limit
 * (5 s) is a stall. A server that stops accepting connections has died.
 *
 * Exit status: 0 when the server survived, 2 when it died, 3 on a stall, 1 on a usage or set-up
 * error. The last line on standard output is a summary "requests=... seconds=... ...".
 */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

static int STALL_MS = 5000;
#define SYNC_EVERY 256
#define MAX_RES 24
#define BUF_MAX (256 * 1024)

/* ---------------------------------------------------------------- the generator */

static uint64_t rngState;

static uint64_t
rnd64(void)
{
    /* splitmix64: small, fast and the same on every machine */
    uint64_t z = (rngState += 0x9e3779b97f4a7c15ULL);

    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

static uint32_t
rnd(uint32_t n)
{
    return n ? (uint32_t) (rnd64() % n) : 0;
}

static int
chance(int percent)
{
    return (int) rnd(100) < percent;
}

/* Coordinates: mostly on screen, sometimes at the ends of the 16-bit range. */
static int16_t
rndCoord(void)
{
    switch (rnd(10)) {
    case 0:
        return (int16_t) (32767 - rnd(64));
    case 1:
        return (int16_t) (-32768 + rnd(64));
    case 2:
        return (int16_t) rnd64();
    case 3:
        return (int16_t) (-(int) rnd(200));
    default:
        return (int16_t) rnd(1400);
    }
}

/* Sizes: mostly modest, sometimes huge or zero. */
static uint16_t
rndSize(void)
{
    switch (rnd(12)) {
    case 0:
        return (uint16_t) (32767 - rnd(8));
    case 1:
        return (uint16_t) (65535 - rnd(8));
    case 2:
        return 0;
    case 3:
        return (uint16_t) (1 + rnd(4000));
    default:
        return (uint16_t) (1 + rnd(600));
    }
}

static uint16_t
rndBorder(void)
{
    switch (rnd(8)) {
    case 0:
        return (uint16_t) rnd64();
    case 1:
        return (uint16_t) (32767 - rnd(16));
    case 2:
    case 3:
        return 0;
    default:
        return (uint16_t) rnd(30);
    }
}

/* ---------------------------------------------------------------- the connection */

typedef struct {
    int fd;
    uint32_t idBase, idMask, nextId;
    uint32_t root, rootVisual;
    uint8_t rootDepth;
    uint16_t maxRequest;        /* in 4-byte units */
    uint8_t shapeOp, renderOp;
    uint32_t fmtWindow, fmtArgb, fmtA8;   /* RENDER formats (0 when not found) */
    uint64_t sent;              /* requests on this connection */
    uint8_t in[BUF_MAX];
    size_t inLen;
    uint32_t windows[MAX_RES], pixmaps[MAX_RES], gcs[MAX_RES], pictures[MAX_RES];
    int nWindows, nPixmaps, nGcs, nPictures;
} Conn;

static struct {
    const char *display;
    const char *path;
    uint64_t requests;          /* sent over all connections */
    uint64_t connections, errors, replies, events, syncs;
    double worstRoundTripMs;
    int quiet, syncEach;
} run;

static unsigned lastSeq, lastType;

static double
nowMs(void)
{
    struct timespec ts;

    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static void
note(const char *fmt, ...)
{
    va_list ap;

    if (run.quiet)
        return;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

/*
 * Consumes the whole packets in the input buffer. A reply too large for the buffer is read to
 * its end and dropped. When want is not -1 and the reply or error to that sequence number
 * comes by, its first cap bytes go to out and the result is 1 (reply) or 2 (error).
 * -1 when the server closed the connection.
 */
static int
consume(Conn *c, int want, uint8_t *out, size_t cap)
{
    size_t at = 0;
    int found = 0;

    while (!found && c->inLen - at >= 32) {
        const uint8_t *p = c->in + at;
        uint32_t extra = 0;
        uint16_t seq;
        size_t len = 32;

        memcpy(&seq, p + 2, 2);
        lastSeq = seq;
        lastType = p[0];
        if (p[0] == 1) {
            memcpy(&extra, p + 4, 4);
            len += (size_t) extra * 4;
        }
        if (c->inLen - at < len) {
            size_t left;
            uint8_t sink[65536];

            if (len <= sizeof c->in)
                break;          /* wait for the rest */
            for (left = len - (c->inLen - at); left;) {
                ssize_t r = recv(c->fd, sink, left < sizeof sink ? left : sizeof sink, 0);

                if (r <= 0)
                    return -1;
                left -= (size_t) r;
            }
            run.replies++;
            at = c->inLen;
            break;
        }
        if (p[0] == 1)
            run.replies++;
        else if (p[0] == 0)
            run.errors++;
        else
            run.events++;
        if (want >= 0 && p[0] <= 1 && seq == (uint16_t) want) {
            if (out)
                memcpy(out, p, len < cap ? len : cap);
            found = p[0] == 1 ? 1 : 2;
        }
        at += len;
    }
    memmove(c->in, c->in + at, c->inLen - at);
    c->inLen -= at;
    return found;
}

/* Reads what is there without waiting. -1 when the server closed the connection. */
static int
drain(Conn *c)
{
    for (;;) {
        ssize_t got = recv(c->fd, c->in + c->inLen, sizeof c->in - c->inLen, MSG_DONTWAIT);

        if (got == 0)
            return -1;
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0;
            if (errno == EINTR)
                continue;
            return -1;
        }
        c->inLen += (size_t) got;
        if (consume(c, -1, NULL, 0) < 0)
            return -1;
    }
}

/* Writes all of buf, reading meanwhile so that neither side blocks on a full socket. */
static int
sendAll(Conn *c, const void *buf, size_t len)
{
    const uint8_t *p = buf;
    double start = nowMs();

    while (len) {
        struct pollfd pfd = { c->fd, POLLIN | POLLOUT, 0 };
        int r = poll(&pfd, 1, 1000);

        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0) {
            if (nowMs() - start > STALL_MS)
                return -2;
            continue;
        }
        if (pfd.revents & (POLLIN | POLLHUP | POLLERR))
            if (drain(c) < 0)
                return -1;
        if (pfd.revents & POLLOUT) {
            ssize_t w = send(c->fd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);

            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return -1;
            }
            p += w;
            len -= (size_t) w;
            start = nowMs();
        }
    }
    return 0;
}

/*
 * Waits for the reply (1) or error (0) to the request with sequence seq, copying up to cap
 * bytes of it; -2 when none came within limitMs, -1 when the server closed the connection.
 */
static int
awaitReply(Conn *c, uint16_t seq, uint8_t *out, size_t cap, double limitMs)
{
    double start = nowMs();

    for (;;) {
        struct pollfd pfd = { c->fd, POLLIN, 0 };
        int found = consume(c, seq, out, cap);
        double left;
        ssize_t got;

        if (found < 0)
            return -1;
        if (found)
            return found == 1 ? 1 : 0;
        left = limitMs - (nowMs() - start);
        if (left <= 0)
            return -2;
        if (poll(&pfd, 1, (int) left + 1) <= 0)
            continue;
        got = recv(c->fd, c->in + c->inLen, sizeof c->in - c->inLen, 0);
        if (got <= 0)
            return -1;
        c->inLen += (size_t) got;
    }
}

static int
connectOnce(Conn *c)
{
    struct sockaddr_un addr;
    uint8_t setup[12] = { 'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    uint8_t head[8];
    uint8_t *body;
    uint16_t extra, vendorLen;
    size_t off;
    int nFormats;

    memset(c, 0, offsetof(Conn, in));
    c->inLen = 0;
    c->nWindows = c->nPixmaps = c->nGcs = c->nPictures = 0;
    c->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c->fd < 0)
        return -1;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", run.path);
    if (connect(c->fd, (struct sockaddr *) &addr, sizeof addr) != 0 ||
        send(c->fd, setup, sizeof setup, MSG_NOSIGNAL) != sizeof setup ||
        recv(c->fd, head, 8, MSG_WAITALL) != 8 || head[0] != 1) {
        close(c->fd);
        c->fd = -1;
        return -1;
    }
    memcpy(&extra, head + 6, 2);
    body = malloc((size_t) extra * 4);
    if (!body || recv(c->fd, body, (size_t) extra * 4, MSG_WAITALL) != (ssize_t) extra * 4) {
        free(body);
        close(c->fd);
        c->fd = -1;
        return -1;
    }
    /* body starts at byte 8 of the reply */
    memcpy(&c->idBase, body + 4, 4);
    memcpy(&c->idMask, body + 8, 4);
    memcpy(&vendorLen, body + 16, 2);
    memcpy(&c->maxRequest, body + 18, 2);
    nFormats = body[21];
    off = 32 + ((vendorLen + 3u) & ~3u) + (size_t) nFormats * 8;
    memcpy(&c->root, body + off, 4);
    memcpy(&c->rootVisual, body + off + 32, 4);
    c->rootDepth = body[off + 38];
    free(body);
    c->nextId = 1;
    run.connections++;
    return 0;
}

/* ---------------------------------------------------------------- building requests */

typedef struct {
    uint8_t b[65536 + 64];
    size_t n;
} Req;

static void
put8(Req *r, unsigned v)
{
    r->b[r->n++] = (uint8_t) v;
}

static void
put16(Req *r, unsigned v)
{
    uint16_t x = (uint16_t) v;

    memcpy(r->b + r->n, &x, 2);
    r->n += 2;
}

static void
put32(Req *r, uint32_t v)
{
    memcpy(r->b + r->n, &v, 4);
    r->n += 4;
}

static void
pad4(Req *r)
{
    while (r->n & 3)
        put8(r, 0);
}

static void
begin(Req *r, unsigned opcode, unsigned data)
{
    r->n = 0;
    put8(r, opcode);
    put8(r, data);
    put16(r, 0);
}

static void
finish(Req *r)
{
    pad4(r);
    r->b[2] = (uint8_t) ((r->n / 4) & 0xff);
    r->b[3] = (uint8_t) ((r->n / 4) >> 8);
}

static uint32_t
newId(Conn *c)
{
    return c->idBase | (c->nextId++ & c->idMask);
}

static uint32_t
pick(const uint32_t *ids, int n, uint32_t fallback)
{
    if (n == 0 || chance(3))
        return chance(50) ? fallback : (uint32_t) rnd64();
    return ids[rnd((uint32_t) n)];
}

static void
remember(uint32_t *ids, int *n, uint32_t id)
{
    if (*n < MAX_RES)
        ids[(*n)++] = id;
    else
        ids[rnd(MAX_RES)] = id;
}

static void
forget(uint32_t *ids, int *n, uint32_t id)
{
    int i;

    for (i = 0; i < *n; i++)
        if (ids[i] == id) {
            ids[i] = ids[--*n];
            return;
        }
}

#define WIN(c) pick((c)->windows, (c)->nWindows, (c)->root)
#define DRAWABLE(c) (chance(70) ? WIN(c) : pick((c)->pixmaps, (c)->nPixmaps, (c)->root))

/* Window attribute values in mask order: background pixel, border pixel, bit gravity,
 * window gravity, override-redirect. */
static void
windowValues(Req *r, uint32_t *maskOut)
{
    uint32_t mask = 0;

    if (chance(80))
        mask |= 0x2;            /* back pixel */
    if (chance(50))
        mask |= 0x8;            /* border pixel */
    if (chance(50))
        mask |= 0x10;           /* bit gravity */
    if (chance(30))
        mask |= 0x20;           /* win gravity */
    if (chance(70))
        mask |= 0x200;          /* override-redirect */
    put32(r, mask);
    if (mask & 0x2)
        put32(r, (uint32_t) rnd64());
    if (mask & 0x8)
        put32(r, (uint32_t) rnd64());
    if (mask & 0x10)
        put32(r, rnd(11));
    if (mask & 0x20)
        put32(r, rnd(11));
    if (mask & 0x200)
        put32(r, 1);
    *maskOut = mask;
}

static void
reqCreateWindow(Conn *c, Req *r)
{
    uint32_t id = newId(c), mask;
    uint32_t parent = chance(75) ? c->root : WIN(c);

    begin(r, 1, 0);
    put32(r, id);
    put32(r, parent);
    put16(r, (uint16_t) rndCoord());
    put16(r, (uint16_t) rndCoord());
    put16(r, rndSize());
    put16(r, rndSize());
    put16(r, rndBorder());
    put16(r, chance(95) ? 1 : rnd(3));  /* InputOutput mostly */
    put32(r, 0);                        /* CopyFromParent visual */
    windowValues(r, &mask);
    finish(r);
    remember(c->windows, &c->nWindows, id);
}

static void
reqConfigureWindow(Conn *c, Req *r)
{
    uint16_t mask = (uint16_t) rnd(0x80);

    /* The size and border together, often. */
    if (chance(40))
        mask |= 0x1c;
    begin(r, 12, 0);
    put32(r, WIN(c));
    put16(r, mask);
    put16(r, 0);
    if (mask & 0x1)
        put32(r, (uint32_t) (int32_t) rndCoord());
    if (mask & 0x2)
        put32(r, (uint32_t) (int32_t) rndCoord());
    if (mask & 0x4)
        put32(r, rndSize());
    if (mask & 0x8)
        put32(r, rndSize());
    if (mask & 0x10)
        put32(r, rndBorder());
    if (mask & 0x20)
        put32(r, WIN(c));
    if (mask & 0x40)
        put32(r, rnd(5));
    finish(r);
}

static void
reqWindowOnly(Conn *c, Req *r, unsigned opcode, unsigned data)
{
    begin(r, opcode, data);
    put32(r, WIN(c));
    finish(r);
}

static void
reqChangeAttributes(Conn *c, Req *r)
{
    uint32_t mask;

    begin(r, 2, 0);
    put32(r, WIN(c));
    windowValues(r, &mask);
    finish(r);
}

static void
reqReparent(Conn *c, Req *r)
{
    begin(r, 7, 0);
    put32(r, WIN(c));
    put32(r, chance(50) ? c->root : WIN(c));
    put16(r, (uint16_t) rndCoord());
    put16(r, (uint16_t) rndCoord());
    finish(r);
}

static void
reqCreatePixmap(Conn *c, Req *r)
{
    uint32_t id = newId(c);
    static const uint8_t depths[] = { 1, 8, 24, 32 };

    begin(r, 53, chance(90) ? depths[rnd(4)] : rnd(40));
    put32(r, id);
    put32(r, c->root);
    /* Pixmaps stay small: a huge pixmap is only a lot of memory to fill, in any server. */
    put16(r, chance(95) ? 1 + rnd(300) : rnd(2));
    put16(r, chance(95) ? 1 + rnd(300) : rnd(2));
    finish(r);
    remember(c->pixmaps, &c->nPixmaps, id);
}

static void
reqCreateGC(Conn *c, Req *r)
{
    uint32_t id = newId(c);
    uint32_t mask = 0x4 | 0x8;          /* foreground, background */

    if (chance(30))
        mask |= 0x2;                    /* plane mask */
    if (chance(20))
        mask |= 0x1;                    /* function */
    if (chance(20))
        mask |= 0x10000;                /* subwindow mode */
    begin(r, 55, 0);
    put32(r, id);
    put32(r, DRAWABLE(c));
    put32(r, mask);
    if (mask & 0x1)
        put32(r, rnd(16));
    if (mask & 0x2)
        put32(r, (uint32_t) rnd64());
    put32(r, (uint32_t) rnd64());
    put32(r, (uint32_t) rnd64());
    if (mask & 0x10000)
        put32(r, rnd(2));
    finish(r);
    remember(c->gcs, &c->nGcs, id);
}

static void
reqFillRects(Conn *c, Req *r)
{
    int i, n = 1 + (int) rnd(8);

    begin(r, 70, 0);
    put32(r, DRAWABLE(c));
    put32(r, pick(c->gcs, c->nGcs, 0));
    for (i = 0; i < n; i++) {
        put16(r, (uint16_t) rndCoord());
        put16(r, (uint16_t) rndCoord());
        put16(r, rndSize());
        put16(r, rndSize());
    }
    finish(r);
}

static void
reqCopyArea(Conn *c, Req *r)
{
    begin(r, 62, 0);
    put32(r, DRAWABLE(c));
    put32(r, DRAWABLE(c));
    put32(r, pick(c->gcs, c->nGcs, 0));
    put16(r, (uint16_t) rndCoord());
    put16(r, (uint16_t) rndCoord());
    put16(r, (uint16_t) rndCoord());
    put16(r, (uint16_t) rndCoord());
    put16(r, rndSize());
    put16(r, rndSize());
    finish(r);
}

static void
reqClearArea(Conn *c, Req *r)
{
    begin(r, 61, rnd(2));
    put32(r, WIN(c));
    put16(r, (uint16_t) rndCoord());
    put16(r, (uint16_t) rndCoord());
    put16(r, chance(50) ? 0 : rndSize());
    put16(r, chance(50) ? 0 : rndSize());
    finish(r);
}

static void
reqPutImage(Conn *c, Req *r)
{
    unsigned format = chance(80) ? 2 : rnd(3);
    unsigned w = chance(90) ? 1 + rnd(100) : rndSize();
    unsigned h = chance(90) ? 1 + rnd(100) : rndSize();
    unsigned depth = chance(85) ? c->rootDepth : (chance(50) ? 1 : rnd(33));
    size_t bytes = format == 2 && depth > 1 ? (size_t) w * 4 * h : (((size_t) w + 31) / 32) * 4 * h;
    size_t room = (size_t) c->maxRequest * 4 - 24;
    size_t i;

    if (room > sizeof r->b - 64)
        room = sizeof r->b - 64;
    if (bytes > room || chance(5))
        bytes = rnd((uint32_t) (room < 4096 ? room : 4096));   /* short data: BadLength */
    begin(r, 72, format);
    put32(r, DRAWABLE(c));
    put32(r, pick(c->gcs, c->nGcs, 0));
    put16(r, w);
    put16(r, h);
    put16(r, (uint16_t) rndCoord());
    put16(r, (uint16_t) rndCoord());
    put8(r, format == 2 ? 0 : rnd(32));
    put8(r, depth);
    put16(r, 0);
    for (i = 0; i < bytes; i += 8) {
        uint64_t v = rnd64();

        memcpy(r->b + r->n, &v, bytes - i < 8 ? bytes - i : 8);
        r->n += bytes - i < 8 ? bytes - i : 8;
    }
    finish(r);
}

static void
reqShape(Conn *c, Req *r)
{
    unsigned minor = 1 + rnd(4);
    int i, n;

    if (!c->shapeOp) {
        reqFillRects(c, r);
        return;
    }
    begin(r, c->shapeOp, minor);
    switch (minor) {
    case 1:                    /* Rectangles */
        put8(r, rnd(5));
        put8(r, rnd(3));
        put8(r, rnd(4));
        put8(r, 0);
        put32(r, WIN(c));
        put16(r, (uint16_t) rndCoord());
        put16(r, (uint16_t) rndCoord());
        n = (int) rnd(10);
        for (i = 0; i < n; i++) {
            put16(r, (uint16_t) rndCoord());
            put16(r, (uint16_t) rndCoord());
            put16(r, rndSize());
            put16(r, rndSize());
        }
        break;
    case 2:                    /* Mask */
        put8(r, rnd(5));
        put8(r, rnd(3));
        put16(r, 0);
        put32(r, WIN(c));
        put16(r, (uint16_t) rndCoord());
        put16(r, (uint16_t) rndCoord());
        put32(r, chance(30) ? 0 : pick(c->pixmaps, c->nPixmaps, 0));
        break;
    case 3:                    /* Combine */
        put8(r, rnd(5));
        put8(r, rnd(3));
        put8(r, rnd(3));
        put8(r, 0);
        put32(r, WIN(c));
        put16(r, (uint16_t) rndCoord());
        put16(r, (uint16_t) rndCoord());
        put32(r, WIN(c));
        break;
    default:                   /* Offset */
        put8(r, rnd(3));
        put8(r, 0);
        put16(r, 0);
        put32(r, WIN(c));
        put16(r, (uint16_t) rndCoord());
        put16(r, (uint16_t) rndCoord());
        break;
    }
    finish(r);
}

/*
 * A box for a RENDER shape, in 16.16 fixed point. Any server spends time in proportion to a
 * shape's area, so shapes that reach the ends of the coordinate range are thin.
 */
static void
rndShapeBox(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2)
{
    int32_t a = rndCoord(), b = rndCoord();

    switch (rnd(6)) {
    case 0:                    /* thin and wide */
        *x1 = a;
        *x2 = b;
        *y1 = (int16_t) rnd(1000);
        *y2 = *y1 + (int32_t) rnd(4);
        break;
    case 1:                    /* narrow and tall */
        *y1 = a;
        *y2 = b;
        *x1 = (int16_t) rnd(1000);
        *x2 = *x1 + (int32_t) rnd(4);
        break;
    default:
        *x1 = (int32_t) rnd(1200) - 100;
        *y1 = (int32_t) rnd(1200) - 100;
        *x2 = *x1 + (int32_t) rnd(400) - 20;
        *y2 = *y1 + (int32_t) rnd(400) - 20;
        break;
    }
    *x1 = *x1 * 65536 + (int32_t) rnd(65536);
    *y1 = *y1 * 65536 + (int32_t) rnd(65536);
    *x2 = *x2 * 65536 + (int32_t) rnd(65536);
    *y2 = *y2 * 65536 + (int32_t) rnd(65536);
}

static void
putTrapezoid(Req *r)
{
    int32_t x1, y1, x2, y2;

    rndShapeBox(&x1, &y1, &x2, &y2);
    put32(r, (uint32_t) y1);           /* top, bottom */
    put32(r, (uint32_t) y2);
    put32(r, (uint32_t) x1);           /* left edge: p1, p2 */
    put32(r, (uint32_t) y1);
    put32(r, (uint32_t) (chance(50) ? x1 : x2));
    put32(r, (uint32_t) y2);
    put32(r, (uint32_t) (chance(50) ? x2 : x1));  /* right edge */
    put32(r, (uint32_t) y1);
    put32(r, (uint32_t) x2);
    put32(r, (uint32_t) y2);
}

static void
putTriangle(Req *r)
{
    int32_t x1, y1, x2, y2;

    rndShapeBox(&x1, &y1, &x2, &y2);
    put32(r, (uint32_t) x1);
    put32(r, (uint32_t) y1);
    put32(r, (uint32_t) x2);
    put32(r, (uint32_t) (chance(50) ? y1 : y2));
    put32(r, (uint32_t) (chance(50) ? x1 : x2));
    put32(r, (uint32_t) y2);
}

static void
reqRender(Conn *c, Req *r)
{
    unsigned what = rnd(6);
    int i, n;

    if (!c->renderOp || !c->fmtWindow) {
        reqPutImage(c, r);
        return;
    }
    switch (what) {
    case 0: {                  /* CreatePicture on a window */
        uint32_t id = newId(c);

        begin(r, c->renderOp, 4);
        put32(r, id);
        put32(r, DRAWABLE(c));
        put32(r, chance(80) ? c->fmtWindow : (chance(50) ? c->fmtArgb : (uint32_t) rnd64()));
        if (chance(30)) {
            put32(r, 0x200);                    /* poly edge */
            put32(r, rnd(2));
        }
        else
            put32(r, 0);
        finish(r);
        remember(c->pictures, &c->nPictures, id);
        return;
    }
    case 1: {                  /* CreateSolidFill */
        uint32_t id = newId(c);

        begin(r, c->renderOp, 33);
        put32(r, id);
        put32(r, (uint32_t) rnd64());
        put32(r, (uint32_t) rnd64());
        finish(r);
        remember(c->pictures, &c->nPictures, id);
        return;
    }
    case 2:                    /* FillRectangles */
        begin(r, c->renderOp, 26);
        put8(r, rnd(14));
        put8(r, 0);
        put16(r, 0);
        put32(r, pick(c->pictures, c->nPictures, 0));
        put32(r, (uint32_t) rnd64());
        put32(r, (uint32_t) rnd64());
        n = 1 + (int) rnd(6);
        for (i = 0; i < n; i++) {
            put16(r, (uint16_t) rndCoord());
            put16(r, (uint16_t) rndCoord());
            put16(r, rndSize());
            put16(r, rndSize());
        }
        finish(r);
        return;
    case 3:                    /* Composite */
        begin(r, c->renderOp, 8);
        put8(r, rnd(14));
        put8(r, 0);
        put16(r, 0);
        put32(r, pick(c->pictures, c->nPictures, 0));
        put32(r, chance(70) ? 0 : pick(c->pictures, c->nPictures, 0));
        put32(r, pick(c->pictures, c->nPictures, 0));
        for (i = 0; i < 6; i++)
            put16(r, (uint16_t) rndCoord());
        put16(r, rndSize());
        put16(r, rndSize());
        finish(r);
        return;
    case 4:                    /* Trapezoids */
    case 5:                    /* Triangles */
        begin(r, c->renderOp, what == 4 ? 10 : 11);
        put8(r, rnd(14));
        put8(r, 0);
        put16(r, 0);
        put32(r, pick(c->pictures, c->nPictures, 0));
        put32(r, pick(c->pictures, c->nPictures, 0));
        put32(r, chance(50) ? 0 : c->fmtA8);
        put16(r, (uint16_t) rndCoord());
        put16(r, (uint16_t) rndCoord());
        n = 1 + (int) rnd(4);
        for (i = 0; i < n; i++) {
            if (what == 4)
                putTrapezoid(r);
            else
                putTriangle(r);
        }
        finish(r);
        return;
    }
}

static void
reqFree(Conn *c, Req *r)
{
    switch (rnd(4)) {
    case 0: {
        uint32_t id = WIN(c);

        reqWindowOnly(c, r, 4, 0);     /* DestroyWindow */
        memcpy(&id, r->b + 4, 4);
        forget(c->windows, &c->nWindows, id);
        return;
    }
    case 1: {
        uint32_t id = pick(c->pixmaps, c->nPixmaps, 0);

        begin(r, 54, 0);
        put32(r, id);
        finish(r);
        forget(c->pixmaps, &c->nPixmaps, id);
        return;
    }
    case 2:
        reqWindowOnly(c, r, 5, 0);     /* DestroySubwindows */
        return;
    default:
        if (c->renderOp) {
            uint32_t id = pick(c->pictures, c->nPictures, 0);

            begin(r, c->renderOp, 7);
            put32(r, id);
            finish(r);
            forget(c->pictures, &c->nPictures, id);
        }
        else
            reqWindowOnly(c, r, 10, 0);
        return;
    }
}

/* A random request body under a random opcode, of a plausible length. */
static void
reqGarbage(Conn *c, Req *r)
{
    unsigned words = 1 + rnd(16);
    unsigned i;
    unsigned opcodes[] = { rnd(128), c->shapeOp, c->renderOp, 1 + rnd(127) };

    begin(r, opcodes[rnd(4)], rnd(256));
    for (i = 1; i < words; i++)
        put32(r, (uint32_t) rnd64());
    finish(r);
}

/*
 * Mutations of a well-formed request: flipped bytes, a changed length, a cut. A length longer
 * than the bytes is made up with zero bytes, so that the server still counts one request; a
 * shorter one lets the server read the tail as further requests, and the result is 1: the
 * request count no longer matches the server's sequence numbers.
 */
static int
mutate(Req *r)
{
    unsigned words = (unsigned) (r->n / 4), claim;

    switch (rnd(4)) {
    case 0:
    case 1: {
        int flips = 1 + (int) rnd(4), i;

        for (i = 0; i < flips && r->n > 4; i++)
            r->b[4 + rnd((uint32_t) r->n - 4)] ^= (uint8_t) (1u << rnd(8));
        return 0;
    }
    case 2:
        claim = chance(20) && words > 1 ? words - 1 - rnd(words - 1) : words + 1 + rnd(4);
        break;
    default:
        /* Cut short under the original length. */
        claim = words;
        r->n = 4 + 4 * rnd(words);
        break;
    }
    r->b[2] = (uint8_t) (claim & 0xff);
    r->b[3] = (uint8_t) (claim >> 8);
    if (claim * 4 >= r->n) {
        memset(r->b + r->n, 0, claim * 4 - r->n);
        r->n = claim * 4;
        return claim == 0;
    }
    return 1;
}

/* ---------------------------------------------------------------- set-up per connection */

static int
queryExtension(Conn *c, const char *name, uint8_t *opcode)
{
    Req r;
    uint8_t reply[32];
    size_t len = strlen(name);

    begin(&r, 98, 0);
    put16(&r, (unsigned) len);
    put16(&r, 0);
    memcpy(r.b + r.n, name, len);
    r.n += len;
    finish(&r);
    if (sendAll(c, r.b, r.n) != 0)
        return -1;
    c->sent++;
    run.requests++;
    switch (awaitReply(c, (uint16_t) c->sent, reply, sizeof reply, STALL_MS)) {
    case 1:
        break;
    case -2:
        return -2;
    default:
        return -1;
    }
    *opcode = reply[8] ? reply[9] : 0;
    return 0;
}

static int
findRenderFormats(Conn *c)
{
    Req r;
    static uint8_t reply[BUF_MAX];
    uint32_t nFormats, i;

    begin(&r, c->renderOp, 0);         /* QueryVersion 0.11 */
    put32(&r, 0);
    put32(&r, 11);
    finish(&r);
    if (sendAll(c, r.b, r.n) != 0)
        return -1;
    c->sent++;
    run.requests++;
    if (awaitReply(c, (uint16_t) c->sent, NULL, 0, STALL_MS) != 1)
        return -2;
    begin(&r, c->renderOp, 1);         /* QueryPictFormats */
    finish(&r);
    if (sendAll(c, r.b, r.n) != 0)
        return -1;
    c->sent++;
    run.requests++;
    if (awaitReply(c, (uint16_t) c->sent, reply, sizeof reply, STALL_MS) != 1)
        return -2;
    memcpy(&nFormats, reply + 8, 4);
    for (i = 0; i < nFormats && 32 + (i + 1) * 28 <= sizeof reply; i++) {
        const uint8_t *f = reply + 32 + i * 28;
        uint32_t id;
        uint16_t alphaMask;

        memcpy(&id, f, 4);
        memcpy(&alphaMask, f + 20, 2);
        if (f[4] != 1)
            continue;           /* direct formats only */
        if (f[5] == c->rootDepth && !alphaMask && !c->fmtWindow)
            c->fmtWindow = id;
        if (f[5] == 32 && alphaMask == 0xff && !c->fmtArgb)
            c->fmtArgb = id;
        if (f[5] == 8 && alphaMask == 0xff && !c->fmtA8)
            c->fmtA8 = id;
    }
    return 0;
}

static int
startConnection(Conn *c)
{
    int tries, r;

    for (tries = 0; tries < 50; tries++) {
        if (connectOnce(c) == 0)
            break;
        usleep(100000);
    }
    if (c->fd < 0)
        return -1;
    /* A fresh connection answers at once; a server that does not has stalled (-2). */
    if ((r = queryExtension(c, "SHAPE", &c->shapeOp)) != 0 ||
        (r = queryExtension(c, "RENDER", &c->renderOp)) != 0 ||
        (c->renderOp && (r = findRenderFormats(c)) != 0))
        return r == -2 ? -2 : -1;
    return 0;
}

/* ---------------------------------------------------------------- the run */

/* The last requests sent, shown when the server dies or stalls. */
#define HISTORY 16
static struct {
    uint8_t head[28];
    size_t len;
} history[HISTORY];
static unsigned historyAt;

static void
remember_sent(const Req *r)
{
    memcpy(history[historyAt].head, r->b, sizeof history[historyAt].head);
    history[historyAt].len = r->n;
    historyAt = (historyAt + 1) % HISTORY;
}

static double opTime[256];
static unsigned opCount[256];

static void
showOne(unsigned k)
{
    unsigned j;

    fprintf(stderr, "  %3u %3u %6zu ", history[k].head[0], history[k].head[1], history[k].len);
    for (j = 4; j < sizeof history[k].head && j < history[k].len; j++)
        fprintf(stderr, " %02x", history[k].head[j]);
    fprintf(stderr, "\n");
}

static void
showHistory(void)
{
    unsigned i;

    fprintf(stderr, "xfuzz: the last requests (opcode, data, bytes, first bytes):\n");
    for (i = 0; i < HISTORY; i++) {
        unsigned k = (historyAt + i) % HISTORY;

        if (history[k].len)
            showOne(k);
    }
}

/* Builds the next request; 1 when it leaves the server's sequence numbers unknown. */
static int
build(Conn *c, Req *r)
{
    unsigned k = rnd(100);

    if (k < 14)
        reqCreateWindow(c, r);
    else if (k < 24)
        reqWindowOnly(c, r, 8, 0);             /* MapWindow */
    else if (k < 27)
        reqWindowOnly(c, r, 10, 0);            /* UnmapWindow */
    else if (k < 29)
        reqWindowOnly(c, r, 9, 0);             /* MapSubwindows */
    else if (k < 44)
        reqConfigureWindow(c, r);
    else if (k < 47)
        reqWindowOnly(c, r, 13, rnd(2));       /* CirculateWindow */
    else if (k < 50)
        reqChangeAttributes(c, r);
    else if (k < 52)
        reqReparent(c, r);
    else if (k < 58)
        reqShape(c, r);
    else if (k < 64)
        reqPutImage(c, r);
    else if (k < 68)
        reqFillRects(c, r);
    else if (k < 71)
        reqCopyArea(c, r);
    else if (k < 73)
        reqClearArea(c, r);
    else if (k < 75)
        reqCreatePixmap(c, r);
    else if (k < 77)
        reqCreateGC(c, r);
    else if (k < 89)
        reqRender(c, r);
    else if (k < 95)
        reqFree(c, r);
    else
        reqGarbage(c, r);
    return chance(5) ? mutate(r) : 0;
}

static int
roundTrip(Conn *c)
{
    Req r;
    double start = nowMs(), took;
    int got;

    begin(&r, 43, 0);                          /* GetInputFocus */
    finish(&r);
    if (sendAll(c, r.b, r.n) != 0)
        return -1;
    c->sent++;
    run.requests++;
    got = awaitReply(c, (uint16_t) c->sent, NULL, 0, STALL_MS);
    took = nowMs() - start;
    if (took > run.worstRoundTripMs)
        run.worstRoundTripMs = took;
    run.syncs++;
    if (got == -2)
        return -2;
    return got < 0 ? -1 : 0;
}

static void
usage(void)
{
    fprintf(stderr, "usage: xfuzz -d :N [-s seed] [-n requests] [-t seconds] [-l stall-ms] [-q] [-S]\n");
    exit(1);
}

int
main(int argc, char **argv)
{
    static Conn conn, anchor;
    static Req req;
    static char path[108];
    uint64_t seed = 1, limit = 10000, sinceSync = 0;
    double seconds = 0, start, elapsed;
    struct rusage ru;
    int opt, status = 0, desynced = 0;

    while ((opt = getopt(argc, argv, "d:s:n:t:qSl:")) != -1) {
        switch (opt) {
        case 'd':
            run.display = optarg;
            break;
        case 's':
            seed = strtoull(optarg, NULL, 0);
            break;
        case 'n':
            limit = strtoull(optarg, NULL, 0);
            break;
        case 't':
            seconds = strtod(optarg, NULL);
            break;
        case 'q':
            run.quiet = 1;
            break;
        case 'l':
            STALL_MS = atoi(optarg);    /* the stall limit in milliseconds */
            break;
        case 'S':
            run.syncEach = 1;  /* a round trip after every request, slow ones shown */
            break;
        default:
            usage();
        }
    }
    if (!run.display)
        run.display = getenv("DISPLAY");
    if (!run.display || run.display[0] != ':')
        usage();
    snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", atoi(run.display + 1));
    run.path = path;
    rngState = seed;

    /* An idle second client keeps the server from resetting whenever the fuzzing connection
     * closes, as it would after its last client (a reset costs far more than the requests). */
    if (connectOnce(&anchor) != 0) {
        fprintf(stderr, "xfuzz: cannot connect to %s\n", run.display);
        return 1;
    }
    start = nowMs();
    if (startConnection(&conn) != 0) {
        fprintf(stderr, "xfuzz: cannot connect to %s\n", run.display);
        return 1;
    }
    while (run.requests < limit && (seconds <= 0 || nowMs() - start < seconds * 1000)) {
        int r, lost = build(&conn, &req);

        remember_sent(&req);
        if (getenv("XFUZZ_TRACE")) {
            static FILE *trace;
            if (!trace)
                trace = fopen(getenv("XFUZZ_TRACE"), "w");
            fprintf(trace, "%llu %zu:", (unsigned long long) conn.sent, req.n);
            for (size_t q = 0; q < req.n; q++)
                fprintf(trace, "%02x", req.b[q]);
            fprintf(trace, "\n");
            fflush(trace);
        }
        r = sendAll(&conn, req.b, req.n);
        if (r == 0) {
            conn.sent++;
            run.requests++;
            desynced |= lost;
            if (++sinceSync >= (run.syncEach ? 1 : SYNC_EVERY)) {
                double t0 = nowMs();

                sinceSync = 0;
                /* Out of step the round trip cannot be matched: the next connection's set-up
                 * round trips check the server instead. */
                r = desynced ? -1 : roundTrip(&conn);
                if (run.syncEach) {
                    opTime[req.b[0]] += nowMs() - t0;
                    opCount[req.b[0]]++;
                }
                if (run.syncEach && nowMs() - t0 > 100) {
                    fprintf(stderr, "xfuzz: slow request (%.0f ms):\n", nowMs() - t0);
                    history[(historyAt + HISTORY - 1) % HISTORY].len = req.n;
                    showOne((historyAt + HISTORY - 1) % HISTORY);
                }
            }
            /* Now and then leave on our own, so that the server cleans up after a client. */
            if (r == 0 && chance(1) && chance(5))
                r = -1;
        }
        if (r == -2) {
            fprintf(stderr, "xfuzz: the server stalled for more than %d ms after %llu "
                    "requests (%llu on this connection, last packet %u for %u)\n", STALL_MS,
                    (unsigned long long) run.requests, (unsigned long long) conn.sent,
                    lastType, lastSeq);
            showHistory();
            if (getenv("XFUZZ_HOLD"))    /* keep the connection for a look at the server */
                sleep((unsigned) atoi(getenv("XFUZZ_HOLD")));
            status = 3;
            break;
        }
        if (r == -1) {
            close(conn.fd);
            conn.fd = -1;
            desynced = 0;
            r = startConnection(&conn);
            if (r == -2) {
                fprintf(stderr, "xfuzz: a new connection got no answer within %d ms after "
                        "%llu requests\n", STALL_MS, (unsigned long long) run.requests);
                showHistory();
                status = 3;
                break;
            }
            if (r != 0) {
                fprintf(stderr, "xfuzz: the server at %s is gone after %llu requests\n",
                        run.display, (unsigned long long) run.requests);
                showHistory();
                status = 2;
                break;
            }
            note("xfuzz: reconnected after %llu requests\n", (unsigned long long) run.requests);
        }
    }
    if (status == 0 && !desynced && roundTrip(&conn) == -2)
        status = 3;
    elapsed = (nowMs() - start) / 1000.0;
    getrusage(RUSAGE_SELF, &ru);
    printf("requests=%llu seconds=%.2f rate=%.0f connections=%llu errors=%llu replies=%llu "
           "events=%llu worst_round_trip_ms=%.1f fuzzer_cpu=%.2f status=%d\n",
           (unsigned long long) run.requests, elapsed, run.requests / (elapsed > 0 ? elapsed : 1),
           (unsigned long long) run.connections, (unsigned long long) run.errors,
           (unsigned long long) run.replies, (unsigned long long) run.events,
           run.worstRoundTripMs,
           ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6,
           status);
    if (run.syncEach) {
        int op;

        for (op = 0; op < 256; op++)
            if (opCount[op])
                fprintf(stderr, "opcode %3d: %6u requests, %8.1f ms\n", op, opCount[op], opTime[op]);
    }
    if (conn.fd >= 0)
        close(conn.fd);
    close(anchor.fd);
    return status;
}
