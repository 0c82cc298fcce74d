// The icon grid (TQCollectionView): its geometry, lazy item views, content reconciliation and
// selection rules, and what clicks, drags, the rubber band, arrows, type-select and Tab do.
#include "TQCollectionView.h"
#include "TreeTestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// A cell of 100 x 80 whose label is the node's name; the whole cell takes clicks.
class CellItem : public TQCollectionViewItem
{
protected:
    QWidget *loadView() override
    {
        QWidget *v = TQCollectionViewItem::loadView();
        v->resize(100, 80);
        return v;
    }
};

struct Grid
{
    TQCollectionView view;
    QMap<QString, NodePtr> nodes;

    explicit Grid(int count = 10, int width = 350)
    {
        view.setItemPrototype([] { return new CellItem; });
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(QStringLiteral("Item %1").arg(i));
        view.setContent(list(names));
        view.resize(width, 400);
        view.show(); // a hidden widget gets its resize only when shown
        QCoreApplication::processEvents();
    }
    NodeList list(const QStringList &names)
    {
        NodeList l;
        for (const QString &n : names) {
            if (!nodes.contains(n))
                nodes[n] = app(n);
            l.append(nodes[n]);
        }
        return l;
    }
    QPointF centre(int index) { return QRectF(view.frameForItemAtIndex(index)).center(); }
    IndexSet selection() const { return view.selectionIndexes(); }
};

QString text(const IndexSet &s)
{
    QStringList parts;
    for (int i : s)
        parts.append(QString::number(i));
    return parts.join(QLatin1Char(','));
}

} // namespace

TEST(CollectionViewGeometry, TenCellsOf100x80)
{
    Grid g;
    EXPECT_EQ(g.view.itemViewSize(), QSize(100, 80));
    EXPECT_EQ(g.view.columnCountForWidth(350), 3);
    EXPECT_EQ(g.view.frameForItemAtIndex(7), QRect(100, 160, 100, 80));
    EXPECT_EQ(g.view.computeFrameSize(QSize(350, 10)), QSize(350, 320));
    EXPECT_EQ(g.view.intrinsicHeight(), 320);
    EXPECT_EQ(g.view.indexOfItemAtPoint({350, 10}), NotFound);
    EXPECT_EQ(g.view.indexOfItemAtPoint({150, 170}), 7);
    EXPECT_EQ(g.view.indexOfItemAtPoint({150, 250}), NotFound); // row 3 has one item
    EXPECT_EQ(g.view.frameForItemAtIndex(10), QRect());
    // Narrower than one cell: one column, as wide as a cell.
    EXPECT_EQ(g.view.computeFrameSize(QSize(50, 0)), QSize(100, 800));

    struct Case
    {
        int width;
        QRect cell7;
    };
    const Case cases[] = {{350, {100, 160, 100, 80}}, {310, {100, 160, 100, 80}}, {290, {100, 240, 100, 80}}};
    g.view.ensureItemViewsAddedInRect(QRectF(0, 0, 350, 400));
    for (const Case &c : cases) {
        g.view.resize(c.width, 400);
        EXPECT_EQ(g.view.itemAtIndex(7)->view()->geometry(), c.cell7) << c.width;
    }
    EXPECT_EQ(g.view.intrinsicHeight(), 400); // 2 columns, 5 rows
}

TEST(CollectionViewGeometry, EmptyZeroWidthAndThousands)
{
    Grid empty(0);
    EXPECT_EQ(empty.view.intrinsicHeight(), 0);
    EXPECT_EQ(empty.view.indexOfItemAtPoint({1, 1}), NotFound);
    empty.view.keyboardSelectionWithKey(Qt::Key_Down, {});
    empty.view.typeSelectWithString(QStringLiteral("a"));
    empty.view.selectItemOrdered(true);
    EXPECT_TRUE(empty.selection().empty());

    Grid narrow(5, 0);
    EXPECT_EQ(narrow.view.frameForItemAtIndex(4), QRect(0, 320, 100, 80));
    EXPECT_EQ(narrow.view.indexOfItemAtPoint({10, 330}), 4);

    TQCollectionView bare; // no prototype: nothing to lay out
    bare.setContent(Grid(0).list({"a", "b"}));
    EXPECT_EQ(bare.frameForItemAtIndex(0), QRect());
    EXPECT_EQ(bare.indexOfItemAtPoint({0, 0}), NotFound);
    EXPECT_EQ(bare.intrinsicHeight(), 0);

    Grid many(5000, 1000);
    EXPECT_EQ(many.view.intrinsicHeight(), 500 * 80);
    EXPECT_EQ(many.view.indexOfItemAtPoint({950, 499 * 80 + 5}), 4999);
}

// Item views exist only for cells that have been in view, and stay when scrolled away.
TEST(CollectionViewGeometry, ItemViewsOnlyForVisibleCells)
{
    QScrollArea area;
    area.setWidgetResizable(false);
    auto *grid = new TQCollectionView;
    grid->setItemPrototype([] { return new CellItem; });
    NodeList content;
    for (int i = 0; i < 1000; ++i)
        content.append(app(QStringLiteral("App %1").arg(i)));
    grid->setContent(content);
    grid->resize(300, grid->computeFrameSize(QSize(300, 0)).height());
    area.setWidget(grid);
    area.resize(320, 200);
    area.show();
    QCoreApplication::processEvents();

    auto loaded = [&] {
        IndexSet s;
        for (int i = 0; i < grid->itemCount(); ++i)
            if (grid->itemAtIndex(i)->viewLoaded())
                s.insert(i);
        return s;
    };
    IndexSet first = loaded();
    ASSERT_FALSE(first.empty());
    EXPECT_LE(*first.rbegin(), 3 * 4); // at most the rows that reach into 200 points
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    IndexSet after = loaded();
    EXPECT_TRUE(after.count(999));
    EXPECT_TRUE(after.count(0)); // never removed
    EXPECT_LT(after.size(), 40u);
}

TEST(CollectionViewContent, ReconciliationKeepsAndReusesItems)
{
    struct Case
    {
        const char *name;
        QStringList before, after;
        QList<int> itemFrom; // per new position: index of the old item it keeps, -1 for a new one
        int itemCount;
    };
    const Case cases[] = {
        {"middle replaced", {"A", "B", "C"}, {"A", "X", "C"}, {0, 1, 2}, 3},
        {"two removed", {"A", "B", "C", "D"}, {"A", "D"}, {0, 3}, 4},
        {"moved", {"A", "B", "C"}, {"C", "A", "B"}, {2, 0, 1}, 3},
        {"grown", {"A"}, {"B", "A", "C"}, {-1, 0, -1}, 3},
        {"twice to once", {"A", "A", "B"}, {"B", "A"}, {2, 0}, 3},
        {"leftover lowest first", {"A", "B", "C"}, {"X", "Y"}, {0, 1}, 3},
    };
    for (const Case &c : cases) {
        Grid g(0);
        g.view.setContent(g.list(c.before));
        QList<TQCollectionViewItem *> old;
        for (int i = 0; i < g.view.itemCount(); ++i)
            old.append(g.view.itemAtIndex(i));
        g.view.setContent(g.list(c.after));
        EXPECT_EQ(g.view.itemCount(), c.itemCount) << c.name;
        for (int i = 0; i < c.after.size(); ++i) {
            TQCollectionViewItem *item = g.view.itemAtIndex(i);
            EXPECT_EQ(item->representedNode(), g.nodes[c.after[i]]) << c.name << " " << i;
            if (c.itemFrom[i] >= 0)
                EXPECT_EQ(item, old[c.itemFrom[i]]) << c.name << " " << i;
            else
                EXPECT_FALSE(old.contains(item)) << c.name << " " << i;
        }
        for (int i = c.after.size(); i < g.view.itemCount(); ++i)
            EXPECT_EQ(g.view.itemAtIndex(i)->representedNode(), nullptr) << c.name << " spare " << i;
    }

    // Spares are taken before any new item is made.
    Grid g(0);
    g.view.setContent(g.list({"A", "B", "C", "D"}));
    g.view.setContent(g.list({"A"}));
    QSet<TQCollectionViewItem *> before;
    for (int i = 0; i < g.view.itemCount(); ++i)
        before.insert(g.view.itemAtIndex(i));
    g.view.setContent(g.list({"A", "E", "F", "G"}));
    QSet<TQCollectionViewItem *> after;
    for (int i = 0; i < g.view.itemCount(); ++i)
        after.insert(g.view.itemAtIndex(i));
    EXPECT_EQ(before, after);
}

TEST(CollectionViewContent, SelectionAcrossContentChanges)
{
    Grid g(5);
    g.view.setSelectionIndexes({1, 4});
    EXPECT_TRUE(g.view.itemAtIndex(4)->isSelected());
    // The same list again changes nothing.
    g.view.setContent(g.view.content());
    EXPECT_EQ(text(g.selection()), "1,4");
    // Content from a bound array keeps the positions that still exist.
    g.view.setContentClearingSelection(g.list({"Item 0", "Item 1", "Item 2"}), false);
    EXPECT_EQ(text(g.selection()), "1");
    EXPECT_TRUE(g.view.itemAtIndex(1)->isSelected());
    for (int i = 2; i < g.view.itemCount(); ++i)
        EXPECT_FALSE(g.view.itemAtIndex(i)->isSelected()) << i;
    // setContent clears it.
    g.view.setContent(g.list({"Item 0", "Item 1"}));
    EXPECT_TRUE(g.selection().empty());
    EXPECT_FALSE(g.view.itemAtIndex(1)->isSelected());

    // An index beyond the content: the exception with its text, nothing changed.
    g.view.setSelectionIndexes({0});
    try {
        g.view.setSelectionIndexes({0, 2});
        ADD_FAILURE() << "no exception";
    } catch (const TQRangeException &e) {
        EXPECT_STREQ(e.what(), "selection index 2 is invalid for content count 2");
    }
    EXPECT_EQ(text(g.selection()), "0");
    EXPECT_TRUE(g.view.itemAtIndex(0)->isSelected());
    EXPECT_FALSE(g.view.itemAtIndex(1)->isSelected());
}

TEST(CollectionViewMouse, ClickSemantics)
{
    const auto Shift = Qt::ShiftModifier, Ctrl = Qt::ControlModifier, Alt = Qt::AltModifier;
    const QPointF background(150, 250);
    struct Case
    {
        const char *name;
        IndexSet before;
        int clicked; // -1: the background
        Qt::KeyboardModifiers modifiers;
        const char *after;
    };
    const Case cases[] = {
        {"plain", {}, 1, {}, "1"},
        {"plain replaces", {0, 5}, 1, {}, "1"},
        {"shift adds", {1}, 2, Shift, "1,2"},
        {"ctrl adds", {1}, 2, Ctrl, "1,2"},
        {"alt replaces", {1}, 2, Shift | Alt, "2"},
        {"shift on selected deselects on release", {1, 2}, 2, Shift, "1"},
        {"plain on one of several keeps them", {1, 2}, 2, {}, "1,2"},
        {"background clears", {1, 2}, -1, {}, ""},
        {"ctrl on background keeps", {1, 2}, -1, Ctrl, "1,2"},
        {"alt ctrl on background clears", {1, 2}, -1, Ctrl | Alt, ""},
    };
    for (const Case &c : cases) {
        Grid g;
        g.view.setSelectionIndexes(c.before);
        const QPointF p = c.clicked < 0 ? background : g.centre(c.clicked);
        g.view.mouseDown(p, c.modifiers, 1);
        g.view.mouseUp(p, c.modifiers);
        EXPECT_EQ(text(g.selection()), c.after) << c.name;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(g.view.itemAtIndex(i)->isSelected(), g.selection().count(i) > 0) << c.name << " " << i;
    }
}

TEST(CollectionViewMouse, DoubleActionAndAction)
{
    Grid g;
    int doubles = 0, actions = 0;
    g.view.setDoubleAction([&](TQCollectionView *) { ++doubles; });
    g.view.mouseDown({150, 250}, {}, 2); // on the background too
    g.view.mouseUp({150, 250}, {});
    EXPECT_EQ(doubles, 1);
    g.view.mouseDown(g.centre(3), {}, 2);
    g.view.mouseUp(g.centre(3), {});
    EXPECT_EQ(doubles, 2);
    EXPECT_EQ(text(g.selection()), "3");
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, {});
    QCoreApplication::sendEvent(&g.view, &ret); // no action set: nothing
    g.view.setAction([&](TQCollectionView *) { ++actions; });
    QCoreApplication::sendEvent(&g.view, &ret);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, {});
    QCoreApplication::sendEvent(&g.view, &enter);
    EXPECT_EQ(actions, 2);
}

namespace {

struct UrlDelegate : TQCollectionViewDelegate
{
    bool allow = true;
    IndexSet asked;
    QUrl collectionViewPasteboardWriterForItemAtIndex(TQCollectionView *, int index) override
    {
        if (index == 5)
            return {}; // cannot be dragged
        return QUrl::fromLocalFile(QStringLiteral("/apps/%1").arg(index));
    }
    bool collectionViewCanDragItemsAtIndexes(TQCollectionView *, const IndexSet &indexes,
                                             const TQMouseDownEvent &) override
    {
        asked = indexes;
        return allow;
    }
};

} // namespace

TEST(CollectionViewMouse, DragStartsAtSevenPoints)
{
    struct Case
    {
        const char *name;
        double distance;
        bool allow;
        int drags;
    };
    const Case cases[] = {{"6.9 points", 6.9, true, 0}, {"7 points", 7.0, true, 1}, {"refused", 20, false, 0}};
    for (const Case &c : cases) {
        Grid g;
        UrlDelegate delegate;
        delegate.allow = c.allow;
        g.view.setDelegate(&delegate);
        QList<QList<QUrl>> drags;
        g.view.setDragStarter([&](const QList<TQDraggingItem> &items) {
            QList<QUrl> urls;
            for (const TQDraggingItem &d : items)
                urls.append(d.writer);
            drags.append(urls);
        });
        g.view.setSelectionIndexes({1, 5, 2});
        const QPointF start = g.centre(2);
        g.view.mouseDown(start, {}, 1);
        g.view.mouseDragged(start + QPointF(0, c.distance));
        EXPECT_EQ(drags.size(), c.drags) << c.name;
        g.view.mouseDragged(start + QPointF(30, 30)); // one press, at most one drag
        g.view.mouseUp(start + QPointF(30, 30), {});
        EXPECT_EQ(drags.size(), c.allow ? 1 : 0) << c.name;
        if (c.drags) {
            EXPECT_EQ(drags[0], (QList<QUrl>{QUrl::fromLocalFile("/apps/1"), QUrl::fromLocalFile("/apps/2")}));
            EXPECT_EQ(text(delegate.asked), "1,2,5");
        }
        EXPECT_EQ(text(g.selection()), "1,2,5") << c.name; // a drag never changes the selection
    }
}

TEST(CollectionViewMouse, RubberBand)
{
    struct Case
    {
        const char *name;
        IndexSet before;
        Qt::KeyboardModifiers modifiers;
        const char *after;
    };
    // From the empty cell of row 3 to the middle of item 0's row below: columns 0-1, rows 1-3.
    const Case cases[] = {
        {"plain", {0, 3}, {}, "3,4,6,7,9"},
        {"ctrl toggles", {0, 3}, Qt::ControlModifier, "0,4,6,7,9"},
    };
    for (const Case &c : cases) {
        Grid g;
        g.view.setSelectionIndexes(c.before);
        g.view.mouseDown({150, 250}, c.modifiers, 1);
        g.view.mouseDragged({50, 90});
        ASSERT_TRUE(g.view.selectionRectView()) << c.name;
        EXPECT_EQ(g.view.selectionRectView()->geometry(), QRect(50, 90, 101, 161)) << c.name;
        EXPECT_EQ(text(g.selection()), c.after) << c.name;
        g.view.mouseDragged({150, 250}); // back to the start: the band holds nothing
        EXPECT_EQ(text(g.selection()), c.modifiers ? text(c.before) : QString()) << c.name;
        g.view.mouseUp({150, 250}, c.modifiers);
        EXPECT_FALSE(g.view.selectionRectView()) << c.name;
    }
}

TEST(CollectionViewMouse, ContextMenuSelectsTheClickedItem)
{
    Grid g;
    QMenu menu;
    EXPECT_EQ(g.view.menuForEvent(g.centre(4)), nullptr); // no menu: nothing happens
    EXPECT_TRUE(g.selection().empty());
    g.view.setMenu(&menu);
    g.view.setSelectionIndexes({1, 2});
    EXPECT_EQ(g.view.menuForEvent(g.centre(2)), &menu);
    EXPECT_EQ(text(g.selection()), "1,2");
    g.view.menuForEvent({150, 250});
    EXPECT_EQ(text(g.selection()), "1,2");
    g.view.menuForEvent(g.centre(4));
    EXPECT_EQ(text(g.selection()), "4");
    EXPECT_EQ(g.view.lastSelectedIndex(), NotFound);
}

TEST(CollectionViewKeys, Arrows)
{
    struct Case
    {
        int from; // -1: no selection
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *after;
    };
    const Case cases[] = {
        {2, Qt::Key_Right, {}, "3"},  {7, Qt::Key_Down, {}, "9"},      {9, Qt::Key_Down, {}, "9"},
        {3, Qt::Key_Left, {}, "3"},   {-1, Qt::Key_Up, {}, "9"},       {-1, Qt::Key_Left, {}, "2"},
        {-1, Qt::Key_Down, {}, "0"},  {-1, Qt::Key_Right, {}, "0"},    {1, Qt::Key_Up, {}, "1"},
        {4, Qt::Key_Up, {}, "1"},     {4, Qt::Key_Right, Qt::ShiftModifier, "4,5"},
    };
    for (const Case &c : cases) {
        Grid g;
        if (c.from >= 0)
            g.view.selectOnly(c.from);
        g.view.keyboardSelectionWithKey(c.key, c.modifiers);
        EXPECT_EQ(text(g.selection()), c.after) << c.from << " " << c.key;
    }
    // The anchor is the item reached last, not the last index of the selection.
    Grid g;
    g.view.selectOnly(8);
    g.view.mouseDown(g.centre(1), Qt::ControlModifier, 1);
    g.view.mouseUp(g.centre(1), Qt::ControlModifier);
    g.view.keyboardSelectionWithKey(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(text(g.selection()), "1,2,8");
    g.view.keyboardSelectionWithKey(Qt::Key_Down, {});
    EXPECT_EQ(text(g.selection()), "5");
}

TEST(CollectionViewKeys, TypeSelect)
{
    const int later = TQCollectionView::typeSelectIntervalMs();
    struct Case
    {
        const char *name;
        QList<QPair<qint64, QString>> typed; // time (ms), characters
        const char *selectedName;
    };
    const Case cases[] = {
        {"exact", {{0, "alpha"}}, "Alpha"},
        {"prefix", {{0, "b"}, {10, "r"}}, "Bravo"},
        {"next after", {{0, "b"}, {10, "z"}}, "Charlie"},
        {"last before", {{0, "z"}, {10, "z"}}, "Echo"},
        {"pause starts again", {{0, "b"}, {later + 1, "a"}}, "Alpha"},
        {"tab starts again", {{0, "c"}, {-1, ""}, {20, "a"}}, "Alpha"},
    };
    for (const Case &c : cases) {
        Grid g(0);
        g.view.setContent(g.list({"Bravo", "Charlie", "Alpha", "Echo"}));
        qint64 now = 0;
        g.view.setClock([&] { return now; });
        for (const auto &[t, s] : c.typed) {
            if (t < 0) {
                g.view.selectItemOrdered(true);
                continue;
            }
            now = t;
            g.view.typeSelectWithString(s);
        }
        ASSERT_EQ(g.selection().size(), 1u) << c.name;
        EXPECT_EQ(asLauncher(g.view.content()[*g.selection().begin()].get())->name(), c.selectedName) << c.name;
    }
}

TEST(CollectionViewKeys, TabOrderByName)
{
    struct Case
    {
        const char *name;
        QStringList content;
        int selected; // -1: none
        QList<bool> steps; // true: Tab, false: Shift-Tab
        QList<int> visits;
    };
    const Case cases[] = {
        {"forward and wrap", {"Charlie", "Alpha", "Bravo"}, 2, {true, true, false}, {0, 1, 0}},
        {"nothing selected", {"Charlie", "Alpha", "Bravo"}, -1, {true}, {1}},
        {"nothing selected backward", {"Charlie", "Alpha", "Bravo"}, -1, {false}, {0}},
        {"same names by index", {"Bravo", "Alpha", "Bravo", "Charlie"}, 0, {true, true, false}, {2, 3, 2}},
        {"one item stays", {"Alpha"}, 0, {true}, {0}},
    };
    for (const Case &c : cases) {
        Grid g(0);
        NodeList content; // distinct nodes, also where names repeat
        for (const QString &name : c.content)
            content.append(app(name));
        g.view.setContent(content);
        if (c.selected >= 0)
            g.view.selectOnly(c.selected);
        for (int k = 0; k < c.steps.size(); ++k) {
            QKeyEvent key(QEvent::KeyPress, c.steps[k] ? Qt::Key_Tab : Qt::Key_Backtab, {});
            QCoreApplication::sendEvent(&g.view, &key);
            EXPECT_EQ(text(g.selection()), QString::number(c.visits[k])) << c.name << " step " << k;
        }
    }
}
