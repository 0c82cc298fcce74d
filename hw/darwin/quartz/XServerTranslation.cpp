#include "XServer.h"
#include "XServerShared.h"
#include "Preferences.h"

#include "SystemLog.h"
#include "quartzKeyboard.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWindow>

#include <cstring>

// ============================================================================= event translation

unsigned XServer::completedFlags(unsigned flags)
{
    if ((flags & 0x100000) && !(flags & (0x8 | 0x10)))
        flags |= 0x8;
    if ((flags & 0x20000) && !(flags & (0x2 | 0x4)))
        flags |= 0x2;
    if ((flags & 0x40000) && !(flags & (0x1 | 0x2000)))
        flags |= 0x1;
    if ((flags & 0x80000) && !(flags & (0x20 | 0x40)))
        flags |= 0x20;
    return flags;
}

unsigned XServer::flagsForServer(unsigned flags)
{
    flags = completedFlags(flags);
    if (darwinCommandSendsControl && (flags & 0x100000)) {
        flags |= 0x40000;
        if (flags & 0x8)
            flags |= 0x1;
        if (flags & 0x10)
            flags |= 0x2000;
        flags &= ~(0x100000u | 0x8u | 0x10u);
    }
    return flags;
}

bool XServer::getMousePosition(DarwinEventRecord *record, const XInputEvent *event, bool forceAsMouse)
{
    QPointF point;
    if (event && event->window) {
        point = event->locationInWindow + event->windowOrigin;
        m_lastPoint = point;
    } else if (event) {
        switch (event->type) {
        case XInputEvent::MouseMoved:
        case XInputEvent::LeftMouseDragged:
        case XInputEvent::RightMouseDragged:
        case XInputEvent::OtherMouseDragged:
        case XInputEvent::ScrollWheel:
            point = m_lastPoint + QPointF(event->deltaX, event->deltaY);
            break;
        default:
            point = event->location;
            break;
        }
        m_lastPoint = event->location;
    } else {
        point = QCursor::pos();
        if (forceAsMouse)
            m_lastPoint = point;
    }

    DarwinEventSet16(record, DARWIN_EVENT_ROOTX, int16_t(point.x()));
    if (quartzRootless == 1 && useAquaMenuBarInfoFlag && aquaMenuBarBoxRect.contains(point.toPoint())) {
        DarwinEventSet16(record, DARWIN_EVENT_ROOTY, int16_t(aquaMenuBarHeight));
        return false;
    }
    // Host coordinates already run downwards from the top of the first screen.
    QScreen *screen = QGuiApplication::primaryScreen();
    int top = screen ? screen->geometry().top() : 0;
    DarwinEventSet16(record, DARWIN_EVENT_ROOTY, int16_t(int(point.y()) - top));
    return true;
}

bool XServer::isSymbolicHotKeyEvent(const XInputEvent &event)
{
    // The desktop keeps no list of symbolic hot keys to ask: the set stays empty.
    m_haveSymbolicHotKeys = true;
    return m_symbolicHotKeys.contains({event.keyCode, event.modifierFlags & 0x1E0000});
}

int XServer::windowNumberOf(QWindow *window)
{
    // The window plugin marks the host window of each frame with its native number.
    const QVariant number = window ? window->property("xpNativeWindow") : QVariant();
    return number.isValid() ? int(number.toUInt()) : 0;
}

bool XServer::performKeyEquivalent(const XInputEvent &event)
{
    // In X11 windows the Control key belongs to the X programs: the menus' shortcuts, made
    // with Control for the application's own windows, are taken with Super here.
    const Qt::KeyboardModifiers held = event.keyCombination.keyboardModifiers();
    if (event.keyCombination.key() == Qt::Key_unknown || !(held & Qt::MetaModifier) ||
        (held & Qt::ControlModifier))
        return false;
    const QKeySequence key(QKeyCombination((held & ~Qt::MetaModifier) | Qt::ControlModifier,
                                           event.keyCombination.key()));
    for (QMenu *menu : {applicationMenu(), editMenu(), windowMenu()}) {
        if (!menu)
            continue;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator() || a->shortcut().isEmpty() || a->shortcut() != key)
                continue;
            if (!validateMenuItem(a))
                continue;
            a->trigger();
            return true;
        }
    }
    return false;
}

void XServer::checkKeyboardSeed()
{
    if (!darwinSyncKeymap)
        return;
    int seed = DarwinModeSystemKeymapSeed();
    if (seed == m_lastKeymapSeed)
        return;
    m_lastKeymapSeed = seed;
    pthread_mutex_lock(&keyInfo_mutex);
    memset(keyInfo.keyMap, 0, sizeof keyInfo.keyMap);
    if (!DarwinModeReadSystemKeymap(&keyInfo))
        TQSystemLog("Could not build a valid keymap.");
    pthread_mutex_unlock(&keyInfo_mutex);
    QuartzMessageServerThread(kQuartzEventReloadKeymap, 0);
}

bool XServer::translateEvent(const XInputEvent &e)
{
    if (!m_sendServerEvents)
        return false;

    const bool rootless = quartzRootless == 1;
    if (!rootless) {
        if (e.type == XInputEvent::KeyDown && !e.isRepeat && e.keyCode == int(Preferences::keyCode())) {
            // The switch key: its modifiers and no other modifier than Caps Lock (the side of
            // a modifier key does not count).
            unsigned flags = completedFlags(e.modifierFlags);
            unsigned want = Preferences::modifiers();
            if ((flags & want) == want && ((flags & 0xffff0000u) & ~(want | 0x10000u)) == 0) {
                toggle();
                return true;
            }
        }
        if (!m_serverVisible)
            return false;
    }

    // While an X client grabs the pointer, the host pointer is grabbed for it: events outside
    // the X windows go to X too.
    auto isX11Window = [&] {
        return !rootless || m_hostPointerGrabbed || QuartzModeIsX11Window(e.window, e.windowNumber);
    };

    DarwinEventRecord r;
    memset(&r, 0, sizeof r);
    bool answer = true;

    switch (e.type) {
    case XInputEvent::LeftMouseDown:
        if (!isX11Window())
            return false;
        if (rootless && !m_x11Active)
            activateX11(true);
        r.bytes[0] = 4;
        r.bytes[1] = 1;
        getMousePosition(&r, &e);
        m_leftPressSent = true;
        break;
    case XInputEvent::LeftMouseUp:
        if (rootless && !m_leftPressSent)
            return false;
        r.bytes[0] = 5;
        r.bytes[1] = 1;
        getMousePosition(&r, &e);
        m_leftPressSent = false;
        break;
    case XInputEvent::RightMouseDown:
        if (!isX11Window())
            return false;
        r.bytes[0] = 4;
        r.bytes[1] = 3;
        getMousePosition(&r, &e);
        m_rightPressSent = true;
        break;
    case XInputEvent::RightMouseUp:
        if (rootless && !m_rightPressSent)
            return false;
        r.bytes[0] = 5;
        r.bytes[1] = 3;
        getMousePosition(&r, &e);
        m_rightPressSent = false;
        break;
    case XInputEvent::OtherMouseDown:
    case XInputEvent::OtherMouseUp: {
        int button = e.buttonNumber == 2 ? 2 : e.buttonNumber + 1;
        if (button >= 4)
            button += 2;
        r.bytes[0] = e.type == XInputEvent::OtherMouseDown ? 4 : 5;
        r.bytes[1] = uint8_t(button);
        getMousePosition(&r, &e);
        break;
    }
    case XInputEvent::MouseMoved:
    case XInputEvent::LeftMouseDragged:
    case XInputEvent::RightMouseDragged:
    case XInputEvent::OtherMouseDragged:
        if (!isX11Window())
            return false;
        r.bytes[0] = 6;
        getMousePosition(&r, &e);
        answer = false;
        break;
    case XInputEvent::KeyDown:
    case XInputEvent::KeyUp:
        if (!m_x11Active) {
            m_swallowedKey = 0;
            return false;
        }
        if (e.type == XInputEvent::KeyDown) {
            // The menu-bar box holds the desktop's panel here, which takes no keys: the keys
            // follow the keyboard focus wherever the pointer rests.
            (void)getMousePosition(&r, nullptr);
            if (quartzEnableKeyEquivalents) {
                if (isSymbolicHotKeyEvent(e)) {
                    m_swallowedKey = uint16_t(e.keyCode);
                    return false;
                }
                if (shouldPerformKeyEquivalent(e) && performKeyEquivalent(e)) {
                    m_swallowedKey = uint16_t(e.keyCode);
                    return true;
                }
            }
        } else {
            if (m_swallowedKey && m_swallowedKey == e.keyCode) {
                m_swallowedKey = 0;
                return false;
            }
            getMousePosition(&r, nullptr);
        }
        checkKeyboardSeed();
        r.bytes[0] = e.type == XInputEvent::KeyDown ? 2 : 3;
        r.bytes[1] = uint8_t(e.keyCode);
        break;
    case XInputEvent::FlagsChanged:
        if (!m_x11Active)
            return false;
        checkKeyboardSeed();
        r.bytes[0] = kQuartzEventUpdateModifiers;
        DarwinEventSet32(&r, 8, kQuartzEventUpdateModifiers);
        DarwinEventSet32(&r, DARWIN_EVENT_ARG(0), flagsForServer(e.modifierFlags));
        break;
    case XInputEvent::ScrollWheel: {
        if (!isX11Window())
            return false;
        // Up and left are positive; the horizontal notch goes second (buttons 6 and 7).
        int notch = e.deltaY > 0.001 ? 1 : e.deltaY < -0.001 ? -1 : 0;
        int sideways = e.deltaX > 0.001 ? 1 : e.deltaX < -0.001 ? -1 : 0;
        if (!notch && !sideways)
            return true;
        r.bytes[0] = kQuartzEventScrollWheel;
        DarwinEventSet32(&r, 8, kQuartzEventScrollWheel);
        DarwinEventSet32(&r, DARWIN_EVENT_ARG(0), uint32_t(notch));
        DarwinEventSet32(&r, DARWIN_EVENT_ARG(1), uint32_t(sideways));
        getMousePosition(&r, &e);
        break;
    }
    default:
        return false;
    }

    sendXEvent(r);

    // A single click on a window also goes to the desktop, which activates and moves windows.
    if (rootless && (e.type == XInputEvent::LeftMouseDown || e.type == XInputEvent::LeftMouseUp) &&
        e.clickCount == 1 && e.window)
        return false;
    return answer;
}
