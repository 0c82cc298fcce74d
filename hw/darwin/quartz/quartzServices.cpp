// Desktop services that the X server thread asks for: the system beep and the host's mouse
// acceleration.
#include "quartzCommon.h"

#include "environment/Environment.h"

#include <QApplication>
#include <QMetaObject>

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
