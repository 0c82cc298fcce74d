/* Maps and destroys small top-level windows in a loop: rounds x windows, then exits. */
#include <stdio.h>
#include <stdlib.h>
#include <xcb/xcb.h>

int
main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 10;
    int count = argc > 2 ? atoi(argv[2]) : 200;
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    xcb_screen_t *screen;
    xcb_window_t *windows;
    int r, i;

    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "cannot connect\n");
        return 1;
    }
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    windows = calloc(count, sizeof *windows);
    for (r = 0; r < rounds; r++) {
        for (i = 0; i < count; i++) {
            uint32_t values[] = { screen->white_pixel };

            windows[i] = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, windows[i], screen->root,
                              (i % 20) * 30, (i / 20) * 30, 20, 20, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXEL, values);
            xcb_map_window(c, windows[i]);
        }
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
        for (i = 0; i < count; i++)
            xcb_destroy_window(c, windows[i]);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    }
    xcb_disconnect(c);
    free(windows);
    return 0;
}
