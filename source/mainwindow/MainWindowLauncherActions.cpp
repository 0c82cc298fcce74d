// What the main window does with launchers: finding the launchers the user means in the view
// on screen (the clicked one alone when a contextual menu opens outside the selection),
// opening them with a grow-and-fade animation of their icons, Run Command for a program,
// showing them in the file manager, moving them to the trash, and favourites. The actions are
// the items of the launcher views' contextual menu (which the toolbar's "Action" pop-up shares)
// and of the window's "File" menu.
#include "MainWindowController.h"

#include "IconSection.h"
#include "LauncherColumnsViewController.h"
#include "LauncherListViewController.h"
#include "LauncherOpenAnimation.h"
#include "LauncherTreeNodes.h"
#include "LauncherViewController.h"
#include "RunCommandController.h"
#include "SectionedIconViewController.h"
#include "BottleWork.h"

#include "SystemLog.h"
#include "alerts/AlertPresenter.h"
#include "filemanager/FileManager.h"
#include "thread/MainThread.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QParallelAnimationGroup>
#include <QTreeView>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

// A launch error as a sheet on the main window, one per failure.
void presentError(QWidget *window, const QString &message, const QString &reason = QString())
{
    tq::Alert alert;
    alert.messageText = message;
    alert.informativeText = reason;
    alert.style = tq::AlertStyle::Critical;
    tq::AlertPresenter::current().beginSheet(alert, window, {});
}

// The column of the browser that shows the children of `parent`.
QAbstractItemView *columnShowing(TQBrowser *browser, const QModelIndex &parent)
{
    for (QAbstractItemView *column : browser->findChildren<QAbstractItemView *>())
        if (column != browser && column->model() == browser->model() && column->rootIndex() == parent)
            return column;
    return nullptr;
}

} // namespace

// ============================================================================= menus and views

void MainWindowController::buildLauncherMenus()
{
    struct Entry { const char *id; QString title; void (MainWindowController::*run)(QObject *); };
    const QList<Entry> entries{
        {"openIcon:", tr("Open"), &MainWindowController::openIcon},
        {"runIconWithOptions:", tr("Run with Options…"), &MainWindowController::runIconWithOptions},
        {"showLauncherInFinder:", tr("Show in File Manager"), &MainWindowController::showLauncherInFinder},
        {"toggleApplicationFavorite:", tr("Add to Favorites"), &MainWindowController::toggleApplicationFavorite},
        {"moveLauncherToTrash:", tr("Move to Trash"), &MainWindowController::moveLauncherToTrash},
    };
    // The same items in the views' contextual menu and in the window's "File" menu.
    QMenu *fileMenu = m_window->menuBar()->addMenu(tr("File"));
    fileMenu->setObjectName(QStringLiteral("launcherFileMenu"));
    for (const Entry &entry : entries) {
        QAction *item = m_iconContextualMenu->addAction(entry.title);
        item->setObjectName(QString::fromLatin1(entry.id));
        connect(item, &QAction::triggered, this, [this, item, run = entry.run] { (this->*run)(item); });
        fileMenu->addAction(item);
    }
}

// Called when a launcher view is made: its open actions and contextual menu.
void MainWindowController::connectLauncherViews()
{
    if (m_iconViewController && !m_iconViewConnected) {
        m_iconViewConnected = true;
        m_iconViewController->setAction([this](QObject *sender) { openIcon(sender); });
        m_iconViewController->setDoubleAction([this](QObject *sender) { openIcon(sender); });
    }
    if (m_listViewController && m_listViewController->outlineView()->contextMenuPolicy() != Qt::CustomContextMenu) {
        QTreeView *outline = m_listViewController->outlineView();
        outline->setExpandsOnDoubleClick(false);
        outline->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(outline, &QTreeView::doubleClicked, this, &MainWindowController::listViewDoubleClicked);
        connect(outline, &QWidget::customContextMenuRequested, this, [this, outline](const QPoint &pos) {
            showLauncherContextMenu(outline, outline->viewport()->mapToGlobal(pos));
        });
    }
    if (m_columnsViewController && m_columnsViewController->browser()->contextMenuPolicy() != Qt::CustomContextMenu) {
        TQBrowser *browser = m_columnsViewController->browser();
        browser->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(browser, &TQBrowser::doubleAction, this, [this, browser] { openIcon(browser); });
        connect(browser, &QWidget::customContextMenuRequested, this,
                [this, browser](const QPoint &pos) { showLauncherContextMenu(browser, browser->mapToGlobal(pos)); });
    }
}

// The row (or cell) under the pointer is the clicked one while the menu is open.
void MainWindowController::showLauncherContextMenu(QWidget *view, const QPoint &globalPos)
{
    if (m_listViewController && view == m_listViewController->outlineView()) {
        QTreeView *outline = m_listViewController->outlineView();
        m_launcherClickedRow = outline->indexAt(outline->viewport()->mapFromGlobal(globalPos)).siblingAtColumn(0);
    } else if (m_columnsViewController && view == m_columnsViewController->browser()) {
        for (QWidget *w = QApplication::widgetAt(globalPos); w && w != view; w = w->parentWidget())
            if (auto *column = qobject_cast<QAbstractItemView *>(w)) {
                m_browserClickedIndex = column->indexAt(column->viewport()->mapFromGlobal(globalPos));
                break;
            }
    }
    m_iconContextualMenu->exec(globalPos);
    m_launcherClickedRow = QModelIndex();
    m_browserClickedIndex = QModelIndex();
}

// ============================================================================= meant launchers

QModelIndexList MainWindowController::selectedListViewRowIndexes() const
{
    if (!m_listViewController)
        return {};
    QTreeView *outline = m_listViewController->outlineView();
    if (m_launcherClickedRow.isValid() && !outline->selectionModel()->isRowSelected(m_launcherClickedRow.row(),
                                                                                    m_launcherClickedRow.parent()))
        return {m_launcherClickedRow};
    QModelIndexList rows = outline->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [outline](const QModelIndex &a, const QModelIndex &b) {
        return outline->visualRect(a).top() < outline->visualRect(b).top();
    });
    return rows;
}

QModelIndexList MainWindowController::selectedColumnsViewIndexPaths() const
{
    if (!m_columnsViewController)
        return {};
    TQBrowser *browser = m_columnsViewController->browser();
    QItemSelectionModel *selection = browser->selectionModel();
    if (m_browserClickedIndex.isValid() && !selection->isSelected(m_browserClickedIndex))
        return {m_browserClickedIndex};
    QModelIndexList paths;
    for (const QModelIndex &index : selection->selectedIndexes())
        if (index.column() == 0)
            paths.append(index);
    std::sort(paths.begin(), paths.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return paths;
}

void MainWindowController::enumerateSelectedLaunchers(const LauncherVisitor &visitor)
{
    const auto onScreen = [this](TQViewController *controller) {
        return controller && m_mainContentView && m_mainContentView->isAncestorOf(controller->view());
    };
    bool stop = false;
    if (onScreen(m_iconViewController)) {
        for (const auto &icon : m_iconViewController->selectedIconsAndViews()) {
            visitor(icon.icon.get(), icon.view, QRect(), stop);
            if (stop)
                return;
        }
    } else if (onScreen(m_listViewController)) {
        QTreeView *outline = m_listViewController->outlineView();
        for (const QModelIndex &row : selectedListViewRowIndexes()) {
            FilteredTreeNode *node = m_listViewController->nodeForIndex(row);
            if (!node)
                continue;
            // The row's icon: a square at the start of its name cell, in the viewport.
            const QRect cell = outline->visualRect(row);
            const QRect icon(cell.topLeft(), QSize(cell.height(), cell.height()));
            visitor(node, cell.isValid() ? outline->viewport() : nullptr, cell.isValid() ? icon : QRect(), stop);
            if (stop)
                return;
        }
    } else if (onScreen(m_columnsViewController)) {
        TQBrowser *browser = m_columnsViewController->browser();
        for (const QModelIndex &path : selectedColumnsViewIndexPaths()) {
            FilteredTreeNode *node = m_columnsViewController->arrangedTree()->nodeForIndex(path);
            if (!node)
                continue;
            QRect icon;
            if (QAbstractItemView *column = columnShowing(browser, path.parent())) {
                const QRect cell = column->visualRect(path);
                if (cell.isValid())
                    icon = QRect(column->viewport()->mapTo(browser, cell.topLeft()), QSize(cell.height(), cell.height()));
            }
            visitor(node, browser, icon, stop);
            if (stop)
                return;
        }
    }
}

bool MainWindowController::anySelectedLaunchersPassTest(const std::function<bool(FilteredTreeNode *)> &test)
{
    bool passed = false;
    enumerateSelectedLaunchers([&](FilteredTreeNode *node, QWidget *, const QRect &, bool &stop) {
        if (test(node))
            passed = stop = true;
    });
    return passed;
}

QList<FilteredTreeNode *> MainWindowController::selectedLaunchers()
{
    QList<FilteredTreeNode *> nodes;
    enumerateSelectedLaunchers([&](FilteredTreeNode *node, QWidget *, const QRect &, bool &) { nodes.append(node); });
    return nodes;
}

// ============================================================================= opening

void MainWindowController::openIcon(QObject *)
{
    QList<std::function<void()>> completionHandlers;
    // Not the controller's: the animation windows close even when the window goes first.
    auto *group = new QParallelAnimationGroup;
    m_openAnimationGroup = group;
    enumerateSelectedLaunchers([&](FilteredTreeNode *node, QWidget *view, const QRect &rect, bool &) {
        if (LauncherTreeNode *launcher = asLauncher(node); launcher && launcher->isOpenable())
            openLauncherTreeNode(node, rect, view, completionHandlers);
    });
    m_openAnimationGroup = nullptr;
    connect(group, &QAbstractAnimation::finished, group, [completionHandlers] {
        for (const auto &handler : completionHandlers)
            handler();
    });
    if (group->animationCount() == 0) {
        for (const auto &handler : completionHandlers)
            handler();
        group->deleteLater();
        return;
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainWindowController::openLauncherTreeNode(FilteredTreeNode *node, const QRect &rect, QWidget *view,
                                                QList<std::function<void()>> &completionHandlers)
{
    LauncherTreeNode *launcher = asLauncher(node);
    if (!launcher || !launcher->isOpenable())
        return;
    // 2. Errors come back on the main thread, one sheet each.
    QPointer<MainWindowController> self(this);
    launcher->openWithErrorHandler([self](const LauncherError &error) {
        tq::runOnMainThread([self, error] {
            if (self)
                presentError(self->window(), error.localizedDescription);
        }, false);
    });
    // 3.
    if (!launcher->animateOpen() || !m_launcherViewController)
        return;
    // 4. The icon's rectangle in window coordinates.
    QWidget *content = m_launcherViewController->contentView();
    QWidget *window = content->window();
    const QRect visible(content->mapTo(window, QPoint(0, 0)), content->size());
    QRect start;
    if (view) {
        const QRect local = rect.isEmpty() ? view->rect() : rect;
        start = QRect(view->mapTo(window, local.topLeft()), local.size());
    } else {
        const QSize iconSize = launcher->icon().actualSize(QSize(48, 48));
        start = QRect(visible.center() - QPoint(iconSize.width() / 2, iconSize.height() / 2), iconSize);
    }
    // 5. An icon scrolled out of sight is not animated: it must lie in the container and in
    // the part of its own view that its scrolling ancestors leave visible.
    if (!start.intersects(visible))
        return;
    if (view) {
        const QRect shown = view->visibleRegion().boundingRect();
        if (!start.intersects(QRect(view->mapTo(window, shown.topLeft()), shown.size())))
            return;
    }
    // 6-8.
    auto *animation = new LauncherOpenAnimation(launcher->icon(), QRect(window->mapToGlobal(start.topLeft()), start.size()));
    for (QAbstractAnimation *step : animation->makeAnimations()) {
        if (m_openAnimationGroup)
            m_openAnimationGroup->addAnimation(step);
        else
            step->start(QAbstractAnimation::DeleteWhenStopped);
    }
    QPointer<LauncherOpenAnimation> guard(animation);
    completionHandlers.append([guard] {
        if (guard)
            guard->close();
    });
}

void MainWindowController::listViewDoubleClicked(const QModelIndex &clickedRow)
{
    if (!m_listViewController || !clickedRow.isValid())
        return;
    QTreeView *outline = m_listViewController->outlineView();
    const QModelIndex row = clickedRow.siblingAtColumn(0);
    if (outline->model()->hasChildren(row)) {
        const bool withChildren = QApplication::keyboardModifiers() & Qt::AltModifier;
        if (outline->isExpanded(row)) {
            // With Option, the folders inside close as well.
            QList<QModelIndex> rows{row};
            while (!rows.isEmpty()) {
                const QModelIndex next = rows.takeLast();
                outline->collapse(next);
                if (withChildren)
                    for (int r = 0; r < outline->model()->rowCount(next); ++r)
                        rows.append(outline->model()->index(r, 0, next));
            }
        } else if (withChildren)
            outline->expandRecursively(row);
        else
            outline->expand(row);
        return;
    }
    openIcon(outline);
}

// ============================================================================= other actions

void MainWindowController::runIconWithOptions(QObject *)
{
    enumerateSelectedLaunchers([this](FilteredTreeNode *node, QWidget *, const QRect &, bool &) {
        auto *app = dynamic_cast<LauncherAppTreeNode *>(node);
        if (!app || !app->isOpenable())
            return;
        auto *controller = new RunCommandController;
        controller->setLauncher(app->launcher());
        controller->window();
        controller->setSelectedBottle(app->bottle());
        controller->showWindow(this);
        controller->setOwnsSelf(true);
        controller->release();
    });
}

void MainWindowController::showLauncherInFinder(QObject *)
{
    QList<QUrl> urls;
    enumerateSelectedLaunchers([&](FilteredTreeNode *node, QWidget *, const QRect &, bool &) {
        if (LauncherTreeNode *launcher = asLauncher(node); launcher && launcher->url().isValid())
            urls.append(launcher->url());
    });
    if (!urls.isEmpty())
        tq::FileManager::revealItems(urls);
}

void MainWindowController::moveLauncherToTrash(QObject *)
{
    // 1-2. Items whose folder goes to the trash as well go with it.
    QList<LauncherTreeNode *> kept;
    QList<FilteredTreeNode *> folders;
    enumerateSelectedLaunchers([&](FilteredTreeNode *node, QWidget *, const QRect &, bool &) {
        LauncherTreeNode *launcher = asLauncher(node);
        if (!launcher || !launcher->url().isValid())
            return;
        kept.append(launcher);
        if (dynamic_cast<LauncherDiskFolderTreeNode *>(launcher))
            folders.append(launcher);
    });
    QList<QUrl> urls;
    for (LauncherTreeNode *launcher : std::as_const(kept)) {
        const QList<FilteredTreeNode *> ancestors = launcher->ancestors();
        if (std::none_of(ancestors.cbegin(), ancestors.cend(), [&](FilteredTreeNode *a) { return folders.contains(a); }))
            urls.append(launcher->url());
    }
    // 3.
    if (urls.isEmpty())
        return;
    // 4. The programs are scanned again when anything moved; a failure is shown once.
    const tq::FileManager::RecycleResult result = tq::FileManager::recycle(urls);
    if (result.moved > 0)
        bottlewindows::refreshPrograms();
    if (!result.failedPath.isEmpty()) {
        TQSystemLog("Moving %s to the trash failed: %s\n", qPrintable(result.failedPath), qPrintable(result.error));
        presentError(window(),
                     tr("“%1” couldn’t be moved to the Trash.").arg(QFileInfo(result.failedPath).fileName()),
                     result.error);
    }
}

void MainWindowController::toggleApplicationFavorite(QObject *)
{
    const QList<FilteredTreeNode *> meant = selectedLaunchers();
    const bool adding = std::any_of(meant.cbegin(), meant.cend(), [this](FilteredTreeNode *n) { return !launcherIsFavorite(n); });
    if (adding) {
        NodeList copies;
        QList<FilteredTreeNode *> marked;
        for (FilteredTreeNode *node : meant) {
            LauncherTreeNode *launcher = asLauncher(node);
            if (!launcher || !launcher->canBeFavorite() || launcherIsFavorite(node))
                continue;
            if (NodePtr copy = makeDuplicateOfLauncher(node)) {
                asLauncher(copy.get())->setController(favoritesShowBottleNameController());
                copies.append(copy);
                marked.append(copy.get());
            }
        }
        if (copies.isEmpty())
            return;
        markLaunchersAsFavorite(marked, true);
        m_favoriteIconSection->addIconsFromArray(copies);
        m_favoritesTreeNode->addChildren(copies);
    } else {
        QList<FilteredTreeNode *> favourites;
        QSet<QString> ids;
        for (FilteredTreeNode *node : meant)
            if (launcherIsFavorite(node)) {
                favourites.append(node);
                ids.insert(asLauncher(node)->persistentID());
            }
        if (favourites.isEmpty())
            return;
        markLaunchersAsFavorite(favourites, false);
        const auto withIds = [&ids](const NodeList &nodes) {
            QList<int> indexes;
            for (int i = 0; i < nodes.size(); ++i)
                if (LauncherTreeNode *launcher = asLauncher(nodes.at(i).get()); launcher && ids.contains(launcher->persistentID()))
                    indexes.append(i);
            return indexes;
        };
        m_favoriteIconSection->removeIconsAtIndexes(withIds(m_favoriteIconSection->icons()));
        if (const QList<int> indexes = withIds(m_favoritesTreeNode->children()); !indexes.isEmpty())
            m_favoritesTreeNode->removeChildrenAt(indexes);
    }
    updateFavoriteIconSectionPresence();
}
