#include "XServer.h"
#include "XServerShared.h"
#include "Preferences.h"
#include "XApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWindow>

// The window manager's selection of Apple-WM notifications (1 controller, 4 pasteboard); none
// until the extension is part of the server.
extern "C" __attribute__((weak)) unsigned int AppleWMSelectedEvents(void)
{
    return 0;
}

// ============================================================================= menus

bool XServer::wmTakesControllerEvents()
{
    return (AppleWMSelectedEvents() & 1) != 0;
}

bool XServer::wmTakesPasteboardEvents()
{
    return (AppleWMSelectedEvents() & 4) != 0;
}

namespace {

// The fixed tags of the Window menu are kept apart from the tags of the X window list.
const char *const kFixedTag = "tqFixedTag";
// Window commands (Minimize, Zoom, Close) go to the application's own active window when it has
// one, as the platform sends them to its key window, else to the X window manager.
const char *const kWindowCommand = "tqWindowCommand";
// Marks a menu bar that holds the application's menus already.
const char *const kHasApplicationMenus = "tqHasApplicationMenus";

// The application's own window the user works in now: the active window, unless that is the
// placeholder that holds the keyboard focus for the X11 windows.
QWidget *activeOwnWindow()
{
    QWidget *window = QApplication::activeWindow();
    if (!window || window->objectName() == QLatin1String("InvisibleKeyWindow"))
        return nullptr;
    return window;
}

QAction *addItem(QMenu *menu, const QString &title, const QKeySequence &key, int fixedTag = 0)
{
    QAction *a = menu->addAction(title);
    a->setShortcut(key);
    a->setShortcutContext(Qt::ApplicationShortcut);
    if (fixedTag)
        a->setProperty(kFixedTag, fixedTag);
    return a;
}

// The shortcut of a window-list entry: the window manager sends the key's character code in
// decimal ("49" for the key 1), taken with the Command key (Control here; Super in X11 windows,
// where Control belongs to the X programs).
QKeySequence windowListShortcut(const QString &code)
{
    bool ok = false;
    const int c = code.toInt(&ok);
    if (!ok || c <= 0x20 || c > 0x7e)
        return QKeySequence();
    return QKeySequence(Qt::CTRL | Qt::Key(QChar(c).toUpper().unicode()));
}

} // namespace

void XServer::buildMenus()
{
    if (m_windowMenu || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // The Command key is the Control key in the application's own windows; in X11 windows,
    // where Control belongs to the X programs, the same shortcuts are taken with Super
    // (performKeyEquivalent).
    m_windowMenu = new QMenu(tr("Window"));
    // Each window command acts in the application's own window the user works in, else goes to
    // the X window manager.
    const struct {
        const char *title;
        QKeySequence key;
        void (*own)(QWidget *);
        void (XServer::*x11)();
    } commands[] = {
        {QT_TR_NOOP("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), [](QWidget *w) { w->showMinimized(); },
         &XServer::performMiniaturize},
        {QT_TR_NOOP("Zoom"), QKeySequence(),
         [](QWidget *w) { w->isMaximized() ? w->showNormal() : w->showMaximized(); }, &XServer::performZoom},
        {QT_TR_NOOP("Close"), QKeySequence(Qt::CTRL | Qt::Key_W), [](QWidget *w) { w->close(); },
         &XServer::performClose},
    };
    for (const auto &command : commands) {
        QAction *item = addItem(m_windowMenu, tr(command.title), command.key);
        item->setProperty(kWindowCommand, true);
        auto own = command.own;
        auto x11 = command.x11;
        connect(item, &QAction::triggered, this, [this, own, x11] {
            if (QWidget *window = activeOwnWindow())
                own(window);
            else
                (this->*x11)();
        });
    }
    m_windowMenu->addSeparator();
    connect(addItem(m_windowMenu, tr("Cycle Through Windows"), QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft)),
            &QAction::triggered, this, [this] { nextWindow(); });
    connect(addItem(m_windowMenu, tr("Reverse Cycle Through Windows"),
                    QKeySequence(Qt::CTRL | Qt::Key_AsciiTilde)),
            &QAction::triggered, this, [this] { previousWindow(); });
    m_windowMenu->addSeparator();
    connect(addItem(m_windowMenu, tr("Show X11"), QKeySequence(), kShowX11Tag), &QAction::triggered,
            this, [this] { showAction(); });
    connect(addItem(m_windowMenu, tr("Bring All to Front"), QKeySequence(), kBringAllToFrontTag),
            &QAction::triggered, this, [this] { bringAllToFront(); });
    connect(m_windowMenu, &QMenu::aboutToShow, this, [this] { validateMenu(m_windowMenu); });

    m_dockMenu = new QMenu(tr("X11 Windows"));
    connect(m_dockMenu, &QMenu::aboutToShow, this, [this] { validateMenu(m_dockMenu); });

    m_applicationMenu = new QMenu(QCoreApplication::applicationName());
    // The X11 preferences panel: one controller for the life of the application, which also
    // captures the switch key while the panel waits for one.
    if (XApplication *app = application(); app && !app->preferences())
        app->setPreferences(new Preferences(app));
    auto *x11Preferences = addItem(m_applicationMenu, tr("X11 Preferences…"), QKeySequence());
    x11Preferences->setObjectName(QStringLiteral("x11Preferences:"));
    connect(x11Preferences, &QAction::triggered, this, [this] {
        XApplication *app = application();
        if (Preferences *prefs = app ? app->preferences() : nullptr) {
            prefs->window()->show();
            prefs->window()->raise();
            prefs->window()->activateWindow();
        }
    });
    QAction *quit = addItem(m_applicationMenu, tr("Quit %1").arg(QCoreApplication::applicationName()),
                            QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setObjectName(QStringLiteral("terminate:"));
    connect(quit, &QAction::triggered, this, [this] {
                if (XApplication *app = application())
                    app->terminate();
            });

    connect(m_applicationMenu, &QMenu::aboutToShow, this, [this] { validateMenu(m_applicationMenu); });

    // The Edit commands act in the application's own window that has the keyboard focus (its
    // text fields), else in the X11 windows through the delegate.
    m_editMenu = new QMenu(tr("Edit"));
    const struct { const char *title; Qt::Key key; const char *slot; void (XServer::*x11)(); } edits[] = {
        {QT_TR_NOOP("Cut"), Qt::Key_X, "cut", &XServer::cut},
        {QT_TR_NOOP("Copy"), Qt::Key_C, "copy", &XServer::copy},
        {QT_TR_NOOP("Paste"), Qt::Key_V, "paste", &XServer::paste},
    };
    for (const auto &edit : edits) {
        const char *slot = edit.slot;
        auto x11 = edit.x11;
        connect(addItem(m_editMenu, tr(edit.title), QKeySequence(Qt::CTRL | edit.key)), &QAction::triggered,
                this, [this, slot, x11] {
                    if (activeOwnWindow()) {
                        QWidget *focus = QApplication::focusWidget();
                        if (focus && focus->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
                            QMetaObject::invokeMethod(focus, slot);
                    } else {
                        (this->*x11)();
                    }
                });
    }
    connect(m_editMenu, &QMenu::aboutToShow, this, [this] { validateMenu(m_editMenu); });
    // Shortcuts of disabled items do nothing: the items follow the window the user works in.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        for (QMenu *menu : {m_applicationMenu.data(), m_editMenu.data(), m_windowMenu.data()})
            if (menu)
                validateMenu(menu);
    });

    // The Dock menu is the menu of the tray icon, where the desktop has a tray; the Window and
    // application menus are shown there too. The menu bars of the application's windows hold
    // every menu (addMenusToMenuBar).
    m_trayMenu = new QMenu;
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        validateMenu(m_dockMenu);
        validateMenu(m_windowMenu);
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayIcon = new QSystemTrayIcon(QApplication::windowIcon());
        m_trayIcon->setContextMenu(m_trayMenu);
        m_trayIcon->setToolTip(QCoreApplication::applicationName());
        connect(m_trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason != QSystemTrayIcon::Trigger)
                        return;
                    if (XApplication *app = application())
                        app->reopen();
                });
        m_trayIcon->show();
    }
    updateWindowListMenus();
}

QMenu *XServer::windowMenu()
{
    buildMenus();
    return m_windowMenu;
}

QMenu *XServer::dockMenu()
{
    buildMenus();
    return m_dockMenu;
}

QMenu *XServer::applicationMenu()
{
    buildMenus();
    return m_applicationMenu;
}

QMenu *XServer::editMenu()
{
    buildMenus();
    return m_editMenu;
}

void XServer::addMenusToMenuBar(QMenuBar *bar)
{
    buildMenus();
    if (!bar || !m_applicationMenu || bar->property(kHasApplicationMenus).toBool())
        return;
    bar->setProperty(kHasApplicationMenus, true);
    // The application menu first, Edit behind the window's File menu (or behind the
    // application menu), the window's own menus, then Window and Help.
    const QList<QAction *> own = bar->actions();
    QAction *behindEdit = own.value(0);
    for (qsizetype i = 0; i < own.size(); i++) {
        if (own[i]->menu() && own[i]->text().remove(QLatin1Char('&')) == tr("File")) {
            behindEdit = own.value(i + 1);
            break;
        }
    }
    bar->insertMenu(own.value(0), m_applicationMenu);
    bar->insertMenu(behindEdit, m_editMenu);
    bar->addMenu(m_windowMenu);
    if (QMenu *help = helpMenu())
        bar->addMenu(help);
}

void XServer::setDockIconImage(const QImage &image)
{
    const QIcon icon(QPixmap::fromImage(image));
    QApplication::setWindowIcon(icon);
    if (m_trayIcon)
        m_trayIcon->setIcon(icon);
}

void XServer::validateMenu(QMenu *menu)
{
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            a->setEnabled(validateMenuItem(a));
}

bool XServer::validateMenuItem(QAction *item)
{
    if (!item)
        return false;
    bool inWindowMenu = m_windowMenu && m_windowMenu->actions().contains(item);
    bool inDockMenu = m_dockMenu && m_dockMenu->actions().contains(item);
    if (inWindowMenu) {
        if (item->property(kWindowCommand).toBool() && activeOwnWindow())
            return true;
        int tag = item->property(kFixedTag).toInt();
        if (tag == kShowX11Tag)
            return quartzRootless != 1;
        if (tag == kBringAllToFrontTag)
            return true;
        return wmTakesControllerEvents();
    }
    if (inDockMenu)
        return wmTakesControllerEvents();
    return true;
}

void XServer::setX11WindowList(const QList<QStringList> &list)
{
    m_windowList = list;
    updateWindowListMenus();
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 10, 0);
}

void XServer::updateWindowListMenus()
{
    if (!m_windowMenu || !m_dockMenu)
        return;
    // The separator after which the list starts; everything after it is the old list.
    if (!m_windowSeparator || !m_windowMenu->actions().contains(m_windowSeparator)) {
        m_windowSeparator = m_windowMenu->addSeparator();
    } else {
        const QList<QAction *> actions = m_windowMenu->actions();
        for (qsizetype i = actions.indexOf(m_windowSeparator) + 1; i < actions.size(); i++) {
            m_windowMenu->removeAction(actions[i]);
            actions[i]->deleteLater();
        }
    }
    for (QAction *a : m_dockMenu->actions()) {
        m_dockMenu->removeAction(a);
        a->deleteLater();
    }
    for (int i = 0; i < m_windowList.size(); i++) {
        const QStringList &entry = m_windowList[i];
        const QString title = entry.value(0);
        const QString key = entry.value(1);
        for (QMenu *menu : {m_windowMenu.data(), m_dockMenu.data()}) {
            auto *item = new QAction(title, menu);
            if (const QKeySequence shortcut = windowListShortcut(key); !shortcut.isEmpty())
                item->setShortcut(shortcut);
            item->setData(i);
            item->setCheckable(true);
            item->setChecked(i == m_checkedWindowItem);
            item->setEnabled(true);
            connect(item, &QAction::triggered, this, [this, item] { itemSelected(item); });
            if (menu == m_dockMenu) {
                QList<QAction *> existing = menu->actions();
                menu->insertAction(i < existing.size() ? existing[i] : nullptr, item);
            } else {
                menu->addAction(item);
            }
        }
    }
    updateTrayMenu();
}

QMenu *XServer::trayMenu()
{
    buildMenus();
    return m_trayMenu;
}

void XServer::updateTrayMenu()
{
    if (!m_trayMenu || !m_dockMenu)
        return;
    // The items stay those of their own menus (one action in several menus), so that they
    // are enabled, checked and triggered as there; the menu only arranges them.
    m_trayMenu->clear();
    delete m_trayDockMenu;
    m_trayDockMenu = applicationDockMenu();
    const QList<QAction *> items = m_trayDockMenu ? m_trayDockMenu->actions() : m_dockMenu->actions();
    m_trayMenu->addActions(items);
    if (!items.isEmpty())
        m_trayMenu->addSeparator();
    m_trayMenu->addMenu(m_windowMenu);
    // The desktop shows no menu bar of the application's own: its menu is reached here too.
    m_trayMenu->addMenu(m_applicationMenu);
}

void XServer::setX11WindowCheck(int index)
{
    int count = int(m_windowList.size());
    auto itemAt = [this](QMenu *menu, int i) -> QAction * {
        if (!menu)
            return nullptr;
        const QList<QAction *> actions = menu->actions();
        qsizetype first = menu == m_windowMenu ? actions.indexOf(m_windowSeparator) + 1 : 0;
        return first + i < actions.size() ? actions[first + i] : nullptr;
    };
    if (m_checkedWindowItem >= 0 && m_checkedWindowItem < count) {
        for (QMenu *menu : {m_windowMenu.data(), m_dockMenu.data()})
            if (QAction *a = itemAt(menu, m_checkedWindowItem))
                a->setChecked(false);
    }
    if (index >= 0 && index < count) {
        for (QMenu *menu : {m_windowMenu.data(), m_dockMenu.data()})
            if (QAction *a = itemAt(menu, index))
                a->setChecked(true);
    }
    m_checkedWindowItem = index;
}

void XServer::itemSelected(QAction *sender)
{
    if (XApplication *app = application())
        app->activateIgnoringOtherApps();
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 9, sender ? sender->data().toInt() : 0);
}

void XServer::nextWindow()
{
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 11, 0);
}

void XServer::previousWindow()
{
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 12, 0);
}

void XServer::performClose()
{
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 2, 0);
}

void XServer::performMiniaturize()
{
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 0, 0);
}

void XServer::performZoom()
{
    QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 1, 0);
}

void XServer::bringAllToFront()
{
    if (wmTakesControllerEvents())
        QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 3, 0);
    else if (XApplication *app = application())
        app->arrangeInFront();
}

void XServer::bringTaggedWindowsToFront(long tag)
{
    if (wmTakesControllerEvents())
        QuartzMessageServerThread(kQuartzEventControllerNotify, 2, 13, int(tag));
    else if (XApplication *app = application())
        app->arrangeInFront();
}

void XServer::copy()
{
    QuartzMessageServerThread(kQuartzEventPasteboardNotify, 2, 0, 0);
}
