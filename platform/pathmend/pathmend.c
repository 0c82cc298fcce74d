#define _GNU_SOURCE
#include "pathmend.h"

#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char installedRoot[PATH_MAX];
static pthread_once_t rootOnce = PTHREAD_ONCE_INIT;

static void
findInstalledRoot(void)
{
    const char *env = getenv("TQ_X11_ROOT");
    char exe[PATH_MAX];
    ssize_t n;
    char *slash;

    if (env && *env) {
        snprintf(installedRoot, sizeof installedRoot, "%s", env);
        return;
    }
    n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        snprintf(installedRoot, sizeof installedRoot, "%s", PATHMEND_BUILD_ROOT);
        return;
    }
    exe[n] = '\0';
    /* .../Contents/MacOS/<program> -> .../Contents/SharedSupport/X11 */
    slash = strrchr(exe, '/');
    if (slash)
        *slash = '\0';
    slash = strrchr(exe, '/');
    if (slash)
        *slash = '\0';
    snprintf(installedRoot, sizeof installedRoot, "%s/SharedSupport/X11", exe);
}

const char *
PathmendInstalledRoot(void)
{
    pthread_once(&rootOnce, findInstalledRoot);
    return installedRoot;
}

int
PathmendAdjustPath(const char *path, char *out, size_t size)
{
    size_t prefix = strlen(PATHMEND_BUILD_ROOT);
    int n;

    if (strncmp(path, PATHMEND_BUILD_ROOT, prefix) != 0 ||
        (path[prefix] != '\0' && path[prefix] != '/')) {
        n = snprintf(out, size, "%s", path);
        return (n < 0 || (size_t) n >= size) ? -1 : 0;
    }
    n = snprintf(out, size, "%s%s", PathmendInstalledRoot(), path + prefix);
    if (n < 0 || (size_t) n >= size) {
        snprintf(out, size, "%s", path);
        return -1;
    }
    return 0;
}

char *
PathmendAdjustPathList(const char *list)
{
    size_t cap = strlen(list) * 2 + PATH_MAX + 1, len = 0;
    char *result = malloc(cap);
    const char *p = list;

    if (!result)
        return NULL;
    result[0] = '\0';
    while (1) {
        const char *comma = strchr(p, ',');
        size_t elen = comma ? (size_t) (comma - p) : strlen(p);
        char element[PATH_MAX], mapped[PATH_MAX];
        size_t mlen;

        if (elen >= sizeof element)
            elen = sizeof element - 1;
        memcpy(element, p, elen);
        element[elen] = '\0';
        PathmendAdjustPath(element, mapped, sizeof mapped);
        mlen = strlen(mapped);
        if (len + mlen + 2 > cap) {
            char *bigger;
            cap = (len + mlen + 2) * 2;
            bigger = realloc(result, cap);
            if (!bigger) {
                free(result);
                return NULL;
            }
            result = bigger;
        }
        if (p != list)
            result[len++] = ',';
        memcpy(result + len, mapped, mlen + 1);
        len += mlen;
        if (!comma)
            break;
        p = comma + 1;
    }
    return result;
}
