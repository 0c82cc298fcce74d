// Sheets: dialogs shown modal to one window. A window shows one sheet at a time; a sheet begun
// while another is attached waits in that window's first-in-first-out queue and appears when
// the one before it has ended. Main thread only.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>

namespace tq {

// The return code of a sheet ended without one (endSheet without a code).
constexpr int ModalResponseStop = -1000;

class SheetQueue
{
public:
    using Handler = std::function<void(int returnCode)>;

    // Shows sheet as a window-modal dialog of window now, or queues it when window already has
    // a sheet. When the sheet ends (QDialog::done, accept, reject or endSheet) the handler (may
    // be empty) gets its return code, the sheet is hidden, and the next queued sheet of the
    // window begins. The caller keeps ownership of the dialog.
    static void beginSheet(QWidget *window, QDialog *sheet, Handler handler);

    // Ends a sheet with a return code.
    static void endSheet(QDialog *sheet, int returnCode = ModalResponseStop);

    // The sheet shown on window now (one begun here, or any visible window-modal dialog of
    // the window), or nullptr.
    static QDialog *attachedSheet(QWidget *window);

    // How many sheets wait behind the attached one.
    static int queuedCount(QWidget *window);
};

} // namespace tq
