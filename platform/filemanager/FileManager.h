// The desktop's file manager as the product uses it: showing items selected in a window of the
// file manager, and moving items to the trash.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace tq::FileManager {

// Shows the items selected in the file manager (org.freedesktop.FileManager1 on the session
// bus); without one, opens the folder of the first item.
void revealItems(const QList<QUrl> &urls);
// Tests: where revealItems sends its items instead (none: the file manager).
void setRevealHandler(std::function<void(const QList<QUrl> &)> handler);

// Moves the items to the trash, in order, going on after a failure.
struct RecycleResult
{
    int moved = 0;
    QString failedPath; // the first item that could not be moved (empty: none failed)
    QString error;      // why
};
RecycleResult recycle(const QList<QUrl> &urls);

} // namespace tq::FileManager
