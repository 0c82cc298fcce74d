// What the bottle windows share: the template list of the creation windows, engine work on a
// detached thread with its result delivered on the main thread, the product root, and running
// a window as a sheet of another.
#pragma once

#include "EngineInterface.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "thread/MainThread.h"

#include <functional>
#include <thread>

namespace bottlewindows {

// The templates the engine offers, as {"name", "displayName", "sortKey"} sorted by their sort
// keys element by element; *selected becomes "winxp" when it is offered, else the engine's
// first template (unchanged when the engine offers none).
QVariantList loadTemplates(QString *selected);

// Runs work on a detached thread; done gets its answer on the main thread (the thread waits
// for it) unless context is gone by then.
template <typename Result>
void runDetached(std::function<Result()> work, QObject *context, std::function<void(const Result &)> done)
{
    QPointer<QObject> guard(context);
    std::thread([work = std::move(work), guard, done = std::move(done)] {
        const Result result = work();
        tq::runOnMainThread(
            [&] {
                if (guard)
                    done(result);
            },
            true);
    }).detach();
}

// Makes a bottle with work (an engine creation, copy or restore) on a detached thread; back on
// the main thread, made gets the engine's bottle of that name, or failed the reason (the
// engine's text, or that the bottle it made cannot be found).
void makeBottle(QObject *context, const QString &name, std::function<tq::engine::ChangeResult()> work,
                std::function<void(const BottleRef &)> made, std::function<void(const QString &)> failed);
// The alert "Bottle creation failed" with the reason, as a sheet of window.
void showCreationFailed(QWidget *window, const QString &reason);

// The product root (the folder of bin/ and lib/).
QString productRoot();

// Runs a Windows program file in a bottle the way the application delegate opens one; until
// the application gives its own way (setRunClientHandler), through the wine wrapper.
void runClientInBottle(const QString &path, const QString &bottle);
void setRunClientHandler(std::function<void(const QString &path, const QString &bottle)> handler);

// The main window, shown, for sheets opened from elsewhere (documents, menus), and the object
// that posts the collection's changes; the application gives them (none: no window).
QWidget *shownMainWindow();
QObject *mainWindowPoster();
void setMainWindowProvider(std::function<QWidget *()> showWindow, QObject *poster);

// Refreshes the programs folder (a new shortcut becomes a launcher); the application gives how.
void refreshPrograms();
void setRefreshProgramsHandler(std::function<void()> handler);

// The application's system information (the end of a Run Command log's header).
QString systemInformation();
void setSystemInformationProvider(std::function<QString()> provider);

// Opens a help anchor of the product's help book (its page in the help folder of the main
// bundle's resources, else the product's online help).
void showHelpAnchor(const QString &anchor);

// Shows dialog as a sheet of parent (window-modal, queued behind another sheet of it), or as
// an application-modal dialog without a parent; finished gets the return code.
void beginSheet(QWidget *parent, QDialog *dialog, std::function<void(int)> finished);

} // namespace bottlewindows
