/*
 * cursor_image <display>: prints the display's current cursor as the XFixes extension reports
 * it: "<width>x<height> <xhot>,<yhot> <hash of the pixels>", or nothing and status 1.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

int
main(int argc, char **argv)
{
    xcb_connection_t *c = xcb_connect(argc > 1 ? argv[1] : NULL, NULL);
    xcb_xfixes_query_version_reply_t *version;
    xcb_xfixes_get_cursor_image_reply_t *image;
    const uint32_t *pixels;
    uint64_t hash = 1469598103934665603ull;
    int i, n;

    if (xcb_connection_has_error(c))
        return 1;
    version = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), NULL);
    free(version);
    image = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), NULL);
    if (!image)
        return 1;
    pixels = xcb_xfixes_get_cursor_image_cursor_image(image);
    n = xcb_xfixes_get_cursor_image_cursor_image_length(image);
    for (i = 0; i < n; i++)
        hash = (hash ^ pixels[i]) * 1099511628211ull;
    printf("%ux%u %u,%u %016llx\n", image->width, image->height, image->xhot, image->yhot,
           (unsigned long long) hash);
    free(image);
    xcb_disconnect(c);
    return 0;
}
