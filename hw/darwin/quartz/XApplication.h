// The application object of the X display front-end. Every input event of the application's
// windows passes the delegate's event translation first (XServer::translateEvent), then the
// switch-key capture of the X11 preferences panel, and only then normal delivery. It also owns
// the termination decision that the platform leaves to the application delegate.
#pragma once

#include "Preferences.h"
#include "QuartzEventState.h"

#include <QApplication>
#include <QPointer>
#include <QVariantMap>

class QWindow;
class XServer;
struct XInputEvent;

class XApplication : public QApplication
{
    Q_OBJECT
public:
    XApplication(int &argc, char **argv);
    ~XApplication() override;

    XServer *xserver() const { return m_xserver; }
    void setXServer(XServer *server);
    Preferences *preferences() const { return m_preferences; }
    void setPreferences(Preferences *preferences) { m_preferences = preferences; }

    // Asks the delegate whether to quit; quits now, later (replyToApplicationShouldTerminate)
    // or not at all.
    void terminate();
    void replyToApplicationShouldTerminate(bool shouldTerminate);

    // Brings the application forward: its key window, else its first visible window.
    void activateIgnoringOtherApps();
    // The application is opened again (started again, activated by the desktop, its tray icon
    // clicked): the delegate decides (applicationShouldHandleReopen); with no window of the
    // application's own visible, the untitled document (the main window) opens. Then the
    // application comes forward. Nothing once it has begun to end.
    void reopen();
    // Whether one of the application's own windows (not the X11 windows, menus or tool windows)
    // is visible and not minimized.
    bool hasVisibleWindows() const;
    // The first such window, or nullptr.
    QWidget *firstVisibleWindow() const;
    // Raises all visible windows of the application.
    void arrangeInFront();
    // Whether all of the application's windows are minimized (the application is hidden).
    bool isHidden() const;

    // The full-screen switch that the X server's RandR support asks for (main thread; the
    // state is read from any thread). The application core's application object provides it;
    // here nothing switches.
    virtual bool isInFullScreenMode() const { return false; }
    virtual void switchToFullScreenMode(const QVariantMap &mode) { (void)mode; }
    virtual void switchToNonFullScreenMode() {}

    // The modifier flags of the keys held now (as the event translation sends them).
    unsigned currentModifierFlags() const { return m_modifiers.flags(); }

    // Turns one input event of a window into the translation's form. False for events that
    // are not input events, or keys without a host key code.
    bool makeInputEvent(QWindow *window, QEvent *event, XInputEvent *out);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A quit asked of the platform (the session ending, a platform quit request) goes through
    // the quit decision like every other quit.
    bool event(QEvent *event) override;

private:
    void finishTermination();
    // Puts the application's menus into the menu bar of one of its windows.
    void addMenuBarTo(QWidget *window);
    void applicationStateChanged(Qt::ApplicationState state);
    // Tells the delegate when the application becomes hidden or shown (applicationDidHide,
    // applicationDidUnhide).
    void followHiddenState();

    XServer *m_xserver = nullptr;
    QPointer<Preferences> m_preferences;
    bool m_terminating = false;
    bool m_finishing = false;   // the application terminates now
    bool m_deciding = false;
    bool m_askedAgain = false;
    Qt::ApplicationState m_state = Qt::ApplicationInactive;
    ClickCounter m_clicks;
    ModifierTracker m_modifiers;
    bool m_lastPressConsumed = false;
    bool m_hidden = false;
};
