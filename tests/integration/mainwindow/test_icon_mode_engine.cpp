// The main window's icon mode over the real engine: three bottles with a program installed
// through Wine each, their generated launchers in the "Programs" section, "Run Command…" as a
// favourite; the keys move the selection inside a section and the focus of one section clears
// the others; two launchers dragged together give their two bundles' file URLs, also when the
// host's pointer drags them onto another window. A screenshot of
// the window is kept in TQ_ARTIFACT_DIR.
#include "MainWindowEngineSupport.h"

#include "CollectionPrograms.h"
#include "IconSection.h"
#include "IconViewItem.h"
#include "LauncherTreeNode.h"
#include "SectionedIconViewController.h"
#include "TQCollectionView.h"

#include "defaults/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTreeView>

namespace {

using namespace mwengine;

// A window that takes dropped URLs and keeps the last list.
class DropTarget : public QWidget
{
public:
    DropTarget() { setAcceptDrops(true); }
    QList<QUrl> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        dropped = event->mimeData()->urls();
        event->acceptProposedAction();
    }
};

const QString kProgram = QStringLiteral("C:\\Program Files\\TqTest\\tqtest.exe");

class IconMode : public MainWindowEngine
{
protected:
    static void SetUpTestSuite()
    {
        MainWindowEngine::SetUpTestSuite();
        // A program with a Start Menu shortcut in each bottle, and the bottles' menu lists.
        for (const char *bottle : {"Work", "Games", "Office"}) {
            const QString folder = bottlesFolder() + "/" + bottle + "/drive_c/Program Files/TqTest";
            QDir().mkpath(folder);
            QFile::remove(folder + "/tqtest.exe");
            ASSERT_TRUE(QFile::copy(QStringLiteral(TQ_TQTEST), folder + "/tqtest.exe"));
            ASSERT_EQ(runTool("wine", {"--bottle", bottle, "--", kProgram, "/install"}), 0) << bottle;
            ASSERT_EQ(runTool("tqmenu", {"--bottle", bottle}), 0) << bottle;
        }
    }
    TQCollectionView *grid(IconSection *section)
    {
        SectionedIconViewController *icons = m_controller->iconViewController();
        const qsizetype i = icons->sections().indexOf(section);
        return i < 0 ? nullptr : icons->sectionViewControllers().at(i)->collectionView();
    }
    static LauncherTreeNode *node(TQCollectionView *g, int index)
    {
        return asLauncher(g->itemAtIndex(index)->representedNode().get());
    }
    static void click(TQCollectionView *g, int index, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(g, Qt::LeftButton, modifiers, g->frameForItemAtIndex(index).center());
    }
    static IndexSet selection(TQCollectionView *g) { return g->selectionIndexes(); }
};

TEST_F(IconMode, KeysMoveInASectionFocusClearsTheOthersAndTwoLaunchersDragAsTwoURLs)
{
    tq::UserDefaults::standardUserDefaults()->setObjectForKey(QVariantList{"RunCommandLauncherID"},
                                                              QStringLiteral("FavoriteLauncherIDs"));
    tq::UserDefaults::standardUserDefaults()->setIntegerForKey(0, QStringLiteral("LauncherViewMode"));
    BottleCollection::sharedCollection()->populateBottleList();
    programs::ApplicationPrograms programs(QStringLiteral(TQ_BUNDLE_DIR), [] {});
    bool refreshed = false;
    QObject::connect(&programs.folder(), &programs::ProgramsFolder::refreshFinished, [&](bool) { refreshed = true; });
    programs.folder().refreshPrograms();
    ASSERT_TRUE(tqtest::waitFor([&] { return refreshed && programs.menu().launchers().size() >= 1; }, 300000));

    MainWindowController &c = open();
    c.setLauncherSource(&programs.menu());
    c.bottleSourceView()->selectionModel()->select(rowNamed(c, "All Bottles"), QItemSelectionModel::ClearAndSelect);
    TQCollectionView *apps = nullptr;
    ASSERT_TRUE(tqtest::waitFor([&] {
        apps = grid(c.startMenuIconSection());
        return apps && apps->content().size() == 4; // three programs and "Run Command…"
    }, 60000));
    TQCollectionView *favorites = grid(c.favoriteIconSection());
    ASSERT_TRUE(favorites);
    ASSERT_EQ(favorites->content().size(), 1);
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    screenshot(c.window(), "main-window-icon-mode-three-bottles");

    // Every name shows whole, "Run Command…" too.
    for (TQCollectionView *g : {apps, favorites})
        for (int i = 0; i < g->content().size(); ++i) {
            auto *item = static_cast<IconViewItem *>(g->itemAtIndex(i));
            EXPECT_EQ(item->box()->textField()->text().split('\n').join(' '), node(g, i)->name());
        }

    int runCommand = -1;
    QList<int> programIndexes;
    for (int i = 0; i < apps->content().size(); ++i) {
        if (node(apps, i)->name() == QStringLiteral("Run Command\u2026"))
            runCommand = i;
        else
            programIndexes.append(i);
    }
    ASSERT_GE(runCommand, 0);
    ASSERT_EQ(programIndexes.size(), 3);

    // Inside "Programs" (one row): the arrows, type-select and Tab.
    click(apps, 0);
    EXPECT_TRUE(apps->isFirstResponder());
    EXPECT_EQ(selection(apps), IndexSet{0});
    QTest::keyClick(apps, Qt::Key_Right);
    EXPECT_EQ(selection(apps), IndexSet{1});
    QTest::keyClick(apps, Qt::Key_Right);
    QTest::keyClick(apps, Qt::Key_Left);
    EXPECT_EQ(selection(apps), IndexSet{1});
    QTest::keyClick(apps, Qt::Key_Down); // past the only row: the last icon
    EXPECT_EQ(selection(apps), IndexSet{3});
    QTest::keyClick(apps, Qt::Key_R);
    EXPECT_EQ(selection(apps), IndexSet{runCommand});
    QTest::keyClick(apps, Qt::Key_Tab); // after "Run Command…" comes the first "TQ Test"
    EXPECT_EQ(selection(apps), IndexSet{programIndexes[0]});
    QTest::keyClick(apps, Qt::Key_Tab);
    EXPECT_EQ(selection(apps), IndexSet{programIndexes[1]});
    QTest::keyClick(apps, Qt::Key_Backtab);
    EXPECT_EQ(selection(apps), IndexSet{programIndexes[0]});

    // Into "Favorites": the focus moves there and "Programs" loses its selection; the keys then
    // act on the favourites only.
    click(favorites, 0);
    EXPECT_TRUE(favorites->isFirstResponder());
    EXPECT_EQ(selection(favorites), IndexSet{0});
    EXPECT_TRUE(selection(apps).empty());
    QTest::keyClick(favorites, Qt::Key_Right);
    QTest::keyClick(favorites, Qt::Key_Down);
    EXPECT_EQ(selection(favorites), IndexSet{0});
    EXPECT_TRUE(selection(apps).empty());
    // And back: a key in "Programs" after a click there clears the favourites.
    click(apps, programIndexes[2]);
    QTest::keyClick(apps, Qt::Key_Left);
    EXPECT_EQ(selection(apps), IndexSet{programIndexes[2] - 1});
    EXPECT_TRUE(selection(favorites).empty());
    screenshot(c.window(), "main-window-icon-mode-keyboard");

    // Two launchers of two bottles, dragged together: their bundles' file URLs, in grid order.
    click(apps, programIndexes[0]);
    click(apps, programIndexes[2], Qt::ControlModifier);
    ASSERT_EQ(selection(apps), (IndexSet{programIndexes[0], programIndexes[2]}));
    QList<QUrl> dragged;
    apps->setDragStarter([&](const QList<TQDraggingItem> &items) {
        for (const TQDraggingItem &d : items)
            dragged.append(d.writer);
    });
    const QPoint start = apps->frameForItemAtIndex(programIndexes[2]).center();
    QTest::mousePress(apps, Qt::LeftButton, {}, start);
    QTest::mouseMove(apps, start + QPoint(4, 0));
    QTest::mouseMove(apps, start + QPoint(12, 6));
    QTest::mouseRelease(apps, Qt::LeftButton, {}, start + QPoint(12, 6));
    ASSERT_EQ(dragged.size(), 2);
    EXPECT_EQ(dragged[0], node(apps, programIndexes[0])->url());
    EXPECT_EQ(dragged[1], node(apps, programIndexes[2])->url());
    for (const QUrl &url : dragged) {
        EXPECT_TRUE(url.isLocalFile() && url.toLocalFile().endsWith(".app")) << url.toString().toStdString();
        EXPECT_TRUE(QFileInfo(url.toLocalFile() + "/Contents/Info.plist").isFile());
    }
    EXPECT_NE(dragged[0], dragged[1]);
    apps->setDragStarter({});

    // The same drag with the host's own pointer, dropped on a window that takes file URLs.
    DropTarget target;
    target.setGeometry(c.window()->frameGeometry().right() + 20, 100, 200, 200);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    const QPoint from = apps->mapToGlobal(apps->frameForItemAtIndex(programIndexes[0]).center());
    const QPoint to = target.mapToGlobal(target.rect().center());
    QStringList steps{"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"};
    for (int i = 1; i <= 10; ++i)
        steps << "sleep" << "0.1" << "mousemove" << QString::number(from.x() + (to.x() - from.x()) * i / 10)
              << QString::number(from.y() + (to.y() - from.y()) * i / 10);
    steps << "sleep" << "0.3" << "mouseup" << "1";
    QProcess pointer;
    pointer.start(QStringLiteral("xdotool"), steps);
    ASSERT_TRUE(tqtest::waitFor([&] { return !target.dropped.isEmpty(); }, 60000));
    pointer.waitForFinished(30000);
    EXPECT_EQ(target.dropped, dragged);
    c.setLauncherSource(nullptr);
}

} // namespace
