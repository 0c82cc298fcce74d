#include "alerts/AlertPresenter.h"
#include "alerts/AlertQueue.h"
#include "alerts/SheetQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace tq;

TEST(SheetQueue, ThreeSheetsOnOneWindowAppearOneAfterAnotherWithTheirOwnCodes)
{
    QMainWindow window;
    window.show();
    QDialog a, b, c;
    QList<QPair<QString, int>> ended;
    SheetQueue::beginSheet(&window, &a, [&](int code) { ended.append({"a", code}); });
    SheetQueue::beginSheet(&window, &b, [&](int code) { ended.append({"b", code}); });
    SheetQueue::beginSheet(&window, &c, [&](int code) { ended.append({"c", code}); });

    EXPECT_TRUE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
    EXPECT_FALSE(c.isVisible());
    EXPECT_EQ(a.windowModality(), Qt::WindowModal);
    EXPECT_EQ(SheetQueue::attachedSheet(&window), &a);
    EXPECT_EQ(SheetQueue::queuedCount(&window), 2);

    a.done(7);
    EXPECT_FALSE(a.isVisible()) << "an ended sheet is closed";
    EXPECT_TRUE(b.isVisible());
    EXPECT_FALSE(c.isVisible());
    b.accept();
    EXPECT_TRUE(c.isVisible());
    SheetQueue::endSheet(&c);
    EXPECT_FALSE(c.isVisible());
    EXPECT_EQ(SheetQueue::attachedSheet(&window), nullptr);

    const QList<QPair<QString, int>> expected{{"a", 7}, {"b", QDialog::Accepted}, {"c", ModalResponseStop}};
    EXPECT_EQ(ended, expected);
}

// A window-modal dialog shown outside the queue (a file panel) holds the window like a sheet;
// the queued sheets begin once it has ended, or once it is gone.
TEST(SheetQueue, ASheetShownOutsideTheQueueMakesOthersWaitUntilItEnds)
{
    for (const bool deleted : {false, true}) {
        QMainWindow window;
        window.show();
        auto *foreign = new QDialog(&window);
        foreign->open(); // window-modal, not begun through the queue
        QDialog mine;
        int code = 0;
        SheetQueue::beginSheet(&window, &mine, [&](int c) { code = c; });
        EXPECT_FALSE(mine.isVisible());
        EXPECT_EQ(SheetQueue::queuedCount(&window), 1);
        if (deleted)
            delete foreign;
        else
            foreign->done(QDialog::Accepted);
        EXPECT_TRUE(tqtest::waitFor([&] { return mine.isVisible(); })) << deleted;
        EXPECT_EQ(SheetQueue::attachedSheet(&window), &mine);
        SheetQueue::endSheet(&mine, 7);
        EXPECT_EQ(code, 7);
        EXPECT_EQ(SheetQueue::attachedSheet(&window), nullptr);
    }
}

TEST(AlertPresenter, MessageBoxSheetsQueueAndAnswerWithButtonCodes)
{
    QMainWindow window;
    window.show();
    QList<AlertResponse> answers;
    Alert first;
    first.messageText = "First";
    first.buttons = {"Move to Applications Folder", "Do Not Move"};
    first.showsSuppressionButton = true;
    Alert second;
    second.messageText = "Second";
    auto &presenter = AlertPresenter::current();
    presenter.beginSheet(first, &window, [&](const AlertResponse &r) { answers << r; });
    presenter.beginSheet(second, &window, [&](const AlertResponse &r) { answers << r; });

    auto visibleBox = [&]() -> QMessageBox * {
        for (QMessageBox *b : window.findChildren<QMessageBox *>())
            if (b->isVisible())
                return b;
        return nullptr;
    };
    QMessageBox *box = visibleBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "First");
    ASSERT_EQ(box->buttons().size(), 2);
    box->checkBox()->setChecked(true);
    for (QAbstractButton *b : box->buttons())
        if (b->text() == "Do Not Move")
            b->click();
    ASSERT_TRUE(tqtest::waitFor([&] { return visibleBox() && visibleBox()->text() == "Second"; }));
    visibleBox()->buttons().first()->click();
    ASSERT_TRUE(tqtest::waitFor([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0].code, AlertSecondButtonReturn);
    EXPECT_TRUE(answers[0].suppressed);
    EXPECT_EQ(answers[1].code, AlertFirstButtonReturn);
    EXPECT_FALSE(answers[1].suppressed);
}

TEST(AlertPresenter, ScriptedPresenterRecordsAndAnswers)
{
    QWidget window;
    {
        ScriptedAlertPresenter script;
        script.queueButton(AlertSecondButtonReturn);
        Alert a;
        a.messageText = "Initialization Failure";
        a.buttons = {"Quit", "Retry"};
        EXPECT_EQ(AlertPresenter::current().runModal(a).code, AlertSecondButtonReturn);
        int sheetCode = 0;
        AlertPresenter::current().beginSheet(a, &window, [&](const AlertResponse &r) { sheetCode = r.code; });
        EXPECT_EQ(sheetCode, 0) << "never answered before beginSheet returns";
        ASSERT_TRUE(tqtest::waitFor([&] { return sheetCode != 0; }));
        EXPECT_EQ(sheetCode, AlertFirstButtonReturn);
        ASSERT_EQ(script.shown().size(), 2);
        EXPECT_EQ(script.shown()[0].messageText, "Initialization Failure");
        EXPECT_FALSE(script.shown()[0].asSheet);
        EXPECT_TRUE(script.shown()[1].asSheet);
        EXPECT_EQ(script.shown()[1].window, &window);
    }
    EXPECT_EQ(dynamic_cast<ScriptedAlertPresenter *>(&AlertPresenter::current()), nullptr)
        << "the message boxes are back once the script is gone";
}

// Failure alerts posted in a burst: one message box up at a time, application-modal, without a
// nested event loop (post returns at once and timers keep firing), the next shown once the one
// up is answered, and a failure equal to one up or waiting shown only once.
TEST(AlertQueue, ABurstIsShownOneAtATimeEachFailureOnce)
{
    auto visibleBoxes = [] {
        QList<QMessageBox *> boxes;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                boxes << b;
        return boxes;
    };
    AlertQueue &queue = AlertQueue::shared();
    QStringList posted;
    for (int i = 0; i < 50; ++i) {
        Alert alert;
        alert.messageText = QStringLiteral("Tamarack was unable to start doc-%1.").arg(i % 5);
        alert.informativeText = "Probably it has been uninstalled or its bottle has been deleted.\n";
        if (queue.post(alert))
            posted << alert.messageText;
    }
    EXPECT_EQ(posted.size(), 5);
    EXPECT_EQ(queue.count(), 5);

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    QStringList shown;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(tqtest::waitFor([&] { return visibleBoxes().size() == 1; })) << i;
        QMessageBox *box = visibleBoxes().first();
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        shown << box->text();
        const int before = ticks;
        ASSERT_TRUE(tqtest::waitFor([&] { return ticks > before + 2; })) << "the event loop runs on";
        EXPECT_EQ(visibleBoxes().size(), 1);
        box->buttons().first()->click();
    }
    EXPECT_EQ(shown, posted);
    ASSERT_TRUE(tqtest::waitFor([&] { return queue.count() == 0; }));
    EXPECT_TRUE(visibleBoxes().isEmpty());

    // Once answered, the same failure is shown again when it happens again.
    Alert again;
    again.messageText = posted.first();
    EXPECT_TRUE(queue.post(again));
    ASSERT_TRUE(tqtest::waitFor([&] { return visibleBoxes().size() == 1; }));
    visibleBoxes().first()->buttons().first()->click();
    ASSERT_TRUE(tqtest::waitFor([&] { return queue.count() == 0; }));
}
