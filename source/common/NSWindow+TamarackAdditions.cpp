#include "NSWindow+TamarackAdditions.h"

namespace TamarackAdditions {

void tq_beginSheetCompletionHandler(QWidget *window, QDialog *sheet, std::function<void(int)> handler)
{
    tq::SheetQueue::beginSheet(window, sheet, std::move(handler));
}

void tq_endSheet(QDialog *sheet)
{
    tq::SheetQueue::endSheet(sheet, tq::ModalResponseStop);
}

void tq_beginSheetModalForWindowCompletionHandler(const tq::Alert &alert, QWidget *window,
                                                   std::function<void(const tq::AlertResponse &)> handler)
{
    tq::AlertPresenter::current().beginSheet(alert, window, std::move(handler));
}

} // namespace TamarackAdditions
