// The desktop's launch feedback (the freedesktop.org startup notification): a desktop that
// starts an application from an entry with StartupNotify=true shows that it is starting (a busy
// pointer, a "starting" task) until the application says that its launch is complete, naming
// the startup id it was given in DESKTOP_STARTUP_ID (or, for a second start forwarded over the
// session bus, in the request's "desktop-startup-id").
#pragma once

#include <QString>

namespace tq {

class StartupNotification
{
public:
    // The startup id this process was started with, taken out of its environment so that the
    // processes it starts do not inherit it; empty when it has none (or it was taken already).
    static QString takeStartupId();
    // Tells the desktop that the launch with that id is complete; the feedback ends. Nothing
    // happens for an empty id or where the desktop cannot be reached (no X display). The
    // desktop is on the display this process had when it took its startup id.
    static void complete(const QString &startupId);
    // The message that ends a launch: "remove: ID=<id>", the id quoted when it needs it.
    static QByteArray removeMessage(const QString &startupId);
};

} // namespace tq
