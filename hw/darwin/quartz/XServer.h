// The application delegate of the X display front-end: starts the X server thread, owns the
// lock the thread holds while the server runs, decides whether and how the application may
// quit, starts and watches an X client, keeps the window and Dock menus in step with the X
// window manager, turns user-interface actions into events for the server, and translates the
// application's input events into X events (X11 activation, showing and hiding the server).
//
// Files: XServer.cpp (state, the server thread and the life cycle, the quit decision),
// XServerClients.cpp (the X client process and documents run as clients), XServerEvents.cpp
// (events for the server and the messages of the server thread), XServerMenus.cpp (the Window,
// Dock, application, Edit and tray menus), XServerTranslation.cpp (input events into X
// events), XServerActivation.cpp (X11 activation, showing and hiding, the menu-bar box),
// XServerNotifications.cpp (the application's notifications); XServerShared.h holds what they
// share.
#pragma once

#include <QByteArray>
#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sys/types.h>

#include "quartzCommon.h"

class QAction;
class QImage;
class QMenu;
class QMenuBar;
class QSocketNotifier;
class QSystemTrayIcon;
class QWidget;
class QWindow;
class InvisibleKeyWindow;
class XApplication;

// One input event of the application as the event translation sees it (made from a Qt event
// by XApplication, or directly by tests).
struct XInputEvent
{
    enum Type {
        LeftMouseDown, LeftMouseUp, RightMouseDown, RightMouseUp, OtherMouseDown, OtherMouseUp,
        MouseMoved, LeftMouseDragged, RightMouseDragged, OtherMouseDragged,
        KeyDown, KeyUp, FlagsChanged, ScrollWheel, Other
    };
    Type type = Other;
    QWindow *window = nullptr;      // the window the event belongs to, or none
    int windowNumber = 0;
    QPointF locationInWindow;       // for events with a window
    QPointF location;               // global position for events without a window
    QPointF windowOrigin;           // the window frame's origin (global)
    int buttonNumber = 0;           // other mouse buttons: 2 middle, 3 and up the further ones
    int clickCount = 0;
    int keyCode = -1;               // virtual key code (key events)
    bool isRepeat = false;
    unsigned modifierFlags = 0;     // modifier-flag bits, with the device bits of each side
    double deltaX = 0, deltaY = 0;  // scroll deltas (lines; positive: up / left)
    QKeyCombination keyCombination; // the key as a shortcut, for key equivalents
};

class XServer : public QObject
{
    Q_OBJECT
public:
    enum ServerState { NotStarted = 0, Starting = 1, Running = 2, Quitting = 3, Ended = 4 };
    enum TerminateReply { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };
    // Tags of the Window menu's items with their own enabling rule.
    enum { kShowX11Tag = 30, kBringAllToFrontTag = 40 };

    XServer();
    ~XServer() override;

    // The one delegate of the process.
    static XServer *oneXServer;

    int serverState() const { return m_serverState.load(); }
    std::recursive_timed_mutex &serverLock() { return m_serverLock; }
    bool sendServerEvents() const { return m_sendServerEvents; }
    bool quitWithoutQuery() const { return m_quitWithoutQuery; }
    void setQuitWithoutQuery(bool quit) { m_quitWithoutQuery = quit; }
    bool pendingAppQuitReply() const { return m_pendingAppQuitReply; }
    bool serverVisible() const { return m_serverVisible; }
    bool x11Active() const { return m_x11Active; }
    unsigned swallowedKey() const { return m_swallowedKey; }

    // --- Life cycle (called by XApplication) ---
    virtual void applicationWillFinishLaunching();
    virtual void applicationDidFinishLaunching();
    virtual TerminateReply applicationShouldTerminate();
    // A quit asked for while the answer to an earlier one is still to come.
    virtual void applicationShouldTerminateAgain() {}
    virtual void applicationWillTerminate();

    // Loads the display mode; false makes the application terminate before the server starts.
    virtual bool loadDisplayBundle();
    void startX();
    virtual void finishStartX();

    // The mode window's buttons and the full-screen help and switch panel.
    void startFullScreen();
    void startRootless();
    void closeHelpAndShow(QObject *sender);
    void showSwitchPanel();
    void showAction();

    // The X server thread's body.
    void run();
    // Whether the calling thread is the X server thread.
    bool isServerThread() const { return m_haveServerThread && pthread_equal(pthread_self(), m_serverThread); }

    // --- X clients ---
    virtual bool startXClients();
    void runClient(const QString &path);
    virtual void interruptClient();
    virtual bool isClientRunning();
    virtual void cleanupClient();
    void clientProcessDone(int status);
    virtual bool applicationOpenFile(const QString &path);
    static QString makeSafePath(const QString &path);
    static pid_t clientPID();

    // --- Events for the server ---
    void setRootClip(bool enable);
    void readPasteboard();
    void writePasteboard();
    void quitServer();
    // Stamps the record with the server's time and queues it for the server thread.
    virtual void sendXEvent(DarwinEventRecord event);

    // Handles one message from the server thread (main thread).
    void handlePortMessage(unsigned msgid, const QByteArray &data);
    // Delivers the messages the server thread has queued (main thread).
    void drainPortMessages();

    // Blocks or unblocks one signal for the calling thread only (numbers above 32 change nothing).
    static void setSignalBlocked(int signal, bool blocked);

    // --- Window and Dock menus ---
    void itemSelected(QAction *sender);
    void nextWindow();
    void previousWindow();
    void performClose();
    void performMiniaturize();
    void performZoom();
    void bringAllToFront();
    void bringTaggedWindowsToFront(long tag);
    // The Edit menu's actions (Command-X, -C, -V): the base has only copy, which queues a
    // pasteboard notice for the window manager.
    virtual void cut() {}
    virtual void copy();
    virtual void paste() {}
    virtual void setX11WindowList(const QList<QStringList> &list);
    virtual void setX11WindowCheck(int index);
    virtual bool validateMenuItem(QAction *item);
    QList<QStringList> x11WindowList() const { return m_windowList; }
    int checkedWindowItem() const { return m_checkedWindowItem; }
    // The menus (made on first use; a widgets application is needed).
    QMenu *windowMenu();
    QMenu *dockMenu();
    QMenu *applicationMenu();
    QMenu *editMenu();
    // The Help menu of the application (nullptr: none).
    virtual QMenu *helpMenu() { return nullptr; }
    // Puts the application's menus into a window's menu bar, around the window's own menus:
    // the application menu first, Edit behind File, then Window and Help. Once per bar.
    void addMenusToMenuBar(QMenuBar *bar);
    // The Dock menu the application adds to (a new menu the caller owns: the X11 window list,
    // then its own items), or nullptr when it has none and the window list stands alone.
    virtual QMenu *applicationDockMenu() { return nullptr; }
    // The tray icon's menu (made with the other menus, also where the desktop shows no tray):
    // the Dock menu's items, then the Window and application menus. updateTrayMenu() builds it
    // again, as the application does when its part of the Dock menu changes.
    QMenu *trayMenu();
    void updateTrayMenu();
    // Shows the image as the application's icon (its windows' icon and the tray icon).
    void setDockIconImage(const QImage &image);
    // Whether the window manager takes controller (or pasteboard) notifications.
    static bool wmTakesControllerEvents();
    static bool wmTakesPasteboardEvents();

    // --- Event translation (main thread) ---
    virtual bool translateEvent(const XInputEvent &event);
    bool getMousePosition(DarwinEventRecord *record, const XInputEvent *event, bool forceAsMouse = false);
    bool isSymbolicHotKeyEvent(const XInputEvent &event);
    bool shouldPerformKeyEquivalent(const XInputEvent &event) { (void)event; return true; }
    // The number the display mode knows a window by: the window plugin's native number of an
    // X11 frame's host window, 0 for the application's other windows.
    static int windowNumberOf(QWindow *window);
    // Performs the event as a key equivalent of the application's menus; true when one ran.
    virtual bool performKeyEquivalent(const XInputEvent &event);
    // Modifier flags with the left-side bit added where only the device-independent one is set.
    static unsigned completedFlags(unsigned flags);
    // The flags sent to X on a modifier change (Command turned into Control when asked).
    static unsigned flagsForServer(unsigned flags);

    // --- X11 activation, showing and hiding ---
    void activateX11(bool active);
    virtual void x11DidBecomeActive();
    virtual void x11DidResignActive();
    InvisibleKeyWindow *x11FocusPlaceholder();
    void windowBecameKey(QWindow *window);
    void showServer(bool show);
    void forceShowServer(bool show);
    void sendShowHide(bool show);
    void toggle();
    bool useAquaMenuBarInfo() const;
    void setUseAquaMenuBarInfo(bool use);
    QRect aquaMenuBarBox() const;

    // Application notifications.
    void applicationDidChangeScreenParameters();
    void applicationWillHide();
    virtual void applicationDidHide();
    virtual void applicationDidUnhide();
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Without a document: whether to open the untitled one (the application core's main
    // window), and opening it. The base has none.
    virtual bool applicationShouldOpenUntitledFile() const { return false; }
    virtual bool applicationOpenUntitledFile(QObject *sender) { (void)sender; return false; }
    virtual void applicationWillResignActive();
    void applicationDidResignActive();
    virtual void applicationWillBecomeActive();

    // The window that shows the in-memory screen while the server is shown full screen (when
    // the display mode shows none of its own).
    QWidget *rootWindow() const;

    // Grabs the host pointer for the application while an X client grabs the X pointer.
    void setHostPointerGrab(bool grabbed);

signals:
    void serverStarted();
    void serverEnded();

protected:
    // The menu-bar box from the primary screen's panel strip (rootless).
    void updateMenuBarBox();
    // The menu-bar box and its height (startX sets them from the first screen).
    static void setMenuBarBox(const QRect &box, int height);
    // Runs the alert of the quit decision; true for "Quit".
    virtual bool runQuitAlert();
    XApplication *application() const;

    std::atomic<int> m_serverState{NotStarted};
    std::recursive_timed_mutex m_serverLock;
    QStringList m_pendingClients;
    bool m_havePendingClients = false;
    bool m_serverVisible = false;
    bool m_rootlessMenuBarVisible = true;
    bool m_queueShowServer = true;
    bool m_quitWithoutQuery = false;
    bool m_pendingAppQuitReply = false;
    bool m_askingToQuit = false;        // the quit question runs: server messages wait for it
    unsigned long m_mouseState = 0;
    uint16_t m_swallowedKey = 0;
    bool m_sendServerEvents = false;
    bool m_x11Active = true;
    bool m_x11WasActive = false;
    QSet<QPair<int, unsigned>> m_symbolicHotKeys;
    bool m_haveSymbolicHotKeys = false;
    QList<QStringList> m_windowList;
    int m_checkedWindowItem = 0;
    pthread_t m_serverThread{};
    bool m_haveServerThread = false;

private:
    void watchTerminationSignals();
    void watchChildren();
    void reapClient();
    void buildMenus();
    void updateWindowListMenus();
    void checkKeyboardSeed();
    void showRootWindow(bool show);
    void validateMenu(QMenu *menu);

    QPointer<QWidget> m_modeWindow;
    QPointer<QWidget> m_helpWindow;
    QPointer<QWidget> m_switchWindow;
    QPointer<QMenu> m_windowMenu;
    QPointer<QAction> m_windowSeparator;
    QPointer<QMenu> m_dockMenu;
    QPointer<QMenu> m_applicationMenu;
    QPointer<QMenu> m_editMenu;
    QPointer<QSystemTrayIcon> m_trayIcon;
    QPointer<QMenu> m_trayMenu;     // the tray icon's menu: the Dock menu's items, then Window
    QPointer<QMenu> m_trayDockMenu; // the application's Dock menu shown there (it owns its separators)
    InvisibleKeyWindow *m_x11FocusPlaceholder = nullptr;
    QPointer<QWidget> m_rootWindow;
    QSocketNotifier *m_childNotifier = nullptr;
    bool m_leftPressSent = false;
    bool m_hostPointerGrabbed = false;
    bool m_rightPressSent = false;
    QPointF m_lastPoint;
    int m_lastKeymapSeed = 0;
};
