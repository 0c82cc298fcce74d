// The main window's simpler bottle commands: Find, revealing a new bottle, rename in place, the
// default bottle, the C: drive, the web browser reset, installing software, Run Command, quit
// and force quit. Each relies on its item's validation (MainWindowValidation.cpp) for its
// preconditions; without a bottle the commands that need one do nothing.
#include "MainWindowController.h"

#include "BottleCollection.h"
#include "BottleWindows.h"
#include "EngineInterface.h"
#include "Q9InstallWizardController.h"
#include "SystemLog.h"

#include "alerts/AlertPresenter.h"
#include "thread/MainThread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPointer>
#include <QThreadPool>
#include <QTreeView>
#include <QUrl>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

} // namespace

void MainWindowController::find(QObject *)
{
    for (QAction *item : std::as_const(m_toolbarItems))
        if (item->isEnabled() && item->objectName() == QLatin1String("AppSearchField") && m_searchField) {
            m_searchField->setFocus(Qt::ShortcutFocusReason);
            if (m_searchField->hasFocus() || m_window->focusWidget() == m_searchField)
                return;
        }
}

// The bottle pane opens when it is collapsed, and the bottle's row scrolls into view; nothing is
// selected.
void MainWindowController::revealNewBottle(const BottleRef &bottle)
{
    if (!bottle || !m_bottleSourceView)
        return;
    if (!m_bottleViewShowing)
        toggleBottlesView();
    for (int group = 0; group < m_bottleTreeController.rowCount(); ++group) {
        const QModelIndex parent = m_bottleTreeController.index(group, 0);
        for (int row = 0; row < m_bottleTreeController.rowCount(parent); ++row) {
            const QModelIndex index = m_bottleTreeController.index(row, 0, parent);
            if (index.data(BottleSourceListModel::BottleRole).value<BottleRef>() == bottle) {
                m_bottleSourceView->scrollTo(index);
                return;
            }
        }
    }
}

// Edits the name in place in the clicked row, else the selected one; the edited name reaches the
// bottle node, which renames the bottle.
void MainWindowController::renameBottle(QObject *)
{
    if (!m_bottleSourceView)
        return;
    QModelIndex row = m_clickedRow.isValid() ? QModelIndex(m_clickedRow) : m_bottleSourceView->currentIndex();
    if (!m_clickedRow.isValid()) {
        const QModelIndexList selected = m_bottleSourceView->selectionModel()->selectedRows();
        if (selected.size() == 1)
            row = selected.first();
    }
    if (!row.isValid())
        return;
    const QModelIndex name = row.siblingAtColumn(0);
    m_bottleSourceView->setCurrentIndex(name);
    m_bottleSourceView->edit(name);
    if (auto *editor = qobject_cast<QLineEdit *>(m_bottleSourceView->indexWidget(name)))
        editor->selectAll();
    else if (auto *focused = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
        focused->selectAll();
}

void MainWindowController::toggleDefaultBottle(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (BottleCollection *collection = BottleCollection::sharedCollection(); collection && bottle)
        collection->toggleDefault(bottle);
}

// The C: drive shows in the desktop's file manager.
void MainWindowController::openBottleCDrive(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (!bottle)
        return;
    const QString drive = bottle->systemDrive();
    if (drive.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(drive)))
        TQSystemLog("Failed to open the C: drive of %s (%s).\n", qPrintable(bottle->name()), qPrintable(drive));
}

// Wine runs in the bottle for a few seconds: the reset runs on a worker, and a failure is shown
// once on the window.
void MainWindowController::resetBottleWebBrowser(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (!bottle)
        return;
    const QString name = bottle->name();
    QPointer<QWidget> window(this->window());
    QThreadPool::globalInstance()->start([name, window] {
        const tq::engine::ChangeResult result = tq::engine::BottleQuery::setNativeBrowserForBottle(name);
        if (result.ok)
            return;
        tq::runOnMainThread([name, window, error = result.error] {
            tq::Alert alert;
            alert.messageText = tr("Failed to reset the web browser of the bottle \u201c%1\u201d.").arg(name);
            alert.informativeText = error;
            alert.buttons = {tr("OK")};
            tq::AlertPresenter::current().beginSheet(alert, window, {});
        }, false);
    });
}

// A wizard already open keeps its own target bottle.
void MainWindowController::installSoftwareToBottle(QObject *)
{
    Q9InstallWizardController *wizard = Q9InstallWizardController::sharedWizard();
    if (!wizard->isWindowLoaded())
        if (BottleNode *node = selectedBottleNode(); node && node->bottle())
            wizard->setBottle(node->bottle());
    wizard->showWindow(window());
}

// With the taken node's bottle when it can run commands; otherwise the window lets the user
// choose.
void MainWindowController::runCommandInBottle(QObject *)
{
    bool enabled = false;
    BottleNode *node = runCommandNode(&enabled);
    if (!enabled)
        return;
    BottleRef bottle;
    if (node && node->type() == BottleNode::Bottle && node->bottle() && node->bottle()->canRunCommands())
        bottle = node->bottle();
    bottlewindows::openRunCommand(bottle);
}

void MainWindowController::quitBottle(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (BottleCollection *collection = BottleCollection::sharedCollection(); collection && bottle)
        collection->resetBottle(bottle);
}

void MainWindowController::forceQuitBottle(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (BottleCollection *collection = BottleCollection::sharedCollection(); collection && bottle)
        collection->killBottle(bottle);
}
