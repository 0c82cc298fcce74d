// The main window's command validation over the stand-in engine: which commands are enabled,
// checked (or mixed while a setting loads) and how they are titled, for "All Bottles", one
// bottle, several bottles, a bottle marked for deletion, a published bottle, settings still
// loading, a contextual menu over another row or over a row that went away; the engine is asked
// no more than a rule needs; commands run only while valid.
#include "BottleCommandTestSupport.h"
#include "FixtureEngine.h"
#include "IconSection.h"
#include "SectionedIconViewController.h"
#include "TQCollectionView.h"
#include "Q9InstallWizardController.h"
#include "ValidatedControlToolbarItem.h"

#include "alerts/AlertPresenter.h"

#include <QAction>
#include <QPointer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using tqtest::control;

constexpr int Mixed = -1, Off = 0, On = 1, Unchecked = 99;

struct Expect
{
    const char *selector;
    bool enabled;
    QString title = {}; // empty: not checked
    int state = Unchecked;
};

// The selection: bottle names, "All Bottles", or "hidden" (pane collapsed after selecting the rest).
struct Row
{
    const char *name;
    QVariantMap bottles;
    QStringList selection;
    QList<Expect> expect;
};

QAction *commandItem(MainWindowController &c, const QString &selector)
{
    for (QAction *menu : c.menuBar()->actions())
        for (QAction *item : menu->menu()->actions())
            if (item->property("selector").toString() == selector)
                return item;
    return nullptr;
}

const QVariantMap kPlain{};
const QVariantMap kOutdated{{"managed", true}, {"up_to_date", false}};

const QList<Row> kRows{
    {"All Bottles", {{"A", kPlain}, {"B", kPlain}}, {"All Bottles"},
     {{"newBottle:", true},
      {"duplicateBottle:", false, "Duplicate Bottle…"},
      {"renameBottle:", false, "Rename Bottle…"},
      {"deleteBottle:", false, "Delete Bottle…"},
      {"exportBottleToArchive:", false, "Export Bottle to Archive…"},
      {"publishBottle:", false, "Publish Bottle…"},
      {"installSoftwareToBottle:", false, "Install Software into Bottle…"},
      {"quitBottle:", false, "Quit Bottle"},
      {"forceQuitBottle:", false, "Force Quit Bottle"},
      {"updateBottle:", false, "Update Published Bottle…"},
      {"runCommandInBottle:", true},
      {"toggleDefaultBottle:", false, {}, Off},
      {"toggleBottleUsesX11:", false, {}, Off},
      {"toggleBottleCSMT:", false, {}, Off},
      {"toggleBottleHighResolution:", false, {}, Off},
      {"openBottleCDrive:", false},
      {"resetBottleWebBrowser:", false},
      {"openShellForBottle:", false},
      {"toggleBottlesView:", true, "Hide Bottles"},
      {"find:", true}}},
    {"one bottle, the default", {{"A", QVariantMap{{"default", true}}}, {"B", kPlain}}, {"A"},
     {{"duplicateBottle:", true, "Duplicate “A”…"},
      {"renameBottle:", true, "Rename “A”…"},
      {"deleteBottle:", true, "Delete “A”…"},
      {"exportBottleToArchive:", true, "Export “A” to Archive…"},
      {"publishBottle:", true, "Publish “A”…"},
      {"installSoftwareToBottle:", true, "Install Software into “A”…"},
      {"quitBottle:", true, "Quit “A”"},
      {"forceQuitBottle:", false, "Force Quit “A”"},
      {"updateBottle:", false, "Update Published Bottle…"},
      {"runCommandInBottle:", true},
      {"toggleDefaultBottle:", true, {}, On},
      {"toggleBottleUsesX11:", true, {}, On},
      {"toggleBottleCSMT:", true, {}, On},
      {"toggleBottleHighResolution:", false, {}, Off},
      {"openBottleCDrive:", true},
      {"resetBottleWebBrowser:", true},
      {"openShellForBottle:", true}}},
    {"several bottles", {{"A", kPlain}, {"P", kOutdated}}, {"A", "P"},
     {{"duplicateBottle:", false, "Duplicate Bottle…"},
      {"deleteBottle:", false, "Delete Bottle…"},
      {"quitBottle:", false, "Quit Bottle"},
      {"updateBottle:", true, "Update Published Bottle…"},
      {"runCommandInBottle:", true},
      {"toggleDefaultBottle:", false, {}, Off}}},
    {"published and outdated", {{"A", kPlain}, {"P", kOutdated}}, {"P"},
     {{"updateBottle:", true, "Update “P”…"},
      {"renameBottle:", false, "Rename “P”…"},
      {"publishBottle:", false, "Publish “P”…"},
      {"runCommandInBottle:", false},
      {"resetBottleWebBrowser:", false}}},
    {"published, outdated and busy", {{"P", QVariantMap{{"managed", true}, {"up_to_date", false}, {"busy", true}}}},
     {"P"},
     {{"updateBottle:", false, "Update Published Bottle…"},
      {"deleteBottle:", false, "Delete “P”…"}}},
    {"marked for deletion, busy", {{"M", QVariantMap{{"marked", true}, {"busy", true}}}}, {"M"},
     {{"duplicateBottle:", false, "Duplicate “M”…"},
      {"openBottleCDrive:", false},
      {"toggleDefaultBottle:", false, {}, Off},
      {"deleteBottle:", false, "Delete “M”…"},
      {"exportBottleToArchive:", false}}},
    {"marked for deletion, not busy", {{"M", QVariantMap{{"marked", true}}}}, {"M"},
     {{"duplicateBottle:", false}, {"deleteBottle:", true}, {"exportBottleToArchive:", true}}},
    {"settings still loading",
     {{"L", QVariantMap{{"x11_ready", false}, {"csmt_ready", false}, {"high_resolution_ready", false}}}}, {"L"},
     {{"toggleBottleUsesX11:", false, {}, Mixed},
      {"toggleBottleCSMT:", false, {}, Mixed},
      {"toggleBottleHighResolution:", false, {}, Mixed}}},
    {"X11 settings loading only", {{"L", QVariantMap{{"x11_ready", false}}}}, {"L"},
     {{"toggleBottleUsesX11:", false, {}, Mixed},
      {"toggleBottleCSMT:", true, {}, On},
      {"toggleBottleHighResolution:", false, {}, Mixed}}},
    {"high resolution on", {{"H", QVariantMap{{"x11", false}, {"high_resolution", true}, {"csmt_disabled", true}}}},
     {"H"},
     {{"toggleBottleUsesX11:", false, {}, Off},
      {"toggleBottleHighResolution:", true, {}, On},
      {"toggleBottleCSMT:", true, {}, Off}}},
    {"inactive, can force quit", {{"Q", QVariantMap{{"active", false}, {"can_force_quit", true}}}}, {"Q"},
     {{"quitBottle:", false, "Quit “Q”"},
      {"forceQuitBottle:", true, "Force Quit “Q”"},
      {"toggleBottleUsesX11:", false, {}, On}}},
    {"cannot run commands", {{"R", QVariantMap{{"can_run_commands", false}}}}, {"R"},
     {{"runCommandInBottle:", false},
      {"openShellForBottle:", false},
      {"toggleBottleCSMT:", false, {}, On},
      {"duplicateBottle:", true}}},
    {"engine keys that cannot be read",
     {{"E", QVariantMap{{"raises", QStringList{"can_rename", "busy", "can_install", "x11_ready", "active"}}}}}, {"E"},
     {{"renameBottle:", false, "Rename “E”…"},
      {"deleteBottle:", false},
      {"installSoftwareToBottle:", false},
      {"toggleBottleUsesX11:", false, {}, Mixed},
      {"quitBottle:", false},
      {"duplicateBottle:", true}}},
    {"pane hidden", {{"A", kPlain}}, {"A", "hidden"},
     {{"duplicateBottle:", false, "Duplicate Bottle…"},
      {"runCommandInBottle:", true},
      {"toggleBottlesView:", true, "Show Bottles"}}},
};

class CommandValidation : public tqtest::BottleCommandTest
{
protected:
    MainWindowController &openWith(const Row &row)
    {
        MainWindowController &c = open(row.bottles);
        for (auto it = row.bottles.cbegin(); it != row.bottles.cend(); ++it)
            if (it.value().toMap().value("default").toBool())
                if (BottleRef b = BottleCollection::sharedCollection()->bottleWithName(it.key()))
                    BottleCollection::sharedCollection()->setDefault(b);
        selectAll(row.selection);
        return c;
    }
    void selectAll(const QStringList &names)
    {
        QTreeView *view = m_controller->bottleSourceView();
        QAbstractItemModel *model = view->model();
        view->selectionModel()->clearSelection();
        for (const QString &name : names) {
            if (name == "hidden") {
                m_controller->toggleBottlesView();
                EXPECT_TRUE(tqtest::waitFor([&] { return !m_controller->bottleViewShowing(); }));
                continue;
            }
            const QModelIndex row = model->match(model->index(0, 0), Qt::DisplayRole, name, 1,
                                                 Qt::MatchExactly | Qt::MatchRecursive).value(0);
            EXPECT_TRUE(row.isValid()) << name.toStdString();
            view->selectionModel()->select(row, QItemSelectionModel::Select);
        }
    }
    QModelIndex rowOf(const QString &name)
    {
        QAbstractItemModel *model = m_controller->bottleSourceView()->model();
        return model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive)
            .value(0);
    }
    int asked() { return control().call(QStringLiteral("asked:"), {QStringLiteral("canInstall")}).toInt(); }
};

TEST_F(CommandValidation, TableOfEnablementCheckMarksAndTitles)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        MainWindowController &c = openWith(row);
        for (const Expect &e : row.expect) {
            SCOPED_TRACE(e.selector);
            QAction *item = commandItem(c, e.selector);
            ASSERT_TRUE(item);
            EXPECT_EQ(c.validateMenuItem(item), e.enabled);
            if (!e.title.isEmpty())
                EXPECT_EQ(item->text(), e.title);
            if (e.state != Unchecked) {
                EXPECT_EQ(item->property("state").toInt(), e.state);
                EXPECT_EQ(item->isChecked(), e.state == On);
                EXPECT_EQ(item->icon().isNull(), e.state != Mixed);
            }
        }
    }
}

// The launcher commands follow the selected launchers of the view on screen; the view-mode
// items carry the stored mode's check mark.
TEST_F(CommandValidation, LauncherCommandsAndViewModes)
{
    MainWindowController &c = open({{"A", kPlain}});
    QAction open(QStringLiteral("Open")), reveal(QStringLiteral("Show")), favorite(QStringLiteral("Fav"));
    open.setObjectName(QStringLiteral("openIcon:"));
    reveal.setObjectName(QStringLiteral("showLauncherInFinder:"));
    favorite.setObjectName(QStringLiteral("toggleApplicationFavorite:"));
    EXPECT_FALSE(c.validateMenuItem(&open));
    EXPECT_FALSE(c.validateMenuItem(&favorite));
    EXPECT_EQ(favorite.text(), QStringLiteral("Add to Favorites"));
    // The "Run Command…" icon: it opens, has no file and cannot be a favourite.
    IconSectionViewController *programs = c.iconViewController()->controllerForSection(c.startMenuIconSection());
    ASSERT_TRUE(programs);
    programs->collectionView()->setSelectionIndexes({0});
    EXPECT_TRUE(c.validateMenuItem(&open));
    EXPECT_FALSE(c.validateMenuItem(&reveal));
    EXPECT_TRUE(c.validateUserInterfaceItem(&open));

    EXPECT_TRUE(c.validateAction(QStringLiteral("updateFilterPredicate:")));
    EXPECT_TRUE(c.validateAction(QStringLiteral("changeApplicationView:")));
    for (int mode : {1, 0}) {
        tq::UserDefaults::standardUserDefaults()->setIntegerForKey(mode, QStringLiteral("LauncherViewMode"));
        for (int tag = 0; tag < 3; ++tag) {
            QAction *item = c.menuBar()->findChild<QAction *>(QStringLiteral("changeApplicationView:%1").arg(tag));
            if (!item) // the items belong to the window
                item = c.mainWindow()->findChild<QAction *>(QStringLiteral("changeApplicationView:%1").arg(tag));
            ASSERT_TRUE(item);
            EXPECT_TRUE(c.validateMenuItem(item));
            EXPECT_EQ(item->isChecked(), tag == mode);
        }
    }
}

// The favourites button is a validated toolbar item: labelled by the controller, disabled while
// nothing can become a favourite.
TEST_F(CommandValidation, FavouritesToolbarButton)
{
    MainWindowController &c = open({{"A", kPlain}});
    auto *item = qobject_cast<ValidatedControlToolbarItem *>(c.toolbarItem(QStringLiteral("Favorites")));
    ASSERT_TRUE(item);
    // Nothing answers the action while no launcher can become a favourite.
    item->validate();
    EXPECT_FALSE(item->isEnabled());
    auto *button = qobject_cast<QToolButton *>(item->control());
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(c.validateControlToolbarItem(item));
    EXPECT_EQ(button->property("state").toInt(), Off);
    EXPECT_EQ(item->text(), QStringLiteral("Add to Favorites"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Add selected launchers to Favorites"));
}

// The controller is its window's delegate, through which the toolbar's controls find their
// target; the view-mode control and the search field are enabled only while the launcher views
// show, not on the welcome view of a user without bottles.
TEST_F(CommandValidation, ToolbarControlsFollowTheContentThroughTheWindowsDelegate)
{
    struct Case { QVariantMap bottles; bool enabled; };
    for (const Case &test : {Case{{{"A", kPlain}}, true}, Case{{}, false}}) {
        MainWindowController &c = open(test.bottles);
        EXPECT_EQ(TQWindowController::windowDelegate(c.mainWindow()), &c);
        auto *mode = qobject_cast<ValidatedControlToolbarItem *>(c.toolbarItem(QStringLiteral("LauncherViewMode")));
        auto *search = qobject_cast<ValidatedControlToolbarItem *>(c.toolbarItem(QStringLiteral("AppSearchField")));
        ASSERT_TRUE(mode && search);
        EXPECT_TRUE(tqtest::waitFor([&] {
            return mode->isEnabled() == test.enabled && search->isEnabled() == test.enabled
                   && c.searchField()->isEnabled() == test.enabled;
        })) << test.enabled;
    }
}

// canInstall is asked only once every earlier test of the install rule passed.
TEST_F(CommandValidation, CanInstallIsNotAskedWhenAnEarlierTestFails)
{
    MainWindowController &c = open({{"A", kPlain}, {"B", kPlain}});
    const QString install = QStringLiteral("installSoftwareToBottle:");
    selectAll({"All Bottles"});
    EXPECT_FALSE(c.validateAction(install));
    EXPECT_EQ(asked(), 0);
    selectAll({"A"});
    QPointer<Q9InstallWizardController> wizard = Q9InstallWizardController::sharedWizard();
    wizard->window();
    ASSERT_TRUE(wizard->isWindowLoaded());
    // The wizard's bottle step asks the bottles itself; only the command's asks count here.
    const int askedByTheWizard = asked();
    EXPECT_FALSE(c.validateAction(install));
    EXPECT_EQ(asked(), askedByTheWizard);
    // Closing the window ends that wizard; the next one has no window yet.
    wizard->window()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }));
    const int before = asked();
    EXPECT_TRUE(c.validateAction(install));
    EXPECT_EQ(asked(), before + 1);
}

// Right-clicking a row outside the selection validates that row's bottle; a clicked row that
// went away disables Run Command; with no bottle at all Run Command is disabled.
TEST_F(CommandValidation, ClickedRowsAndAnEmptyList)
{
    MainWindowController &c = open({{"A", kPlain}, {"B", QVariantMap{{"can_run_commands", false}}}});
    selectAll({"A"});
    QAction *rename = commandItem(c, QStringLiteral("renameBottle:"));
    c.setClickedRow(rowOf("B"));
    EXPECT_TRUE(c.validateMenuItem(rename));
    EXPECT_EQ(rename->text(), QStringLiteral("Rename “B”…"));
    EXPECT_FALSE(c.validateAction(QStringLiteral("runCommandInBottle:")));
    c.setClickedRow(rowOf("A"));
    EXPECT_TRUE(c.validateAction(QStringLiteral("runCommandInBottle:")));
    // The clicked row's bottle goes while the menu is open.
    BottleCollection::sharedCollection()->removeBottleFromList(QStringLiteral("A"));
    EXPECT_FALSE(c.validateAction(QStringLiteral("runCommandInBottle:")));
    c.setClickedRow(QModelIndex());

    MainWindowController &empty = open({});
    EXPECT_FALSE(empty.validateAction(QStringLiteral("runCommandInBottle:")));
    EXPECT_TRUE(empty.validateAction(QStringLiteral("newBottle:")));
}

// Find needs the enabled search field, and puts the focus there.
TEST_F(CommandValidation, FindFollowsTheSearchField)
{
    MainWindowController &c = open({{"A", kPlain}});
    QAction *find = commandItem(c, QStringLiteral("find:"));
    ASSERT_TRUE(find);
    EXPECT_TRUE(c.validateMenuItem(find));
    c.toolbarItem(QStringLiteral("AppSearchField"))->setEnabled(false);
    EXPECT_FALSE(c.validateMenuItem(find));
    c.toolbarItem(QStringLiteral("AppSearchField"))->setEnabled(true);
    c.mainWindow()->activateWindow();
    find->trigger();
    EXPECT_TRUE(tqtest::waitFor([&] { return c.mainWindow()->focusWidget() == c.searchField(); }));
}

// A command whose item is not valid does not run, shortcut or not; a valid one does.
TEST_F(CommandValidation, CommandsRunOnlyWhileValid)
{
    MainWindowController &c = open({{"A", kPlain}, {"B", kPlain}});
    QAction *makeDefault = commandItem(c, QStringLiteral("toggleDefaultBottle:"));
    selectAll({"All Bottles"});
    const auto defaults = [] { return tqtest::engineLog().filter(QStringLiteral("setDefault")); };
    makeDefault->trigger();
    EXPECT_TRUE(defaults().isEmpty());
    EXPECT_FALSE(makeDefault->isEnabled());
    selectAll({"B"});
    c.validateItems();
    ASSERT_TRUE(makeDefault->isEnabled());
    makeDefault->trigger();
    EXPECT_EQ(defaults(), QStringList{"setDefault:True B main"});
    EXPECT_TRUE(BottleCollection::sharedCollection()->bottleWithName("B")->isDefault());
    c.validateMenuItem(makeDefault);
    EXPECT_TRUE(makeDefault->isChecked());
}

// An engine call that fails shows its error once, and the window keeps working.
TEST_F(CommandValidation, FailedWebBrowserResetIsShownOnce)
{
    MainWindowController &c = open({{"A", kPlain}});
    selectAll({"A"});
    tq::ScriptedAlertPresenter alerts;
    alerts.queueButton(tq::AlertFirstButtonReturn);
    QAction *reset = commandItem(c, QStringLiteral("resetBottleWebBrowser:"));
    c.validateItems();
    ASSERT_TRUE(reset->isEnabled());
    reset->trigger();
    ASSERT_TRUE(tqtest::waitFor([&] { return alerts.shown().size() == 1; }));
    QTest::qWait(200);
    EXPECT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().at(0).messageText, QStringLiteral("Failed to reset the web browser of the bottle “A”."));
    EXPECT_FALSE(alerts.shown().at(0).informativeText.isEmpty());
    EXPECT_TRUE(c.validateMenuItem(commandItem(c, QStringLiteral("duplicateBottle:"))));
}

} // namespace

int main(int argc, char **argv)
{
    return tqtest::runTestsWithFixtureEngine(argc, argv);
}
