#include "startupnotify/StartupNotification.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tq {

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return a;
}

// The desktop's display, as this process found it when it took its startup id: a Wine running
// inside the process (Program Host's loader) later sets DISPLAY to Tamarack's own display.
QByteArray &desktopDisplay()
{
    static QByteArray display;
    return display;
}

} // namespace

QString StartupNotification::takeStartupId()
{
    if (desktopDisplay().isEmpty())
        desktopDisplay() = qgetenv("DISPLAY");
    const QString id = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    qunsetenv("DESKTOP_STARTUP_ID");
    return id;
}

QByteArray StartupNotification::removeMessage(const QString &startupId)
{
    const QByteArray id = startupId.toUtf8();
    bool quote = id.isEmpty();
    QByteArray escaped;
    for (char ch : id) {
        if (ch == ' ' || ch == '"' || ch == '\\')
            quote = true;
        if (ch == '"' || ch == '\\')
            escaped += '\\';
        escaped += ch;
    }
    return QByteArrayLiteral("remove: ID=") + (quote ? '"' + escaped + '"' : escaped);
}

void StartupNotification::complete(const QString &startupId)
{
    if (startupId.isEmpty())
        return;
    int screenNumber = 0;
    xcb_connection_t *c =
        xcb_connect(desktopDisplay().isEmpty() ? nullptr : desktopDisplay().constData(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    // The messages name a window of the sender that lives while they are sent.
    const xcb_window_t sender = xcb_generate_id(c);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, sender, root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                      &overrideRedirect);
    // The text with its terminating zero, 20 bytes per message.
    const QByteArray text = removeMessage(startupId) + '\0';
    for (qsizetype at = 0; at < text.size(); at += 20) {
        xcb_client_message_event_t ev;
        memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 8;
        ev.window = sender;
        ev.type = at == 0 ? begin : more;
        memcpy(ev.data.data8, text.constData() + at, size_t(qMin<qsizetype>(20, text.size() - at)));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&ev));
    }
    xcb_destroy_window(c, sender);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // all sent
    xcb_disconnect(c);
}

} // namespace tq
