/*
 * Requests that once crashed or stalled the embedded server, one case per name:
 *
 *   hostile_cases CASE      (DISPLAY names the server)
 *
 * Each case sends its requests, then draws into the windows involved and reads a pixel back,
 * so that a frame sized wrongly is written and read at its edges. The case passes when every
 * round trip is answered; it prints what the test checks next (for instance the window id).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/render.h>

static xcb_connection_t *c;
static xcb_screen_t *screen;

static void
fail(const char *what)
{
    fprintf(stderr, "hostile_cases: %s\n", what);
    exit(1);
}

/* A round trip: the server is still there and has handled everything before it. */
static void
sync_server(const char *after)
{
    xcb_get_input_focus_reply_t *r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL);

    if (!r) {
        fprintf(stderr, "hostile_cases: no answer after %s\n", after);
        exit(1);
    }
    free(r);
}

static xcb_window_t
top_level(int16_t x, int16_t y, uint16_t w, uint16_t h, uint16_t bw, uint32_t pixel)
{
    xcb_window_t win = xcb_generate_id(c);
    uint32_t values[] = { pixel, 0x00ff0000, 1 };

    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, x, y, w, h, bw,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    return win;
}

static void
configure(xcb_window_t win, uint16_t mask, const uint32_t *values)
{
    xcb_configure_window(c, win, mask, values);
}

/* Fills the whole window and its corners, clears it (the background fill) and reads a pixel. */
static void
touch(xcb_window_t win, uint16_t w, uint16_t h)
{
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t fg = 0x0000ff00;
    xcb_rectangle_t rects[] = {
        { 0, 0, w, h }, { -20, -20, 40, 40 }, { (int16_t) (w - 20), (int16_t) (h - 20), 40, 40 },
    };
    xcb_get_image_reply_t *img;

    xcb_create_gc(c, gc, win, XCB_GC_FOREGROUND, &fg);
    xcb_poly_fill_rectangle(c, win, gc, 3, rects);
    xcb_clear_area(c, 0, win, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    img = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, win, 0, 0, 1, 1,
                                               ~0u), NULL);
    free(img);          /* an error is fine (a window off every screen); an answer is needed */
    sync_server("drawing into the window");
}

static double
now_ms(void)
{
    struct timespec ts;

    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/* ---------------------------------------------------------------- the cases */

/* One ConfigureWindow that grows a mapped window and widens its border. */
static void
case_grow_and_border(void)
{
    static const struct {
        uint16_t mask;
        uint32_t values[5];
    } steps[] = {
        /* 200x150, border 0 -> 300x300, border 10 */
        { XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
          { 300, 300, 10 } },
        /* shrink one side, widen the border again */
        { XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_BORDER_WIDTH, { 120, 40 } },
        /* move, resize and change the border in one request */
        { XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
          XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH, { 40, 60, 500, 420, 25 } },
        /* move and border only */
        { XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_BORDER_WIDTH, { 80, 3 } },
        /* border back to 0 while growing */
        { XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
          { 640, 480, 0 } },
    };
    xcb_window_t win = top_level(100, 100, 200, 150, 0, 0x00123456);
    size_t i;

    xcb_map_window(c, win);
    touch(win, 200, 150);
    for (i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        configure(win, steps[i].mask, steps[i].values);
        sync_server("the configure");
        touch(win, 640, 480);
    }
    printf("0x%x\n", win);
}

/* Windows whose outer edge crosses the ends of the 16-bit coordinate range. */
static void
case_coordinate_edge(void)
{
    static const struct {
        int16_t x, y;
        uint16_t w, h, bw;
    } windows[] = {
        { 32700, 32700, 200, 200, 20 },
        { 32767, 100, 100, 100, 10 },
        { 100, 32767, 100, 100, 10 },
        { -32768, -32768, 300, 300, 30 },
        { -32768, 200, 65535, 100, 1000 },
    };
    size_t i;

    for (i = 0; i < sizeof windows / sizeof windows[0]; i++) {
        xcb_window_t win = top_level(windows[i].x, windows[i].y, windows[i].w, windows[i].h,
                                     windows[i].bw, 0x00abcdef);
        uint32_t near[] = { 32760, 32760, 30 };

        xcb_map_window(c, win);
        touch(win, windows[i].w, windows[i].h);
        configure(win, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                  near);
        touch(win, windows[i].w, windows[i].h);
        xcb_destroy_window(c, win);
        sync_server("a window at the coordinate edge");
    }
    {
        /* A window moved across the edge and back. */
        xcb_window_t win = top_level(10, 10, 300, 300, 5, 0x00fedcba);
        uint32_t across[] = { (uint32_t) 32600, (uint32_t) 32600 };
        uint32_t back[] = { 10, 10 };

        xcb_map_window(c, win);
        configure(win, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, across);
        touch(win, 300, 300);
        configure(win, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, back);
        touch(win, 300, 300);
        printf("0x%x\n", win);
    }
}

/* A 32767x32767 window, created mapped and by resizing a mapped one. */
static void
case_huge_window(void)
{
    xcb_window_t big = top_level(0, 0, 32767, 32767, 0, 0x00445566);
    xcb_window_t grown = top_level(50, 50, 100, 100, 2, 0x00778899);
    uint32_t huge[] = { 32767, 32767 };
    uint32_t small[] = { 120, 90 };
    double start = now_ms();

    xcb_map_window(c, big);
    xcb_map_window(c, grown);
    sync_server("mapping a huge window");
    touch(big, 32767, 32767);
    configure(grown, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, huge);
    touch(grown, 32767, 32767);
    configure(grown, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, small);
    touch(grown, 120, 90);
    configure(grown, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, huge);
    touch(grown, 32767, 32767);
    /* the time is for the log; the test checks the frame's size on the host */
    fprintf(stderr, "hostile_cases: huge windows took %.0f ms\n", now_ms() - start);
    printf("0x%x 0x%x\n", big, grown);
}

/* RENDER trapezoids into a framed window, reaching past every edge of the window. */
static void
case_trapezoids(void)
{
    xcb_window_t win = top_level(30, 30, 200, 200, 4, 0x00010203);
    const xcb_render_query_pict_formats_reply_t *formats;
    xcb_render_pictforminfo_iterator_t it;
    xcb_render_pictformat_t fmt = 0, a8 = 0;
    xcb_render_picture_t dst = xcb_generate_id(c), src = xcb_generate_id(c);
    xcb_render_color_t red = { 0xffff, 0, 0, 0xffff };
    static const int32_t boxes[][4] = {
        /* top, bottom, left, right in whole pixels */
        { -32768, 32767, -32768, 32767 },
        { 10, 20, 30, 40 },
        { -100, 250, -100, 260 },
        { 32000, 32767, 32000, 32767 },
        { 150, 100, 10, 20 },           /* upside down: not a valid trapezoid */
    };
    size_t i;

    formats = xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), NULL);
    if (!formats)
        fail("no RENDER");
    for (it = xcb_render_query_pict_formats_formats_iterator(formats); it.rem;
         xcb_render_pictforminfo_next(&it)) {
        if (it.data->type != XCB_RENDER_PICT_TYPE_DIRECT)
            continue;
        if (it.data->depth == screen->root_depth && !it.data->direct.alpha_mask && !fmt)
            fmt = it.data->id;
        if (it.data->depth == 8 && it.data->direct.alpha_mask == 0xff && !a8)
            a8 = it.data->id;
    }
    if (!fmt || !a8)
        fail("no picture formats for the window");

    xcb_map_window(c, win);
    xcb_render_create_picture(c, dst, win, fmt, 0, NULL);
    xcb_render_create_solid_fill(c, src, red);
    for (i = 0; i < sizeof boxes / sizeof boxes[0]; i++) {
        xcb_render_trapezoid_t t;

        t.top = boxes[i][0] * 65536;
        t.bottom = boxes[i][1] * 65536 + (boxes[i][1] < 32767 ? 0 : 65535);
        t.left.p1.x = t.left.p2.x = boxes[i][2] * 65536;
        t.left.p1.y = t.top;
        t.left.p2.y = t.bottom;
        t.right.p1.x = t.right.p2.x = boxes[i][3] * 65536;
        t.right.p1.y = t.top;
        t.right.p2.y = t.bottom;
        /* with and without a mask format, the two paths beneath */
        xcb_render_trapezoids(c, XCB_RENDER_PICT_OP_OVER, src, dst, a8, 0, 0, 1, &t);
        xcb_render_trapezoids(c, XCB_RENDER_PICT_OP_OVER, src, dst, 0, 0, 0, 1, &t);
        sync_server("trapezoids");
    }
    /* The same thin shapes into a window moved to the edge of the coordinate range. */
    {
        uint32_t edge[] = { 32700, 32700 };
        xcb_render_trapezoid_t t = { 0 };

        configure(win, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, edge);
        t.top = 0;
        t.bottom = 200 * 65536;
        t.left.p1.x = t.left.p2.x = 0;
        t.left.p2.y = t.right.p2.y = t.bottom;
        t.right.p1.x = t.right.p2.x = 200 * 65536;
        xcb_render_trapezoids(c, XCB_RENDER_PICT_OP_SRC, src, dst, a8, 0, 0, 1, &t);
        sync_server("trapezoids at the edge");
    }
    xcb_render_free_picture(c, dst);
    xcb_render_free_picture(c, src);
    touch(win, 200, 200);
    printf("0x%x\n", win);
}

/* CopyArea and CopyPlane whose source or destination runs past the ends of the 16-bit
 * coordinate range, within one window and between two, near both ends. */
static void
case_copy_past_range(void)
{
    static const struct {
        int16_t x, y;           /* the window's place */
        int16_t srcx, srcy, dstx, dsty;
        uint16_t w, h;
    } copies[] = {
        { -32296, 100, 466, 60, 345, 40, 65531, 588 },
        { -32296, 100, 10, 10, 300, 300, 65535, 65535 },
        { 32400, 32400, 0, 0, 200, 100, 65535, 65535 },
        { 32400, 100, 300, 0, -300, 0, 40000, 500 },
        { -100, -32700, 0, 400, 0, -32000, 600, 65535 },
    };
    xcb_window_t other = top_level(20, 20, 300, 300, 0, 0x00332211);
    size_t i;

    xcb_map_window(c, other);
    for (i = 0; i < sizeof copies / sizeof copies[0]; i++) {
        xcb_window_t win = top_level(copies[i].x, copies[i].y, 600, 700, 3, 0x00102030);
        xcb_gcontext_t gc = xcb_generate_id(c);
        uint32_t values[] = { 0x00ff00ff, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS };

        xcb_map_window(c, win);
        xcb_create_gc(c, gc, win, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, values);
        touch(win, 600, 700);
        xcb_copy_area(c, win, win, gc, copies[i].srcx, copies[i].srcy, copies[i].dstx,
                      copies[i].dsty, copies[i].w, copies[i].h);
        xcb_copy_area(c, win, other, gc, copies[i].srcx, copies[i].srcy, copies[i].dstx,
                      copies[i].dsty, copies[i].w, copies[i].h);
        xcb_copy_area(c, other, win, gc, copies[i].srcx, copies[i].srcy, copies[i].dstx,
                      copies[i].dsty, copies[i].w, copies[i].h);
        xcb_copy_plane(c, win, win, gc, copies[i].srcx, copies[i].srcy, copies[i].dstx,
                       copies[i].dsty, copies[i].w, copies[i].h, 1);
        sync_server("a copy past the coordinate range");
        xcb_free_gc(c, gc);
        xcb_destroy_window(c, win);
    }
    printf("0x%x\n", other);
}

static const struct {
    const char *name;
    void (*run)(void);
} cases[] = {
    { "grow-and-border", case_grow_and_border },
    { "coordinate-edge", case_coordinate_edge },
    { "huge-window", case_huge_window },
    { "trapezoids", case_trapezoids },
    { "copy-past-range", case_copy_past_range },
};

int
main(int argc, char **argv)
{
    size_t i;

    if (argc != 2)
        fail("usage: hostile_cases CASE");
    c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        fail("cannot connect");
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        if (!strcmp(argv[1], cases[i].name)) {
            cases[i].run();
            sync_server(argv[1]);
            fflush(stdout);
            /* The windows stay until the test has looked at them: wait for the end of input. */
            while (getchar() != EOF) {
            }
            xcb_disconnect(c);
            return 0;
        }
    }
    fail("unknown case");
    return 1;
}
