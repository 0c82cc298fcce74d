// The stack view (offscreen): equal gaps that take the extra room, hidden views collapsing and
// coming back, every view hidden, the alignment that follows the orientation until it is set,
// alignment bits of the stacking axis ignored, insets on either side (and for right-to-left),
// views leaving the arrangement with their parent, the arrangement replaced whole, and the two
// refusals that change nothing.
#include "TQStackView.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A view of a fixed preferred size that fills the cross axis (as plain views do).
QWidget *box(int w, int h, QWidget *parent = nullptr)
{
    auto *view = new QWidget(parent);
    view->setMinimumSize(w, h);
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return view;
}

QWidget *fixedBox(int w, int h)
{
    auto *view = box(w, h);
    view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return view;
}

} // namespace

TEST(StackView, EqualGapsTakeTheExtraRoom)
{
    TQStackView stack;
    QWidget *a = box(10, 20), *b = box(10, 30), *c = box(10, 40);
    stack.addArrangedSubview(a);
    stack.addArrangedSubview(b);
    stack.addArrangedSubview(c);
    const QList<QRect> g = stack.arrangedGeometries(QSize(100, 150));
    EXPECT_EQ(g[0], QRect(0, 0, 100, 20));
    EXPECT_EQ(g[1], QRect(0, 50, 100, 30)); // (150 - 90) / 2 = 30 per gap
    EXPECT_EQ(g[2], QRect(0, 110, 100, 40)); // the last touches the bottom
    EXPECT_EQ(stack.sizeHint(), QSize(10, 20 + 30 + 40 + 2 * 8));

    // Too little room: the gaps keep the least spacing.
    const QList<QRect> tight = stack.arrangedGeometries(QSize(100, 50));
    EXPECT_EQ(tight[1].top(), 28);
}

TEST(StackView, HiddenViewsCollapseAndComeBack)
{
    TQStackView stack;
    QWidget *a = box(10, 20), *b = box(10, 30), *c = box(10, 40);
    stack.setArrangedSubviews({a, b, c});
    b->hide();
    QList<QRect> g = stack.arrangedGeometries(QSize(100, 150));
    EXPECT_EQ(g[0].top(), 0);
    EXPECT_EQ(g[2].top(), 110); // one gap of 150 - 60 = 90 >= spacing
    EXPECT_TRUE(g[1].isEmpty());
    EXPECT_EQ(stack.sizeHint().height(), 20 + 40 + 8);
    b->show();
    g = stack.arrangedGeometries(QSize(100, 150));
    EXPECT_EQ(g[1], QRect(0, 50, 100, 30));

    // Every view hidden: nothing takes room.
    a->hide();
    b->hide();
    c->hide();
    EXPECT_EQ(stack.sizeHint(), QSize(0, 0));
    for (const QRect &r : stack.arrangedGeometries(QSize(100, 150)))
        EXPECT_TRUE(r.isEmpty());
}

TEST(StackView, AlignmentFollowsOrientationUntilSet)
{
    TQStackView stack;
    EXPECT_EQ(stack.alignment(), TQStackView::alignAll(TQStackView::AttributeCenterX));
    stack.setOrientation(TQStackView::Horizontal);
    EXPECT_EQ(stack.alignment(), TQStackView::alignAll(TQStackView::AttributeCenterY));
    stack.setAlignment(TQStackView::alignAll(TQStackView::AttributeTop));
    stack.setOrientation(TQStackView::Vertical);
    EXPECT_EQ(stack.alignment(), TQStackView::alignAll(TQStackView::AttributeTop));
}

TEST(StackView, CrossAxisAlignmentAndInsets)
{
    struct Case
    {
        const char *what;
        uint alignment;
        Qt::LayoutDirection direction;
        int x;
    };
    using S = TQStackView;
    const Case cases[] = {
        {"centre x", S::alignAll(S::AttributeCenterX), Qt::LeftToRight, 4 + (100 - 4 - 6 - 30) / 2},
        {"leading", S::alignAll(S::AttributeLeading), Qt::LeftToRight, 4},
        {"trailing", S::alignAll(S::AttributeTrailing), Qt::LeftToRight, 100 - 6 - 30},
        {"leading, right to left", S::alignAll(S::AttributeLeading), Qt::RightToLeft, 100 - 4 - 30},
        {"left, right to left", S::alignAll(S::AttributeLeft), Qt::RightToLeft, 6},
        // Bits of the stacking axis alone align nothing: the view stays at the start.
        {"centre y in a vertical stack", S::alignAll(S::AttributeCenterY), Qt::LeftToRight, 4},
    };
    for (const Case &c : cases) {
        TQStackView stack;
        stack.setLayoutDirection(c.direction);
        stack.setLeadingInset(4);
        stack.setTrailingInset(6);
        stack.setTopInset(3);
        stack.setAlignment(c.alignment);
        stack.addArrangedSubview(fixedBox(30, 10));
        const QRect r = stack.arrangedGeometries(QSize(100, 50)).first();
        EXPECT_EQ(r.left(), c.x) << c.what;
        EXPECT_EQ(r.top(), 3) << c.what;
        EXPECT_EQ(r.width(), 30) << c.what;
    }
    // A growing view fills the room between the insets.
    TQStackView stack;
    stack.setLeadingInset(4);
    stack.setTrailingInset(6);
    stack.addArrangedSubview(box(30, 10));
    EXPECT_EQ(stack.arrangedGeometries(QSize(100, 50)).first(), QRect(4, 0, 90, 10));
    // The same insets as the alignment rectangle move the contents, not the arrangement.
    stack.setUseInsetsForAlignmentRect(true);
    stack.setTopInset(3);
    EXPECT_EQ(stack.alignmentRectInsets(), QMargins(4, 3, 6, 0));
    EXPECT_EQ(stack.arrangedGeometries(QSize(100, 50)).first(), QRect(4, 3, 90, 10));
}

TEST(StackView, HorizontalStackRunsAlongTheLeadingEdge)
{
    TQStackView stack;
    stack.setOrientation(TQStackView::Horizontal);
    stack.addArrangedSubview(fixedBox(20, 10));
    stack.addArrangedSubview(fixedBox(30, 20));
    QList<QRect> g = stack.arrangedGeometries(QSize(100, 20));
    EXPECT_EQ(g[0], QRect(0, 5, 20, 10)); // centred across
    EXPECT_EQ(g[1], QRect(70, 0, 30, 20));
    stack.setLayoutDirection(Qt::RightToLeft);
    g = stack.arrangedGeometries(QSize(100, 20));
    EXPECT_EQ(g[0].right(), 99);
    EXPECT_EQ(g[1].left(), 0);
}

TEST(StackView, ArrangementFollowsTheSubviews)
{
    TQStackView stack;
    QWidget *a = box(10, 10), *b = box(10, 10);
    stack.addArrangedSubview(a);
    stack.addArrangedSubview(b);
    EXPECT_EQ(a->parentWidget(), &stack);

    // Refusals change nothing.
    try {
        stack.addArrangedSubview(a);
        FAIL() << "no exception";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "View is already in arrangedSubviews");
    }
    QWidget *c = box(10, 10);
    try {
        stack.insertObjectInArrangedSubviewsAtIndex(c, 3);
        FAIL() << "no exception";
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "Index is out of range for arrangedSubviews");
    }
    EXPECT_EQ(stack.arrangedSubviews(), (QList<QWidget *>{a, b}));
    EXPECT_EQ(c->parentWidget(), nullptr);

    // Taking a view out of the stack view takes it out of the arrangement; so does its end.
    a->setParent(nullptr);
    EXPECT_EQ(stack.arrangedSubviews(), (QList<QWidget *>{b}));
    delete a;
    stack.insertObjectInArrangedSubviewsAtIndex(c, 0);
    delete b;
    EXPECT_EQ(stack.arrangedSubviews(), (QList<QWidget *>{c}));

    // Removing by index keeps the view as a subview.
    stack.removeObjectFromArrangedSubviewsAtIndex(0);
    EXPECT_TRUE(stack.arrangedSubviews().isEmpty());
    EXPECT_EQ(c->parentWidget(), &stack);

    // Replacing the arrangement replaces the subviews, keeping the whole new list.
    QWidget *d = box(10, 10), *e = box(10, 10);
    stack.setArrangedSubviews({d, e});
    EXPECT_EQ(stack.arrangedSubviews(), (QList<QWidget *>{d, e}));
    EXPECT_EQ(c->parentWidget(), nullptr);
    delete c;
}

TEST(StackView, LaysOutWhenShown)
{
    TQStackView stack;
    auto *label = new QLabel(QStringLiteral("Summary"));
    stack.addArrangedSubview(label);
    stack.addArrangedSubview(box(10, 20));
    stack.resize(200, 100);
    stack.show();
    QApplication::processEvents();
    EXPECT_EQ(label->geometry().top(), 0);
    EXPECT_EQ(stack.arrangedSubviews().at(1)->geometry().bottom(), 99);
    label->hide();
    QApplication::processEvents();
    EXPECT_EQ(stack.arrangedSubviews().at(1)->geometry().top(), 0);
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
