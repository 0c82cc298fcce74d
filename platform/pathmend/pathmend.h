/*
 * Path relocation for the X11 tree: paths compiled in under the tree's build-time prefix are
 * mapped to where the tree is installed, the X11 folder next to the running executable's bundle
 * (Tamarack.app/Contents/SharedSupport/X11). TQ_X11_ROOT in the environment overrides the place.
 */
#ifndef PATHMEND_H
#define PATHMEND_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The X11 tree's build-time prefix. */
#define PATHMEND_BUILD_ROOT "/usr/X11R6"

/* Maps one path into out (size bytes); a path outside the prefix is copied unchanged.
 * Returns 0, or -1 when the result does not fit (out then holds the unchanged path, truncated). */
int PathmendAdjustPath(const char *path, char *out, size_t size);

/* Maps every element of a comma-separated list; the result is allocated (free it), or NULL. */
char *PathmendAdjustPathList(const char *list);

/* The installed X11 tree (no trailing slash). */
const char *PathmendInstalledRoot(void);

#ifdef __cplusplus
}
#endif

#endif
