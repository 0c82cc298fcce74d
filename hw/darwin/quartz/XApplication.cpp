#include "XApplication.h"
#include "Preferences.h"
#include "XServer.h"

#include "DisplayModeDictionary.h"
#include "keyboard/HostKeyboard.h"
#include "keyboard/MacKeyCodes.h"
#include "quartzCommon.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QSessionManager>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWidget>
#include <QThread>
#include <QWindow>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

XApplication::XApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(false);
    // Every event of the application passes here before it reaches its receiver.
    installEventFilter(this);
    connect(this, &QGuiApplication::applicationStateChanged, this,
            &XApplication::applicationStateChanged);
    // The session manager ending the session: quit as the Quit command does.
    connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        if (m_xserver)
            QMetaObject::invokeMethod(this, [this] { terminate(); }, Qt::QueuedConnection);
    });
}

XApplication::~XApplication() = default;

void XApplication::setXServer(XServer *server)
{
    m_xserver = server;
}

void XApplication::terminate()
{
    if (m_finishing)
        return;
    if (m_terminating) {
        // The answer to an earlier request is still to come.
        if (m_xserver)
            m_xserver->applicationShouldTerminateAgain();
        return;
    }
    if (m_deciding) {
        // Asked again while the first request is being decided (an alert is up): decided
        // again once that one is answered. A quit that must not ask answers the alert.
        m_askedAgain = true;
        if (m_xserver && m_xserver->quitWithoutQuery()) {
            if (QWidget *modal = activeModalWidget())
                modal->close();
        }
        return;
    }
    m_deciding = true;
    m_askedAgain = false;
    XServer::TerminateReply reply = m_xserver ? m_xserver->applicationShouldTerminate()
                                              : XServer::TerminateNow;
    m_deciding = false;
    if (reply == XServer::TerminateNow)
        finishTermination();
    else if (reply == XServer::TerminateLater)
        m_terminating = true;   // replyToApplicationShouldTerminate decides
    else if (m_askedAgain)
        terminate();
}

void XApplication::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    m_terminating = false;
    if (shouldTerminate)
        finishTermination();
}

void XApplication::finishTermination()
{
    m_terminating = true;
    m_finishing = true;
    if (m_xserver)
        m_xserver->applicationWillTerminate();
    quit();
}

bool XApplication::event(QEvent *event)
{
    if (event->type() == QEvent::Quit && m_xserver && !m_finishing) {
        event->ignore();
        QMetaObject::invokeMethod(this, [this] { terminate(); }, Qt::QueuedConnection);
        return true;
    }
    return QApplication::event(event);
}

void XApplication::activateIgnoringOtherApps()
{
    // A window of the application (its own or an X window's frame) has the keyboard: it is
    // active already, and its windows keep their order.
    if (QGuiApplication::focusWindow())
        return;
    QWidget *window = activeWindow();
    if (!window)
        window = firstVisibleWindow();
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

void XApplication::addMenuBarTo(QWidget *window)
{
    // Ordinary windows and panels only: no menus, tool windows, frameless windows (the X11
    // focus placeholder, the full-screen root), alerts or other modal dialogs.
    const Qt::WindowType type = window->windowType();
    if ((type != Qt::Window && type != Qt::Dialog) || window->isModal() ||
        (window->windowFlags() & Qt::FramelessWindowHint) || window->inherits("QMessageBox") ||
        window->inherits("QFileDialog") || window->inherits("QProgressDialog"))
        return;
    QMenuBar *bar = nullptr;
    if (auto *main = qobject_cast<QMainWindow *>(window)) {
        bar = main->menuBar();
    } else if (QLayout *layout = window->layout()) {
        bar = qobject_cast<QMenuBar *>(layout->menuBar());
        if (!bar) {
            bar = new QMenuBar(window);
            layout->setMenuBar(bar);
        }
    }
    if (bar)
        m_xserver->addMenusToMenuBar(bar);
}

QWidget *XApplication::firstVisibleWindow() const
{
    // Tool windows (the X11 focus placeholder among them), menus and tool tips do not count.
    for (QWidget *w : topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && !w->isMinimized() && type != Qt::Tool && type != Qt::Popup &&
            type != Qt::ToolTip)
            return w;
    }
    return nullptr;
}

bool XApplication::hasVisibleWindows() const
{
    return firstVisibleWindow() != nullptr;
}

void XApplication::reopen()
{
    // Not once the application has begun to end.
    if (!m_xserver || m_terminating || m_finishing || m_xserver->serverState() >= XServer::Quitting)
        return;
    const bool visible = hasVisibleWindows();
    if (m_xserver->applicationShouldHandleReopen(visible) && !visible) {
        if (m_xserver->applicationShouldOpenUntitledFile())
            m_xserver->applicationOpenUntitledFile(this);
    }
    activateIgnoringOtherApps();
}

void XApplication::arrangeInFront()
{
    for (QWidget *w : topLevelWidgets())
        if (w->isVisible())
            w->raise();
}

bool XApplication::isHidden() const
{
    bool any = false;
    for (QWidget *w : topLevelWidgets()) {
        // Menus, tool tips and the X11 focus placeholder (a tool window) are no windows the
        // user minimizes.
        const Qt::WindowType type = w->windowType();
        if (!w->isVisible() || type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip)
            continue;
        if (!w->isMinimized())
            return false;
        any = true;
    }
    return any;
}

void XApplication::followHiddenState()
{
    // The application counts as hidden once the user minimized all of its windows, and as
    // shown again when one of them is restored.
    const bool hidden = isHidden();
    if (hidden == m_hidden || !m_xserver)
        return;
    m_hidden = hidden;
    if (hidden) {
        m_xserver->applicationWillHide();
        m_xserver->applicationDidHide();
    } else {
        m_xserver->applicationDidUnhide();
    }
}

void XApplication::applicationStateChanged(Qt::ApplicationState state)
{
    bool wasActive = m_state == Qt::ApplicationActive;
    m_state = state;
    if (!m_xserver)
        return;
    if (state == Qt::ApplicationActive && !wasActive) {
        m_xserver->applicationWillBecomeActive();
    } else if (state != Qt::ApplicationActive && wasActive) {
        m_xserver->applicationWillResignActive();
        m_xserver->applicationDidResignActive();
    }
}

namespace {

// The platform's number of a mouse button other than the left and right ones: 2 for the
// middle button, then 3, 4, ... for the host's buttons 8, 9, ...
int otherButtonNumber(Qt::MouseButton button)
{
    if (button == Qt::MiddleButton)
        return 2;
    unsigned bits = unsigned(button);
    int index = 0;
    while (bits > 1) {
        bits >>= 1;
        index++;
    }
    return index;   // BackButton (bit 3) is 3, ForwardButton (bit 4) is 4, ...
}

} // namespace

bool XApplication::makeInputEvent(QWindow *window, QEvent *event, XInputEvent *e)
{
    e->window = window;
    e->windowNumber = XServer::windowNumberOf(window);
    const QStyleHints *hints = styleHints();

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        bool down = event->type() == QEvent::MouseButtonPress;
        e->locationInWindow = me->position();
        e->windowOrigin = me->globalPosition() - me->position();
        e->location = me->globalPosition();
        int key = int(me->button());
        e->clickCount = down ? m_clicks.press(key, qint64(me->timestamp()), me->globalPosition(),
                                              hints->mouseDoubleClickInterval(),
                                              hints->startDragDistance())
                             : m_clicks.release(key);
        if (me->button() == Qt::LeftButton) {
            e->type = down ? XInputEvent::LeftMouseDown : XInputEvent::LeftMouseUp;
        } else if (me->button() == Qt::RightButton) {
            e->type = down ? XInputEvent::RightMouseDown : XInputEvent::RightMouseUp;
        } else {
            e->type = down ? XInputEvent::OtherMouseDown : XInputEvent::OtherMouseUp;
            e->buttonNumber = otherButtonNumber(me->button());
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        e->locationInWindow = me->position();
        e->windowOrigin = me->globalPosition() - me->position();
        e->location = me->globalPosition();
        Qt::MouseButtons held = me->buttons();
        e->type = held & Qt::LeftButton    ? XInputEvent::LeftMouseDragged
                  : held & Qt::RightButton ? XInputEvent::RightMouseDragged
                  : held                   ? XInputEvent::OtherMouseDragged
                                           : XInputEvent::MouseMoved;
        return true;
    }
    case QEvent::Wheel: {
        auto *we = static_cast<QWheelEvent *>(event);
        e->type = XInputEvent::ScrollWheel;
        e->locationInWindow = we->position();
        e->windowOrigin = we->globalPosition() - we->position();
        e->location = we->globalPosition();
        // One notch of a wheel is one line; positive deltas scroll up and left.
        QPoint angle = we->angleDelta();
        e->deltaY = angle.y() / 120.0;
        e->deltaX = angle.x() / 120.0;
        if (angle.isNull() && !we->pixelDelta().isNull()) {
            e->deltaY = we->pixelDelta().y() / 15.0;
            e->deltaX = we->pixelDelta().x() / 15.0;
        }
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *ke = static_cast<QKeyEvent *>(event);
        bool down = event->type() == QEvent::KeyPress;
        int mac = tq::HostKeyboard::shared()->macKeycodeForHostKeycode(ke->nativeScanCode());
        if (mac < 0)
            return false;
        if (tq::isMacModifierKey(mac)) {
            // Modifier keys change the modifier flags.
            if (!ke->isAutoRepeat()) {
                if (down)
                    m_modifiers.press(mac);
                else
                    m_modifiers.release(mac);
            }
            e->type = XInputEvent::FlagsChanged;
            e->modifierFlags = m_modifiers.flags();
            return true;
        }
        e->type = down ? XInputEvent::KeyDown : XInputEvent::KeyUp;
        e->keyCode = mac;
        e->isRepeat = ke->isAutoRepeat();
        e->modifierFlags = m_modifiers.flags();
        e->keyCombination = QKeyCombination(ke->modifiers() & ~Qt::KeypadModifier, Qt::Key(ke->key()));
        return true;
    }
    default:
        return false;
    }
}

bool XApplication::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // While the X11 windows have the keyboard, every key goes to the event translation
        // (which performs the menus' key equivalents taken with Super) instead of the menus'
        // shortcuts: Control belongs to the X programs there.
        if (m_xserver && m_xserver->x11Active() && m_xserver->sendServerEvents() && event->spontaneous() &&
            ((watched->isWidgetType() && watched->objectName() == QLatin1String("InvisibleKeyWindow")) ||
             (watched->isWindowType() && XServer::windowNumberOf(static_cast<QWindow *>(watched))))) {
            event->accept();
            return true;
        }
        return QApplication::eventFilter(watched, event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        break;
    case QEvent::Show:
        // Each window of the application carries the application's menus in its menu bar.
        if (m_xserver && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            addMenuBarTo(static_cast<QWidget *>(watched));
        return QApplication::eventFilter(watched, event);
    case QEvent::WindowStateChange:
        // Several windows change together when the desktop minimizes them all: look once
        // they have.
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            QMetaObject::invokeMethod(this, &XApplication::followHiddenState, Qt::QueuedConnection);
        return QApplication::eventFilter(watched, event);
    default:
        return QApplication::eventFilter(watched, event);
    }
    // Each input event reaches its window first: translate it there, once.
    if (!m_xserver || !watched->isWindowType() || !event->spontaneous())
        return false;
    auto *window = static_cast<QWindow *>(watched);

    if (event->type() == QEvent::MouseButtonDblClick)
        return m_lastPressConsumed;     // the press before it was translated already

    bool consumed = false;
    XInputEvent e;
    if (makeInputEvent(window, event, &e)) {
        // Repeats of a modifier key only say again what the server knows.
        auto *ke = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(event) : nullptr;
        if (e.type == XInputEvent::FlagsChanged && ke && ke->isAutoRepeat())
            consumed = m_xserver->x11Active() && m_xserver->sendServerEvents();
        else
            consumed = m_xserver->translateEvent(e);
    }
    if (event->type() == QEvent::MouseButtonPress)
        m_lastPressConsumed = consumed;
    if (!consumed && m_preferences)
        consumed = m_preferences->sendEvent(event);
    return consumed;
}

// ============================================================================= full screen for RandR

namespace {

XApplication *xApplication()
{
    return qobject_cast<XApplication *>(QCoreApplication::instance());
}

// Runs fn on the main thread while the calling X server thread waits. Once the server is
// quitting, the main thread waits for this thread to leave the server: a call it has not
// started by then is dropped, and false answered.
bool runOnMainThreadForServer(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool started = false, finished = false, dropped = false;
    };
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(app, [call, fn] {
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            if (call->dropped)
                return;
            call->started = true;
        }
        fn();
        std::lock_guard<std::mutex> lock(call->mutex);
        call->finished = true;
        call->done.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(call->mutex);
    while (!call->done.wait_for(lock, std::chrono::milliseconds(200), [&] { return call->finished; })) {
        if (quartzServerQuitting && !call->started) {
            call->dropped = true;
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int QuartzAppIsInFullScreenMode(void)
{
    XApplication *app = xApplication();
    return app && app->isInFullScreenMode();
}

extern "C" int QuartzAppSwitchToFullScreenMode(const TQDisplayMode *mode)
{
    const QVariantMap dictionary = tq::dictionaryOfDisplayMode(*mode);
    bool switched = false;
    runOnMainThreadForServer([&] {
        XApplication *app = xApplication();
        if (!app)
            return;
        app->switchToFullScreenMode(dictionary);
        TQDisplayMode now;
        switched = app->isInFullScreenMode() && TQDisplayCurrentMode(&now) == 0 &&
                   now.width == mode->width && now.height == mode->height &&
                   now.refreshRate == mode->refreshRate;
    });
    return switched;
}

extern "C" int QuartzAppSwitchToNonFullScreenMode(void)
{
    return runOnMainThreadForServer([] {
        if (XApplication *app = xApplication())
            app->switchToNonFullScreenMode();
    });
}
