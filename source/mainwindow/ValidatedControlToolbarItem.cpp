#include "ValidatedControlToolbarItem.h"

#include "TQWindowController.h"

#include <QApplication>
#include <QMenu>
#include <QMetaMethod>

namespace tq {

namespace {

QByteArray methodName(const QString &selector)
{
    return selector.split(QLatin1Char(':'), Qt::SkipEmptyParts).join(QString()).toLatin1();
}

QString selectorOf(const QObject *object)
{
    return object ? object->property("selector").toString() : QString();
}

QObject *explicitTargetOf(const QObject *object)
{
    return object ? object->property("target").value<QObject *>() : nullptr;
}

} // namespace

bool respondsToSelector(const QObject *target, const QString &selector)
{
    if (!target || selector.isEmpty())
        return false;
    const QByteArray name = methodName(selector);
    const QMetaObject *meta = target->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Signal && m.name() == name)
            return true;
    }
    return false;
}

QObject *targetForAction(const QString &selector, QObject *explicitTarget, QObject *sender)
{
    if (explicitTarget)
        return respondsToSelector(explicitTarget, selector) ? explicitTarget : nullptr;
    auto *senderWidget = qobject_cast<QWidget *>(sender);
    QWidget *window = senderWidget ? senderWidget->window() : QApplication::activeWindow();
    QWidget *start = QApplication::focusWidget();
    if (!start || (window && start->window() != window))
        start = senderWidget ? senderWidget : window;
    for (QWidget *w = start; w; w = w->parentWidget())
        if (respondsToSelector(w, selector))
            return w;
    if (window) {
        QObject *controller = TQWindowController::windowDelegate(window);
        if (respondsToSelector(controller, selector))
            return controller;
    }
    if (respondsToSelector(qApp, selector))
        return qApp;
    return nullptr;
}

} // namespace tq

ValidatedControlToolbarItem::ValidatedControlToolbarItem(QWidget *control, QObject *parent)
    : QWidgetAction(parent), m_control(control)
{
    setDefaultWidget(control);
}

bool ValidatedControlToolbarItem::invokeValidation(QObject *target, const char *method,
                                                   QObject *item, bool *answer)
{
    const QMetaObject *meta = target->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.name() != method || m.parameterCount() != 1 || m.returnType() != QMetaType::Bool)
            continue;
        // The parameter must be a pointer to something the item is.
        QByteArray type = m.parameterTypes().at(0);
        if (type.startsWith("const "))
            type = type.mid(6);
        if (!type.endsWith('*'))
            continue;
        type.chop(1);
        if (!item->inherits(type.constData()))
            continue;
        bool result = false;
        QObject *argument = item;
        if (m.invoke(target, Qt::DirectConnection, QGenericReturnArgument("bool", &result),
                     QGenericArgument(m.parameterTypes().at(0).constData(), &argument))) {
            *answer = result;
            return true;
        }
    }
    return false;
}

void ValidatedControlToolbarItem::validate()
{
    // The menu form, as a menu item of the overflow menu would be validated.
    if (QAction *menuItem = m_menuForm; menuItem && !menuItem->menu()) {
        const QString selector = tq::selectorOf(menuItem);
        if (!selector.isEmpty()) {
            QObject *target = tq::targetForAction(selector, tq::explicitTargetOf(menuItem),
                                                  m_control ? static_cast<QObject *>(m_control) : menuItem);
            bool enabled = target != nullptr;
            if (target && !invokeValidation(target, "validateMenuItem", menuItem, &enabled))
                invokeValidation(target, "validateUserInterfaceItem", menuItem, &enabled);
            menuItem->setEnabled(enabled);
        }
    }

    // The control.
    QWidget *control = m_control;
    const QString selector = tq::selectorOf(control);
    if (!control || selector.isEmpty()) {
        setEnabled(true);
        if (control)
            control->setEnabled(true);
        return;
    }
    QObject *target = tq::targetForAction(selector, tq::explicitTargetOf(control), control);
    bool enabled = target != nullptr;
    if (target) {
        for (const char *method : {"validateControlToolbarItem", "validateToolbarItem",
                                   "validateUserInterfaceItem"})
            if (invokeValidation(target, method, this, &enabled))
                break;
    }
    setEnabled(enabled);
    control->setEnabled(enabled);
}
