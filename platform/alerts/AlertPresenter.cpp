#include "alerts/AlertPresenter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>

namespace tq {

namespace {

AlertPresenter *currentPresenter = nullptr;

QMessageBox *makeBox(const Alert &alert, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    switch (alert.style) {
    case AlertStyle::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case AlertStyle::Informational:
        box->setIcon(QMessageBox::Information);
        break;
    case AlertStyle::Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    if (!alert.icon.isNull())
        box->setIconPixmap(QPixmap::fromImage(alert.icon).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const QStringList titles =
        alert.buttons.isEmpty() ? QStringList{QCoreApplication::translate("Alert", "OK")} : alert.buttons;
    for (int i = 0; i < titles.size(); ++i) {
        QPushButton *b = box->addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        b->setProperty("_tq_alert_index", i);
        if (i == 0)
            box->setDefaultButton(b);
        if (i == alert.escapeButton)
            box->setEscapeButton(b);
    }
    if (alert.showsSuppressionButton) {
        auto *check = new QCheckBox(alert.suppressionButtonTitle.isEmpty()
                                        ? QCoreApplication::translate("Alert", "Do not show this message again")
                                        : alert.suppressionButtonTitle);
        box->setCheckBox(check);
    }
    if (alert.accessoryView) {
        if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
            grid->addWidget(alert.accessoryView, grid->rowCount(), 0, 1, grid->columnCount());
        else
            alert.accessoryView->setParent(box);
    }
    return box;
}

AlertResponse responseOf(QMessageBox *box)
{
    AlertResponse r;
    QAbstractButton *clicked = box->clickedButton();
    r.code = clicked && clicked->property("_tq_alert_index").isValid()
                 ? AlertFirstButtonReturn + clicked->property("_tq_alert_index").toInt()
                 : ModalResponseStop;
    r.suppressed = box->checkBox() && box->checkBox()->isChecked();
    return r;
}

// Hands a scripted answer to the handler from the event loop, as a shown alert would.
void answerLater(const AlertPresenter::Handler &handler, const AlertResponse &r)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handler, r] {
            if (handler)
                handler(r);
        },
        Qt::QueuedConnection);
}

} // namespace

AlertPresenter &AlertPresenter::current()
{
    static MessageBoxPresenter defaultPresenter;
    return currentPresenter ? *currentPresenter : defaultPresenter;
}

void AlertPresenter::setCurrent(AlertPresenter *presenter)
{
    currentPresenter = presenter;
}

void AlertPresenter::show(const Alert &alert, Handler handler)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alert, handler] {
            const AlertResponse r = runModal(alert);
            if (handler)
                handler(r);
        },
        Qt::QueuedConnection);
}

AlertResponse MessageBoxPresenter::runModal(const Alert &alert)
{
    QMessageBox *box = makeBox(alert, nullptr);
    box->exec();
    const AlertResponse r = responseOf(box);
    delete box;
    return r;
}

void MessageBoxPresenter::beginSheet(const Alert &alert, QWidget *window, Handler handler)
{
    if (!window) {
        AlertPresenter::show(alert, handler);
        return;
    }
    QMessageBox *box = makeBox(alert, window);
    SheetQueue::beginSheet(window, box, [box, handler](int) {
        const AlertResponse r = responseOf(box);
        box->deleteLater();
        if (handler)
            handler(r);
    });
}

void MessageBoxPresenter::show(const Alert &alert, Handler handler)
{
    QMessageBox *box = makeBox(alert, nullptr);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, [box, handler](int) {
        const AlertResponse r = responseOf(box);
        box->hide();
        box->deleteLater();
        if (handler)
            handler(r);
    });
    box->show();
}

AlertResponse ScriptedAlertPresenter::next(const Alert &alert, bool sheet, QWidget *window)
{
    m_shown.append({alert.messageText, alert.informativeText, alert.buttons, alert.style,
                    alert.showsSuppressionButton, sheet, window});
    delete alert.accessoryView;
    if (m_script.empty())
        return AlertResponse{};
    AlertResponse r = m_script.front();
    m_script.pop_front();
    return r;
}

AlertResponse ScriptedAlertPresenter::runModal(const Alert &alert)
{
    return next(alert, false, nullptr);
}

void ScriptedAlertPresenter::beginSheet(const Alert &alert, QWidget *window, Handler handler)
{
    const AlertResponse r = next(alert, true, window);
    answerLater(handler, r);
}

void ScriptedAlertPresenter::show(const Alert &alert, Handler handler)
{
    const AlertResponse r = next(alert, false, nullptr);
    if (m_hold) {
        m_up.emplace_back(handler, r);
        return;
    }
    answerLater(handler, r);
}

bool ScriptedAlertPresenter::answerShown()
{
    if (m_up.empty())
        return false;
    auto [handler, r] = m_up.front();
    m_up.pop_front();
    if (handler)
        handler(r);
    return true;
}

} // namespace tq
