// The Window and Dock menus: the X window list from the window manager, its check mark, the
// enabling rules, and the actions that become window-manager notifications.
#include "DelegateTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>

#include "XApplication.h"

#include <gtest/gtest.h>

namespace {

// The X window items of the Window menu (after the separator the list starts at).
QList<QAction *> listItems(QMenu *menu)
{
    QList<QAction *> actions = menu->actions();
    qsizetype last = -1;
    for (qsizetype i = 0; i < actions.size(); i++)
        if (actions[i]->isSeparator())
            last = i;
    return actions.mid(last + 1);
}

std::vector<bool> checks(const QList<QAction *> &items)
{
    std::vector<bool> out;
    for (QAction *a : items)
        out.push_back(a->isChecked());
    return out;
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override { probe_reset_ring(); }
    void TearDown() override { probe_reset_ring(); }
};

TEST_F(Menus, WindowListFillsBothMenusAndKeepsTheCheckMark)
{
    TestServer server;
    server.setX11WindowCheck(1);
    // Shortcuts come as the decimal character code the window manager sent ("49" is the key 1).
    server.setX11WindowList({{"xterm", "49"}, {"xlogo", ""}, {"xclock", "51"}, {"xeyes", "7"}});
    QList<QAction *> window = listItems(server.windowMenu());
    QList<QAction *> dock = server.dockMenu()->actions();
    ASSERT_EQ(window.size(), 4);
    ASSERT_EQ(dock.size(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(window[i]->text(), dock[i]->text());
        EXPECT_EQ(window[i]->data().toInt(), i);
        EXPECT_EQ(dock[i]->data().toInt(), i);
    }
    EXPECT_EQ(window[0]->text(), "xterm");
    EXPECT_EQ(window[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(window[0]->shortcut().toString(QKeySequence::PortableText), "Ctrl+1");
    EXPECT_TRUE(window[1]->shortcut().isEmpty());
    EXPECT_EQ(dock[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_3));
    EXPECT_TRUE(window[3]->shortcut().isEmpty());   // a control character is no key
    EXPECT_EQ(checks(window), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(checks(dock), (std::vector<bool>{false, true, false, false}));
    // The window manager hears that the list was rebuilt (controller notification kind 10).
    DarwinEventRecord records[16];
    int n = probe_take_records(records, 16);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(records[0].bytes[0], kQuartzEventControllerNotify);
    EXPECT_EQ(DarwinEventGet32(&records[0], DARWIN_EVENT_ARG(0)), 10u);

    // A new list replaces the old one; the mark survives rebuilding.
    server.setX11WindowList({{"a", ""}, {"b", ""}});
    window = listItems(server.windowMenu());
    ASSERT_EQ(window.size(), 2);
    EXPECT_EQ(checks(window), (std::vector<bool>{false, true}));
    EXPECT_EQ(server.dockMenu()->actions().size(), 2);

    server.setX11WindowCheck(-1);
    EXPECT_EQ(checks(listItems(server.windowMenu())), (std::vector<bool>{false, false}));
    EXPECT_EQ(checks(server.dockMenu()->actions()), (std::vector<bool>{false, false}));
    EXPECT_EQ(server.checkedWindowItem(), -1);
    server.setX11WindowCheck(5);      // out of the list: nothing marked
    EXPECT_EQ(checks(listItems(server.windowMenu())), (std::vector<bool>{false, false}));
}

// The tray icon's menu: the Dock menu (the application's, when it has one), then the Window
// menu; the items are the Dock and application menus' own.
class DockServer : public TestServer
{
public:
    QMenu programs;
    bool hasPrograms = false;
    QMenu *applicationDockMenu() override
    {
        if (!hasPrograms)
            return nullptr;
        auto *menu = new QMenu;
        menu->addActions(programs.actions());
        return menu;
    }
};

QStringList titles(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST_F(Menus, TrayMenuShowsTheDockMenuThenTheWindowAndApplicationMenus)
{
    DockServer server;
    const QString app = QCoreApplication::applicationName();
    EXPECT_EQ(titles(server.trayMenu()), (QStringList{"Window", app}));
    server.setX11WindowList({{"xterm", ""}, {"xlogo", ""}});
    EXPECT_EQ(titles(server.trayMenu()), (QStringList{"xterm", "xlogo", "-", "Window", app}));
    EXPECT_EQ(server.trayMenu()->actions().value(0), server.dockMenu()->actions().value(0));

    // The application's Dock menu takes the list's place, and follows its changes and the
    // window list's.
    QAction *chess = server.programs.addAction("Chess");
    server.hasPrograms = true;
    server.updateTrayMenu();
    EXPECT_EQ(titles(server.trayMenu()), (QStringList{"Chess", "-", "Window", app}));
    EXPECT_EQ(server.trayMenu()->actions().value(0), chess);
    server.programs.addAction("Solitaire");
    server.setX11WindowList({{"xclock", ""}});
    EXPECT_EQ(titles(server.trayMenu()), (QStringList{"Chess", "Solitaire", "-", "Window", app}));
    delete chess;
    server.hasPrograms = false;
    server.updateTrayMenu();
    EXPECT_EQ(titles(server.trayMenu()), (QStringList{"xclock", "-", "Window", app}));
}

TEST_F(Menus, EnablingRules)
{
    TestServer server;
    server.setX11WindowList({{"xterm", ""}});
    QAction *showX11 = nullptr, *bringAll = nullptr, *minimize = nullptr;
    for (QAction *a : server.windowMenu()->actions()) {
        if (a->property("tqFixedTag").toInt() == XServer::kShowX11Tag)
            showX11 = a;
        else if (a->property("tqFixedTag").toInt() == XServer::kBringAllToFrontTag)
            bringAll = a;
        else if (a->text() == "Minimize")
            minimize = a;
    }
    ASSERT_TRUE(showX11 && bringAll && minimize);
    QAction *listed = listItems(server.windowMenu()).value(0);
    QAction *docked = server.dockMenu()->actions().value(0);
    QAction elsewhere("Elsewhere");

    quartzRootless = 1;
    EXPECT_FALSE(server.validateMenuItem(showX11));
    EXPECT_TRUE(server.validateMenuItem(bringAll));
    // Without a window manager that takes controller notifications, the others are off.
    EXPECT_FALSE(server.validateMenuItem(minimize));
    EXPECT_FALSE(server.validateMenuItem(listed));
    EXPECT_FALSE(server.validateMenuItem(docked));
    EXPECT_TRUE(server.validateMenuItem(&elsewhere));
    quartzRootless = 0;
    EXPECT_TRUE(server.validateMenuItem(showX11));
    quartzRootless = 1;
}

TEST_F(Menus, ActionsBecomeControllerNotifications)
{
    TestServer server;
    server.setX11WindowList({{"xterm", ""}, {"xlogo", ""}});
    (void)queuedTypes();
    server.performMiniaturize();
    server.performZoom();
    server.performClose();
    server.nextWindow();
    server.previousWindow();
    server.itemSelected(listItems(server.windowMenu()).value(1));
    server.copy();
    DarwinEventRecord records[16];
    int n = probe_take_records(records, 16);
    std::vector<std::tuple<int, uint32_t, uint32_t>> got;
    for (int i = 0; i < n; i++)
        got.emplace_back(records[i].bytes[0], DarwinEventGet32(&records[i], DARWIN_EVENT_ARG(0)),
                         DarwinEventGet32(&records[i], DARWIN_EVENT_ARG(1)));
    EXPECT_EQ(got, (std::vector<std::tuple<int, uint32_t, uint32_t>>{
                       {46, 0, 0}, {46, 1, 0}, {46, 2, 0}, {46, 11, 0}, {46, 12, 0}, {46, 9, 1},
                       {47, 0, 0}}));
}

TEST_F(Menus, ApplicationMenuOpensTheX11PreferencesPanel)
{
    TestServer server;
    auto *app = qobject_cast<XApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    app->setXServer(&server);
    QAction *item = server.applicationMenu()->findChild<QAction *>("x11Preferences:");
    ASSERT_TRUE(item);
    ASSERT_TRUE(app->preferences());
    item->trigger();
    EXPECT_TRUE(app->preferences()->window()->isVisible());
    app->preferences()->close();
    app->setXServer(nullptr);
}

TEST_F(Menus, MinimizingEveryWindowHidesTheApplication)
{
    TestServer server;
    auto *app = qobject_cast<XApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    app->setXServer(&server);
    probe_set_x11_window(nullptr);
    (void)probe_take_hide_calls();
    QWidget a, b;
    a.show();
    b.show();
    QCoreApplication::processEvents();
    a.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_STREQ(probe_take_hide_calls(), "");      // one window still shows
    b.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_STREQ(probe_take_hide_calls(), "H");     // no window manager: the mode hides them
    b.showNormal();
    QCoreApplication::processEvents();
    EXPECT_STREQ(probe_take_hide_calls(), "S");
    a.close();
    b.close();
    QCoreApplication::processEvents();
    app->setXServer(nullptr);
}

QStringList shortcuts(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            out << a->text() + "=" + a->shortcut().toString(QKeySequence::PortableText);
    return out;
}

// The menus' items and shortcuts: the Command key is Control in the application's windows.
TEST_F(Menus, ItemsAndShortcuts)
{
    TestServer server;
    const QString app = QCoreApplication::applicationName();
    EXPECT_EQ(shortcuts(server.editMenu()), (QStringList{"Cut=Ctrl+X", "Copy=Ctrl+C", "Paste=Ctrl+V"}));
    EXPECT_EQ(shortcuts(server.windowMenu()),
              (QStringList{"Minimize=Ctrl+M", "Zoom=", "Close=Ctrl+W", "Cycle Through Windows=Ctrl+`",
                           "Reverse Cycle Through Windows=Ctrl+~", "Show X11=", "Bring All to Front="}));
    EXPECT_EQ(shortcuts(server.applicationMenu()),
              (QStringList{"X11 Preferences…=", "Quit " + app + "=Ctrl+Q"}));
}

// Every window's menu bar carries the application's menus around its own: the application
// menu first, Edit behind File, Window and Help last; once per bar.
TEST_F(Menus, MenuBarsCarryTheApplicationMenus)
{
    TestServer server;
    const QString app = QCoreApplication::applicationName();
    QMainWindow main;
    main.menuBar()->addMenu("&File");
    main.menuBar()->addMenu("&View");
    server.addMenusToMenuBar(main.menuBar());
    server.addMenusToMenuBar(main.menuBar());
    QStringList titles;
    for (QAction *a : main.menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{app, "&File", "Edit", "&View", "Window"}));
    EXPECT_EQ(main.menuBar()->actions().value(0)->menu(), server.applicationMenu());

    // A window without menus of its own gets a bar when it is shown (XApplication).
    auto *xapp = qobject_cast<XApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(xapp);
    xapp->setXServer(&server);
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    layout->addWidget(new QWidget);
    panel.show();
    QCoreApplication::processEvents();
    auto *bar = qobject_cast<QMenuBar *>(layout->menuBar());
    ASSERT_TRUE(bar);
    titles.clear();
    for (QAction *a : bar->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{app, "Edit", "Window"}));
    panel.close();
    xapp->setXServer(nullptr);
}

} // namespace
