// The host keyboard: the current layout of the host's core keyboard, read through xkbcommon
// from the host X server (or from the default rules when there is no X host), how host key
// codes map onto the front-end's virtual key codes, and notice of layout changes.
//
// Main thread only.
#pragma once

#include "keyboard/KeyboardLayout.h"

#include <QObject>

#include <memory>

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
class QSocketNotifier;

namespace tq {

class HostKeyboard : public QObject
{
    Q_OBJECT
public:
    // The shared object; connects to the host display ($DISPLAY) on first use.
    static HostKeyboard *shared();
    ~HostKeyboard() override;

    // The current layout, after taking any change the host has announced. Null when the host
    // keymap cannot be read.
    std::shared_ptr<const KeyboardLayout> currentLayout();

    // The virtual key code of a host key code (the host X server's key code, which is what
    // Qt reports as a key event's native scan code); -1 for keys without one.
    int macKeycodeForHostKeycode(unsigned hostKeycode);

    // Whether the layout comes from a live host X server (and changes are followed).
    bool followsHost() const { return m_connection != nullptr; }

signals:
    // The host's layout changed (a new keymap or another active layout group).
    void layoutChanged();

private:
    HostKeyboard();
    void connectToHost();
    void loadKeymap();
    bool takeHostNotices();   // true when the layout changed

    xcb_connection_t *m_connection = nullptr;
    int m_deviceId = -1;
    int m_xkbEventBase = -1;
    unsigned m_group = 0;
    xkb_context *m_context = nullptr;
    std::shared_ptr<const KeyboardLayout> m_layout;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tq
