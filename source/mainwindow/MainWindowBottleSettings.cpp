// The main window's bottle setting commands: the X Window System driver and high-resolution
// mode (both reboot the bottle after a confirmation) and CSMT (changed at once). The engine
// changes the setting on the global thread pool; the bottle's quit sequence is then completed
// by the collection on the main thread.
#include "MainWindowController.h"

#include "BottleCollection.h"
#include "EngineInterface.h"

#include "alerts/AlertPresenter.h"
#include "thread/MainThread.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

const char kRebootText[] = "Changing this setting will reboot the bottle and cause any running applications in the "
                           "bottle to quit. Are you sure you want to do this?";

// After "Reboot Bottle and …": preQuit, the change on a worker, then the rest of the quit.
// post shows the value the change read back.
void confirmReboot(QWidget *window, const tq::Alert &alert, const BottleRef &bottle,
                   std::function<void()> change, std::function<void()> post)
{
    tq::AlertPresenter::current().beginSheet(alert, window, [bottle, change, post](const tq::AlertResponse &r) {
        if (r.code != tq::AlertFirstButtonReturn)
            return;
        bottle->preQuit();
        QThreadPool::globalInstance()->start([bottle, change, post] {
            change();
            tq::runOnMainThread([bottle, post] {
                post();
                if (BottleCollection *collection = BottleCollection::sharedCollection())
                    collection->resetBottleDidPreQuit(bottle, true);
            }, false);
        });
    });
}

} // namespace

void MainWindowController::toggleBottleUsesX11(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (!bottle)
        return;
    const bool enable = !bottle->isX11Driver();
    tq::Alert alert;
    if (enable) {
        alert.messageText = tr("Enable X Window System");
        alert.informativeText =
            tr("Enabling the X Window System may cause the Windows applications you use with %1 to change their "
               "behavior or stop working. Also, changing this setting will reboot the bottle and cause any running "
               "applications in the bottle to quit. Are you sure you want to do this?")
                .arg(QStringLiteral("Tamarack"));
        alert.buttons = {tr("Reboot Bottle and Enable X Window System"), tr("Cancel")};
    } else {
        alert.messageText = tr("Disable X Window System");
        alert.informativeText = tr(kRebootText);
        alert.buttons = {tr("Reboot Bottle and Disable X Window System"), tr("Cancel")};
    }
    alert.escapeButton = 1;
    confirmReboot(window(), alert, bottle, [bottle, enable] {
        enable ? bottle->enableX11Driver() : bottle->disableX11Driver();
    }, [bottle] { bottle->postLoadIsX11Driver(); });
}

void MainWindowController::toggleBottleCSMT(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (!bottle)
        return;
    const bool enable = bottle->isCSMTDisabled();
    QThreadPool::globalInstance()->start([bottle, enable] {
        enable ? bottle->enableCSMT() : bottle->disableCSMT();
        // The menu's check mark follows the value the change read back.
        tq::runOnMainThread([bottle] { bottle->postLoadIsCSMTDisabled(); }, false);
    });
}

void MainWindowController::toggleBottleHighResolution(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (!bottle)
        return;
    const bool enable = !bottle->isHighResolution();
    tq::Alert alert;
    if (enable) {
        // A high-density screen (more pixels than points) gains from the mode; others blur.
        int dense = 0, standard = 0;
        for (QScreen *screen : QGuiApplication::screens())
            (screen->devicePixelRatio() > 1.0 ? dense : standard)++;
        QString text = tr("WARNING: Many Windows applications render incorrectly in high resolution mode.")
                       + QStringLiteral("\n\n");
        if (dense == 0)
            text += tr("NOTE: Your Mac does not have any Retina displays that would benefit from high resolution "
                       "mode. Enabling it will just make things look blurry.")
                    + QStringLiteral("\n\n");
        else if (standard > 0)
            text += tr("NOTE: Your Mac has a mix of Retina and non-Retina displays. High resolution mode will make "
                       "things look better on your Retina displays but worse on your non-Retina displays.")
                    + QStringLiteral("\n\n");
        text += tr(kRebootText);
        alert.messageText = tr("Enable High Resolution");
        alert.informativeText = text;
        alert.buttons = {tr("Reboot Bottle and Enable High Resolution Mode"), tr("Cancel")};
    } else {
        alert.messageText = tr("Disable High Resolution");
        alert.informativeText = tr(kRebootText);
        alert.buttons = {tr("Reboot Bottle and Disable High Resolution Mode"), tr("Cancel")};
    }
    alert.escapeButton = 1;
    confirmReboot(window(), alert, bottle, [bottle, enable] {
        enable ? bottle->enableHighResolution() : bottle->disableHighResolution();
    }, [bottle] { bottle->postLoadIsHighResolution(); });
}
