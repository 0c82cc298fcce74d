// A toolbar item whose control is enabled (and may be labelled) by the target of the control's
// action, and whose menu form (the item in the toolbar's overflow menu) is validated the same
// way. Actions are selectors ("deleteBottle:") kept in the control's and the menu item's
// "selector" property, with an optional explicit "target" (a QObject*) beside it.
//
// A target answers a selector when it has a slot or invokable method of that name (colons
// dropped). Without an explicit target the action goes to the first that answers, from the
// focus widget of the control's window (else the control) up through its parents, then the
// window's controller, then the application. The target validates with the first of
// validateControlToolbarItem, validateToolbarItem and validateUserInterfaceItem that it has
// (invoked with the item, answering bool).
#pragma once

#include <QPointer>
#include <QWidgetAction>

namespace tq {

bool respondsToSelector(const QObject *target, const QString &selector);
// The object that the action would go to from `sender`, or nullptr when none answers it.
QObject *targetForAction(const QString &selector, QObject *explicitTarget, QObject *sender);

} // namespace tq

class ValidatedControlToolbarItem : public QWidgetAction
{
    Q_OBJECT
public:
    // The item shows `control` (its view) in the toolbar.
    ValidatedControlToolbarItem(QWidget *control, QObject *parent = nullptr);

    QWidget *control() const { return m_control; }
    QAction *menuFormRepresentation() const { return m_menuForm; }
    void setMenuFormRepresentation(QAction *action) { m_menuForm = action; }

    // Run by the toolbar's owner whenever it validates its items.
    void validate();

private:
    static bool invokeValidation(QObject *target, const char *method, QObject *item, bool *answer);
    QPointer<QWidget> m_control;
    QPointer<QAction> m_menuForm;
};
