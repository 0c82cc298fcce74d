// The main window's custom widgets (offscreen): the geometry of the image-and-text cell, the
// wrapping label's size cache, the fancy button's sizes, title colour and bezel, toolbar items
// validated by their action's target, the panel that always draws active, and the boolean to
// label colour transformer.
#include "BooleanToLabelColorTransformer.h"
#include "FancyRoundedRectButtonCell.h"
#include "ImageAndTextCell.h"
#include "PopUpListPanel.h"
#include "TQTextField.h"
#include "TQWindowController.h"
#include "ValidatedControlToolbarItem.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QListView>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

TEST(ImageAndTextCell, GeometryOfImageTitleAndText)
{
    struct Case
    {
        QRect bounds;
        QRect image, title, text;
    };
    const Case cases[] = {
        {{0, 0, 200, 18}, {6, 1, 16, 16}, {26, 0, 174, 18}, {26, 0, 174, 18}},
        {{10, 20, 100, 17}, {16, 21, 16, 16}, {36, 20, 74, 17}, {36, 20, 74, 17}},
        // ceil((h - 16) / 2): an odd leftover goes below the image, a short row overhangs.
        {{0, 0, 50, 21}, {6, 3, 16, 16}, {26, 0, 24, 21}, {26, 0, 24, 21}},
        {{0, 0, 30, 10}, {6, -3, 16, 16}, {26, 0, 4, 10}, {26, 0, 4, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bounds.width());
        EXPECT_EQ(ImageAndTextCell::imageRectForBounds(c.bounds), c.image);
        EXPECT_EQ(ImageAndTextCell::titleRectForBounds(c.bounds), c.title);
        EXPECT_EQ(ImageAndTextCell::textRectForFrame(c.bounds), c.text);
    }
    EXPECT_EQ(ImageAndTextCell::imageSize(), QSize(16, 16));
}

TEST(ImageAndTextCell, HitTestImageIsContentTextIsAPlainTextCell)
{
    const QRect frame(0, 0, 200, 18);
    struct Case
    {
        QPoint point;
        bool editable;
        int hit;
    };
    const Case cases[] = {
        {{10, 9}, true, ImageAndTextCell::HitContentArea},
        {{10, 9}, false, ImageAndTextCell::HitContentArea},
        {{60, 9}, true, ImageAndTextCell::HitContentArea | ImageAndTextCell::HitEditableTextArea},
        {{60, 9}, false, ImageAndTextCell::HitContentArea},
        {{2, 9}, true, ImageAndTextCell::HitNone}, // the margin before the image
        {{24, 9}, true, ImageAndTextCell::HitNone}, // the gap after it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.point.x());
        EXPECT_EQ(ImageAndTextCell::hitTestForPoint(c.point, frame, c.editable), c.hit);
    }
}

TEST(ImageAndTextCell, SizeIsWiderByTheImageAndEditingStartsRightOfIt)
{
    QStandardItemModel model;
    auto *item = new QStandardItem(QStringLiteral("Notepad"));
    item->setIcon(QIcon(QPixmap(16, 16)));
    model.appendRow(item);
    QListView view;
    view.setModel(&model);
    ImageAndTextCell cell;
    QStyledItemDelegate plain;
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    const QModelIndex index = model.index(0, 0);
    model.setData(index, QVariant(), Qt::DecorationRole);
    const QSize base = plain.sizeHint(option, index);
    model.setData(index, QIcon(QPixmap(16, 16)), Qt::DecorationRole);
    EXPECT_EQ(cell.sizeHint(option, index).width(), base.width() + 26);

    QLineEdit editor;
    option.rect = QRect(5, 40, 150, 18);
    cell.updateEditorGeometry(&editor, option, index);
    EXPECT_EQ(editor.geometry(), QRect(31, 40, 124, 18));
}

namespace {

const QString kLongText = QStringLiteral(
    "Tamarack was updated. Your bottles must be brought up to date before they are used.");

} // namespace

TEST(TQTextField, SizeIsTheNaturalWidthAndTheWrappedHeight)
{
    TQTextField field;
    field.setText(kLongText);
    field.resize(120, 20);
    QLabel oneLine(kLongText);
    const QSize size = field.intrinsicContentSize();
    EXPECT_EQ(size.width(), oneLine.sizeHint().width());
    EXPECT_EQ(size.height(), field.heightForWidth(120));
    EXPECT_GT(size.height(), oneLine.sizeHint().height()); // wrapped onto several lines
    EXPECT_EQ(field.sizeHint(), size);
}

TEST(TQTextField, NarrowOrNotWrappingReportsTheLabelsSize)
{
    TQTextField narrow;
    narrow.setText(kLongText);
    narrow.resize(10, 20);
    QLabel label(kLongText);
    label.setWordWrap(true);
    EXPECT_EQ(narrow.intrinsicContentSize(), label.sizeHint());

    TQTextField oneLine;
    oneLine.setWordWrap(false);
    oneLine.setText(kLongText);
    oneLine.resize(120, 20);
    QLabel plain(kLongText);
    EXPECT_EQ(oneLine.intrinsicContentSize(), plain.sizeHint());
}

TEST(TQTextField, HeightChangesKeepTheCacheWidthChangesRecompute)
{
    TQTextField field;
    field.setText(QStringLiteral("short"));
    field.resize(200, 20);
    const QSize cached = field.intrinsicContentSize();
    // A change the field is not told of shows whether the cached size is used.
    static_cast<QLabel &>(field).setText(kLongText);
    field.resize(200, 80);
    EXPECT_EQ(field.intrinsicContentSize(), cached);
    field.resize(150, 80);
    EXPECT_NE(field.intrinsicContentSize(), cached);
    EXPECT_EQ(field.intrinsicContentSize().height(), field.heightForWidth(150));

    // Its own text and font changes are told.
    const QSize before = field.intrinsicContentSize();
    field.setText(QStringLiteral("short"));
    EXPECT_NE(field.intrinsicContentSize(), before);
    const QSize small = field.intrinsicContentSize();
    QFont big = field.font();
    big.setPointSizeF(big.pointSizeF() * 2);
    field.setFont(big);
    EXPECT_GT(field.intrinsicContentSize().width(), small.width());
}

TEST(FancyRoundedRectButtonCell, CellSizes)
{
    struct Case
    {
        QSizeF base;
        QSize size;
    };
    const Case cases[] = {
        {{100, 20}, {103, 18}},   // 102.4 -> 103, 36 - 18
        {{80, 30}, {77, 36}},     // 76.8 -> 77, 54 - 18
        {{150.5, 21}, {168, 20}}, // 167.04 -> 168, 19.8 -> 20
        {{200, 40}, {231, 54}},   // 230.4 -> 231, 72 - 18
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base.width());
        EXPECT_EQ(FancyRoundedRectButtonCell::cellSizeForBounds(c.base), c.size);
    }

    FancyRoundedRectButtonCell button;
    button.setText(QStringLiteral("Install a Windows Application"));
    QPushButton plain(button.text());
    EXPECT_EQ(button.sizeHint(), FancyRoundedRectButtonCell::cellSizeForBounds(plain.sizeHint()));
}

TEST(FancyRoundedRectButtonCell, BlackTitleIsDarkGreyColouredKeepsItsColour)
{
    const QColor grey = FancyRoundedRectButtonCell::titleColor(Qt::black);
    EXPECT_NEAR(grey.redF(), 0.208, 0.005);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.alpha(), 255);
    EXPECT_EQ(FancyRoundedRectButtonCell::titleColor(Qt::red), QColor(Qt::red));
    EXPECT_EQ(FancyRoundedRectButtonCell::titleColor(QColor(0, 0, 1)), QColor(0, 0, 1));
}

TEST(FancyRoundedRectButtonCell, BezelUpIsLightPressedIsDarkerWithInnerShadow)
{
    auto draw = [](bool pressed) {
        QImage image(220, 44, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        FancyRoundedRectButtonCell::drawBezelWithFrame(&p, QRectF(0, 0, 220, 44), pressed);
        return image;
    };
    const QImage up = draw(false), down = draw(true);
    // Inset floor(44 / 11) = 4: the corner stays the background.
    EXPECT_EQ(up.pixelColor(1, 1), QColor(Qt::white));
    // The gradient: 0.8 at the top and 0.9 at the bottom when up, 0.8 to 0.7 when pressed.
    EXPECT_NEAR(qGray(up.pixel(110, 8)), 0.8 * 255, 8);
    EXPECT_NEAR(qGray(up.pixel(110, 36)), 0.9 * 255, 8);
    EXPECT_LT(qGray(down.pixel(110, 22)), qGray(up.pixel(110, 22)));
    // The pressed bezel's inner shadow darkens its edge more than its middle: its gradient
    // runs from 0.7 at the bottom (y 41) to 0.8 at the top (y 3).
    auto gradient = [](int y) { return 255 * (0.7 + 0.1 * (41 - y) / 38.0); };
    EXPECT_GT(gradient(5) - qGray(down.pixel(110, 5)), gradient(22) - qGray(down.pixel(110, 22)) + 2);
}

namespace {

// A target that answers "deleteBottle:" and validates as told.
class Target : public QWidget
{
    Q_OBJECT
public:
    enum class Answers { Control, Toolbar, UserInterface, None };
    Answers answers = Answers::Control;
    bool verdict = false;
    QStringList asked;

public slots:
    void deleteBottle(QObject *) {}
    bool validateControlToolbarItem(ValidatedControlToolbarItem *) { return ask("control"); }
    bool validateToolbarItem(QAction *) { return ask("toolbar"); }
    bool validateUserInterfaceItem(QObject *) { return ask("ui"); }

private:
    bool ask(const char *which)
    {
        asked.append(QLatin1String(which));
        return verdict;
    }
};

// Answers the action but validates with the user-interface method only.
class PlainTarget : public QObject
{
    Q_OBJECT
public:
    int asked = 0;
public slots:
    void deleteBottle(QObject *) {}
    bool validateUserInterfaceItem(const QAction *) { ++asked; return false; }
};

class Mute : public QObject
{
    Q_OBJECT
public slots:
    void deleteBottle(QObject *) {}
};

} // namespace

TEST(ValidatedControlToolbarItem, ControlEnabledByItsTarget)
{
    Target window;
    auto *control = new QToolButton;
    ValidatedControlToolbarItem item(control);
    (new QToolBar(&window))->addAction(&item);

    // No action: enabled.
    item.setEnabled(false);
    item.validate();
    EXPECT_TRUE(item.isEnabled());

    // The window answers the action and validates the item through the first method it has.
    control->setProperty("selector", QStringLiteral("deleteBottle:"));
    window.verdict = false;
    item.validate();
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(control->isEnabled());
    EXPECT_EQ(window.asked, QStringList{QStringLiteral("control")});
    window.verdict = true;
    item.validate();
    EXPECT_TRUE(item.isEnabled());

    // A target nobody answers: disabled.
    control->setProperty("selector", QStringLiteral("noSuchAction:"));
    item.validate();
    EXPECT_FALSE(item.isEnabled());

    // An explicit target that validates with validateUserInterfaceItem only.
    PlainTarget plain;
    control->setProperty("selector", QStringLiteral("deleteBottle:"));
    control->setProperty("target", QVariant::fromValue<QObject *>(&plain));
    item.validate();
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(plain.asked, 1);

    // An explicit target that answers the action but validates nothing: enabled.
    Mute mute;
    control->setProperty("target", QVariant::fromValue<QObject *>(&mute));
    item.validate();
    EXPECT_TRUE(item.isEnabled());
}

TEST(ValidatedControlToolbarItem, TargetIsFoundThroughTheWindowController)
{
    QWidget window;
    auto *control = new QToolButton;
    control->setProperty("selector", QStringLiteral("deleteBottle:"));
    PlainTarget controller;
    TQWindowController::setWindowDelegate(&window, &controller);
    ValidatedControlToolbarItem item(control);
    (new QToolBar(&window))->addAction(&item);
    item.validate();
    EXPECT_EQ(controller.asked, 1);
    EXPECT_FALSE(item.isEnabled());
    TQWindowController::setWindowDelegate(&window, nullptr);
}

TEST(ValidatedControlToolbarItem, MenuFormValidatedLikeAMenuItem)
{
    Target window;
    window.verdict = false;
    auto *control = new QToolButton;
    ValidatedControlToolbarItem item(control);
    (new QToolBar(&window))->addAction(&item);
    QAction menuItem;
    menuItem.setProperty("selector", QStringLiteral("deleteBottle:"));
    item.setMenuFormRepresentation(&menuItem);
    item.validate();
    EXPECT_FALSE(menuItem.isEnabled());
    EXPECT_EQ(window.asked, QStringList{QStringLiteral("ui")});
    menuItem.setProperty("selector", QStringLiteral("noSuchAction:"));
    window.verdict = true;
    item.validate();
    EXPECT_FALSE(menuItem.isEnabled());
    menuItem.setProperty("selector", QStringLiteral("deleteBottle:"));
    item.validate();
    EXPECT_TRUE(menuItem.isEnabled());
}

TEST(PopUpListPanel, DrawsActiveWhenInactive)
{
    PopUpListPanel panel;
    QPalette p = panel.palette();
    p.setColor(QPalette::Active, QPalette::Highlight, Qt::blue);
    p.setColor(QPalette::Inactive, QPalette::Highlight, Qt::gray);
    panel.setPalette(p);
    EXPECT_TRUE(panel.isKeyWindow());
    EXPECT_EQ(panel.palette().color(QPalette::Inactive, QPalette::Highlight), QColor(Qt::blue));
}

TEST(BooleanToLabelColorTransformer, TrueIsControlTextOtherwiseDisabled)
{
    QPalette p;
    p.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, Qt::gray);
    EXPECT_FALSE(BooleanToLabelColorTransformer::allowsReverseTransformation());
    EXPECT_EQ(BooleanToLabelColorTransformer::transformedValue(true, p), QColor(Qt::black));
    EXPECT_EQ(BooleanToLabelColorTransformer::transformedValue(false, p), QColor(Qt::gray));
    EXPECT_EQ(BooleanToLabelColorTransformer::transformedValue(QVariant(), p), QColor(Qt::gray));
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_main_window_widgets.moc"
