// The item model over the launcher tree (checked by Qt's model tester through random changes),
// and the list and column views: drags, the bottle suffix of same-named neighbours, the
// selection kept across re-filtering, selecting nodes, and Return and Enter.
#include "LauncherColumnsViewController.h"
#include "LauncherListViewController.h"
#include "TreeTestSupport.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

QStringList g_failures;

void collectFailures(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("FAIL")))
        g_failures.append(message);
}

// The model's rows under every shown node are that node's filtered children.
void expectMirrors(const FilteredTreeModel &model, const QModelIndex &parent, const FilteredTreeNode *node)
{
    ASSERT_EQ(model.rowCount(parent), node->filteredChildren().size());
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        ASSERT_EQ(model.nodeForIndex(index), node->filteredChildren()[row].get());
        expectMirrors(model, index, node->filteredChildren()[row].get());
    }
}

class Views : public ::testing::Test
{
protected:
    void SetUp() override { setBottles({{"Office", true}, {"Games", true}, {"Published", false}}); }
};

TEST_F(Views, ModelTesterStaysCleanThroughRandomChanges)
{
    auto root = FilteredTreeNode::create();
    QList<NodePtr> folders = {root};
    for (int i = 0; i < 4; ++i) {
        auto f = folder(QStringLiteral("Folder %1").arg(i), {});
        folders.append(f);
        folders[i % 2 ? 1 : 0]->addChild(f);
    }
    FilteredTreeModel model;
    LauncherSortProxy proxy;
    proxy.setTreeModel(&model);
    model.setRoot(root);
    g_failures.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectFailures);
    {
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        QAbstractItemModelTester sortedTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
        QRandomGenerator random(22);
        const QStringList words = {"word", "paint", "excel", "notes", "wordpad"};
        const QList<tq::PredicatePtr> predicates = {nullptr, nameContains("word"), nameContains("a"),
                                                    nameContains("zzz"), nameContains("e")};
        for (int step = 0; step < 400; ++step) {
            NodePtr target = folders[random.bounded(folders.size())];
            switch (random.bounded(6)) {
            case 0:
            case 1:
                target->insertChild(app(words[random.bounded(words.size())] + QString::number(step),
                                        random.bounded(2) ? "Office" : "Games"),
                                    random.bounded(int(target->children().size()) + 1));
                break;
            case 2: {
                const int count = int(target->children().size());
                if (count)
                    target->removeChildAt(random.bounded(count));
                break;
            }
            case 3: {
                QList<int> leaves;
                for (int i = 0; i < target->children().size(); ++i)
                    if (target->children()[i]->isLeaf() && random.bounded(2))
                        leaves.append(i);
                target->removeChildrenAt(leaves);
                break;
            }
            case 4:
                root->setFilterPredicate(predicates[random.bounded(predicates.size())]);
                break;
            case 5:
                for (const NodePtr &child : target->children())
                    if (child->isLeaf() && random.bounded(4) == 0)
                        static_cast<LauncherTreeNode *>(child.get())->setName(words[random.bounded(words.size())]);
                break;
            }
            expectMirrors(model, {}, root.get());
            if (HasFatalFailure() || !g_failures.isEmpty())
                break;
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_failures.isEmpty()) << g_failures.join('\n').toStdString();
}

TEST_F(Views, ListDragsOnlyLaunchersWithSomethingToWrite)
{
    LauncherListViewController list;
    auto root = FilteredTreeNode::create();
    auto word = app("Word", "Office");
    auto games = diskFolder("Games", {app("Chess")});
    auto run = runCommand();
    auto panel = controlPanel("Joystick", "Office", "joy.cpl");
    root->setChildren(NodeList{word, games, run, panel});
    list.setLaunchersRoot(root);
    QTreeView *outline = list.outlineView();
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->dragDropMode(), QAbstractItemView::DragOnly);
    QAbstractItemModel *model = outline->model();
    EXPECT_EQ(model->supportedDragActions(), Qt::CopyAction | Qt::LinkAction);
    // Sorted: Games, Joystick, Word, Run Command...
    QStringList shown;
    QModelIndexList all;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        shown.append(index.data().toString());
        all.append(index);
        const bool draggable = model->flags(index) & Qt::ItemIsDragEnabled;
        const FilteredTreeNode *node = list.nodeForIndex(index);
        EXPECT_EQ(draggable, node == word.get() || node == games.get()) << shown.last().toStdString();
    }
    EXPECT_EQ(shown, (QStringList{"Games", "Joystick", "Word", "Run Command\u2026"}));
    EXPECT_EQ(model->index(2, FilteredTreeModel::BottleColumn).data().toString(), "Office");
    std::unique_ptr<QMimeData> data(model->mimeData(all));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile("/programs/Games"),
                                         QUrl::fromLocalFile("/programs/Word.app")}));
    EXPECT_EQ(model->mimeData({model->index(3, 0)}), nullptr);

    list.setLoading(true);
    EXPECT_FALSE(list.view()->findChild<QLabel *>("loadingLabel")->isHidden());
    list.setLoading(false);
    EXPECT_TRUE(list.view()->findChild<QLabel *>("loadingLabel")->isHidden());
}

QStringList labels(LauncherColumnsViewController &columns, const QModelIndex &parent = {})
{
    QStringList out;
    QAbstractItemModel *model = columns.browser()->model();
    for (int row = 0; row < model->rowCount(parent); ++row)
        out.append(model->index(row, 0, parent).data().toString());
    return out;
}

TEST_F(Views, SameNamedNeighboursShowTheirBottles)
{
    LauncherColumnsViewController columns;
    auto root = FilteredTreeNode::create();
    auto far = app("Word", "Published");
    far->setSortOrder(ControlPanelsSortOrder);
    auto excel = app("Excel", "Office");
    root->setChildren(NodeList{app("Word", "Office"), far, app("Word", "Games"), app("Zed"),
                               excel, app("Paint"), app("Paint", "Games")});
    columns.setLaunchersRoot(root);
    EXPECT_EQ(labels(columns), (QStringList{"Excel", "Paint", "Paint (Games)", "Word (Games)",
                                            "Word (Office)", "Zed", "Word"}));

    // Renaming into a neighbour's name updates both labels.
    QSignalSpy changed(columns.browser()->model(), &QAbstractItemModel::dataChanged);
    excel->setName("Zed");
    EXPECT_EQ(labels(columns), (QStringList{"Paint", "Paint (Games)", "Word (Games)",
                                            "Word (Office)", "Zed", "Zed (Office)", "Word"}));
    bool neighbourTold = false;
    for (const QList<QVariant> &args : changed)
        neighbourTold |= args[0].toModelIndex().row() <= 4 && args[1].toModelIndex().row() >= 4;
    EXPECT_TRUE(neighbourTold);
}

TEST_F(Views, SelectionSurvivesRefilteringWhileItsNodesPass)
{
    LauncherColumnsViewController columns;
    columns.view()->resize(600, 300);
    auto word = app("Word", "Office");
    auto wordpad = app("WordPad", "Office");
    auto excel = app("Excel", "Office");
    auto office = folder("Office Tools", {word, wordpad, excel});
    auto paint = app("Paint", "Games");
    auto root = FilteredTreeNode::create();
    root->setChildren(NodeList{office, folder("Art", {paint})});
    columns.setLaunchersRoot(root);

    EXPECT_TRUE(columns.setSelectedObjects({wordpad.get(), word.get()}));
    EXPECT_EQ(names(columns.selectedObjects()), (QStringList{"Word", "WordPad"}));

    root->setFilterPredicate(nameContains("word"));
    EXPECT_EQ(names(columns.selectedObjects()), (QStringList{"Word", "WordPad"}));
    EXPECT_TRUE(columns.browser()->updatesEnabled());

    root->setFilterPredicate(nameContains("wordpad"));
    EXPECT_EQ(names(columns.selectedObjects()), QStringList{"WordPad"});

    // The launchers go, their folder stays: the folder stays selected.
    root->setFilterPredicate(nameContains("excel"));
    EXPECT_EQ(names(columns.selectedObjects()), QStringList{"Office Tools"});

    // The folder goes: nothing below it is restored.
    root->setFilterPredicate(nameContains("paint"));
    EXPECT_TRUE(columns.selectedObjects().isEmpty());
    EXPECT_TRUE(columns.browser()->updatesEnabled());
}

TEST_F(Views, SelectingNodes)
{
    LauncherColumnsViewController columns;
    auto word = app("Word");
    auto hidden = app("Hidden");
    auto root = FilteredTreeNode::create();
    root->setChildren(NodeList{folder("Office", {word, hidden}), app("Paint")});
    columns.setLaunchersRoot(root);
    root->setFilterPredicate(nameContains("o")); // only Word passes, and so its folder
    auto elsewhere = app("Elsewhere");
    auto otherRoot = FilteredTreeNode::create();
    otherRoot->addChild(elsewhere);

    EXPECT_TRUE(columns.setSelectedObjects({word.get()}));
    EXPECT_EQ(names(columns.selectedObjects()), QStringList{"Word"});
    EXPECT_FALSE(columns.setSelectedObjects({elsewhere.get()}));
    EXPECT_EQ(names(columns.selectedObjects()), QStringList{"Word"}); // unchanged
    root->setFilterPredicate(nameContains("word"));
    EXPECT_FALSE(columns.setSelectedObjects({hidden.get()}));
    EXPECT_TRUE(columns.setSelectedObjects({}));
    EXPECT_TRUE(columns.selectedObjects().isEmpty());
    EXPECT_EQ(names(columns.sortedChildrenForLauncher(root.get())), QStringList{"Office"});
}

// Folders show an arrow at the right end of their row; a launcher's row does not. Selecting a
// launcher inside a folder leaves the first column in view where the columns fit.
TEST_F(Views, FolderRowsShowArrowsAndTheFirstColumnStaysInView)
{
    LauncherColumnsViewController columns;
    auto root = FilteredTreeNode::create();
    auto word = app("Word");
    root->setChildren(NodeList{folder("Office", {word}), app("Paint")});
    columns.setLaunchersRoot(root);
    columns.view()->resize(900, 200);
    columns.view()->show();
    QCoreApplication::processEvents();
    QList<QAbstractItemView *> views = columns.browser()->findChildren<QAbstractItemView *>();
    ASSERT_FALSE(views.isEmpty());
    QAbstractItemView *first = views.first();
    const QImage shot = first->viewport()->grab().toImage();
    auto colours = [&](const QRect &r) {
        QSet<QRgb> seen;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                seen.insert(shot.pixel(x, y));
        return seen.size();
    };
    const QRect office = first->visualRect(first->model()->index(0, 0, first->rootIndex()));
    const QRect paint = first->visualRect(first->model()->index(1, 0, first->rootIndex()));
    ASSERT_TRUE(office.isValid() && paint.isValid());
    const int w = 14;
    EXPECT_GT(colours(QRect(office.right() - w, office.top(), w, office.height())), 1);
    EXPECT_EQ(colours(QRect(paint.right() - w, paint.top(), w, paint.height())), 1);

    ASSERT_TRUE(columns.setSelectedObjects({word.get()}));
    QTest::qWait(600); // the column view animates its scrolling
    EXPECT_EQ(columns.browser()->horizontalScrollBar()->value(), 0);
    EXPECT_GE(first->mapTo(columns.browser(), QPoint(0, 0)).x(), 0);
}

TEST_F(Views, ReturnAndKeypadEnterOpenOnce)
{
    LauncherColumnsViewController columns;
    auto root = FilteredTreeNode::create();
    auto word = app("Word");
    root->setChildren(NodeList{word, app("Paint")});
    columns.setLaunchersRoot(root);
    columns.view()->resize(400, 200);
    columns.view()->show();
    ASSERT_TRUE(columns.setSelectedObjects({word.get()}));
    QSignalSpy opened(columns.browser(), &TQBrowser::doubleAction);
    QList<QAbstractItemView *> views = columns.browser()->findChildren<QAbstractItemView *>();
    ASSERT_FALSE(views.isEmpty());
    QAbstractItemView *column = views.first();
    QTest::keyClick(column, Qt::Key_Return);
    EXPECT_EQ(opened.count(), 1);
    QTest::keyClick(column, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(opened.count(), 2);
    QTest::keyClick(column, Qt::Key_Down);
    QTest::keyClick(columns.browser(), Qt::Key_Return);
    EXPECT_EQ(opened.count(), 3);
}

TEST_F(Views, ColumnDragsOfferTheUrlsOfLaunchersThatHaveOne)
{
    LauncherColumnsViewController columns;
    auto root = FilteredTreeNode::create();
    auto word = app("Word");
    root->setChildren(NodeList{word, runCommand(), controlPanel("Joystick", "Office", "joy.cpl")});
    columns.setLaunchersRoot(root);
    QAbstractItemModel *model = columns.browser()->model();
    QModelIndexList all;
    for (int row = 0; row < model->rowCount(); ++row)
        all.append(model->index(row, 0));
    std::unique_ptr<QMimeData> data(model->mimeData(all));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile("/programs/Word.app")});
    // Without a launcher that has a URL, no drag starts.
    QModelIndexList noUrl = all;
    noUrl.removeIf([&](const QModelIndex &i) { return i.data().toString() == "Word"; });
    for (const QModelIndex &i : noUrl)
        EXPECT_FALSE(model->flags(i) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(model->mimeData(noUrl), nullptr);
}

} // namespace
