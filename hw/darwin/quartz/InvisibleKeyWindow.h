// The invisible window that holds key and main status while X11 windows are the active part of
// the application, so that key events keep reaching the event translation and the native
// windows of the application lose their key status.
#pragma once

#include <QTimer>
#include <QWidget>

class InvisibleKeyWindow : public QWidget
{
    Q_OBJECT
public:
    // A borderless, transparent 100x100 window at (50, 50) that ignores the mouse and stays out
    // of the window lists. window: the window whose workspace behaviour it follows (may be null).
    explicit InvisibleKeyWindow(QWidget *window = nullptr);

    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }
    // The placeholder offers no window actions.
    static bool respondsToAction(const char *action);

    // Orders the window directly below the window with that native number.
    void orderBelowWindowNumber(quintptr number);
    // Asks for orderBelowWindowNumber on the next turn of the event loop.
    void orderBelowWindowNumberLater(quintptr number);
    // Cancels the requests asked for later.
    void cancelPendingRequests();

    // Grabs the host pointer for the application (events outside its windows come here) or
    // gives the grab up.
    void grabHostPointer(bool grab);

    void makeKeyAndOrderFront();
    void makeMainAndKey();
    void orderBack();
    void orderOut();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void hideOnHost();

    QTimer m_pending;
    quintptr m_pendingNumber = 0;
};
