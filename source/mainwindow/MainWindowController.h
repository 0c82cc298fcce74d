// The controller of the main window ("MainWindow"): the bottle source list (groups of
// BottleNodes over the bottle collection), the bottle pane with its animated collapse, the
// toolbar, the window title, and the content area that shows the welcome view while there is
// no bottle, else the launcher container with the view of the stored mode (icon sections, list
// or columns). The application delegate makes one on first use and keeps it; the window loads
// at the first showWindow(). Main thread only.
#pragma once

#include "BottleSourceList.h"
#include "ButtonBar.h"
#include "FilteredTreeNode.h"
#include "MainWindowSplitView.h"
#include "SectionedIconViewController.h"
#include "TQWindowController.h"
#include "ViewModeControl.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QToolButton>
#include <QTreeView>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class IconSection;
class LauncherColumnsViewController;
class LauncherListViewController;
class LauncherViewController;
class MainWindowWelcomeViewController;
class QAction;
class QMenuBar;
class ValidatedControlToolbarItem;
class SectionedIconViewController;
class QParallelAnimationGroup;
namespace programs { class ProgramsMenu; }

class MainWindowController : public TQWindowController, public SectionedIconViewDelegate
{
    Q_OBJECT
    Q_PROPERTY(bool showBottleName READ showBottleName WRITE setShowBottleName NOTIFY showBottleNameChanged)
public:
    explicit MainWindowController(QObject *parent = nullptr);
    ~MainWindowController() override;

    // "LauncherViewMode" = 0 and "FavoriteLauncherIDs" = [] in the registration domain.
    static void registerDefaults();
    // The application delegate, which answers runInstallWizard(QObject *); set by it.
    static QObject *applicationDelegate();
    static void setApplicationDelegate(QObject *delegate);
    // Where the application's launcher list comes from (the programs menu); set by the delegate.
    void setLauncherSource(programs::ProgramsMenu *source);

    void showWindow(QObject *sender = nullptr) override;

    // --- outlets ---
    QMainWindow *mainWindow() const;
    QWidget *mainContentView() const { return m_mainContentView; }
    MainWindowSplitView *splitView() const { return m_splitView; }
    QWidget *bottleView() const { return m_bottleView; }
    QTreeView *bottleSourceView() const { return m_bottleSourceView; }
    // The bottle outline, for the row views of the bottle list.
    QTreeView *bottleOutline() const { return m_bottleSourceView; }
    ButtonBar *buttonBar() const { return m_buttonBar; }
    BottleSourceListModel *bottleTreeModel() { return &m_bottleTreeModel; }
    BottleSourceListSortProxy *bottleTreeController() { return &m_bottleTreeController; }
    QMenu *iconContextualMenu() const { return m_iconContextualMenu; }
    QToolButton *bottleActionPopUp() const { return m_bottleActionPopUp; }
    QAction *toolbarItem(const QString &identifier) const;
    QLineEdit *searchField() const { return m_searchField; }

    // --- controllers, each made on first use ---
    LauncherViewController *launcherViewController();
    MainWindowWelcomeViewController *welcomeViewController();
    SectionedIconViewController *iconViewController();
    LauncherListViewController *listViewController();
    LauncherColumnsViewController *columnsViewController();

    IconSection *startMenuIconSection() const { return m_startMenuIconSection; }
    IconSection *controlPanelIconSection() const { return m_controlPanelIconSection; }
    IconSection *favoriteIconSection() const { return m_favoriteIconSection; }
    NodePtr controlPanelTreeNode() const { return m_controlPanelTreeNode; }
    NodePtr favoritesTreeNode() const { return m_favoritesTreeNode; }
    const QSet<QString> &favoriteLauncherIDs() const { return m_favoriteLauncherIDs; }

    // --- bottle list ---
    const QList<BottleNodePtr> &bottleNodes() const { return m_bottleTreeModel.bottleNodes(); }
    BottleNodePtr privateBottleGroup() const { return m_privateBottleGroup; }
    BottleNodePtr publishedBottleGroup() const { return m_publishedBottleGroup; }
    static QString privateBottlesGroupNameNoPublished();
    BottleNode *selectedBottleNode() const;
    // std::nullopt means all bottles (the pane is hidden, or a selected row is not a bottle).
    std::optional<QList<BottleRef>> selectedBottles() const;
    // The row of an open contextual menu of the bottle list (invalid: none).
    void setClickedRow(const QModelIndex &proxyIndex)
    {
        m_clickedRow = proxyIndex;
        m_hasClickedRow = proxyIndex.isValid();
    }

    // --- pane, toolbar, title, content ---
    bool bottleViewShowing() const { return m_bottleViewShowing; }
    void setBottleViewShowing(bool showing);
    QString bottleViewToggleTitle() const;
    void toggleBottlesView(QObject *sender = nullptr);
    Q_INVOKABLE void changeApplicationView(QObject *sender);
    void setLauncherViewForMode(quint64 mode);
    void updateMainContentView();
    void updateToolbar();
    void updateWindowTitle();
    float lastBottleViewWidth() const { return m_lastBottleViewWidth; }

    // --- split view delegate ---
    QRect splitViewAdditionalEffectiveRectOfDividerAtIndex(int index) const;
    bool splitViewCanCollapseSubview(QWidget *subview) const;
    bool splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(QWidget *subview, int index);
    void splitViewDidResizeSubviews();
    // --- toolbar delegate ---
    void toolbarWillAddItem(QAction *item);
    void toolbarDidRemoveItem(QAction *item);
    void toolbarDidReorderItem(QAction *item);

    // --- launcher content (the launcher tree's operations) ---
    bool showBottleName() const { return m_showBottleName; }
    void setShowBottleName(bool show);
    Q_INVOKABLE void updateFilterPredicate(QObject *sender = nullptr);
    void updateShowBottleName();
    void updateControlPanelPresence();
    void updateControlPanelSectionLoading();
    void updateFavoriteIconSectionPresence();
    void buildLauncherTree();
    void reloadPrograms();
    void startLoadingControlPanelsForBottle(const BottleRef &bottle);
    void addIconsForBottles(const QList<BottleRef> &bottles);
    bool launcherIsFavorite(const FilteredTreeNode *node) const;
    // A dragged icon writes its node's pasteboard object: the URL of an application launcher
    // or a folder; other launchers cannot be dragged.
    QUrl sectionedIconViewPasteboardWriterForIconAtIndex(SectionedIconViewController *view, int index,
                                                         IconSection *section) override;
    NodePtr makeDuplicateOfLauncher(const FilteredTreeNode *node);
    // Stores the identifiers of the nodes that have one as favourites (or removes them).
    void markLaunchersAsFavorite(const QList<FilteredTreeNode *> &nodes, bool favorite);
    // What favourite copies read their display choices from: "showBottleName".
    QVariantMap favoritesShowBottleNameController() const;

    // --- launcher actions (MainWindowLauncherActions.cpp) ---
    // The launchers the user means in the launcher view on screen: the node, a view showing it
    // (or nullptr), a rectangle in that view (empty: the whole view), and a stop flag.
    using LauncherVisitor = std::function<void(FilteredTreeNode *node, QWidget *view, const QRect &rect, bool &stop)>;
    void enumerateSelectedLaunchers(const LauncherVisitor &visitor);
    bool anySelectedLaunchersPassTest(const std::function<bool(FilteredTreeNode *)> &test);
    QList<FilteredTreeNode *> selectedLaunchers();
    // Rows (of the list's arranged tree) and cells (of the browser) meant: the clicked one
    // alone while a contextual menu is open over it outside the selection.
    QModelIndexList selectedListViewRowIndexes() const;
    QModelIndexList selectedColumnsViewIndexPaths() const;
    void openIcon(QObject *sender = nullptr);
    void listViewDoubleClicked(const QModelIndex &clickedRow);
    void runIconWithOptions(QObject *sender = nullptr);
    void showLauncherInFinder(QObject *sender = nullptr);
    void moveLauncherToTrash(QObject *sender = nullptr);
    Q_INVOKABLE void toggleApplicationFavorite(QObject *sender = nullptr);
    void openLauncherTreeNode(FilteredTreeNode *node, const QRect &rect, QWidget *view,
                              QList<std::function<void()>> &completionHandlers);

    // --- services for the application core ---
    // Restores a bottle archive (".tqarchive") through the new-bottle sheet.
    void importBottleArchiveFromURL(const QUrl &url);
    void newBottle(QObject *sender = nullptr);
    void duplicateBottle(QObject *sender = nullptr);
    void importBottleArchive(QObject *sender = nullptr);
    void publishBottle(QObject *sender = nullptr);
    // Asks, then quits and deletes the bottle (a published one through the privileged launcher).
    void deleteBottle(QObject *sender = nullptr);
    // Asks for a ".tqarchive" file and writes the bottle into it, "ARCHIVING" meanwhile.
    void exportBottleToArchive(QObject *sender = nullptr);
    void exportBottleToPath(const BottleRef &bottle, const QString &path);
    // The bottle's Wine settings: X11 driver and high resolution reboot the bottle after asking.
    void toggleBottleUsesX11(QObject *sender = nullptr);
    void toggleBottleCSMT(QObject *sender = nullptr);
    void toggleBottleHighResolution(QObject *sender = nullptr);
    // A terminal window with a login shell set up for the bottle; the shell lines it runs.
    void openShellForBottle(QObject *sender = nullptr);
    static QString shellSetupForBottle(const BottleRef &bottle);
    // The command's bottle: the bottle of selectedBottleNode(), or none.
    BottleRef commandBottle() const;
    // The clicked or given bottle, else the selected published bottles that need an update.
    void updateBottle(const BottleRef &bottle = {});

    // --- bottle commands and the validation of every command (MainWindowValidation.cpp,
    // MainWindowBottleActions.cpp, MainWindowMenus.cpp) ---
    // Items carry their action as a selector ("renameBottle:") in the property "selector" (else
    // their object name). The targets of validated toolbar items are found by name, so actions
    // such items send are Q_INVOKABLE.
    Q_INVOKABLE bool validateUserInterfaceItem(QObject *item);
    Q_INVOKABLE bool validateMenuItem(QAction *item);
    Q_INVOKABLE bool validateControlToolbarItem(ValidatedControlToolbarItem *item);
    // The enablement rule of an action.
    bool validateAction(const QString &selector);
    void setMenuItemGenericTitleBottleTitleFormat(QAction *item, const QString &genericTitle,
                                                  const QString &bottleTitleFormat);
    // Validates the items of a menu (before it shows), and the toolbar and the window's menus
    // (after whatever may change them, on the next turn of the main loop).
    void validateMenu(QMenu *menu);
    void setNeedsValidation();
    void validateItems();
    void find(QObject *sender = nullptr);
    void revealNewBottle(const BottleRef &bottle);
    void renameBottle(QObject *sender = nullptr);
    void toggleDefaultBottle(QObject *sender = nullptr);
    void openBottleCDrive(QObject *sender = nullptr);
    void resetBottleWebBrowser(QObject *sender = nullptr);
    void installSoftwareToBottle(QObject *sender = nullptr);
    void runCommandInBottle(QObject *sender = nullptr);
    void quitBottle(QObject *sender = nullptr);
    void forceQuitBottle(QObject *sender = nullptr);
    // The window's menu bar ("Bottle" and "View" menus).
    QMenuBar *menuBar() const;

    // The bottle-list change: the kind (1 setting, 2 insertion, 3 removal, 4 replacement), the
    // new and the old values.
    void bottleListChanged(int kind, const QList<BottleRef> &newValues, const QList<BottleRef> &oldValues);

signals:
    void showBottleNameChanged();

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolbar();
    void deleteConfirmedBottle(const BottleRef &bottle);
    void buildMenus();
    void buildBottleMenu();
    void buildMenuBar();
    void addFavoritesToolbarItem();
    void observeValidationSources();
    void observeBottleForValidation(const BottleRef &bottle);
    using Command = std::function<void(QObject *sender)>;
    QAction *makeCommand(const char *selector, const QString &title, Command command);
    void performCommand(QAction *item, const Command &command);
    BottleNode *runCommandNode(bool *enabled) const;
    void observeBottleCollection();
    void bottleListInserted(int index);
    void bottleListRemoved();
    void expandAllGroups();
    void selectionNameChanged();
    void outlineViewSelectionDidChange();
    void showBottleContextMenu(const QPoint &pos);
    QList<BottleNode *> selectedNodes() const;
    QList<BottleNode *> meantNodes() const;
    void removeBottleNodes(const QList<BottleRef> &removed);
    void addBottleNodes(const QList<BottleRef> &added);
    void launchersChanged();
    void buildLauncherMenus();
    void connectLauncherViews();
    void showLauncherContextMenu(QWidget *view, const QPoint &globalPos);
    void bottleEngineValueChanged(const BottleRef &bottle, const tq::EngineChange &change);
    void controlPanelTableChanged(const BottleRef &bottle, const tq::EngineChange &change);
    void stopObservingBottles(const QList<BottleRef> &bottles);
    void restoreListViewAfterSearch();
    void restoreColumnsViewAfterSearch();
    // The "Favorites" folder as it first appears: open in the list view, selected in the
    // column view's first column when that has no selection.
    void revealFavoritesFolder();
    int fittingBottleViewWidth() const;

    QPointer<QMainWindow> m_window;
    QPointer<QWidget> m_mainContentView;
    QPointer<MainWindowSplitView> m_splitView;
    QPointer<QWidget> m_bottleView;
    QPointer<QTreeView> m_bottleSourceView;
    QPointer<ButtonBar> m_buttonBar;
    QPointer<QToolButton> m_bottleActionPopUp;
    QPointer<QMenu> m_iconContextualMenu;
    QPointer<QMenu> m_bottleContextMenu;
    QPointer<QLineEdit> m_searchField;
    QPointer<ViewModeControl> m_viewModeControl;
    QList<QAction *> m_toolbarItems;
    BottleSourceListModel m_bottleTreeModel;
    BottleSourceListSortProxy m_bottleTreeController;

    LauncherViewController *m_launcherViewController = nullptr;
    SectionedIconViewController *m_iconViewController = nullptr;
    LauncherListViewController *m_listViewController = nullptr;
    LauncherColumnsViewController *m_columnsViewController = nullptr;
    MainWindowWelcomeViewController *m_welcomeViewController = nullptr;

    IconSection *m_startMenuIconSection = nullptr;
    IconSection *m_controlPanelIconSection = nullptr;
    IconSection *m_favoriteIconSection = nullptr;
    NodePtr m_controlPanelTreeNode;
    NodePtr m_favoritesTreeNode;
    QSet<QString> m_favoriteLauncherIDs;

    BottleNodePtr m_privateBottleGroup;
    BottleNodePtr m_publishedBottleGroup;
    QList<BottleRef> m_knownBottles; // the bottles that have nodes, as the list last was
    bool m_bottleViewShowing = false;
    bool m_bottleViewShowingKnown = false;
    float m_lastBottleViewWidth = 0;
    bool m_showBottleName = false;
    bool m_observingBottleList = false;
    QPersistentModelIndex m_clickedRow;
    bool m_hasClickedRow = false; // a contextual menu is open over a row (which may have gone)
    bool m_validationQueued = false;
    QList<QAction *> m_commands; // the command items this controller made
    QPointer<programs::ProgramsMenu> m_launcherSource;
    // The list's expanded rows and the views' selection before a search, kept until it ends.
    std::optional<QList<NodePtr>> m_preSearchExpandedItems;
    std::optional<QList<NodePtr>> m_preSearchSelectedObjects;
    QPersistentModelIndex m_launcherClickedRow;     // list view, while its contextual menu is open
    QPersistentModelIndex m_browserClickedIndex;    // column view, likewise
    bool m_iconViewConnected = false;
    QPointer<QParallelAnimationGroup> m_openAnimationGroup; // while openIcon walks the launchers
    QHash<const BottleWrapper *, QMetaObject::Connection> m_bottleObservations;
    bool m_draggingThumb = false;
    int m_thumbDragOffset = 0;
};
