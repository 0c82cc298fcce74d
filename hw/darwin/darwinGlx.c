/*
 * GLX through the front-end's loader: the OpenGL back end is a bundle among the application's
 * resources, loaded the first time the server initialises its extensions. Its executable
 * (<name>.bundle/Contents/MacOS/<name>) must export "GlxExtensionInit", which registers the
 * extension. Without a usable back end the server reports it once and runs without GLX.
 */
#include <dix-config.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/X.h>
#include "os.h"
#include "misc.h"
#include "extinit.h"
#include "extension.h"

#include "darwin.h"
#include "quartz.h"

#define MESA_BUNDLE "glxMesa.bundle"

typedef void (*GlxExtensionInitProc) (void);

static GlxExtensionInitProc glxExtensionInit;
static Bool glxLoadTried;
static Bool noDarwinGlxExtension = FALSE;

Bool
DarwinResourcesFolder(char *out, size_t size)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    char *slash;

    if (n <= 0)
        return FALSE;
    exe[n] = '\0';
    slash = strrchr(exe, '/');          /* .../Contents/MacOS/<program> */
    if (!slash)
        return FALSE;
    *slash = '\0';
    slash = strrchr(exe, '/');          /* .../Contents/MacOS */
    if (!slash)
        return FALSE;
    *slash = '\0';
    return snprintf(out, size, "%s/Resources", exe) < (int) size;
}

static Bool
LoadGlxBundle(void)
{
    const char *name;
    char resources[PATH_MAX], executable[PATH_MAX], stem[256];
    const char *dot;
    void *handle;

    if (glxLoadTried)
        return glxExtensionInit != NULL;
    glxLoadTried = TRUE;

    if (quartzUseAGL) {
        /* The display mode names its back end; without one there is nothing to load. */
        name = quartzOpenGLBundle;
        if (!name) {
            ErrorF("Could not find GLX bundle.\n");
            return FALSE;
        }
    }
    else {
        name = MESA_BUNDLE;
        ErrorF("Loading GLX bundle %s (using Mesa)\n", name);
    }

    dot = strrchr(name, '.');
    snprintf(stem, sizeof stem, "%.*s", (int) (dot ? dot - name : (int) strlen(name)), name);
    if (!DarwinResourcesFolder(resources, sizeof resources) ||
        snprintf(executable, sizeof executable, "%s/%s/Contents/MacOS/%s", resources, name,
                 stem) >= (int) sizeof executable || access(executable, R_OK) != 0) {
        ErrorF("Could not find GLX bundle.\n");
        return FALSE;
    }
    handle = dlopen(executable, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        ErrorF("Could not load GLX bundle.\n");
        return FALSE;
    }
    glxExtensionInit = (GlxExtensionInitProc) dlsym(handle, "GlxExtensionInit");
    if (!glxExtensionInit) {
        ErrorF("Could not initialize GLX bundle.\n");
        return FALSE;
    }
    return TRUE;
}

void
DarwinGlxExtensionInit(void)
{
    if (LoadGlxBundle())
        glxExtensionInit();
}

/* Adds the GLX loader to the server's extensions (once per process). */
void
DarwinGlxRegister(void)
{
    static const ExtensionModule glxModule[] = {
        {DarwinGlxExtensionInit, "GLX", &noDarwinGlxExtension},
    };
    static Bool registered = FALSE;

    if (!registered) {
        registered = TRUE;
        LoadExtensionList(glxModule, 1, TRUE);
    }
}
