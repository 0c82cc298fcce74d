// The bottle list's rows and outline and the bottle information, over the stand-in engine
// (offscreen): bold for the default bottle without a reload, the information button's hover,
// the row buttons, the rule for starting to edit a name, the information pane's template,
// description and applications, and the Run Command window's launcher pane.
#include "BottleInfoController.h"
#include "BottleTableCellView.h"
#include "FixtureEngine.h"
#include "RunCommandLauncherModeViewController.h"
#include "TQBottleOutlineView.h"
#include "TQSetupLib.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

tq::EngineRef control()
{
    static tq::EngineRef ref = tq::lookUpEngineClass(QStringLiteral("Control"));
    return ref;
}

void resetBottles(const QVariantMap &spec)
{
    control().call(QStringLiteral("reset:"), {spec});
}

QVariantMap specOf(const QString &name)
{
    return control().call(QStringLiteral("specOf:"), {name}).toMap();
}

// A bottle list: one row per bottle, the bottle under Qt::UserRole.
struct BottleList
{
    QStandardItemModel model;
    TQBottleOutlineView view;
    BottleTableCellView *cells = nullptr;
    QList<BottleRef> bottles;

    explicit BottleList(const QStringList &names)
    {
        for (const QString &name : names) {
            const BottleRef bottle = BottleWrapper::initWithName(name);
            bottles.append(bottle);
            auto *item = new QStandardItem(name);
            item->setData(QVariant::fromValue(bottle), Qt::UserRole);
            model.appendRow(item);
        }
        view.setHeaderHidden(true);
        view.setRootIsDecorated(false);
        view.setModel(&model);
        cells = new BottleTableCellView(&view);
        view.resize(300, 200);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QRect rowRect(int row) const { return view.visualRect(model.index(row, 0)); }
};

// Dark pixels of a row as its cell draws it (bold text has more).
int ink(BottleList &list, int row)
{
    const QRect rect = list.rowRect(row);
    QImage image(rect.size() + QSize(0, 0), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(-rect.topLeft());
    QStyleOptionViewItem option;
    option.initFrom(&list.view);
    option.widget = &list.view;
    option.rect = rect;
    option.state &= ~QStyle::State_Selected;
    list.cells->paint(&p, option, list.model.index(row, 0));
    p.end();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 4; x < image.width() - 30; ++x) // the name, not the buttons
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

TEST(BottleRows, DefaultBottleIsBoldAndRowsFollowAChangeWithoutReload)
{
    resetBottles({{"Office", QVariantMap{}}, {"Games", QVariantMap{}}});
    BottleList list({QStringLiteral("Office"), QStringLiteral("Games")});
    QSignalSpy resets(&list.model, &QAbstractItemModel::modelReset);
    const int regular = ink(list, 1);

    PaintCounter counter;
    list.view.viewport()->installEventFilter(&counter);
    list.bottles[1]->setIsDefault(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 5000));
    EXPECT_GT(ink(list, 1), regular);
    list.bottles[1]->setIsDefault(false);
    EXPECT_EQ(ink(list, 1), regular);
    EXPECT_EQ(resets.count(), 0);

    const QFont font;
    EXPECT_TRUE(BottleTableCellView::updateTextField(font, true).bold());
    EXPECT_FALSE(BottleTableCellView::updateTextField(BottleTableCellView::updateTextField(font, true), false).bold());
    EXPECT_EQ(BottleTableCellView::infoButtonTitle(), QStringLiteral("i"));
}

TEST(BottleRows, InfoButtonDimUntilThePointerIsOverItsRow)
{
    resetBottles({{"Office", QVariantMap{}}, {"Games", QVariantMap{}}});
    BottleList list({QStringLiteral("Office"), QStringLiteral("Games")});
    const QModelIndex first = list.model.index(0, 0);
    EXPECT_DOUBLE_EQ(list.cells->infoButtonAlpha(first), 0.3);
    QTest::mouseMove(list.view.viewport(), list.rowRect(0).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.cells->infoButtonAlpha(first) == 1.0; }, 5000));
    QTest::mouseMove(list.view.viewport(), list.rowRect(1).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.cells->infoButtonAlpha(first) == 0.3; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.cells->infoButtonAlpha(list.model.index(1, 0)) == 1.0; }, 5000));
}

TEST(BottleRows, ButtonsAskForInformationAndUpgrade)
{
    resetBottles({{"Office", QVariantMap{}},
                  {"Shared", QVariantMap{{"managed", true}, {"up_to_date", false}}}});
    BottleList list({QStringLiteral("Office"), QStringLiteral("Shared")});
    QSignalSpy info(list.cells, &BottleTableCellView::showBottleInfo);
    QSignalSpy upgrade(list.cells, &BottleTableCellView::updateBottle);

    EXPECT_FALSE(BottleTableCellView::needsUpgrade(list.bottles[0]));
    EXPECT_TRUE(BottleTableCellView::needsUpgrade(list.bottles[1]));

    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {},
                      BottleTableCellView::infoButtonRect(list.rowRect(0)).center());
    ASSERT_EQ(info.count(), 1);
    EXPECT_EQ(info[0][0].value<BottleRef>()->name(), QStringLiteral("Office"));
    EXPECT_EQ(info[0][2].toRect(), BottleTableCellView::infoButtonRect(list.rowRect(0)));

    // Only a bottle that needs an upgrade has the button.
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {},
                      list.cells->needsUpgradeButtonRect(list.rowRect(0)).center());
    EXPECT_EQ(upgrade.count(), 0);
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {},
                      list.cells->needsUpgradeButtonRect(list.rowRect(1)).center());
    ASSERT_EQ(upgrade.count(), 1);
    EXPECT_EQ(upgrade[0][0].value<BottleRef>()->name(), QStringLiteral("Shared"));
    EXPECT_EQ(info.count(), 1);
}

TEST(BottleOutline, MouseMayStartEditingOnlyOnALaterPlainLeftClick)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case
    {
        const char *what;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        QDateTime lastChange;
        bool may;
    };
    const Case cases[] = {
        {"never changed", QEvent::MouseButtonRelease, Qt::LeftButton, {}, QDateTime(), true},
        {"long ago", QEvent::MouseButtonRelease, Qt::LeftButton, {}, now.addMSecs(-600), true},
        {"just selected", QEvent::MouseButtonRelease, Qt::LeftButton, {}, now.addMSecs(-200), false},
        {"shift", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::ShiftModifier, QDateTime(), false},
        {"control", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::ControlModifier, QDateTime(), false},
        {"alt", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::AltModifier, QDateTime(), false},
        {"meta", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::MetaModifier, QDateTime(), false},
        {"right", QEvent::MouseButtonRelease, Qt::RightButton, {}, QDateTime(), false},
        {"middle", QEvent::MouseButtonRelease, Qt::MiddleButton, {}, QDateTime(), false},
        {"double click soon after", QEvent::MouseButtonDblClick, Qt::LeftButton, {}, now.addMSecs(-100), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QMouseEvent event(c.type, QPointF(5, 5), QPointF(5, 5), c.button, c.button, c.modifiers);
        EXPECT_EQ(TQBottleOutlineView::mouseMayStartEditing(&event, c.lastChange, now), c.may);
    }
    QKeyEvent key(QEvent::KeyPress, Qt::Key_F2, {});
    EXPECT_TRUE(TQBottleOutlineView::mouseMayStartEditing(&key, now, now));
}

TEST(BottleOutline, TheClickThatSelectsDoesNotEditALaterClickDoes)
{
    resetBottles({{"Office", QVariantMap{}}, {"Games", QVariantMap{}}});
    BottleList list({QStringLiteral("Office"), QStringLiteral("Games")});
    list.view.setEditTriggers(QAbstractItemView::SelectedClicked);
    EXPECT_FALSE(list.view.lastSelectionChange().isValid());
    const QPoint name = list.rowRect(1).topLeft() + QPoint(20, 5);
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, name);
    EXPECT_TRUE(list.view.selectionModel()->isSelected(list.model.index(1, 0)));
    EXPECT_TRUE(list.view.lastSelectionChange().isValid());
    // An immediate second click is refused.
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, name);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    auto editing = [&] {
        auto *editor = list.view.viewport()->findChild<QLineEdit *>();
        return editor && editor->isVisible();
    };
    EXPECT_FALSE(editing());
    // Half a second later the same click edits the name.
    list.view.setLastSelectionChange(QDateTime::currentDateTimeUtc().addSecs(-1));
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, name);
    EXPECT_TRUE(QTest::qWaitFor(editing, 5000));
}

TEST(BottleInfo, TemplateDescriptionAndApplications)
{
    resetBottles({{"Office",
                   QVariantMap{{"template", "win7"},
                               {"description", "Work things"},
                               {"packages", QVariantMap{{"p10", QVariantMap{{"name", "App 10"}}},
                                                        {"p2", QVariantMap{{"name", "App 2"}}},
                                                        {"p1", QVariantMap{{"name", "app 1"}}},
                                                        {"com.pelbrook.q9.tqhtml",
                                                         QVariantMap{{"name", "Notes"}}}}}}}});
    BottleInfoController info;
    info.setRepresentedObject(QVariant::fromValue(BottleWrapper::initWithName("Office")));
    QWidget *view = info.view();
    EXPECT_EQ(info.bottleTemplateDisplayName(), QStringLiteral("Windows 7"));
    EXPECT_EQ(view->findChild<QLabel *>("templateField")->text(), QStringLiteral("Windows 7"));
    EXPECT_EQ(info.bottleDescription(), QStringLiteral("Work things"));
    EXPECT_EQ(info.installedApplications()->stringList(),
              (QStringList{"app 1", "App 2", "App 10"}));
    EXPECT_TRUE(info.applicationsLoadingLabel()->isHidden());

    // Editing the field stores the description when editing ends.
    auto *field = view->findChild<QLineEdit *>("descriptionField");
    EXPECT_EQ(field->text(), QStringLiteral("Work things"));
    field->setText(QStringLiteral("Games too"));
    field->setModified(true);
    emit field->editingFinished();
    EXPECT_EQ(specOf("Office").value("stored_description").toString(), QStringLiteral("Games too"));

    // No description is the empty one, not none.
    info.setBottleDescription(QString());
    EXPECT_TRUE(specOf("Office").value("edited_description").isValid());
    EXPECT_EQ(specOf("Office").value("edited_description").toString(), QString(""));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->text().isEmpty(); }, 5000));
}

TEST(BottleInfo, ClosingThePopoverWhileTypingStoresTheDescription)
{
    resetBottles({{"Office", QVariantMap{{"description", "Old"}}}});
    QWidget anchor;
    anchor.resize(100, 40);
    anchor.show();
    BottleInfoController *info = BottleInfoController::showPopover(
        BottleWrapper::initWithName("Office"), &anchor, QRect(80, 10, 16, 16));
    QPointer<QWidget> popover = info->view()->window();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->objectName(), QStringLiteral("BottleInfoPopover"));
    auto *field = popover->findChild<QLineEdit *>("descriptionField");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Typed"));
    popover->close(); // a click elsewhere
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover.isNull(); }, 5000));
    EXPECT_EQ(specOf("Office").value("stored_description").toString(), QStringLiteral("Typed"));
}

TEST(BottleInfo, ApplicationsLoadingAndBrokenRecords)
{
    resetBottles({{"Fresh", QVariantMap{{"packages_ready", false}}}});
    BottleInfoController info;
    info.setRepresentedObject(QVariant::fromValue(BottleWrapper::initWithName("Fresh")));
    info.view();
    EXPECT_FALSE(info.applicationsLoadingLabel()->isHidden());
    EXPECT_TRUE(info.installedApplications()->stringList().isEmpty());

    const QVariantMap odd{{"a", QVariantMap{{"name", "Solitaire"}}},
                          {"b", QVariantMap{}},
                          {"c", QStringLiteral("not a record")}};
    EXPECT_EQ(BottleInfoController::sortedApplicationNames(odd), QStringList{"Solitaire"});
}

TEST(RunCommandLauncherMode, NameBaselineOnTheIconsCentre)
{
    RunCommandLauncherModeViewController pane;
    QWidget *view = pane.view();
    auto *icon = view->findChild<QLabel *>("launcherIconImageView");
    auto *name = view->findChild<QLabel *>("launcherNameTextField");
    name->setText(QStringLiteral("Notepad"));
    view->resize(300, 60);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    const int baseline = name->y() + name->contentsMargins().top() + name->fontMetrics().ascent();
    EXPECT_NEAR(baseline, icon->y() + icon->height() / 2, 1);
}

int main(int argc, char **argv)
{
    return tqtest::runTestsWithFixtureEngine(argc, argv);
}
