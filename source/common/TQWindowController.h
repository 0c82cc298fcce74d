// Base window controller.
//
// - The controller is always its window's delegate (windowDelegate()): when the window it loads
//   already has another delegate, an assertion fails with "Window %p should not have a
//   delegate; TQWindowController %p needs to be the delgate.\n".
// - With ownsSelf set the controller owns itself: nobody else deletes it, and it deletes itself
//   (deferred, from the event loop) when its window closes. For a fire-and-forget window the
//   creator calls showWindow(), then setOwnsSelf(true), and forgets its pointer. Setting it back
//   to false gives the controller up the same way (deleted from the event loop); setting the
//   value it already has does nothing.
// - showWindow() centres the window when it has a frame-autosave name and the standard user
//   defaults hold nothing under "NSWindow Frame <name>"; the frame is saved there when the
//   window closes and restored when it is loaded.
// - Key-value coding goes through declared properties only (see TQObject).
// Main thread only.
#pragma once

#include "TQObject.h"

#include <QPointer>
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
    void restoreFrame();
    QPointer<QWidget> m_window;
    bool m_ownsSelf = false;
    bool m_closing = false;
    QString m_autosaveName; // null: no autosave name
};
