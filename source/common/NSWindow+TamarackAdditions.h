// Sheets that queue behind a sheet already shown on the window instead of failing, and alerts
// shown as such sheets (through the alert presenter, which tests can script). Main thread.
#pragma once

#include "alerts/AlertPresenter.h"
#include "alerts/SheetQueue.h"

#include <QDialog>
#include <QWidget>

#include <functional>

namespace TamarackAdditions {

// Begins sheet on window now, or after the sheets already shown or waiting there. The handler
// (may be empty) gets the sheet's return code; the sheet is then closed and the next one
// begins.
void tq_beginSheetCompletionHandler(QWidget *window, QDialog *sheet, std::function<void(int)> handler);

// Ends a sheet with the default return code (tq::ModalResponseStop).
void tq_endSheet(QDialog *sheet);

// Shows an alert as a sheet of window, waiting its turn behind other sheets there.
void tq_beginSheetModalForWindowCompletionHandler(const tq::Alert &alert, QWidget *window,
                                                   std::function<void(const tq::AlertResponse &)> handler);

} // namespace TamarackAdditions
