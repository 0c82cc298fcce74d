#include <dix-config.h>

#include <string.h>

#include <X11/X.h>
#include <X11/extensions/XI.h>
#include "scrnintstr.h"
#include "inputstr.h"

#include "darwin.h"
#include "quartz.h"

#include "screens_probe.h"

void
probe_adjust_origins(ProbeOrigin *origins, int count, int *mainX, int *mainY)
{
    static ScreenRec screens[MAXSCREENS];
    ScreenInfo info;
    int i;

    memset(&info, 0, sizeof info);
    info.numScreens = count;
    for (i = 0; i < count; i++) {
        memset(&screens[i], 0, sizeof screens[i]);
        screens[i].myNum = i;
        screens[i].x = origins[i].x;
        screens[i].y = origins[i].y;
        info.screens[i] = &screens[i];
    }
    DarwinAdjustScreenOrigins(&info);
    for (i = 0; i < count; i++) {
        origins[i].x = screens[i].x;
        origins[i].y = screens[i].y;
    }
    *mainX = darwinMainScreenX;
    *mainY = darwinMainScreenY;
}

void
probe_audio_init(void)
{
    QuartzAudioInit();
}

void
probe_bell(int feedbackClass, int volume, int pitch, int duration, int useSystemBeep)
{
    KeybdCtrl keyboard;
    BellCtrl bell;

    memset(&keyboard, 0, sizeof keyboard);
    memset(&bell, 0, sizeof bell);
    keyboard.bell_pitch = pitch;
    keyboard.bell_duration = duration;
    bell.pitch = pitch;
    bell.duration = duration;
    quartzUseSysBeep = useSystemBeep;
    DarwinModeBell(volume, NULL, feedbackClass == BellFeedbackClass ? (void *) &bell
                   : (void *) &keyboard, feedbackClass);
}
