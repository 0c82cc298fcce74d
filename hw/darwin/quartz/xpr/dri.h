/*
 * Direct-rendering surfaces of the window-plugin display mode and the "Apple-DRI" extension
 * (X server thread).
 */
#ifndef XPR_DRI_H
#define XPR_DRI_H

#include "scrnintstr.h"
#include "xplugin/xplugin.h"

/* The surface id of a root window, which the plugin never sees, and the key its client gets. */
#define DRI_ROOT_PLACEHOLDER 0xABCFDCFAu
#define DRI_ROOT_PLACEHOLDER_KEY 0xADCADEABu

/* Kinds of surface notice: the plugin changed or destroyed the surface. */
#define DRI_SURFACE_CHANGED 0
#define DRI_SURFACE_DESTROYED 1

Bool DRIExtensionInit(void);
Bool DRIScreenInit(ScreenPtr pScreen);
Bool DRIFinishScreenInit(ScreenPtr pScreen);
Bool DRIQueryDirectRenderingCapable(ScreenPtr pScreen, Bool *isCapable);
Bool DRIAuthConnection(ScreenPtr pScreen, unsigned int magic);
Bool DRICreateSurface(ScreenPtr pScreen, Drawable id, DrawablePtr pDrawable, unsigned int clientId,
                      unsigned int *surfaceId, unsigned int key[2],
                      void (*notify) (void *arg, void *data), void *notifyData);
Bool DRIDestroySurface(ScreenPtr pScreen, Drawable id, DrawablePtr pDrawable,
                       void (*notify) (void *arg, void *data), void *notifyData);
/* A plugin notice, on the X server thread; arg of the hooks is unsigned int[2] {id, kind}. */
void DRISurfaceNotify(xp_surface_id id, int kind);
/* From the plugin's thread: the notice waits for DRIProcessSurfaceNotices. */
void DRIQueueSurfaceNotify(xp_surface_id id, int kind);
void DRIProcessSurfaceNotices(void);

/* Registers "Apple-DRI" (display-init, every generation). */
void AppleDRIExtensionInit(void);

#endif
