// State the files of XServer share: the X client of the base class, the menu-bar box, and the
// queue of the X server thread's messages. Only XServer's own files include this.
#pragma once

#include <QRect>

#include <atomic>
#include <sys/types.h>

namespace xserver_shared {

// The one X client of the base class (0 when none runs).
extern pid_t clientPid;

// The menu-bar box: the strip at the top of the first screen where the pointer belongs to the
// desktop's menu bar or panel instead of X11.
extern QRect aquaMenuBarBoxRect;
// Read on the X server thread too (the screens' strip at the top of the origin display).
extern std::atomic<int> aquaMenuBarHeight;
extern int origAquaMenuBarHeight;
extern bool useAquaMenuBarInfoFlag;

// Drops the messages of the server thread that wait for the main thread.
void clearPortMessages();

} // namespace xserver_shared

using namespace xserver_shared;
