/*
 * GC creation on rootless screens.
 */
#include <dix-config.h>

#include "rootlessCommon.h"

Bool
RootlessCreateGC(GCPtr pGC)
{
    ScreenPtr pScreen = pGC->pScreen;
    Bool result;

    SCREEN_UNWRAP(pScreen, CreateGC);
    result = pScreen->CreateGC(pGC);
    SCREEN_WRAP(pScreen, CreateGC);
    return result;
}
