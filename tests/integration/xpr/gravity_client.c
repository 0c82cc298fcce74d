/*
 * A client whose window keeps its contents by bit gravity:
 *
 *   gravity_client NAME GRAVITY X Y WIDTH HEIGHT     (GRAVITY: northwest or static)
 *
 * It paints four quadrants once (red, green, blue, white over a black background), prints
 * "ready" and then reads commands: "left" grows the window 60 pixels to the left in a single
 * ConfigureWindow (its origin moves), "quit" ends it. It never paints again: what the window
 * shows after a resize is what the server kept.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

int
main(int argc, char **argv)
{
    xcb_connection_t *c;
    xcb_screen_t *s;
    xcb_window_t w;
    xcb_gcontext_t gc;
    uint32_t values[2];
    int x, y, width, height;
    char line[64];
    static const uint32_t colours[4] = { 0xff0000, 0x00ff00, 0x0000ff, 0xffffff };

    if (argc != 7)
        return 2;
    x = atoi(argv[3]);
    y = atoi(argv[4]);
    width = atoi(argv[5]);
    height = atoi(argv[6]);
    c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        return 1;
    s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    w = xcb_generate_id(c);
    values[0] = 0x000000;
    values[1] = !strcmp(argv[2], "static") ? XCB_GRAVITY_STATIC : XCB_GRAVITY_NORTH_WEST;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        strlen(argv[1]), argv[1]);
    xcb_map_window(c, w);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, NULL);
    for (int i = 0; i < 4; i++) {
        xcb_rectangle_t r = { (int16_t) (i % 2 ? width / 2 : 0), (int16_t) (i / 2 ? height / 2 : 0),
                              (uint16_t) (width / 2), (uint16_t) (height / 2) };

        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colours[i]);
        xcb_poly_fill_rectangle(c, w, gc, 1, &r);
    }
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    printf("ready 0x%x\n", w);
    fflush(stdout);
    while (fgets(line, sizeof line, stdin)) {
        if (!strncmp(line, "left", 4)) {
            xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), NULL);
            uint32_t v[3];

            if (!g)
                return 1;
            v[0] = (uint32_t) (g->x - 60);
            v[1] = (uint32_t) (g->width + 60);
            free(g);
            xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH, v);
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
            printf("done\n");
            fflush(stdout);
        }
        else if (!strncmp(line, "quit", 4))
            break;
    }
    xcb_disconnect(c);
    return 0;
}
