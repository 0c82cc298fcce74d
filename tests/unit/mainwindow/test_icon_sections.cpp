// The icon view's items (hit shapes, rubber-band test, drag pictures, type-select string, label
// colours) and its sections (height algorithm, extra space, focus clearing the other sections,
// predicates handed down, the selected icons, drags through the delegate).
#include "SectionedIconViewController.h"
#include "TreeTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QMainWindow>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

struct Box
{
    TQCollectionView grid;
    IconViewItem *item;
    IconViewBox *box;

    explicit Box(const QString &name, bool showBottle = false)
    {
        setBottles({{QStringLiteral("Office"), true}});
        grid.setItemPrototype([] { return new IconViewItem; });
        auto node = app(name, QStringLiteral("Office"));
        if (showBottle)
            node->setController(QVariantMap{{QStringLiteral("showBottleName"), true}});
        grid.setContent({node});
        grid.resize(300, 100);
        item = static_cast<IconViewItem *>(grid.itemAtIndex(0));
        box = item->box();
        box->setParent(&grid);
        box->move(100, 0); // a box that is not at the origin of its grid
    }
};

} // namespace

TEST(IconViewItems, HitShapes)
{
    struct Case
    {
        const char *name;
        QPointF point; // in the grid
        bool showBottle;
        bool hits;
    };
    const Case cases[] = {
        {"picture", {150, 30}, false, true},
        {"picture's grown edge", {125, 3}, false, true},
        {"between picture and name", {150, 55}, false, false},
        {"name", {150, 64}, false, true},
        {"empty corner", {102, 84}, false, false},
        {"beside a short name", {105, 64}, false, false},
        {"second line shown", {150, 79}, true, true},
        {"second line absent", {150, 79}, false, false},
        {"outside the box", {50, 30}, false, false},
    };
    for (const Case &c : cases) {
        Box b(QStringLiteral("Notes"), c.showBottle);
        EXPECT_EQ(b.item->hitTest(c.point), c.hits) << c.name;
    }
}

TEST(IconViewItems, RubberBandAndTypeSelect)
{
    Box b(QStringLiteral("A rather long launcher name that cannot fit in one cell"));
    EXPECT_FALSE(b.item->intersectsRect(QRectF(100, 96, 6, 6))); // the empty corner
    EXPECT_FALSE(b.item->intersectsRect(QRectF(190, 0, 10, 10)));
    EXPECT_TRUE(b.item->intersectsRect(QRectF(140, 20, 4, 4)));
    EXPECT_TRUE(b.item->intersectsRect(QRectF(150, 60, 2, 2)));
    EXPECT_NE(b.item->textField()->text(), QStringLiteral("A rather long launcher name that cannot fit in one cell"));
    EXPECT_EQ(b.item->typeSelectString(), QStringLiteral("A rather long launcher name that cannot fit in one cell"));
}

namespace {

// A controller object as the main window's: "showBottleName" with its change notice.
class NameController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showBottleName READ showBottleName NOTIFY showBottleNameChanged)
public:
    bool showBottleName() const { return m_show; }
    void setShow(bool show)
    {
        m_show = show;
        emit showBottleNameChanged();
    }
signals:
    void showBottleNameChanged();

private:
    bool m_show = false;
};

} // namespace

// An item redraws as its launcher changes: its name, and its second line as the controller's
// "showBottleName" changes or a dictionary controller is replaced.
TEST(IconViewItems, FollowTheLauncherAndItsController)
{
    Box b(QStringLiteral("Notes"));
    auto *launcher = asLauncher(b.item->representedNode().get());
    ASSERT_TRUE(launcher);
    launcher->setName(QStringLiteral("Journal"));
    EXPECT_EQ(b.box->textField()->text(), QStringLiteral("Journal"));

    NameController controller;
    launcher->setController(QVariant::fromValue<QObject *>(&controller));
    EXPECT_TRUE(b.box->auxField()->text().isEmpty());
    controller.setShow(true);
    EXPECT_EQ(b.box->auxField()->text(), QStringLiteral("Office"));
    controller.setShow(false);
    EXPECT_TRUE(b.box->auxField()->text().isEmpty());

    launcher->setController(QVariantMap{{QStringLiteral("showBottleName"), true}});
    EXPECT_EQ(b.box->auxField()->text(), QStringLiteral("Office"));
    // The old controller no longer reaches the item.
    controller.setShow(false);
    EXPECT_EQ(b.box->auxField()->text(), QStringLiteral("Office"));
}

// Names show whole on one line or broken between words on two; only a name too long for two
// lines loses letters, in the middle of its second line.
TEST(IconViewItems, LabelWrapsToTwoLines)
{
    const QFont font = QApplication::font();
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Run Command")) - 2;
    struct Case
    {
        const char *name;
        QStringList lines; // empty: checked by the rule below
    };
    const Case cases[] = {
        {"Run", {"Run"}},
        {"Run Command\u2026", {"Run", "Command\u2026"}},
        {"Run Command\u2026 in a bottle that has a long name indeed", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QStringList lines = IconViewBox::labelLines(name, font, width);
        if (!c.lines.isEmpty() || name.isEmpty()) {
            EXPECT_EQ(lines, c.lines) << c.name;
            continue;
        }
        ASSERT_EQ(lines.size(), 2) << c.name;
        EXPECT_EQ(lines[0], QStringLiteral("Run"));
        // The second line keeps the start and the end of the rest, the middle elided.
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Co")) && lines[1].contains(QChar(0x2026))
                    && lines[1].endsWith(QStringLiteral("d")))
            << lines[1].toStdString();
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[1]), width);
    }
    // In a cell: "Run Command…" is shown whole, and the bottle's line goes below both lines.
    Box b(QStringLiteral("Run Command\u2026"), true);
    EXPECT_EQ(b.box->textField()->text().split('\n').join(' '), QStringLiteral("Run Command\u2026"));
    EXPECT_TRUE(b.box->textField()->toolTip().isEmpty());
    EXPECT_GE(b.box->auxField()->geometry().top(), b.box->textField()->geometry().bottom());
    EXPECT_LE(b.box->auxField()->geometry().bottom(), IconViewBox::CellSize.height());
}

TEST(IconViewItems, DragPictures)
{
    struct Case
    {
        const char *name;
        QString label;
        bool showBottle;
        QStringList keys;
    };
    const Case cases[] = {
        {"name and picture", "Notes", false, {"label", "icon"}},
        {"with the bottle", "Notes", true, {"label", "icon", "Aux Label"}},
        {"empty name", "", false, {"label", "icon"}},
    };
    for (const Case &c : cases) {
        Box b(c.label, c.showBottle);
        b.item->setSelected(true);
        QStringList keys;
        for (const DraggingImageComponent &d : b.item->draggingImageComponents()) {
            keys.append(d.key);
            EXPECT_FALSE(d.contents.isNull()) << c.name;
            // A name is taken with a point around it (and its selection patch); an empty one
            // keeps the plain picture of its label.
            if (d.key == DraggingImageComponentLabelKey)
                EXPECT_EQ(d.frame, QRectF(c.label.isEmpty() ? b.box->textField()->geometry()
                                                            : b.box->textField()->geometry().adjusted(-1, -1, 1, 1))
                                       .translated(0, 0.5))
                    << c.name;
        }
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_TRUE(b.item->isSelected()) << c.name;
    }
}

TEST(IconViewItems, LabelPatchFollowsKeyStateAndFocus)
{
    QMainWindow window;
    auto *central = new QWidget;
    auto *other = new QLineEdit(central); // holds the focus first
    auto *grid = new TQCollectionView(central);
    grid->setGeometry(0, 30, 300, 170);
    window.setCentralWidget(central);
    other->setFocus();
    grid->setItemPrototype([] { return new IconViewItem; });
    grid->setContent({app(QStringLiteral("Notes"))});
    window.resize(300, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    auto *item = static_cast<IconViewItem *>(grid->itemAtIndex(0));
    IconViewBox *box = item->box();
    auto pixel = [&] {
        const QImage image = box->grab().toImage();
        const QRect label = box->textField()->geometry();
        return image.pixelColor(label.left() + 3, label.center().y());
    };
    const QColor plain = pixel();
    ASSERT_FALSE(grid->isFirstResponder());
    grid->setSelectionIndexes({0});
    const QColor unfocused = pixel();
    grid->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(grid->isFirstResponder());
    const QColor focused = pixel();
    EXPECT_NE(plain, unfocused);
    EXPECT_NE(unfocused, focused);
    EXPECT_EQ(focused, box->palette().color(QPalette::Active, QPalette::Highlight));
    grid->setSelectionIndexes({});
    EXPECT_EQ(pixel(), plain);
}

TEST(IconSections, HeightAlgorithm)
{
    struct Case
    {
        const char *name;
        QList<SectionHeightInput> sections;
        double visible;
        int perRow;
        QList<double> heights;
        double extra;
    };
    // Label rows of 20, spacing 1, cells 80 high.
    const Case cases[] = {
        {"fits: leftover to spare", {{false, 5}, {false, 2}}, 500, 3, {160, 80}, 500 - 40 - 4 - 240},
        {"empty and loading take one row", {{false, 0}, {true, 50}}, 300, 4, {80, 80}, 300 - 40 - 4 - 160},
        {"too tall: no extra", {{false, 30}}, 200, 3, {800}, 0},
        {"narrow: one per row", {{false, 3}}, 1000, 0, {240}, 1000 - 20 - 2 - 240},
        {"no sections", {}, 100, 3, {}, 100},
    };
    for (const Case &c : cases) {
        const SectionHeights h = computeSectionHeights(c.sections, c.visible, 20, 1, c.perRow, 80);
        EXPECT_EQ(h.heights, c.heights) << c.name;
        EXPECT_DOUBLE_EQ(h.extraSpace, c.extra) << c.name;
    }
}

namespace {

NodeList apps(const QString &prefix, int count, const QString &bottle = {})
{
    NodeList l;
    for (int i = 0; i < count; ++i)
        l.append(app(QStringLiteral("%1 %2").arg(prefix).arg(i, 2, 10, QLatin1Char('0')), bottle));
    return l;
}

struct Stack
{
    IconSection favorites{QStringLiteral("Favorites")};
    IconSection programs{QStringLiteral("Programs")};
    IconSection panels{QStringLiteral("Control Panels")};
    SectionedIconViewController controller;
    QMainWindow window;

    Stack()
    {
        favorites.setFiltersSeparately(true);
        favorites.setIcons(apps(QStringLiteral("Fav"), 2));
        programs.setIcons(apps(QStringLiteral("Prog"), 7));
        panels.setIcons(apps(QStringLiteral("Panel"), 3));
        controller.setSections({&favorites, &programs, &panels});
        controller.setExtraSpaceSection(&programs);
        window.setCentralWidget(controller.view());
        window.resize(420, 700); // 4 icons per row
        window.show();
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
    }
    TQCollectionView *grid(IconSection *s) { return controller.controllerForSection(s)->collectionView(); }
    int rowHeight(IconSection *s) { return controller.gridRowForSection(s)->height(); }
};

} // namespace

TEST(IconSections, ExtraSpaceGoesToOneSection)
{
    Stack s;
    const int cell = IconViewBox::CellSize.height();
    EXPECT_EQ(s.controller.itemsPerRow(), 420 / IconViewBox::CellSize.width());
    EXPECT_EQ(s.rowHeight(&s.favorites), cell);
    EXPECT_EQ(s.rowHeight(&s.panels), cell);
    const int visible = s.controller.outlineView()->viewport()->height();
    EXPECT_EQ(s.rowHeight(&s.programs), visible - 3 * SectionedIconViewController::LabelRowHeight - 2 * cell);
    EXPECT_EQ(s.controller.extraSpace(), s.rowHeight(&s.programs) - 2 * cell);

    s.window.resize(420, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.rowHeight(&s.favorites), cell);
    EXPECT_EQ(s.rowHeight(&s.programs), s.controller.outlineView()->viewport()->height()
                                            - 3 * SectionedIconViewController::LabelRowHeight - 2 * cell);
    // More icons than fit: no extra space, the grid as tall as its rows.
    s.programs.addIconsFromArray(apps(QStringLiteral("More"), 40));
    EXPECT_EQ(s.controller.extraSpace(), 0);
    EXPECT_EQ(s.rowHeight(&s.programs), 12 * cell);
    // A section still loading takes one row.
    s.panels.setIcons({});
    s.panels.setLoading(true);
    EXPECT_EQ(s.rowHeight(&s.panels), cell);
}

// The heading of a section scrolled under the top stays pinned there; the next heading takes
// its place as it arrives; at the top of the stack nothing floats.
TEST(IconSections, HeadingOfTheSectionScrolledUnderStaysPinned)
{
    Stack s;
    s.programs.addIconsFromArray(apps(QStringLiteral("More"), 40)); // taller than the view
    QCoreApplication::processEvents();
    IconSectionRowView *floating = s.controller.floatingLabelRow();
    ASSERT_TRUE(floating);
    EXPECT_FALSE(floating->isVisible());
    QScrollBar *bar = s.controller.outlineView()->verticalScrollBar();
    const int programsTop = s.controller.gridRowForSection(&s.programs)->y();
    bar->setValue(programsTop + 3 * IconViewBox::CellSize.height());
    QCoreApplication::processEvents();
    ASSERT_TRUE(floating->isVisible());
    EXPECT_TRUE(floating->isFloating());
    EXPECT_EQ(floating->y(), 0);
    EXPECT_EQ(floating->findChild<QLabel *>(QStringLiteral("SectionLabel"))->text(), QStringLiteral("Programs"));
    // Scrolled to just above the "Programs" heading: the "Favorites" heading floats, pushed up
    // by the one arriving.
    const int programsHeading = programsTop - SectionedIconViewController::LabelRowHeight;
    bar->setValue(programsHeading - 10);
    QCoreApplication::processEvents();
    ASSERT_TRUE(floating->isVisible());
    EXPECT_EQ(floating->findChild<QLabel *>(QStringLiteral("SectionLabel"))->text(), QStringLiteral("Favorites"));
    EXPECT_EQ(floating->y(), 10 - SectionedIconViewController::LabelRowHeight);
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(floating->isVisible());
}

TEST(IconSections, FocusInOneGridClearsTheOthers)
{
    Stack s;
    s.grid(&s.favorites)->setSelectionIndexes({0, 1});
    s.grid(&s.panels)->setSelectionIndexes({2});
    TQCollectionView *programs = s.grid(&s.programs);
    programs->mouseDown(QRectF(programs->frameForItemAtIndex(1)).center(), {}, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(programs->isFirstResponder());
    EXPECT_TRUE(s.grid(&s.favorites)->selectionIndexes().empty());
    EXPECT_TRUE(s.grid(&s.panels)->selectionIndexes().empty());
    EXPECT_EQ(programs->selectionIndexes(), IndexSet{1});
    EXPECT_FALSE(s.grid(&s.favorites)->itemAtIndex(0)->isSelected());
}

TEST(IconSections, PredicatesSkipSectionsThatFilterSeparately)
{
    Stack s;
    auto own = nameContains(QStringLiteral("Fav 01"));
    s.favorites.setFilterPredicate(own);
    auto search = nameContains(QStringLiteral("0"));
    s.controller.setFilterPredicate(search);
    s.controller.setBaseFilterPredicate(search);
    EXPECT_EQ(s.programs.filterPredicate(), search);
    EXPECT_EQ(s.favorites.filterPredicate(), own);
    EXPECT_EQ(s.favorites.baseFilterPredicate(), nullptr);
    EXPECT_EQ(s.grid(&s.favorites)->content().size(), 1);
    EXPECT_EQ(s.grid(&s.programs)->content().size(), 7); // "Prog 00" ... "Prog 06"
    s.controller.removeObjectFromSectionsAtIndex(0);
    s.controller.insertObjectInSectionsAtIndex(&s.favorites, 0);
    s.controller.setSections({&s.programs, &s.favorites});
    EXPECT_EQ(s.favorites.filterPredicate(), own);
    EXPECT_EQ(s.panels.filterPredicate(), nullptr); // left the stack: cleared
    EXPECT_EQ(s.controller.sectionViewControllers().size(), 2);
}

namespace {

struct Delegate : SectionedIconViewDelegate
{
    QList<int> askedIndexes;
    IconSection *askedSection = nullptr;
    QUrl sectionedIconViewPasteboardWriterForIconAtIndex(SectionedIconViewController *, int index,
                                                         IconSection *section) override
    {
        auto *node = asLauncher(section->icons()[index].get());
        return QUrl::fromLocalFile(QStringLiteral("/Applications/%1.app").arg(node->name()));
    }
    bool sectionedIconViewCanDragIconsAtIndexes(SectionedIconViewController *, const QList<int> &indexes,
                                                IconSection *section, const TQMouseDownEvent &) override
    {
        askedIndexes = indexes;
        askedSection = section;
        return true;
    }
};

} // namespace

TEST(IconSections, SelectedIconsAndDrags)
{
    Stack s;
    // The arrangement sorts by name; the section's own list is in another order.
    s.programs.setIcons({app(QStringLiteral("Zed")), app(QStringLiteral("Alpha")), app(QStringLiteral("Mid"))});
    Delegate delegate;
    s.controller.setDelegate(&delegate);
    TQCollectionView *grid = s.grid(&s.programs);
    grid->setSelectionIndexes({0, 2});
    s.grid(&s.favorites)->setSelectionIndexes({1});
    QStringList names;
    for (const auto &entry : s.controller.selectedIconsAndViews()) {
        names.append(asLauncher(entry.icon.get())->name());
        EXPECT_TRUE(entry.view);
    }
    EXPECT_EQ(names, (QStringList{"Fav 01", "Alpha", "Zed"}));
    EXPECT_EQ(s.controller.countOfSelectedIconsAndViews(), 3);

    QList<QUrl> dragged;
    grid->setDragStarter([&](const QList<TQDraggingItem> &items) {
        for (const TQDraggingItem &d : items)
            dragged.append(d.writer);
    });
    const QPointF start = QRectF(grid->frameForItemAtIndex(0)).center();
    grid->mouseDown(start, {}, 1);
    grid->mouseDragged(start + QPointF(10, 0));
    grid->mouseUp(start + QPointF(10, 0), {});
    EXPECT_EQ(dragged, (QList<QUrl>{QUrl::fromLocalFile("/Applications/Alpha.app"),
                                    QUrl::fromLocalFile("/Applications/Zed.app")}));
    EXPECT_EQ(delegate.askedIndexes, (QList<int>{1, 0}));
    EXPECT_EQ(delegate.askedSection, &s.programs);
    // Without a delegate nothing can be written, so nothing is dragged.
    s.controller.setDelegate(nullptr);
    dragged.clear();
    grid->mouseDown(start, {}, 1);
    grid->mouseDragged(start + QPointF(10, 0));
    EXPECT_TRUE(dragged.isEmpty());
}

#include "test_icon_sections.moc"
