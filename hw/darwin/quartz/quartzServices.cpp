// Desktop services that the X server thread asks for: the system beep and the host's mouse
// acceleration.
#include "quartzCommon.h"

#include "environment/Environment.h"

#include <QApplication>
#include <QMetaObject>

#include <cstdio>
#include <cstring>
#include <mutex>

#include <xcb/xcb.h>

namespace {

std::mutex hostMutex;
xcb_connection_t *hostConnection = nullptr;

xcb_connection_t *connectToHost()
{
    if (hostConnection && !xcb_connection_has_error(hostConnection))
        return hostConnection;
    if (hostConnection)
        xcb_disconnect(hostConnection);
    // The host display the program was started on: DISPLAY later names the X server itself,
    // and this runs on its thread.
    const char *host = TQEnvHostDisplay();
    hostConnection = *host ? xcb_connect(host, nullptr) : nullptr;
    return hostConnection;
}

} // namespace

extern "C" void QuartzSystemBeep(void)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

extern "C" int QuartzSetMouseAcceleration(int acceleration)
{
    std::lock_guard<std::mutex> lock(hostMutex);
    xcb_connection_t *c = connectToHost();
    if (!c || xcb_connection_has_error(c))
        return -1;
    // The host's pointer moves acceleration times faster past its threshold, which stays.
    xcb_void_cookie_t cookie = xcb_change_pointer_control_checked(
        c, int16_t(acceleration), 1, 0, 1, 0);
    if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
        int code = error->error_code;
        free(error);
        return code;
    }
    return 0;
}

extern "C" int QuartzCheckHostDisplay(int argc, char **argv)
{
    // The toolkit's platform: its -platform option, else QT_QPA_PLATFORM, else the X display.
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; i++)
        if (!std::strcmp(argv[i], "-platform"))
            platform = argv[i + 1];
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return 1;

    const char *host = TQEnvHostDisplay();
    if (!*host) {
        std::fprintf(stderr, "Tamarack: no host display to show its windows on (DISPLAY is not set)\n");
        return 0;
    }
    xcb_connection_t *c = xcb_connect(host, nullptr);
    const bool ok = c && !xcb_connection_has_error(c);
    if (c)
        xcb_disconnect(c);
    if (!ok)
        std::fprintf(stderr, "Tamarack: cannot open the host display \"%s\"\n", host);
    return ok;
}
