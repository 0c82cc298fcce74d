/*
 * Device-dependent entry points of the X server: options, usage, banner, start and exit hooks.
 * The screens are set up in darwinScreens.c, the input devices in darwinInput.c.
 */
#include <dix-config.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include "os.h"
#include "opaque.h"
#include "misc.h"
#include "servermd.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "inputstr.h"
#include "mi.h"
#include "mipointer.h"
#include "micmap.h"
#include "fb.h"
#include "picturestr.h"
#include "xkbsrv.h"
#include "xserver-properties.h"
#include "exevents.h"
#include "extinit.h"
#include "globals.h"

#include "darwin.h"

#ifndef TQ_XCORE_RELEASE
#define TQ_XCORE_RELEASE "Release 21.1.7"
#endif
#ifndef TQ_XCORE_RELEASE_DATE
#define TQ_XCORE_RELEASE_DATE "7 February 2023"
#endif

int quartzRootless = -1;
int quartzStartClients = 1;
int quartzServerQuitting = 0;
int quartzServerVisible = 1;
int darwinEventReadFD = -1;
int darwinEventWriteFD = -1;
int argcGlobal;
char **argvGlobal;
char **envpGlobal;

int darwinFakeButtons = 0;
unsigned int darwinFakeMouse2Mask = 0x80000 | 0x100000;  /* Option and Command */
unsigned int darwinFakeMouse3Mask = 0x100000;            /* Command */
int darwinSwapAltMeta = 0;
int darwinSyncKeymap = 0;
int darwinDesiredWidth = 0, darwinDesiredHeight = 0;
int darwinDesiredDepth = -1;
int darwinDesiredRefresh = -1;
int darwinScrollThreshold = 6;
int darwinMainScreenX = 0, darwinMainScreenY = 0;


const char *
QuartzDisplayName(void)
{
    return display;
}

uint32_t
DarwinServerTime(void)
{
    return GetTimeInMillis();
}

/* ---------------------------------------------------------------- banner and usage */

/*
 * The support address of the banner: the build's setting, else the README inside the bundle
 * (Contents/Resources of the bundle the program runs from).
 */
const char *
DarwinSupportAddress(void)
{
#ifdef TQ_SUPPORT_URL
    return TQ_SUPPORT_URL;
#else
    static char address[PATH_MAX + 32];
    char resources[PATH_MAX], path[PATH_MAX + 16];

    if (address[0])
        return address;
    if (!DarwinResourcesFolder(resources, sizeof resources))
        return "the README of Tamarack";
    snprintf(path, sizeof path, "%s/README.md", resources);
    if (!realpath(path, address))
        snprintf(address, sizeof address, "%s", path);
    return address;
#endif
}

void
DarwinPrintBanner(void)
{
    struct utsname name;

    ErrorF("\nRelease Date: %s\n", TQ_XCORE_RELEASE_DATE);
    ErrorF("X Protocol Version %d, Revision %d, %s\n", X_PROTOCOL, X_PROTOCOL_REVISION,
           TQ_XCORE_RELEASE);
    ErrorF("Build Operating System:%s%s\n", " Linux", " Debian");
    if (uname(&name) >= 0)
        ErrorF("Current Operating System: %s %s %s %s %s\n", name.sysname, name.nodename,
               name.release, name.version, name.machine);
    ErrorF("\tBefore reporting problems, check %s\n"
           "\tto make sure that you have the latest version.\n", DarwinSupportAddress());
}

void
ddxUseMsg(void)
{
    ErrorF("\n");
    ErrorF("\n");
    ErrorF("Device Dependent Usage:\n");
    ErrorF("\n");
    ErrorF("-fakebuttons : fake a three button mouse with the Super and Alt keys.\n");
    ErrorF("-nofakebuttons : don't fake a three button mouse.\n");
    ErrorF("-fakemouse2 <modifiers> : fake middle mouse button with modifier keys.\n");
    ErrorF("-fakemouse3 <modifiers> : fake right mouse button with modifier keys.\n");
    ErrorF("  ex: -fakemouse2 \"option,shift\" = Alt-Shift-click is middle button\n"
           "      (modifiers: shift, control, option for Alt, command for Super, fn).\n");
    ErrorF("-version : show the server version.\n");
    ErrorF("\n");
    ErrorF("Display modes:\n");
    ErrorF("-fullscreen : show the X screen full screen on the host display.\n");
    ErrorF("-rootless : show X windows as windows of the host display.\n");
    ErrorF("-quartz : use the default display mode\n");
    ErrorF("\n");
    ErrorF("Options ignored in rootless mode:\n");
    ErrorF("-size <height> <width> : use a screen resolution of <height> x <width>.\n");
    ErrorF("-depth <8,15,24> : use this bit depth.\n");
    ErrorF("-refresh <rate> : use a monitor refresh rate of <rate> Hz.\n");
    ErrorF("\n");
}

/* ---------------------------------------------------------------- options */

unsigned int
DarwinParseModifierList(const char *list)
{
    unsigned int result = 0;
    char *copy, *p, *piece;

    if (!list)
        return 0;
    copy = strdup(list);
    if (!copy)
        return 0;
    p = copy;
    while ((piece = strsep(&p, " ,+&|/")) != NULL) {
        int key = DarwinModifierStringToNXKey(piece);

        if (key != -1)
            result |= DarwinModifierNXKeyToNXMask(key);
        else
            ErrorF("fakebuttons: Unknown modifier \"%s\"\n", piece);
    }
    free(copy);
    return result;
}

/* The modifier-list options take "none" (any case) or nothing as no modifiers at all. */
static unsigned int
parseFakeMouseMask(const char *word)
{
    if (word[0] == '\0' || !strcasecmp(word, "none"))
        return 0;
    return DarwinParseModifierList(word);
}

int
DarwinModeProcessArgument(int argc, char *argv[], int i)
{
    if (!strcmp(argv[i], "-fullscreen")) {
        ErrorF("Running full screen on the host display.\n");
        return 1;
    }
    if (!strcmp(argv[i], "-rootless")) {
        ErrorF("Running rootless on the host display.\n");
        return 1;
    }
    if (!strcmp(argv[i], "-quartz")) {
        ErrorF("Running beside the host display's windows.\n");
        return 1;
    }
    if (!strcmp(argv[i], "-nostartx"))
        return 1;
    if (!strncmp(argv[i], "-psn_", 5))
        return 1;
    return 0;
}

int
ddxProcessArgument(int argc, char *argv[], int i)
{
    int words = DarwinModeProcessArgument(argc, argv, i);

    if (words)
        return words;

    if (!strcmp(argv[i], "-fakebuttons")) {
        darwinFakeButtons = TRUE;
        ErrorF("Faking a three button mouse\n");
        return 1;
    }
    if (!strcmp(argv[i], "-nofakebuttons")) {
        darwinFakeButtons = FALSE;
        ErrorF("Not faking a three button mouse\n");
        return 1;
    }
    if (!strcmp(argv[i], "-fakemouse2")) {
        if (i == argc - 1)
            FatalError("-fakemouse2 must be followed by a modifer list\n");
        darwinFakeMouse2Mask = parseFakeMouseMask(argv[i + 1]);
        ErrorF("Modifier mask to fake mouse button 2 = 0x%x\n", darwinFakeMouse2Mask);
        return 2;
    }
    if (!strcmp(argv[i], "-fakemouse3")) {
        if (i == argc - 1)
            FatalError("-fakemouse3 must be followed by a modifer list\n");
        darwinFakeMouse3Mask = parseFakeMouseMask(argv[i + 1]);
        ErrorF("Modifier mask to fake mouse button 3 = 0x%x\n", darwinFakeMouse3Mask);
        return 2;
    }
    if (!strcmp(argv[i], "-swapAltMeta")) {
        darwinSwapAltMeta = TRUE;
        return 1;
    }
    if (!strcmp(argv[i], "+synckeymap")) {
        darwinSyncKeymap = TRUE;
        return 1;
    }
    if (!strcmp(argv[i], "-synckeymap")) {
        darwinSyncKeymap = FALSE;
        return 1;
    }
    if (!strcmp(argv[i], "-size")) {
        if (i >= argc - 2)
            FatalError("-size must be followed by two numbers\n");
        darwinDesiredWidth = atoi(argv[i + 1]);
        darwinDesiredHeight = atoi(argv[i + 2]);
        ErrorF("Attempting to use width x height = %i x %i\n",
               darwinDesiredWidth, darwinDesiredHeight);
        return 3;
    }
    if (!strcmp(argv[i], "-depth")) {
        int bits;

        if (i == argc - 1)
            FatalError("-depth must be followed by a number\n");
        bits = atoi(argv[i + 1]);
        if (bits == 8)
            darwinDesiredDepth = 0;
        else if (bits == 15)
            darwinDesiredDepth = 1;
        else if (bits == 24)
            darwinDesiredDepth = 2;
        else
            FatalError("Unsupported pixel depth. Use 8, 15, or 24 bits\n");
        ErrorF("Attempting to use pixel depth of %i\n", bits);
        return 2;
    }
    if (!strcmp(argv[i], "-refresh")) {
        if (i == argc - 1)
            FatalError("-refresh must be followed by a number\n");
        darwinDesiredRefresh = atoi(argv[i + 1]);
        ErrorF("Attempting to use refresh rate of %i\n", darwinDesiredRefresh);
        return 2;
    }
    if (!strcmp(argv[i], "-showconfig") || !strcmp(argv[i], "-version")) {
        DarwinPrintBanner();
        exit(0);
    }
    if (!strcmp(argv[i], "-iokit"))
        return 1;
    /* Taken here: the core would accept it from root only. */
    if (!strcmp(argv[i], "-nolock")) {
        nolock = TRUE;
        return 1;
    }
    return 0;
}

/* ---------------------------------------------------------------- start and exit hooks */

void
OsVendorInit(void)
{
    if (serverGeneration == 1) {
        if (getenv("TQ_LOG") || getenv("TQ_DEBUGMSG") || getenv("DEBUG"))
            LogSetParameter(XLOG_VERBOSITY, 1);
        /*
         * Access control stays on, and without an authorization file the server admits the
         * local clients of this user only (the server-interpreted "localuser" entry, checked
         * against the peer's credentials), instead of every local process: the user's own
         * programs need no cookie, other users' programs are refused.
         */
        LocalAccessScopeUser();
    }
}

void
OsVendorFatalError(const char *f, va_list args)
{
    ErrorF("   OsVendorFatalError\n");
}

void
DarwinModeGiveUp(void)
{
    /* Only the full-screen display mode has screens to release. */
    if (!quartzRootless)
        QuartzModeReleaseScreens();
}

void
ddxGiveUp(enum ExitCode error)
{
    if (error == EXIT_ERR_ABORT)
        ErrorF("   AbortDDX\n");
    else
        LogMessageVerb(X_INFO, 3, "Quitting XDarwin...\n");
    DarwinModeGiveUp();
    DarwinCloseStandardSocket();
    if (error == EXIT_ERR_ABORT && !CoreDump) {
        /* A fatal error ends the process from the server thread while the application's
         * thread still runs: exit() would run the process's static destructors under that
         * thread's feet (a crash or a hang instead of the fatal error's exit status). The
         * server's files go now and the open streams are flushed, as exit() would have done,
         * and the process ends at once with the status the core gives. */
        DarwinRemoveServerFiles();
        fflush(NULL);
        _exit(1);
    }
}
