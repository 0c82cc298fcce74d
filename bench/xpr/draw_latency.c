/*
 * Latency from a client's drawing on the embedded server to the host window showing it.
 * draw_latency <embedded display> <host display>: a 64x64 window at (37,41) is filled with a
 * new colour again and again; each time the host's pixels are polled until they show it.
 * Measured twice: on an idle server (a pause before each fill), and while a second client
 * keeps drawing into a window of its own.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>

static double
now(void)
{
    struct timespec ts;

    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static int
cmp(const void *a, const void *b)
{
    double x = *(const double *) a, y = *(const double *) b;

    return x < y ? -1 : x > y;
}

/* The host's top-level window at (x, y) of size w x h, or 0. */
static xcb_window_t
findFrame(xcb_connection_t *c, xcb_window_t root, int x, int y, int w, int h)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), NULL);
    xcb_window_t found = 0;
    int i;

    if (!tree)
        return 0;
    for (i = 0; i < xcb_query_tree_children_length(tree) && !found; i++) {
        xcb_window_t child = xcb_query_tree_children(tree)[i];
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, child), NULL);

        if (g && g->x == x && g->y == y && g->width == w && g->height == h)
            found = child;
        free(g);
    }
    free(tree);
    return found;
}

static void
pause_ms(int ms)
{
    struct timespec ts = { 0, ms * 1000 * 1000 };

    nanosleep(&ts, NULL);
}

/* A second client drawing without pause until told to stop. */
static volatile int stopBusy;

static void *
busyDrawer(void *display)
{
    xcb_connection_t *c = xcb_connect(display, NULL);
    xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t colour = 0;

    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 300, 300, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, 0, NULL);
    xcb_map_window(c, w);
    xcb_create_gc(c, gc, w, 0, NULL);
    while (!stopBusy) {
        xcb_rectangle_t r = { 0, 0, 300, 200 };

        colour += 0x030507;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        xcb_poly_fill_rectangle(c, w, gc, 1, &r);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    }
    xcb_disconnect(c);
    return NULL;
}

/* Fills the window with new colours and times until the host shows each; the samples come
 * back sorted. */
static int
measure(xcb_connection_t *x, xcb_window_t win, xcb_gcontext_t gc, xcb_connection_t *host,
        xcb_window_t frame, int pauseMs, double *samples, int count, unsigned salt)
{
    int n = 0, i;

    for (i = 0; i < count; i++) {
        uint32_t colour = (0x010203u * (uint32_t) (i + 1) + salt) & 0xffffff;
        xcb_rectangle_t r = { 0, 0, 64, 64 };
        double start, deadline;

        if (pauseMs)
            pause_ms(pauseMs);
        xcb_change_gc(x, gc, XCB_GC_FOREGROUND, &colour);
        start = now();
        xcb_poly_fill_rectangle(x, win, gc, 1, &r);
        xcb_flush(x);
        deadline = start + 2.0;
        while (now() < deadline) {
            xcb_get_image_reply_t *img = xcb_get_image_reply(host,
                xcb_get_image(host, XCB_IMAGE_FORMAT_Z_PIXMAP, frame, 32, 32, 1, 1, ~0u), NULL);
            uint32_t pixel = 0;

            if (img && xcb_get_image_data_length(img) >= 4)
                memcpy(&pixel, xcb_get_image_data(img), 4);
            free(img);
            if ((pixel & 0xffffff) == colour) {
                samples[n++] = (now() - start) * 1000.0;
                break;
            }
        }
    }
    qsort(samples, n, sizeof samples[0], cmp);
    return n;
}

static void
report(const char *what, const double *samples, int n)
{
    if (!n) {
        printf("drawing to host window, %s: the host never showed the drawing\n", what);
        return;
    }
    printf("drawing to host window, %s: median %.2f ms, p95 %.2f ms, min %.2f ms, "
           "max %.2f ms over %d fills\n", what, samples[n / 2], samples[(n * 95) / 100],
           samples[0], samples[n - 1], n);
}

int
main(int argc, char **argv)
{
    xcb_connection_t *x, *host;
    xcb_screen_t *xs, *hs;
    xcb_window_t win, frame = 0;
    xcb_gcontext_t gc;
    double samples[200];
    pthread_t busy;
    int n, i;

    if (argc < 3) {
        fprintf(stderr, "usage: draw_latency <embedded display> <host display>\n");
        return 2;
    }
    x = xcb_connect(argv[1], NULL);
    host = xcb_connect(argv[2], NULL);
    if (xcb_connection_has_error(x) || xcb_connection_has_error(host)) {
        fprintf(stderr, "cannot connect\n");
        return 1;
    }
    xs = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    hs = xcb_setup_roots_iterator(xcb_get_setup(host)).data;
    win = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, win, xs->root, 37, 41, 64, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, xs->root_visual, 0, NULL);
    xcb_map_window(x, win);
    gc = xcb_generate_id(x);
    xcb_create_gc(x, gc, win, 0, NULL);
    xcb_flush(x);
    for (i = 0; i < 500 && !frame; i++) {
        frame = findFrame(host, hs->root, 37, 41 + 0, 64, 64);
        if (!frame)
            pause_ms(10);
    }
    if (!frame) {
        fprintf(stderr, "no host window appeared\n");
        return 1;
    }
    n = measure(x, win, gc, host, frame, 30, samples, 100, 0);
    report("idle", samples, n);
    pthread_create(&busy, NULL, busyDrawer, argv[1]);
    pause_ms(200);
    n = measure(x, win, gc, host, frame, 3, samples, 200, 0x404040);
    stopBusy = 1;
    pthread_join(busy, NULL);
    report("while another client draws", samples, n);
    return 0;
}
