/* What QuartzReadPreferences leaves in the server's globals, for tests (no server headers there). */
#include <dix-config.h>

#include <stdio.h>

#include <X11/X.h>
#include "os.h"
#include "opaque.h"
#include "extinit.h"

#include "darwin.h"
#include "quartz.h"

#include "read_probe.h"

void
probe_read_preferences(int rootless, ProbeServerValues *out)
{
    quartzRootless = rootless;
    QuartzReadPreferences();
    snprintf(out->display, sizeof out->display, "%s", display);
    out->desiredDepth = darwinDesiredDepth;
    out->fakeButtons = darwinFakeButtons;
    out->button2Mask = darwinFakeMouse2Mask;
    out->button3Mask = darwinFakeMouse3Mask;
    out->mouseAccelChange = darwinMouseAccelChange;
    out->useSysBeep = quartzUseSysBeep;
    out->enableKeyEquivalents = quartzEnableKeyEquivalents;
    out->noPanoramiX = noPanoramiXExtension;
    out->noPseudoramiX = noPseudoramiXExtension;
    out->useAGL = quartzUseAGL;
    out->noComposite = noCompositeExtension;
}
