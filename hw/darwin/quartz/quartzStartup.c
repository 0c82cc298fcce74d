/*
 * Process entry. main runs twice: first on the main thread, where DarwinHandleGUI turns the
 * thread into the application's main loop and never returns; later on the X server thread,
 * where DarwinHandleGUI only reads the preferences and the core's main runs the server.
 */
#include <dix-config.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "os.h"
#include "opaque.h"
#include "misc.h"
#include "dix.h"
#include "globals.h"

#include "darwin.h"
#include "pathmend.h"

/* The core fonts of the X11 tree first (misc, 75 and 100 dpi), then the font library's own. */
#define TQ_DEFAULT_FONT_PATH \
    PATHMEND_BUILD_ROOT "/lib/X11/fonts/misc/," PATHMEND_BUILD_ROOT "/lib/X11/fonts/75dpi/," \
    PATHMEND_BUILD_ROOT "/lib/X11/fonts/100dpi/,built-ins"

/* Reads the X11 preferences into the front-end's globals; replaced by the preferences layer. */
void QuartzReadPreferences(void) __attribute__((weak));
void QuartzReadPreferences(void) {}

int
DarwinHandleGUI(int argc, char **argv, char **envp)
{
    static Bool been_here = FALSE;
    int fds[2];
    int i;

    if (been_here) {
        QuartzReadPreferences();
        return 0;
    }
    been_here = TRUE;

    if (pipe2(fds, O_CLOEXEC) != 0)
        FatalError("assert failed on line %d of %s!\n", 81, "quartzStartup");
    darwinEventWriteFD = fds[1];
    darwinEventReadFD = fds[0];
    fcntl(darwinEventReadFD, F_SETFL, O_NONBLOCK);

    argcGlobal = argc;
    argvGlobal = argv;
    envpGlobal = envp;
    quartzStartClients = 1;

    for (i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-showconfig") || !strcmp(argv[i], "-version")) {
            DarwinPrintBanner();
            exit(0);
        }
        if (!strcmp(argv[i], "-nostartx"))
            quartzStartClients = 0;
        else if (!strcmp(argv[i], "-fullscreen"))
            quartzRootless = 0;
        else if (!strcmp(argv[i], "-rootless"))
            quartzRootless = 1;
    }

    exit(QuartzApplicationMain(argc, argv));
}

/*
 * The core's main starts from display "0" before it reads its command line. The number the
 * preferences chose goes first on that command line unless the command line names a display
 * itself; a preference out of range then ends the start with its name and value.
 */
int quartzDisplayPreference __attribute__((weak));

static Bool
hasDisplayArgument(int argc, char **argv)
{
    int i;

    for (i = 1; i < argc; i++)
        if (argv[i][0] == ':')
            return TRUE;
    return FALSE;
}

static int
QuartzServerMain(int argc, char **argv, char **envp)
{
    static char displayArg[16];
    char **args;
    int result;

    if (hasDisplayArgument(argc, argv))
        return dix_main(argc, argv, envp);
    if (quartzDisplayPreference < 0 || quartzDisplayPreference > 65533)
        FatalError("Could not create server lock file: the \"Display\" preference is %d; "
                   "display numbers run from 0 to 65533\n", quartzDisplayPreference);
    args = calloc((size_t) argc + 2, sizeof *args);
    if (!args)
        return dix_main(argc, argv, envp);
    snprintf(displayArg, sizeof displayArg, ":%s", display);
    args[0] = argv[0];
    args[1] = displayArg;
    memcpy(args + 2, argv + 1, (size_t) (argc - 1) * sizeof *args);
    result = dix_main(argc + 1, args, envp);
    free(args);
    return result;
}

int
main(int argc, char **argv, char **envp)
{
    /* The default font path points into the X11 tree; find the tree where it is installed. */
    static char *fontPath;
    if (!fontPath)
        fontPath = PathmendAdjustPathList(TQ_DEFAULT_FONT_PATH);
    if (fontPath)
        defaultFontPath = fontPath;
    display = "0";

    DarwinHandleGUI(argc, argv, envp);

    return QuartzServerMain(argc, argv, envp);
}

int
QuartzRunServerMain(void)
{
    /* A second run of the core's main in one process starts over at generation one. */
    serverGeneration = 0;
    dispatchException = 0;
    return main(argcGlobal, argvGlobal, envpGlobal);
}
