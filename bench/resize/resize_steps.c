/*
 * Resizes a mapped 1000x800 window by one pixel 100 times (growing, then shrinking, by turns
 * in width and height) and prints the median and 90th percentile of one step: the
 * ConfigureWindow and a round trip, so that the server has finished the resize, its copies and
 * its frame's new size.
 *
 *   resize_steps [steps]     (DISPLAY names the server)
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <xcb/xcb.h>

static double
nowMs(void)
{
    struct timespec ts;

    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static int
compare(const void *a, const void *b)
{
    double x = *(const double *) a, y = *(const double *) b;

    return x < y ? -1 : x > y;
}

int
main(int argc, char **argv)
{
    int steps = argc > 1 ? atoi(argv[1]) : 100;
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    xcb_screen_t *s;
    xcb_window_t w;
    xcb_gcontext_t gc;
    uint32_t values[2] = { 0x336699, XCB_GRAVITY_NORTH_WEST };
    uint32_t size[2] = { 1000, 800 };
    xcb_rectangle_t r = { 0, 0, 1000, 800 };
    double *t;
    int i;

    if (xcb_connection_has_error(c) || steps < 1)
        return 1;
    t = calloc((size_t) steps, sizeof *t);
    s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 20, 20, 1000, 800, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY, values);
    xcb_map_window(c, w);
    gc = xcb_generate_id(c);
    values[0] = 0xcc8844;
    xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND, values);
    xcb_poly_fill_rectangle(c, w, gc, 1, &r);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    for (i = 0; i < steps; i++) {
        double start = nowMs();

        size[i % 2] += (i / 2) % 2 ? -1 : 1;
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
        t[i] = nowMs() - start;
    }
    qsort(t, (size_t) steps, sizeof *t, compare);
    printf("steps=%d median_ms=%.3f p90_ms=%.3f\n", steps, t[steps / 2], t[steps * 9 / 10]);
    xcb_disconnect(c);
    free(t);
    return 0;
}
