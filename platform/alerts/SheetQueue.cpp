#include "alerts/SheetQueue.h"

#include <QHash>
#include <QPointer>

#include <deque>

namespace tq {

namespace {

struct Pending
{
    QPointer<QDialog> sheet;
    SheetQueue::Handler handler;
};

struct WindowSheets
{
    QPointer<QDialog> current;
    std::deque<Pending> queue;
};

QHash<QWidget *, WindowSheets> &table()
{
    static QHash<QWidget *, WindowSheets> t;
    return t;
}

void show(QWidget *window, QDialog *sheet, SheetQueue::Handler handler);
void watchForeign(QWidget *window, QDialog *dialog);

// The window's sheet is gone: the next queued one begins (after any window-modal dialog shown
// outside the queue that still holds the window).
void resume(QWidget *window)
{
    auto it = table().find(window);
    if (it == table().end() || it->current)
        return;
    if (QDialog *held = SheetQueue::attachedSheet(window)) {
        watchForeign(window, held);
        return;
    }
    while (!it->queue.empty()) {
        Pending next = std::move(it->queue.front());
        it->queue.pop_front();
        if (next.sheet) {
            show(window, next.sheet, std::move(next.handler));
            return;
        }
    }
    table().erase(it);
}

// A window-modal dialog shown outside the queue (a file panel) holds the window like a sheet;
// the queue goes on when it ends or goes away.
void watchForeign(QWidget *window, QDialog *dialog)
{
    if (dialog->property("_tq_sheet_queue_foreign").toBool())
        return;
    dialog->setProperty("_tq_sheet_queue_foreign", true);
    QPointer<QWidget> win(window);
    const auto goOn = [win] {
        if (win)
            resume(win);
    };
    QObject::connect(dialog, &QDialog::finished, win, goOn, Qt::QueuedConnection);
    QObject::connect(dialog, &QObject::destroyed, win, goOn, Qt::QueuedConnection);
}

void sheetEnded(QWidget *window, QDialog *sheet, int code, const SheetQueue::Handler &handler)
{
    if (handler)
        handler(code);
    sheet->hide();
    auto it = table().find(window);
    if (it == table().end())
        return;
    if (it->current == sheet)
        it->current = nullptr;
    while (!it->queue.empty()) {
        Pending next = std::move(it->queue.front());
        it->queue.pop_front();
        if (next.sheet) {
            show(window, next.sheet, std::move(next.handler));
            return;
        }
    }
    if (!it->current)
        table().erase(it);
}

void show(QWidget *window, QDialog *sheet, SheetQueue::Handler handler)
{
    WindowSheets &ws = table()[window];
    ws.current = sheet;
    auto conn = std::make_shared<QMetaObject::Connection>();
    QPointer<QWidget> win(window);
    *conn = QObject::connect(sheet, &QDialog::finished, sheet, [conn, win, sheet, handler](int code) {
        QObject::disconnect(*conn);
        if (win)
            sheetEnded(win, sheet, code, handler);
        else if (handler)
            handler(code);
    });
    if (sheet->parentWidget() != window)
        sheet->setParent(window, sheet->windowFlags() | Qt::Sheet | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

} // namespace

void SheetQueue::beginSheet(QWidget *window, QDialog *sheet, Handler handler)
{
    if (!window || !sheet)
        return;
    if (!window->property("_tq_sheet_queue_watched").toBool()) {
        window->setProperty("_tq_sheet_queue_watched", true);
        QObject::connect(window, &QObject::destroyed, [window] { table().remove(window); });
    }
    if (QDialog *attached = attachedSheet(window)) {
        WindowSheets &ws = table()[window];
        ws.queue.push_back({sheet, std::move(handler)});
        if (attached != ws.current)
            watchForeign(window, attached);
        return;
    }
    show(window, sheet, std::move(handler));
}

void SheetQueue::endSheet(QDialog *sheet, int returnCode)
{
    if (sheet)
        sheet->done(returnCode);
}

QDialog *SheetQueue::attachedSheet(QWidget *window)
{
    auto it = table().constFind(window);
    if (it != table().constEnd() && it->current)
        return it->current;
    if (!window)
        return nullptr;
    for (QDialog *d : window->findChildren<QDialog *>(Qt::FindDirectChildrenOnly))
        if (d->isVisible() && d->windowModality() == Qt::WindowModal)
            return d;
    return nullptr;
}

int SheetQueue::queuedCount(QWidget *window)
{
    auto it = table().constFind(window);
    return it == table().constEnd() ? 0 : int(it->queue.size());
}

} // namespace tq
