/* The plugin's header is plain C: the X server side includes it from C files. */
#include "xplugin/xplugin.h"

#include <stddef.h>

/* Boxes share the X server's BoxRec layout (four 16-bit coordinates). */
_Static_assert(sizeof(xp_box) == 8, "xp_box must be four 16-bit values");
_Static_assert(offsetof(xp_box, y2) == 6, "xp_box field order");

int xplugin_header_is_c(void)
{
    xp_window_changes c = {0};
    c.shape_nboxes = -1;
    return c.shape_nboxes + (int)XP_COMPOSITE_FUNCTION(XP_COMPOSITE_OP_OVER, 1, 1, 1);
}
