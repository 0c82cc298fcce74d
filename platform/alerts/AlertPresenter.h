// Alerts, modal or as sheets, all shown through one presenter. The application uses the
// message-box presenter; a test installs a ScriptedAlertPresenter, reads what would have been
// shown and chooses the buttons.
#pragma once

#include "alerts/SheetQueue.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>

namespace tq {

enum AlertReturn {
    AlertFirstButtonReturn = 1000,
    AlertSecondButtonReturn = 1001,
    AlertThirdButtonReturn = 1002,
};

enum class AlertStyle { Warning, Informational, Critical };

struct Alert
{
    QString messageText;
    QString informativeText;
    QStringList buttons;          // first is the default button; none: one "OK" button
    int escapeButton = -1;        // index of the button that Escape chooses, or -1
    AlertStyle style = AlertStyle::Warning;
    bool showsSuppressionButton = false;
    QString suppressionButtonTitle; // empty: "Do not show this message again"
    QWidget *accessoryView = nullptr; // owned by the alert once shown
    QImage icon;                      // shown in place of the style's icon when set
};

struct AlertResponse
{
    int code = AlertFirstButtonReturn; // AlertFirstButtonReturn + index of the chosen button
    bool suppressed = false;           // state of the suppression check box
};

class AlertPresenter
{
public:
    using Handler = std::function<void(const AlertResponse &)>;
    virtual ~AlertPresenter() = default;

    // Shows the alert application-modal and answers the choice.
    virtual AlertResponse runModal(const Alert &alert) = 0;
    // Shows the alert as a sheet of window (queued behind a sheet already shown there) and
    // calls the handler (may be empty) with the choice. Without a window it is shown modal
    // and the handler is called from the event loop.
    virtual void beginSheet(const Alert &alert, QWidget *window, Handler handler) = 0;
    // Shows the alert application-modal and returns at once; the handler (may be empty) gets
    // the choice from the event loop once the user has answered. (By default: runModal from
    // the event loop.)
    virtual void show(const Alert &alert, Handler handler);

    // The presenter in use (main thread). setCurrent(nullptr) restores the message boxes.
    static AlertPresenter &current();
    static void setCurrent(AlertPresenter *presenter);
};

// QMessageBox for modal alerts and window-modal sheets (through SheetQueue).
class MessageBoxPresenter : public AlertPresenter
{
public:
    AlertResponse runModal(const Alert &alert) override;
    void beginSheet(const Alert &alert, QWidget *window, Handler handler) override;
    void show(const Alert &alert, Handler handler) override;
};

// For tests: records every alert and answers from a script.
class ScriptedAlertPresenter : public AlertPresenter
{
public:
    struct Shown
    {
        QString messageText;
        QString informativeText;
        QStringList buttons;
        AlertStyle style;
        bool showsSuppressionButton;
        bool asSheet;
        QPointer<QWidget> window;
    };

    ScriptedAlertPresenter() : m_previous(&AlertPresenter::current()) { setCurrent(this); }
    ~ScriptedAlertPresenter() override { setCurrent(m_previous == this ? nullptr : m_previous); }

    // Answers given in order; when none is left the first button is chosen.
    void queueResponse(const AlertResponse &response) { m_script.push_back(response); }
    void queueButton(int code) { m_script.push_back({code, false}); }

    const QList<Shown> &shown() const { return m_shown; }

    AlertResponse runModal(const Alert &alert) override;
    // The handler is called from the event loop, never before beginSheet returns.
    void beginSheet(const Alert &alert, QWidget *window, Handler handler) override;
    // Recorded as shown; with holdShown() set the alert stays up until answerShown().
    void show(const Alert &alert, Handler handler) override;
    void holdShown(bool hold) { m_hold = hold; }
    // Answers the alert held up by show(); false when none is up.
    bool answerShown();

private:
    AlertResponse next(const Alert &alert, bool sheet, QWidget *window);
    AlertPresenter *m_previous;
    std::deque<AlertResponse> m_script;
    QList<Shown> m_shown;
    bool m_hold = false;
    std::deque<std::pair<Handler, AlertResponse>> m_up;
};

} // namespace tq
