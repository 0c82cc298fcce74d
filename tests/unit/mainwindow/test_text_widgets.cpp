// The text and tab widgets (offscreen): the ratio-capped preferred size of TQRatioTextField over
// a measurer whose answers are known, TQTabView's minimum width on old and new layouts, and the
// engraved drawing of TQInnerShadowTextFieldCell and its glyph-collecting layout manager.
#include "TQInnerShadowTextFieldCell.h"
#include "TQRatioTextField.h"
#include "TQTabView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTabBar>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// A text of `length` units, each 1 wide, in lines `lineHeight` high, wrapped at whole units
// (words of one unit). The last measurement's width is recorded.
class MeasuredField : public TQRatioTextField
{
public:
    double length = 0, lineHeight = 16;
    mutable int measurements = 0;
    QSizeF cellSizeForBounds(const QSizeF &bounds) const override
    {
        measurements++;
        const double perLine = std::max(1.0, std::floor(std::min<double>(bounds.width(), 1e9)));
        const double lines = std::max(1.0, std::ceil(length / perLine));
        // Lines are filled greedily: the widest one is full unless the text fits one line.
        const double width = lines > 1 ? perLine : length;
        return QSizeF(width, lines * lineHeight);
    }
};

} // namespace

TEST(TQRatioTextField, ShortTextKeepsItsOneLineSize)
{
    MeasuredField field;
    field.length = 100.4; // 100.4 <= 16 * 19/3 = 101.33
    EXPECT_EQ(field.maxAspectRatio(), 19.0 / 3.0);
    EXPECT_EQ(field.intrinsicContentSize(), QSize(101, 16)); // raised to whole points
}

TEST(TQRatioTextField, LongTextWrapsIntoEvenLinesWithinTheRatio)
{
    struct Case
    {
        double length;
    } cases[] = {{600}, {250}, {1000}, {2000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        MeasuredField field;
        field.length = c.length;
        const QSize size = field.intrinsicContentSize();
        EXPECT_LE(size.width(), size.height() * 19.0 / 3.0 + 1);
        // Even lines: the text fills the lines it takes but for less than one line's worth.
        const double lines = size.height() / 16.0;
        EXPECT_GT(lines, 1);
        EXPECT_GE(size.width() * lines, c.length);
        EXPECT_LT(size.width() * (lines - 1), c.length);
        // Within the last line's share of a quarter of the extra width the first search found.
        EXPECT_GE(size.width() * lines - c.length, 0);
    }
}

TEST(TQRatioTextField, CacheHoldsUntilInvalidatedRatioChangeAloneDoesNotClearIt)
{
    MeasuredField field;
    field.length = 600;
    const QSize first = field.intrinsicContentSize();
    const int measured = field.measurements;
    EXPECT_EQ(field.intrinsicContentSize(), first);
    EXPECT_EQ(field.measurements, measured);

    field.setMaxAspectRatio(100);
    EXPECT_EQ(field.intrinsicContentSize(), first);
    field.invalidateIntrinsicContentSize();
    EXPECT_EQ(field.intrinsicContentSize(), QSize(600, 16)); // 600 <= 16 * 100: one line
    field.setMaxAspectRatio(19.0 / 3.0);
    field.setText(QStringLiteral("changed")); // the text's measurement is renewed
    EXPECT_EQ(field.intrinsicContentSize(), first);
}

TEST(TQRatioTextField, RealTextIsMeasuredWithTheFont)
{
    TQRatioTextField field;
    field.setText(QStringLiteral("It is recommended that you install this application into a new bottle in order "
                                 "to avoid possible interference between programs."));
    const QSize size = field.sizeHint();
    EXPECT_LE(size.width(), std::ceil(size.height() * 19.0 / 3.0) + 1);
    EXPECT_GT(size.height(), field.fontMetrics().height()); // wrapped
    field.setText(QStringLiteral("Short"));
    EXPECT_EQ(field.sizeHint().height(), std::ceil(QFontMetricsF(field.font()).height()));
}

TEST(TQTabView, MinimumWidthOnlyOnOldLayoutsAndHorizontalTabs)
{
    struct Case
    {
        int version;
        QTabWidget::TabPosition position;
        bool constrained;
    } cases[] = {
        {2000, QTabWidget::North, false}, {1187, QTabWidget::North, true}, {1187, QTabWidget::South, true},
        {1187, QTabWidget::West, false},  {1187, QTabWidget::East, false}, {1038, QTabWidget::North, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version * 10 + int(c.position));
        TQTabView::setLayoutVersionForTesting(c.version);
        TQTabView view;
        view.setTabViewType(c.position);
        view.addTabViewItem(new QWidget, QStringLiteral("Dependencies"));
        view.addTabViewItem(new QWidget, QStringLiteral("Logging"));
        EXPECT_EQ(view.widthConstraint().has_value(), c.constrained);
        if (c.constrained) {
            EXPECT_GE(*view.widthConstraint(), view.tabBar()->sizeHint().width());
            EXPECT_EQ(view.minimumWidth(), *view.widthConstraint());
            // Another tab renews the minimum.
            const int before = *view.widthConstraint();
            view.addTabViewItem(new QWidget, QStringLiteral("A third, rather long tab"));
            EXPECT_GT(*view.widthConstraint(), before);
            // Tabs moved to the side drop it.
            view.setTabViewType(QTabWidget::West);
            EXPECT_FALSE(view.widthConstraint().has_value());
            EXPECT_EQ(view.minimumWidth(), 0);
        } else {
            EXPECT_EQ(view.minimumWidth(), 0);
        }
    }
    TQTabView::setLayoutVersionForTesting(0);
}

namespace {

QImage render(TQInnerShadowTextFieldCell &cell)
{
    QImage image(cell.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    cell.drawInteriorWithFrame(&painter, cell.rect());
    return image;
}

} // namespace

TEST(TQInnerShadowTextFieldCell, EmptyTextDrawsNothing)
{
    TQInnerShadowTextFieldCell cell;
    cell.resize(120, 40);
    const QImage image = render(cell);
    QImage white(image.size(), image.format());
    white.fill(Qt::white);
    EXPECT_EQ(image, white);
    ASSERT_TRUE(cell.innerShadow().has_value()); // made on first drawing
    EXPECT_NEAR(cell.innerShadow()->color.alphaF(), 1.0 / 3.0, 0.01);
    EXPECT_EQ(cell.innerShadow()->blurRadius, 2.0);
}

TEST(TQInnerShadowTextFieldCell, LettersAreEngravedNothingOutsideThem)
{
    TQInnerShadowTextFieldCell cell;
    QFont font = cell.font();
    font.setPixelSize(36);
    font.setBold(true);
    cell.setFont(font);
    cell.setText(QStringLiteral("HIL"));
    cell.resize(160, 60);
    const QImage image = render(cell);

    QPainterPath letters = TQInnerShadowTextFieldCell::bezierPathWithString(cell.text(), font);
    ASSERT_FALSE(letters.isEmpty());
    // The path is upright around the baseline: capitals stand above it.
    EXPECT_LT(letters.boundingRect().top(), -20);
    EXPECT_LE(letters.boundingRect().bottom(), 1);

    int darkened = 0, outsideChanged = 0, shadowed = 0;
    const QPainterPath placed = [&] {
        QPainterPath p = letters;
        p.translate(0, QFontMetricsF(font).ascent() + (cell.height() - QFontMetricsF(font).height()) / 2);
        return p;
    }();
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++) {
            const QRgb pixel = image.pixel(x, y);
            const bool inside = placed.contains(QPointF(x + 0.5, y + 0.5));
            const QRectF around(x - 1, y - 1, 3, 3);
            if (qGray(pixel) < 250)
                darkened++;
            if (!inside && !placed.intersects(around) && pixel != qRgb(255, 255, 255))
                outsideChanged++;
            if (inside && qGray(pixel) < 200)
                shadowed++;
        }
    EXPECT_GT(darkened, 100);
    EXPECT_EQ(outsideChanged, 0);
    EXPECT_GT(shadowed, 10); // the shadow falls inside the letters, under their top edges
}

TEST(BezierNSLayoutManager, WithoutAPathNothingIsCollected)
{
    BezierNSLayoutManager manager;
    manager.drawGlyphsForText(QStringLiteral("text"), QApplication::font());
    EXPECT_FALSE(manager.tq_bezierPath().has_value());
    EXPECT_FALSE(manager.gotStartingPoint());

    manager.setTq_bezierPath(QPainterPath());
    manager.drawGlyphsForText(QStringLiteral("two\nlines"), QApplication::font());
    EXPECT_TRUE(manager.gotStartingPoint());
    EXPECT_EQ(manager.tq_startingPoint().x(), 0);
    EXPECT_NEAR(manager.tq_startingPoint().y(), QFontMetricsF(QApplication::font()).ascent(), 1);
    // The second line lies below the first.
    EXPECT_GT(manager.tq_bezierPath()->boundingRect().height(), QFontMetricsF(QApplication::font()).height());
}
