// The one place that decides, for every command the main window answers, whether it is
// enabled, whether its menu item is checked (or mixed, while a setting is still loading) and what
// its title says. Engine values are read at each validation and never cached; the tests of a
// rule stop at the first that fails, so the engine is not asked more than the rule needs.
#include "MainWindowController.h"

#include "BottleCollection.h"
#include "LauncherTreeNodes.h"
#include "LauncherViewController.h"
#include "LauncherColumnsViewController.h"
#include "LauncherListViewController.h"
#include "Q9InstallWizardController.h"
#include "SectionedIconViewController.h"
#include "ValidatedControlToolbarItem.h"

#include "defaults/UserDefaults.h"

#include <QAction>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

// Control states as the menus and controls keep them in the property "state".
enum State { MixedState = -1, OffState = 0, OnState = 1 };

QIcon mixedStateIcon()
{
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setPen(QPen(QColor(60, 60, 60), 2));
        painter.drawLine(4, 8, 12, 8);
        return QIcon(pixmap);
    }();
    return icon;
}

// An item's check mark: on, off, or mixed (a dash where the check mark goes).
void setItemState(QAction *item, int state)
{
    const bool wasMixed = item->property("state").toInt() == MixedState;
    item->setProperty("state", state);
    if (state == MixedState) {
        item->setCheckable(false);
        item->setIcon(mixedStateIcon());
        return;
    }
    if (wasMixed)
        item->setIcon(QIcon());
    item->setCheckable(true);
    item->setChecked(state == OnState);
}

// Tests on launcher nodes (other nodes pass none).
bool isOpenable(FilteredTreeNode *node)
{
    LauncherTreeNode *launcher = asLauncher(node);
    return launcher && launcher->isOpenable();
}

bool hasURL(FilteredTreeNode *node)
{
    LauncherTreeNode *launcher = asLauncher(node);
    return launcher && launcher->url().isValid();
}

bool canBeFavorite(FilteredTreeNode *node)
{
    LauncherTreeNode *launcher = asLauncher(node);
    return launcher && launcher->canBeFavorite();
}

// The favourites command adds unless every meant launcher is a favourite already (and one at
// least can be).
bool favoritesCommandAdds(MainWindowController &c)
{
    return !c.anySelectedLaunchersPassTest(canBeFavorite)
           || c.anySelectedLaunchersPassTest([&c](FilteredTreeNode *n) { return !c.launcherIsFavorite(n); });
}

QString selectorOf(const QObject *item)
{
    if (!item)
        return QString();
    const QString selector = item->property("selector").toString();
    if (!selector.isEmpty())
        return selector;
    if (auto *toolbarItem = qobject_cast<const ValidatedControlToolbarItem *>(item))
        if (toolbarItem->control())
            return toolbarItem->control()->property("selector").toString();
    const QString name = item->objectName();
    return name.endsWith(QLatin1Char(':')) ? name : QString();
}

bool readyKey(const BottleRef &bottle, const char *key)
{
    return bottle && bottle->valueForKey(QLatin1String(key)).toBool();
}

} // namespace

// ============================================================================= enablement

bool MainWindowController::validateUserInterfaceItem(QObject *item)
{
    return validateAction(selectorOf(item));
}

bool MainWindowController::validateAction(const QString &action)
{
    BottleNode *node = selectedBottleNode();
    const BottleRef bottle = node ? node->bottle() : BottleRef();
    // A key read from no bottle reads as false.
    auto is = [&](bool (BottleWrapper::*key)() const) { return bottle && (bottle.get()->*key)(); };
    auto inContent = [this](TQViewController *controller) {
        return controller && m_mainContentView && m_mainContentView->isAncestorOf(controller->view());
    };
    const auto a = [&](const char *selector) { return action == QLatin1String(selector); };

    if (a("updateFilterPredicate:"))
        return inContent(m_iconViewController) || inContent(m_listViewController)
               || inContent(m_columnsViewController);
    if (a("openIcon:"))
        return anySelectedLaunchersPassTest(isOpenable);
    if (a("runIconWithOptions:"))
        return anySelectedLaunchersPassTest([](FilteredTreeNode *n) {
            return dynamic_cast<LauncherAppTreeNode *>(n) && isOpenable(n);
        });
    if (a("showLauncherInFinder:") || a("moveLauncherToTrash:"))
        return anySelectedLaunchersPassTest(hasURL);
    if (a("changeApplicationView:"))
        return inContent(m_launcherViewController);
    if (a("toggleApplicationFavorite:"))
        return anySelectedLaunchersPassTest(canBeFavorite);
    if (a("duplicateBottle:") || a("openBottleCDrive:") || a("toggleDefaultBottle:"))
        return bottle && !bottle->markedForDeath();
    if (a("deleteBottle:") || a("exportBottleToArchive:"))
        return bottle && !bottle->isBusy();
    if (a("resetBottleWebBrowser:") || a("openShellForBottle:"))
        return is(&BottleWrapper::canRunCommands);
    if (a("renameBottle:"))
        return is(&BottleWrapper::canRename);
    if (a("publishBottle:"))
        return bottle && bottle->canEdit();
    if (a("toggleBottleUsesX11:"))
        return readyKey(bottle, "is_x11_driver_ready") && readyKey(bottle, "is_high_resolution_ready")
               && !bottle->isHighResolution() && bottle->isActive();
    if (a("toggleBottleCSMT:"))
        return readyKey(bottle, "is_csmt_disabled_ready") && bottle->canRunCommands();
    if (a("toggleBottleHighResolution:"))
        return readyKey(bottle, "is_x11_driver_ready") && !bottle->isX11Driver()
               && readyKey(bottle, "is_high_resolution_ready") && bottle->isActive();
    if (a("updateBottle:")) {
        if (!m_bottleViewShowing)
            return false;
        const QList<BottleNode *> nodes = selectedNodes();
        return std::any_of(nodes.cbegin(), nodes.cend(), [](BottleNode *n) {
            const BottleRef b = n->type() == BottleNode::Bottle ? n->bottle() : BottleRef();
            return b && b->isManaged() && !b->upToDate() && !b->isBusy();
        });
    }
    if (a("installSoftwareToBottle:"))
        return !Q9InstallWizardController::sharedWizard()->isWindowLoaded() && is(&BottleWrapper::canInstall)
               && !bottle->isBusy();
    if (a("runCommandInBottle:")) {
        bool enabled = false;
        runCommandNode(&enabled);
        return enabled;
    }
    if (a("quitBottle:"))
        return is(&BottleWrapper::isActive);
    if (a("forceQuitBottle:"))
        return is(&BottleWrapper::canForceQuit);
    if (a("find:")) {
        QAction *search = toolbarItem(QStringLiteral("AppSearchField"));
        return search && search->isEnabled();
    }
    return true;
}

// The Run Command rule. Answers the node it takes (none when it takes none) and, through
// `enabled`, whether the command is available.
BottleNode *MainWindowController::runCommandNode(bool *enabled) const
{
    *enabled = false;
    BottleCollection *collection = BottleCollection::sharedCollection();
    // 1.
    if (!collection || collection->countOfBottleList() == 0)
        return nullptr;
    BottleNode *node = nullptr;
    if (m_hasClickedRow) {
        // 2. A clicked row that is gone (the list changed under the menu) is beyond the list.
        if (!m_clickedRow.isValid())
            return nullptr;
        node = m_clickedRow.data(BottleSourceListModel::BottleNodeRole).value<BottleNode *>();
    } else {
        // 3.
        const QList<BottleNode *> selected = selectedNodes();
        if (selected.size() != 1) {
            *enabled = true;
            return nullptr;
        }
        node = selected.first();
    }
    // 4.
    if (!node || node->type() != BottleNode::Bottle || !node->bottle()) {
        *enabled = true;
        return node;
    }
    *enabled = node->bottle()->canRunCommands();
    return node;
}

// ============================================================================= menu items

void MainWindowController::setMenuItemGenericTitleBottleTitleFormat(QAction *item, const QString &genericTitle,
                                                                    const QString &bottleTitleFormat)
{
    BottleNode *node = selectedBottleNode();
    const BottleRef bottle = node ? node->bottle() : BottleRef();
    item->setText(bottle ? QString(bottleTitleFormat).arg(bottle->name()) : genericTitle);
}

bool MainWindowController::validateMenuItem(QAction *item)
{
    if (!item)
        return false;
    const QString action = selectorOf(item);
    BottleNode *node = selectedBottleNode();
    const BottleRef bottle = node ? node->bottle() : BottleRef();
    const auto a = [&](const char *selector) { return action == QLatin1String(selector); };

    // 1-4. Check marks; a setting that is still loading shows mixed.
    if (a("toggleDefaultBottle:")) {
        setItemState(item, bottle && bottle->isDefault() ? OnState : OffState);
    } else if (a("toggleBottleUsesX11:")) {
        setItemState(item, !bottle ? OffState
                           : !readyKey(bottle, "is_x11_driver_ready") ? MixedState
                           : bottle->isX11Driver() ? OnState : OffState);
    } else if (a("toggleBottleCSMT:")) {
        setItemState(item, !bottle ? OffState
                           : !readyKey(bottle, "is_csmt_disabled_ready") ? MixedState
                           : !bottle->isCSMTDisabled() ? OnState : OffState);
    } else if (a("toggleBottleHighResolution:")) {
        setItemState(item, !bottle ? OffState
                           : !readyKey(bottle, "is_high_resolution_ready") || !readyKey(bottle, "is_x11_driver_ready")
                               ? MixedState
                           : bottle->isHighResolution() && !bottle->isX11Driver() ? OnState : OffState);
    } else if (a("toggleBottlesView:")) {
        // 5.
        item->setText(bottleViewToggleTitle());
    } else if (a("changeApplicationView:")) {
        // 6.
        const quint64 mode = quint64(tq::UserDefaults::standardUserDefaults()->integerForKey(
            QStringLiteral("LauncherViewMode")));
        setItemState(item, mode == item->property("tag").toULongLong() ? OnState : OffState);
    } else if (a("toggleApplicationFavorite:")) {
        // 7.
        item->setText(favoritesCommandAdds(*this) ? tr("Add to Favorites") : tr("Remove from Favorites"));
    }

    // 8.
    const bool enabled = validateUserInterfaceItem(item);

    // 9. Titles that name the command's bottle. Both texts are looked up first.
    static const struct { const char *action, *generic, *format; } kTitles[] = {
        {"duplicateBottle:", QT_TRANSLATE_NOOP("MainWindowController", "Duplicate Bottle…"),
         QT_TRANSLATE_NOOP("MainWindowController", "Duplicate “%1”…")},
        {"renameBottle:", QT_TRANSLATE_NOOP("MainWindowController", "Rename Bottle…"),
         QT_TRANSLATE_NOOP("MainWindowController", "Rename “%1”…")},
        {"deleteBottle:", QT_TRANSLATE_NOOP("MainWindowController", "Delete Bottle…"),
         QT_TRANSLATE_NOOP("MainWindowController", "Delete “%1”…")},
        {"exportBottleToArchive:", QT_TRANSLATE_NOOP("MainWindowController", "Export Bottle to Archive…"),
         QT_TRANSLATE_NOOP("MainWindowController", "Export “%1” to Archive…")},
        {"publishBottle:", QT_TRANSLATE_NOOP("MainWindowController", "Publish Bottle…"),
         QT_TRANSLATE_NOOP("MainWindowController", "Publish “%1”…")},
        {"installSoftwareToBottle:", QT_TRANSLATE_NOOP("MainWindowController", "Install Software into Bottle…"),
         QT_TRANSLATE_NOOP("MainWindowController", "Install Software into “%1”…")},
        {"quitBottle:", QT_TRANSLATE_NOOP("MainWindowController", "Quit Bottle"),
         QT_TRANSLATE_NOOP("MainWindowController", "Quit “%1”")},
        {"forceQuitBottle:", QT_TRANSLATE_NOOP("MainWindowController", "Force Quit Bottle"),
         QT_TRANSLATE_NOOP("MainWindowController", "Force Quit “%1”")},
    };
    for (const auto &title : kTitles)
        if (a(title.action))
            setMenuItemGenericTitleBottleTitleFormat(item, tr(title.generic), tr(title.format));

    // 10.
    if (a("updateBottle:"))
        item->setText(enabled && bottle ? tr("Update “%1”…").arg(bottle->name()) : tr("Update Published Bottle…"));
    return enabled;
}

// ============================================================================= toolbar controls

bool MainWindowController::validateControlToolbarItem(ValidatedControlToolbarItem *item)
{
    if (selectorOf(item) == QLatin1String("toggleApplicationFavorite:")) {
        const bool add = favoritesCommandAdds(*this);
        if (auto *button = qobject_cast<QAbstractButton *>(item->control())) {
            button->setCheckable(true);
            button->setChecked(!add);
            button->setProperty("state", add ? OffState : OnState);
            button->setText(add ? tr("Add to Favorites") : tr("Remove from Favorites"));
            button->setToolTip(add ? tr("Add selected launchers to Favorites")
                                   : tr("Remove selected launchers from Favorites"));
        }
        item->setText(add ? tr("Add to Favorites") : tr("Remove from Favorites"));
        item->setToolTip(add ? tr("Add selected launchers to Favorites") : tr("Remove selected launchers from Favorites"));
    }
    return validateUserInterfaceItem(item);
}
