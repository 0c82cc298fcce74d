// The launcher tree: predicates, filtering with its upward propagation and notices, the
// launcher kinds with their flags, order, persistent identifiers and opening.
#include "LauncherSortProxy.h"
#include "TreeTestSupport.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace treetest;
using tq::Predicate;
using Op = tq::Predicate::Operator;

namespace {

class MapSubject : public tq::KeyValueSubject
{
public:
    explicit MapSubject(const QVariantMap &values) : m_values(values) {}
    QVariant valueForKeyPath(const QString &keyPath) const override { return m_values.value(keyPath); }
    QVariantMap m_values;
};

constexpr int CD = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;

struct PredicateCase
{
    const char *label;
    tq::PredicatePtr predicate;
    QVariantMap subject;
    bool expected;
};

TEST(Predicates, EvaluateLikeTheViewsNeedThem)
{
    const QVariantMap cafe{{"name", QStringLiteral("Caf\u00e9 Menu")}};
    const QList<PredicateCase> cases = {
        {"contains[cd] ignores case and accents", Predicate::comparison("name", Op::Contains, "CAFE", CD), cafe, true},
        {"contains[c] keeps accents", Predicate::comparison("name", Op::Contains, "cafe", Predicate::CaseInsensitive), cafe, false},
        {"contains is exact without options", Predicate::comparison("name", Op::Contains, "menu"), cafe, false},
        {"contains[cd] on decomposed text", Predicate::comparison("name", Op::Contains, QStringLiteral("E\u0301cole"), CD), {{"name", QStringLiteral("\u00e9cole")}}, true},
        {"like with * and ?", Predicate::comparison("name", Op::Like, "*f? m*", CD), cafe, true},
        {"like matches the whole text", Predicate::comparison("name", Op::Like, "caf", CD), cafe, false},
        {"like escapes with a backslash", Predicate::comparison("name", Op::Like, "a\\*"), {{"name", "a*"}}, true},
        {"escaped star is literal", Predicate::comparison("name", Op::Like, "a\\*"), {{"name", "ab"}}, false},
        {"in a list", Predicate::comparison("bottle.name", Op::In, QStringList{"Office", "Games"}), {{"bottle.name", "Games"}}, true},
        {"nil is in no list", Predicate::comparison("bottle.name", Op::In, QStringList{"Office"}), {}, false},
        {"nil == nil", Predicate::isNil("bottle.name"), {}, true},
        {"value == nil", Predicate::isNil("bottle.name"), {{"bottle.name", "Office"}}, false},
        {"nil != FALSE", Predicate::comparison("isRanked", Op::NotEqual, false), {}, true},
        {"0 != FALSE is false", Predicate::comparison("isRanked", Op::NotEqual, false), {{"isRanked", 0}}, false},
        {"1 == TRUE", Predicate::comparison("unknown", Op::Equal, true), {{"unknown", 1}}, true},
        {"bottle restriction: no bottle passes",
         Predicate::orPredicate({Predicate::isNil("bottle.name"), Predicate::comparison("bottle.name", Op::In, QStringList{"Office"})}), {}, true},
        {"bottle restriction: another bottle fails",
         Predicate::orPredicate({Predicate::isNil("bottle.name"), Predicate::comparison("bottle.name", Op::In, QStringList{"Office"})}), {{"bottle.name", "Games"}}, false},
        {"and", Predicate::andPredicate({Predicate::comparison("name", Op::Contains, "caf", CD), Predicate::notPredicate(Predicate::isNil("name"))}), cafe, true},
    };
    for (const PredicateCase &c : cases)
        EXPECT_EQ(c.predicate->evaluate(MapSubject(c.subject)), c.expected) << c.label;
}

TEST(Predicates, EqualityIsStructural)
{
    auto a = nameContains("word");
    EXPECT_TRUE(*a == *nameContains("word"));
    EXPECT_TRUE(tq::samePredicate(a, nameContains("word")));
    EXPECT_TRUE(tq::samePredicate(nullptr, nullptr));
    EXPECT_FALSE(tq::samePredicate(a, nullptr));
    EXPECT_FALSE(*a == *nameContains("Word"));
    EXPECT_FALSE(*a == *Predicate::comparison("name", Op::Contains, "word"));
    const auto in1 = Predicate::comparison("bottle.name", Op::In, QStringList{"A", "B"});
    EXPECT_TRUE(*Predicate::andPredicate({in1, a}) == *Predicate::andPredicate({Predicate::comparison("bottle.name", Op::In, QVariantList{"A", "B"}), nameContains("word")}));
    EXPECT_FALSE(*Predicate::andPredicate({in1, a}) == *Predicate::andPredicate({a, in1}));
    EXPECT_FALSE(*Predicate::andPredicate({in1, a}) == *Predicate::orPredicate({in1, a}));
    EXPECT_EQ(Predicate::andPredicate({nullptr, a}), a);
    EXPECT_EQ(Predicate::orPredicate({in1, a})->format(),
              QStringLiteral("bottle.name IN {\"A\", \"B\"} OR name CONTAINS[cd] \"word\""));
}

class Tree : public ::testing::Test
{
protected:
    void SetUp() override { setBottles({{"Office", true}, {"Games", true}, {"Published", false}}); }
};

TEST_F(Tree, InsertingAPassingLeafNestsItsNotices)
{
    auto root = FilteredTreeNode::create();
    auto folderNode = folder("Folder", {});
    root->setFilterPredicate(nameContains("word"));
    root->addChild(folderNode);
    ASSERT_TRUE(root->filteredChildren().isEmpty());
    auto leaf = app("Word");

    Recorder r;
    r.watch(root.get(), "root", {"children", "filteredChildren", "filterPredicate"});
    r.watch(folderNode.get(), "folder", {"children", "filteredChildren", "filterPredicate", "leaf"});
    r.watch(leaf.get(), "leaf", {"filterPredicate", "parent", "ancestors"});
    folderNode->addChild(leaf);
    r.stop();
    EXPECT_EQ(r.lines, (QStringList{
                           "folder before children insertion [0]",
                           "leaf before filterPredicate",
                           "leaf after filterPredicate",
                           "leaf before parent",
                           "leaf before ancestors",
                           "leaf after ancestors",
                           "leaf after parent",
                           "folder before filteredChildren insertion [0]",
                           "root before filteredChildren insertion [0]",
                           "root after filteredChildren insertion [0]",
                           "folder after filteredChildren insertion [0]",
                           "folder after children insertion [0]",
                       }));

    // A plain node tells "leaf" alongside "children".
    auto plain = FilteredTreeNode::create();
    Recorder p;
    p.watch(plain.get(), "plain", {"children", "leaf"});
    plain->setChildren(NodeList{});
    EXPECT_EQ(p.lines, (QStringList{"plain before children", "plain before leaf", "plain after leaf",
                                    "plain after children"}));
    p.stop();
}

TEST_F(Tree, FoldersShowExactlyWhileSomethingInsidePasses)
{
    auto word = app("Word", "Office");
    auto wordpad = app("WordPad", "Games");
    auto deep = folder("Deep", {word});
    auto mid = folder("Mid", {deep});
    auto other = folder("Other", {wordpad});
    auto top = folder("Top", {mid, other});
    auto paint = app("Paint");
    auto root = FilteredTreeNode::create();
    root->setChildren(NodeList{top, paint, folder("Empty", {})});

    // No predicate: everything passes.
    EXPECT_EQ(names(root->filteredChildren()), (QStringList{"Top", "Paint", "Empty"}));

    root->setFilterPredicate(nameContains("WORD"));
    EXPECT_EQ(names(root->filteredChildren()), QStringList{"Top"});
    EXPECT_EQ(names(top->filteredChildren()), (QStringList{"Mid", "Other"}));
    EXPECT_EQ(deep->filterPredicate(), root->filterPredicate()); // handed down

    // The last passing leaf goes: its folders empty up to the one with another passing child.
    deep->removeChildAt(0);
    EXPECT_TRUE(deep->filteredChildren().isEmpty());
    EXPECT_EQ(names(top->filteredChildren()), QStringList{"Other"});
    EXPECT_EQ(names(root->filteredChildren()), QStringList{"Top"});
    EXPECT_EQ(word->parent(), nullptr);
    EXPECT_EQ(word->filterPredicate(), nullptr); // abandoned children lose the predicate

    // The first passing leaf of an empty-filtered folder brings it back, up to the root.
    other->removeChildAt(0);
    EXPECT_TRUE(root->filteredChildren().isEmpty());
    deep->addChild(app("Word Viewer"));
    EXPECT_EQ(names(root->filteredChildren()), QStringList{"Top"});
    EXPECT_EQ(names(mid->filteredChildren()), QStringList{"Deep"});

    // A child that does not pass changes nothing.
    Recorder r;
    r.watch(root.get(), "root", {"filteredChildren"});
    r.watch(top.get(), "top", {"filteredChildren"});
    other->addChild(app("Excel"));
    EXPECT_TRUE(r.lines.isEmpty()) << r.lines.join('\n').toStdString();
    r.stop();
}

TEST_F(Tree, AnEqualPredicateChangesNothing)
{
    auto leaf = app("Word");
    auto root = FilteredTreeNode::create();
    root->setChildren(NodeList{folder("F", {leaf})});
    const auto first = nameContains("word");
    root->setFilterPredicate(first);
    Recorder r;
    r.watch(root.get(), "root", {"filterPredicate", "filteredChildren"});
    r.watch(leaf.get(), "leaf", {"filterPredicate"});
    root->setFilterPredicate(nameContains("word"));
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_EQ(leaf->filterPredicate(), first);
    r.stop();
}

TEST_F(Tree, ASeparatelyFilteringChildKeepsItsPredicate)
{
    auto favorites = FavoritesFolderTreeNode::create();
    favorites->setName("Favorites");
    favorites->setFiltersSeparately(true);
    const auto search = nameContains("word");
    favorites->setFilterPredicate(search);
    favorites->setChildren(NodeList{app("Word", "Office"), app("Paint", "Games")});
    auto root = FilteredTreeNode::create();
    root->setChildren(NodeList{app("Notes", "Office")});
    const auto bottles = Predicate::orPredicate(
        {Predicate::isNil("bottle.name"), Predicate::comparison("bottle.name", Op::In, QStringList{"Games"})});
    root->setFilterPredicate(bottles);
    root->insertChild(favorites, 0);
    EXPECT_EQ(favorites->filterPredicate(), search);
    EXPECT_EQ(names(favorites->filteredChildren()), QStringList{"Word"}); // Office, yet listed
    EXPECT_EQ(names(root->filteredChildren()), QStringList{"Favorites"});

    root->setFilterPredicate(nameContains("notes"));
    EXPECT_EQ(favorites->filterPredicate(), search);
    // Its passing state still decides whether the parent lists it.
    favorites->setFilterPredicate(nameContains("nothing"));
    EXPECT_EQ(names(root->filteredChildren()), QStringList{"Notes"});
    favorites->setFilterPredicate(search);
    EXPECT_EQ(names(root->filteredChildren()), (QStringList{"Notes", "Favorites"}));
    root->removeChildAt(1);
    EXPECT_EQ(favorites->filterPredicate(), search);
}

TEST_F(Tree, RefilteringKeepsOrderWithOneInsertionAndOneRemoval)
{
    auto root = FilteredTreeNode::create();
    root->setChildren(NodeList{app("a1"), app("b1"), app("a2"), app("b2"), app("a3")});
    root->setFilterPredicate(nameContains("a"));
    EXPECT_EQ(names(root->filteredChildren()), (QStringList{"a1", "a2", "a3"}));
    root->setFilterPredicate(nullptr);
    EXPECT_EQ(names(root->filteredChildren()), (QStringList{"a1", "a2", "a3", "b1", "b2"}));
    Recorder r;
    r.watch(root.get(), "root", {"filteredChildren"});
    root->setFilterPredicate(nameContains("2"));
    EXPECT_EQ(names(root->filteredChildren()), (QStringList{"a2", "b2"}));
    EXPECT_EQ(r.lines, (QStringList{"root before filteredChildren removal [0,2,3]",
                                    "root after filteredChildren removal [0,2,3]"}));
    r.lines.clear();
    root->setFilterPredicate(nameContains("1"));
    EXPECT_EQ(r.lines.size(), 4); // one insertion, one removal
    r.stop();
}

TEST_F(Tree, BadIndexesAndOddNodesChangeNothing)
{
    auto root = FilteredTreeNode::create();
    root->setChildren(NodeList{app("One")});
    root->insertChild(app("Two"), 5);
    root->removeChildAt(3);
    root->removeChildrenAt({0, 0});
    root->insertChildren({app("X")}, {0, 1});
    root->insertChild(nullptr, 0);
    EXPECT_EQ(names(root->children()), QStringList{"One"});
    // A predicate on a key that the node does not have sees nil.
    auto nameless = LauncherTreeNode::create();
    root->addChild(nameless);
    root->setFilterPredicate(Predicate::comparison("noSuchKey", Op::Contains, "x"));
    EXPECT_TRUE(root->filteredChildren().isEmpty());
    root->setFilterPredicate(nameContains("x"));
    EXPECT_TRUE(root->filteredChildren().isEmpty());
    EXPECT_EQ(nameless->compareSortOrderThenBottleName(*nameless), 0);
}

TEST_F(Tree, LauncherKindsAnswerTheirFlags)
{
    struct Row
    {
        const char *label;
        LauncherNodePtr node;
        bool leaf, openable, animate, autoExpand, url, favorite, drag;
    };
    const QList<Row> rows = {
        {"plain launcher", LauncherTreeNode::create(), true, false, true, true, false, false, false},
        {"folder", folder("F"), false, false, true, true, false, false, false},
        {"disk folder", diskFolder("D"), false, true, false, true, true, false, true},
        {"app without bottle", app("A"), true, true, true, true, true, true, true},
        {"app of a bottle that runs", app("A", "Office"), true, true, true, true, true, true, true},
        {"app of a published bottle", app("A", "Published"), true, false, true, true, true, true, true},
        {"run command", runCommand(), true, true, false, false, false, true, false},
        {"control panel folder", ControlPanelFolderLauncherTreeNode::create(), false, false, true, false, false, false, false},
        {"control panel", controlPanel("Joystick", "Office", "joy.cpl"), true, true, true, true, false, true, false},
        {"control panel, published bottle", controlPanel("Joystick", "Published", "joy.cpl"), true, false, true, true, false, true, false},
        {"favorites", FavoritesFolderTreeNode::create(), false, false, true, false, false, false, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.node->isLeaf(), r.leaf) << r.label;
        EXPECT_EQ(r.node->isOpenable(), r.openable) << r.label;
        EXPECT_EQ(r.node->animateOpen(), r.animate) << r.label;
        EXPECT_EQ(r.node->affectsAutoExpansion(), r.autoExpand) << r.label;
        EXPECT_EQ(r.node->url().isValid(), r.url) << r.label;
        EXPECT_EQ(r.node->canBeFavorite(), r.favorite) << r.label;
        EXPECT_EQ(r.node->pasteboardWriter().isValid(), r.drag) << r.label;
    }
    // A launcher is a leaf by class, whatever its children list says.
    auto node = LauncherTreeNode::create();
    node->setChildren(NodeList{});
    EXPECT_TRUE(node->isLeaf());
}

TEST_F(Tree, SortPutsFavoritesFirstAndRunCommandLast)
{
    auto favorites = FavoritesFolderTreeNode::create();
    favorites->setName("Zzz Favorites");
    favorites->setSortOrder(FavoritesSortOrder);
    auto panels = ControlPanelFolderLauncherTreeNode::create();
    panels->setName("Control Panels");
    panels->setSortOrder(ControlPanelsSortOrder);
    QList<LauncherNodePtr> nodes = {runCommand(), app("word", "Office"), panels, app("App 10"),
                                    app("Word", "Games"), favorites, app("App 2"), app("beta")};
    const SortDescriptors descriptors = launcherSortDescriptors();
    std::stable_sort(nodes.begin(), nodes.end(), [&](const LauncherNodePtr &a, const LauncherNodePtr &b) {
        for (const SortDescriptor &d : descriptors)
            if (int r = d.compare(*a, *b))
                return r < 0;
        return false;
    });
    QStringList order;
    for (const auto &n : nodes)
        order.append(n->bottle() ? n->name() + "/" + n->bottleName() : n->name());
    EXPECT_EQ(order, (QStringList{"Zzz Favorites", "App 2", "App 10", "beta", "Word/Games",
                                  "word/Office", "Control Panels", "Run Command\u2026"}));
}

TEST_F(Tree, PersistentIdentifiers)
{
    auto word = app("Word", "Office", "com.example.word");
    EXPECT_EQ(word->persistentID(), "ProgramLauncherID/com.example.word");
    word->launcher()->setBundleID("com.example.other");
    EXPECT_EQ(word->persistentID(), "ProgramLauncherID/com.example.word"); // fixed once known

    auto later = app("Later", "Office", "");
    EXPECT_EQ(later->persistentID(), QString());
    later->launcher()->setBundleID("com.example.later");
    EXPECT_EQ(later->persistentID(), "ProgramLauncherID/com.example.later");

    EXPECT_EQ(controlPanel("Joystick", "Office", "joy.cpl")->persistentID(),
              "ControlPanelLauncherID/Office/joy.cpl");
    EXPECT_EQ(controlPanel("Joystick", "Office", "")->persistentID(), QString());
    EXPECT_EQ(controlPanel("Joystick", "", "joy.cpl")->persistentID(), QString());
    EXPECT_EQ(runCommand()->persistentID(), "RunCommandLauncherID");
    EXPECT_EQ(LauncherTreeNode::create()->persistentID(), QString());

    const QList<QPair<QString, QString>> names = {
        {"ControlPanelLauncherID/Office/joy.cpl", "Office"},
        {"ControlPanelLauncherID/My Bottle", "My Bottle"},
        {"controlpanellauncherid/Office/x", "Office"},
        {"ProgramLauncherID/com.example.word", QString()},
        {"ControlPanelLauncherID/", QString()},
        {"ControlPanelLauncherID//joy.cpl", QString()},
        {"ControlPanelLauncherID", QString()},
        {" ControlPanelLauncherID/Office", QString()},
        {QString(), QString()},
    };
    for (const auto &[id, bottleName] : names)
        EXPECT_EQ(ControlPanelLauncherTreeNode::bottleNameFromPersistentID(id), bottleName)
            << id.toStdString();
}

class UrlRecorder : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl &url) { urls.append(url); }

public:
    QList<QUrl> urls;
};

class FakeRunCommand : public RunCommandWindow
{
public:
    explicit FakeRunCommand(QStringList *log) : m_log(log) {}
    void loadWindow() override { m_log->append("load"); }
    void setSelectedBottle(const BottleRef &b) override { m_log->append("bottle " + b->name()); }
    void showWindow() override { m_log->append("show"); }
    void setOwnsSelf(bool owns) override { m_log->append(owns ? "owns" : "released"); }
    QStringList *m_log;
};

TEST_F(Tree, OpeningEachKind)
{
    // Folders cannot open.
    try {
        folder("F")->openWithErrorHandler({});
        FAIL() << "no exception";
    } catch (const NotOpenableError &e) {
        EXPECT_STREQ(e.what(), "LauncherTreeNode::openWithErrorHandler called; "
                               "LauncherFolderTreeNode is not openable");
    }

    // A disk folder opens in the file manager before the call returns.
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    diskFolder("Games")->openWithErrorHandler([](const LauncherError &) { ADD_FAILURE(); });
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(recorder.urls, QList<QUrl>{QUrl::fromLocalFile("/programs/Games")});

    // An application launches on a worker; its failure (no such bundle) reaches only the
    // handler, there.
    std::atomic<bool> handled{false};
    std::atomic<bool> onWorker{false};
    {
        auto node = app("Word", "Office");
        node->openWithErrorHandler([&](const LauncherError &e) {
            onWorker = QThread::currentThread() != QCoreApplication::instance()->thread();
            handled = !e.localizedDescription.isEmpty();
        });
    } // the queued launch keeps the node
    ASSERT_TRUE(tqtest::waitFor([&] { return handled.load(); }));
    EXPECT_TRUE(onWorker);

    // Run Command: made, configured, shown, then keeps itself.
    QStringList log;
    RunCommandLauncherTreeNode::setWindowFactory([&log] { return std::make_shared<FakeRunCommand>(&log); });
    auto run = runCommand();
    run->setConfigureBlock([](RunCommandWindow *w) { w->setSelectedBottle(bottle("Office")); });
    run->openWithErrorHandler([](const LauncherError &) { ADD_FAILURE(); });
    RunCommandLauncherTreeNode::setWindowFactory({});
    EXPECT_EQ(log, (QStringList{"load", "bottle Office", "show", "owns"}));

    // A control panel of a bottle that cannot run commands says so through the handler.
    LauncherError error;
    controlPanel("Joystick", "Published", "joy.cpl")->openWithErrorHandler(
        [&error](const LauncherError &e) { error = e; });
    EXPECT_EQ(error.domain, "com.pelbrook.Tamarack.LauncherItem");
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.localizedDescription,
              QStringLiteral("The control panel \u201cJoystick\u201d can\u2019t be launched because "
                             "the bottle \u201cPublished\u201d is unable to run commands at this time."));
}

} // namespace

#include "test_launcher_tree.moc"
