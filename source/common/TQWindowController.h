// Base window controller.
//
// - The controller is always its window's delegate (windowDelegate()): when the window it loads
//   already has another delegate, an assertion fails with "Window %p should not have a
//   delegate; TQWindowController %p needs to be the delgate.\n".
// - Holds: the creator holds the controller from its construction until it calls release()
//   (or deletes it itself); ownsSelf is one more hold, the controller's own, given up when its
//   window closes or with setOwnsSelf(false). The controller is deleted (deferred, from the
//   event loop) when the last hold is given up, never while its creator still holds it. For a
//   fire-and-forget window the creator calls showWindow(), setOwnsSelf(true) and release(), and
//   forgets its pointer. Setting the value ownsSelf already has does nothing.
// - showWindow() centres the window when it has a frame-autosave name and the standard user
//   defaults hold nothing under "NSWindow Frame <name>"; the frame is saved there whenever the
//   shown window moves or changes size (shortly after, once per burst), when it closes and when
//   the application quits, and restored when it is loaded.
// - Key-value coding goes through declared properties only (see TQObject).
// Main thread only.
#pragma once

#include "TQObject.h"

#include <QPointer>
#include <QTimer>
#include <QString>
#include <QWidget>

class TQWindowController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ownsSelf READ ownsSelf WRITE setOwnsSelf)
public:
    explicit TQWindowController(QObject *parent = nullptr);
    ~TQWindowController() override;

    static bool accessInstanceVariablesDirectly() { return false; }

    QWidget *window(); // loads the window on first use
    bool isWindowLoaded() const { return !m_window.isNull(); }

    bool ownsSelf() const { return m_ownsSelf; }
    void setOwnsSelf(bool ownsSelf);
    // The creator gives up its hold.
    void release();

    QString windowFrameAutosaveName() const { return m_autosaveName; }
    void setWindowFrameAutosaveName(const QString &name);

    virtual void showWindow(QObject *sender = nullptr);
    void close();

    // The window-delegate relation of a top-level widget.
    static QObject *windowDelegate(const QWidget *window);
    static void setWindowDelegate(QWidget *window, QObject *delegate);

    QVariant valueForKey(const QString &key) const { return TQKeyValueCoding::valueForKey(this, key); }
    void setValueForKey(const QVariant &value, const QString &key)
    {
        TQKeyValueCoding::setValueForKey(this, value, key);
    }

    // The "NSWindow Frame <name>" key of an autosave name.
    static QString frameKey(const QString &autosaveName) { return QStringLiteral("NSWindow Frame ") + autosaveName; }

protected:
    // Makes the window (a subclass builds its Designer form). Default: an empty top-level widget.
    virtual QWidget *loadWindow();
    // Subclasses call up to this when they override it.
    virtual void windowDidLoad();
    // The delegate's will-close step for a closing window (only this controller's own window
    // changes anything). Subclasses call up to this when they override it.
    virtual void windowWillClose(QWidget *closingWindow);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void saveFrame();
    void saveFrameSoon();
    void restoreFrame();
    void giveUpHold();
    QPointer<QWidget> m_window;
    bool m_ownsSelf = false;
    int m_holds = 1; // the creator's, and the controller's own while ownsSelf
    bool m_closing = false;
    QString m_autosaveName; // null: no autosave name
    QTimer *m_frameSaveTimer = nullptr;
};
