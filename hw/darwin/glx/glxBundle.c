/*
 * Entry of the GLX back-end bundle: registers the software-rasteriser provider with the GLX
 * dispatch, then sets up the GLX extension itself (every server generation). The dispatch keeps
 * its registrations across generations, so the provider is registered once per process. The
 * front-end's loader looks this entry up by name.
 */
#include <dix-config.h>

#include "misc.h"
#include "os.h"
#include "extinit.h"
#include "glx_extinit.h"

void TQGlxDispatchInit(void);

__attribute__((visibility("default"))) void GlxExtensionInit(void);

void
GlxExtensionInit(void)
{
    static Bool registered = FALSE;

    if (!registered) {
        if (!xorgGlxCreateVendor()) {
            ErrorF("GLX: the software renderer could not be registered\n");
            return;
        }
        registered = TRUE;
    }
    TQGlxDispatchInit();
}
