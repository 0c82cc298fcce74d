// The main window over the stand-in engine (offscreen): the groups of the bottle list and their
// order as bottles come and go, the selection and the title, the content area and the view
// modes, the bottle pane's first-run collapse, toggle and saved position, and the button bar's
// thumb geometry.
#include "BottleCollection.h"
#include "ButtonBar.h"
#include "FixtureEngine.h"
#include "LauncherColumnsViewController.h"
#include "LauncherListViewController.h"
#include "LauncherTreeNodes.h"
#include "LauncherViewController.h"
#include "MainWindowController.h"
#include "MainWindowSplitView.h"
#include "MainWindowWelcomeViewController.h"
#include "SectionedIconViewController.h"
#include "TQSetupLib.h"
#include "TestSupport.h"

#include "defaults/UserDefaults.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

tq::EngineRef control()
{
    static tq::EngineRef ref = tq::lookUpEngineClass(QStringLiteral("Control"));
    return ref;
}

// The rows of the bottle list as shown: "GROUP" headings, bottles indented by two spaces.
QStringList shownRows(MainWindowController &c)
{
    QStringList rows;
    QAbstractItemModel *model = c.bottleSourceView()->model();
    for (int g = 0; g < model->rowCount(); ++g) {
        const QModelIndex group = model->index(g, 0);
        rows.append(group.data().toString());
        EXPECT_TRUE(c.bottleSourceView()->isExpanded(group)) << rows.last().toStdString();
        EXPECT_FALSE(group.flags() & Qt::ItemIsSelectable);
        for (int r = 0; r < model->rowCount(group); ++r)
            rows.append(QStringLiteral("  ") + model->index(r, 0, group).data().toString());
    }
    return rows;
}

QModelIndex rowNamed(MainWindowController &c, const QString &name)
{
    QAbstractItemModel *model = c.bottleSourceView()->model();
    const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, name, 1,
                                               Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

void select(MainWindowController &c, const QStringList &names)
{
    QItemSelectionModel *selection = c.bottleSourceView()->selectionModel();
    selection->clearSelection();
    for (const QString &name : names)
        selection->select(rowNamed(c, name), QItemSelectionModel::Select);
}

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tq::UserDefaults::resetForTesting();
        m_home = std::make_unique<tqtest::PrivateHome>();
        BottleCollection::resetForTesting();
    }
    void TearDown() override
    {
        m_controller.reset();
        m_home.reset();
    }
    // Bottles: name -> managed; the collection lists them before the window loads.
    MainWindowController &open(const QVariantMap &bottles, const QString &defaultBottle = {})
    {
        QVariantMap spec;
        for (auto it = bottles.begin(); it != bottles.end(); ++it)
            spec.insert(it.key(), QVariantMap{{QStringLiteral("managed"), it.value()}});
        control().call(QStringLiteral("reset:"), {spec});
        if (!defaultBottle.isEmpty())
            control().call(QStringLiteral("setDefault:"), {defaultBottle});
        BottleCollection::sharedCollection()->populateBottleList();
        m_controller = std::make_unique<MainWindowController>();
        m_controller->showWindow();
        return *m_controller;
    }
    void addBottle(const QString &name, bool managed)
    {
        control().call(QStringLiteral("addBottle:managed:"), {name, managed});
        BottleCollection::sharedCollection()->addBottleToListByName(name);
    }
    std::unique_ptr<tqtest::PrivateHome> m_home;
    std::unique_ptr<MainWindowController> m_controller;
};

TEST_F(MainWindow, GroupsFollowTheBottlesAndSortDefaultFirstThenByName)
{
    MainWindowController &c = open({{"Bottle 10", false}, {"Bottle 2", false}, {"Zeta", false}}, "Zeta");
    EXPECT_EQ(shownRows(c), (QStringList{"COLLECTIONS", "  All Bottles", "BOTTLES", "  Zeta", "  Bottle 2",
                                         "  Bottle 10"}));
    EXPECT_TRUE(rowNamed(c, "Zeta").data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(rowNamed(c, "Bottle 2").data(Qt::FontRole).value<QFont>().bold());

    addBottle("Shared", true);
    EXPECT_EQ(shownRows(c), (QStringList{"COLLECTIONS", "  All Bottles", "PRIVATE BOTTLES", "  Zeta", "  Bottle 2",
                                         "  Bottle 10", "PUBLISHED BOTTLES", "  Shared"}));
    addBottle("Bottle 3", false);
    EXPECT_EQ(shownRows(c).mid(3, 4), (QStringList{"  Zeta", "  Bottle 2", "  Bottle 3", "  Bottle 10"}));

    // Another default bottle moves first at once.
    BottleCollection *collection = BottleCollection::sharedCollection();
    collection->setDefault(collection->bottleWithName("Bottle 10"));
    ASSERT_TRUE(tqtest::waitFor([&] { return shownRows(c).value(3) == "  Bottle 10"; }));
    EXPECT_TRUE(rowNamed(c, "Bottle 10").data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(rowNamed(c, "Zeta").data(Qt::FontRole).value<QFont>().bold());

    collection->removeBottleFromList("Shared");
    EXPECT_EQ(shownRows(c), (QStringList{"COLLECTIONS", "  All Bottles", "BOTTLES", "  Bottle 10", "  Bottle 2",
                                         "  Bottle 3", "  Zeta"}));
}

TEST_F(MainWindow, TitleAndSelectedBottlesFollowTheSelection)
{
    MainWindowController &c = open({{"A", false}, {"B", false}, {"C", false}});
    c.toggleBottlesView(); // the first window opens with the pane hidden
    ASSERT_TRUE(tqtest::waitFor([&] { return c.bottleViewShowing(); }));
    struct Case { QStringList selected; QString title; QStringList bottles; bool none; };
    const QList<Case> cases{
        {{"All Bottles"}, "Tamarack — All Bottles", {}, true},
        {{}, "Tamarack — All Bottles", {}, true},
        {{"B"}, "Tamarack — B", {"B"}, false},
        {{"A", "C"}, "Tamarack — 2 Bottles Selected", {"A", "C"}, false},
        {{"A", "B", "C"}, "Tamarack — 3 Bottles Selected", {"A", "B", "C"}, false},
        {{"All Bottles", "A"}, "Tamarack — All Bottles", {}, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.selected.join(",").toStdString());
        select(c, test.selected);
        EXPECT_EQ(c.mainWindow()->windowTitle(), test.title);
        const auto bottles = c.selectedBottles();
        EXPECT_EQ(!bottles.has_value(), test.none);
        QStringList names;
        for (const BottleRef &b : bottles.value_or(QList<BottleRef>()))
            names.append(b->name());
        EXPECT_EQ(names, test.bottles);
        EXPECT_EQ(c.selectedBottleNode() != nullptr, test.bottles.size() == 1);
    }
    // The pane hidden: the product name alone, and all bottles.
    select(c, {"B"});
    c.toggleBottlesView();
    ASSERT_TRUE(tqtest::waitFor([&] { return !c.bottleViewShowing(); }));
    EXPECT_EQ(c.mainWindow()->windowTitle(), "Tamarack");
    EXPECT_FALSE(c.selectedBottles().has_value());
    EXPECT_EQ(c.selectedBottleNode(), nullptr);
}

TEST_F(MainWindow, ContentIsTheWelcomeViewWithoutBottlesElseTheStoredViewMode)
{
    struct Case { qlonglong stored; const char *shown; };
    for (const Case &test : {Case{0, "icons"}, Case{1, "list"}, Case{2, "columns"}, Case{7, "icons"}}) {
        SCOPED_TRACE(test.stored);
        tq::UserDefaults::standardUserDefaults()->setIntegerForKey(test.stored, QStringLiteral("LauncherViewMode"));
        MainWindowController &c = open({});
        QWidget *content = c.mainContentView();
        EXPECT_TRUE(c.welcomeViewController()->view()->isVisible());
        EXPECT_EQ(c.welcomeViewController()->view()->parentWidget(), content);

        addBottle("First", false);
        QWidget *container = c.launcherViewController()->view();
        EXPECT_EQ(container->parentWidget(), content);
        EXPECT_EQ(c.welcomeViewController()->view()->parentWidget(), nullptr);
        QWidget *modeView = std::string(test.shown) == "list"      ? c.listViewController()->view()
                            : std::string(test.shown) == "columns" ? c.columnsViewController()->view()
                                                                   : c.iconViewController()->view();
        EXPECT_EQ(modeView->parentWidget(), c.launcherViewController()->contentView());

        BottleCollection::sharedCollection()->removeBottleFromList("First");
        EXPECT_EQ(c.welcomeViewController()->view()->parentWidget(), content);
        m_controller.reset();
    }
}

TEST_F(MainWindow, FavouritesStoredByIdentifierShowFirstAsCopies)
{
    tq::UserDefaults::standardUserDefaults()->setObjectForKey(QVariantList{"RunCommandLauncherID", "ProgramLauncherID/x"},
                                                             QStringLiteral("FavoriteLauncherIDs"));
    MainWindowController &c = open({{"A", false}, {"B", false}});
    EXPECT_EQ(c.favoriteLauncherIDs(), (QSet<QString>{"RunCommandLauncherID", "ProgramLauncherID/x"}));
    QStringList sections;
    for (IconSection *s : c.iconViewController()->sections())
        sections.append(s->name());
    EXPECT_EQ(sections, (QStringList{"Favorites", "Programs"}));
    ASSERT_EQ(c.favoriteIconSection()->icons().size(), 1);
    const NodePtr copy = c.favoriteIconSection()->icons().first();
    EXPECT_NE(copy, c.startMenuIconSection()->icons().first());
    EXPECT_EQ(asLauncher(copy.get())->persistentID(), "RunCommandLauncherID");
    EXPECT_EQ(asLauncher(copy.get())->controller().toMap().value("showBottleName"), true);
    ASSERT_EQ(c.favoritesTreeNode()->children().size(), 1);
    EXPECT_EQ(c.favoritesTreeNode()->children().first(), copy);
    // The list's tree puts the folder first.
    EXPECT_EQ(c.listViewController()->launchersRoot()->children().first(), c.favoritesTreeNode());
}

// The application delegate as the welcome view reaches it.
class RecordingDelegate : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void runInstallWizard(QObject *sender) { senders.append(sender); }
    QList<QObject *> senders;
};

TEST_F(MainWindow, TheWelcomeViewsButtonAsksTheApplicationForTheInstallWizard)
{
    RecordingDelegate delegate;
    MainWindowController::setApplicationDelegate(&delegate);
    MainWindowController &c = open({});
    QPushButton *button = c.welcomeViewController()->installButton();
    ASSERT_TRUE(button && button->isVisible());
    button->click();
    EXPECT_EQ(delegate.senders, QList<QObject *>{button});
    MainWindowController::setApplicationDelegate(nullptr);
}

TEST_F(MainWindow, ChangingTheViewModeSwapsTheViewAndIsStored)
{
    MainWindowController &c = open({{"A", false}});
    QWidget *contentView = c.launcherViewController()->contentView();
    QObject sender;
    for (qlonglong mode : {1, 2, 0}) {
        sender.setProperty("tag", mode);
        c.changeApplicationView(&sender);
        EXPECT_EQ(tq::UserDefaults::standardUserDefaults()->integerForKey(QStringLiteral("LauncherViewMode")), mode);
        const QList<QWidget *> shown = contentView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(shown.size(), 1);
        QWidget *expected = mode == 1 ? c.listViewController()->view()
                            : mode == 2 ? c.columnsViewController()->view() : c.iconViewController()->view();
        EXPECT_EQ(shown.first(), expected);
    }
    // The icon mode shows "Programs" with the "Run Command…" launcher, "Control Panels" only
    // with bottles selected.
    QStringList sections;
    for (IconSection *s : c.iconViewController()->sections())
        sections.append(s->name());
    EXPECT_EQ(sections, QStringList{"Programs"});
}

TEST_F(MainWindow, FirstRunCollapsesThePaneThenTheSavedPositionRulesAndTheToggleRestoresTheWidth)
{
    {
        MainWindowController &c = open({{"A", false}});
        EXPECT_TRUE(c.splitView()->isSubviewCollapsed(0));
        EXPECT_FALSE(c.bottleViewShowing());
        EXPECT_TRUE(tq::UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("MainWindowSplitSeen")));
        EXPECT_EQ(c.toolbarItem("ToggleBottlesView")->text(), "Show Bottles");

        c.toggleBottlesView();
        ASSERT_TRUE(tqtest::waitFor([&] { return c.bottleViewShowing() && !c.splitView()->isAnimating(); }));
        const int width = c.splitView()->sizes().first();
        EXPECT_GE(width, c.bottleView()->minimumWidth());
        EXPECT_EQ(c.toolbarItem("ToggleBottlesView")->text(), "Hide Bottles");
        c.splitView()->setPositionOfDivider(width + 40);

        c.toggleBottlesView();
        ASSERT_TRUE(tqtest::waitFor([&] { return !c.bottleViewShowing() && !c.splitView()->isAnimating(); }));
        EXPECT_EQ(c.lastBottleViewWidth(), width + 40);
        c.toggleBottlesView();
        ASSERT_TRUE(tqtest::waitFor([&] { return c.bottleViewShowing() && !c.splitView()->isAnimating(); }));
        EXPECT_EQ(c.splitView()->sizes().first(), width + 40);
        m_controller.reset();
    }
    // The next window keeps the saved position.
    MainWindowController &c = open({{"A", false}});
    EXPECT_TRUE(c.bottleViewShowing());
    EXPECT_GT(c.splitView()->sizes().first(), 0);
}

TEST(ButtonBarGeometry, ThumbIsTheRightmost15PointsWithThreeGrooves)
{
    struct Case { QRect bounds; QRect thumb; QList<double> grooves; };
    const QList<Case> cases{
        {QRect(0, 0, 200, 23), QRect(185, 0, 15, 23), {195, 192, 189}},
        {QRect(0, 0, 15, 23), QRect(0, 0, 15, 23), {10, 7, 4}},
        {QRect(10, 5, 100, 30), QRect(95, 5, 15, 30), {105, 102, 99}},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(ButtonBar::splitViewThumbBoundsForRect(test.bounds), test.thumb);
        const QList<QRectF> bars = ButtonBar::thumbBarsForRect(test.bounds);
        ASSERT_EQ(bars.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(bars[i].x(), test.grooves[i]);
            EXPECT_EQ(bars[i].width(), 1);
            EXPECT_EQ(bars[i].top(), test.bounds.y() + 7);
            EXPECT_EQ(bars[i].height(), test.bounds.height() - 14);
        }
    }
}

} // namespace

#include "test_main_window.moc"
