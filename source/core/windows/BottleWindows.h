// How the application's menus and the main window open the bottle windows. Each function does
// the whole action: the sheets run on the given window (application-modal without one) and,
// when a bottle was made, add it to the bottle collection and post "BottleCollectionChanged"
// with the poster as object; the other windows are fire-and-forget (they own themselves).
// Main thread only.
#pragma once

#include "EngineInterface.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class LauncherApp;
class QObject;
class QWidget;

namespace bottlewindows {

using BottleAdded = std::function<void(const BottleRef &bottle)>;

// New bottle from a template.
void newBottle(QWidget *window, QObject *poster = nullptr, BottleAdded added = {});
// A copy of source, proposed as "copy of <source>".
void duplicateBottle(QWidget *window, const BottleRef &source, QObject *poster = nullptr, BottleAdded added = {});
// A bottle restored from a ".tqarchive", proposed under the archive's name without extension.
void importBottleArchive(QWidget *window, const QUrl &archive, QObject *poster = nullptr, BottleAdded added = {});
// Lets the user choose a ".tqarchive" first.
void chooseAndImportBottleArchive(QWidget *window, QObject *poster = nullptr, BottleAdded added = {});
// A copy of the bottle published for all users (managed).
void publishBottle(QWidget *window, const BottleRef &source, QObject *poster = nullptr, BottleAdded added = {});
// The update window for these bottles (none: the product upgrade alone).
void updateBottles(const QList<BottleRef> &bottles);

// Run Command: for a bottle (none: the default one), for a file to run, or for a launcher.
void openRunCommand(const BottleRef &bottle = {}, const QString &fileToRun = {},
                    const std::shared_ptr<LauncherApp> &launcher = {});
// The first-bottle window for a Windows program opened while there is no bottle.
void openNoBottle(const QString &fileToLaunch);
// A Windows program opened without a bottle: the first-bottle window when there is no bottle
// at all, else Run Command with the file.
void openProgramWithoutBottle(const QString &path);

} // namespace bottlewindows
