/*
 * The X11 preferences as the X server thread sees them: copied into the front-end's globals at
 * the start of every X server run, before the command line (which therefore wins).
 */
#include <dix-config.h>

#include <stdio.h>

#include <X11/X.h>
#include "os.h"
#include "opaque.h"
#include "misc.h"
#include "extinit.h"
#include "globals.h"

#include "darwin.h"
#include "quartz.h"

/* Read by the event translation; the keyboard layer may own the definition. */
int quartzEnableKeyEquivalents __attribute__((weak)) = 1;

int quartzDisplayPreference;

void
QuartzReadPreferences(void)
{
    static char displayName[8];
    QuartzPreferenceValues prefs;

    QuartzCopyPreferences(&prefs);

    darwinFakeButtons = prefs.fakeButtons;
    darwinFakeMouse2Mask = prefs.button2Mask;
    darwinFakeMouse3Mask = prefs.button3Mask;
    darwinMouseAccelChange = prefs.mouseAccelChange;
    quartzUseSysBeep = prefs.systemBeep;
    quartzEnableKeyEquivalents = prefs.enableKeyEquivalents;

    if (quartzRootless) {
        /* Rootless: Xinerama is answered by PseudoramiX over the host's displays. */
        noPanoramiXExtension = TRUE;
        noPseudoramiXExtension = !prefs.xinerama;
        quartzUseAGL = prefs.useAGL;
    }
    else {
        noPanoramiXExtension = !prefs.xinerama;
        noPseudoramiXExtension = TRUE;
        quartzUseAGL = FALSE;
    }

    /* The composite extension starts disabled ("+extension Composite" enables it). */
    noCompositeExtension = TRUE;

    /* At most seven characters of the number; one out of range is also kept whole, for the
     * start-up to name it. */
    quartzDisplayPreference = prefs.display;
    snprintf(displayName, sizeof displayName, "%i", prefs.display);
    display = displayName;

    darwinDesiredDepth = prefs.depth - 1;
}
