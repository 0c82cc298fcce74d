// The main window's command items and when they are validated. The bottle commands sit in one
// menu, shown by the action pop-up under the bottle list and as the list's contextual menu, and
// in the "Bottle" menu of the window's menu bar; the "View" menu holds the pane toggle, the view
// modes and Find; the toolbar has the favourites button. Qt validates nothing by itself: menus
// are validated as they are about to show, the toolbar and the menu bar's items (whose
// shortcuts fire only while enabled) after each change that may concern them, and a command
// is validated once more right before it runs.
#include "MainWindowController.h"

#include "BottleCollection.h"
#include "ValidatedControlToolbarItem.h"

#include "notify/NotificationCenter.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindowController", text);
}

const char kObservedProperty[] = "validatedByMainWindow";

// Asks for a validation after each click or key in the main window, as the platform revalidates
// its toolbar after every event: the launcher views' selections change that way.
class InputWatcher : public QObject
{
public:
    InputWatcher(MainWindowController *controller) : QObject(controller), m_controller(controller)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonRelease || type == QEvent::KeyRelease) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window() == m_controller->mainWindow())
                m_controller->setNeedsValidation();
        }
        return false;
    }

private:
    MainWindowController *m_controller;
};

} // namespace

QAction *MainWindowController::makeCommand(const char *selector, const QString &title, Command command)
{
    auto *item = new QAction(title, m_window.data());
    item->setObjectName(QString::fromLatin1(selector));
    item->setProperty("selector", QString::fromLatin1(selector));
    connect(item, &QAction::triggered, this, [this, item, command] { performCommand(item, command); });
    m_commands.append(item);
    return item;
}

// As the platform does before it performs a key equivalent: a command whose item is not valid
// now does not run.
void MainWindowController::performCommand(QAction *item, const Command &command)
{
    if (!validateMenuItem(item)) {
        item->setEnabled(false);
        return;
    }
    command(item);
    setNeedsValidation();
}

void MainWindowController::buildBottleMenu()
{
    auto *menu = new QMenu(m_window.data());
    menu->setObjectName(QStringLiteral("bottleActionMenu"));
    auto add = [&](const char *selector, const QString &title, Command command) {
        QAction *item = makeCommand(selector, title, std::move(command));
        menu->addAction(item);
        return item;
    };
    using C = MainWindowController;
    auto member = [this](void (C::*f)(QObject *)) { return [this, f](QObject *sender) { (this->*f)(sender); }; };
    add("newBottle:", tr("New Bottle…"), member(&C::newBottle));
    add("duplicateBottle:", tr("Duplicate Bottle…"), member(&C::duplicateBottle));
    add("renameBottle:", tr("Rename Bottle…"), member(&C::renameBottle));
    add("deleteBottle:", tr("Delete Bottle…"), member(&C::deleteBottle));
    menu->addSeparator();
    add("importBottleArchive:", tr("Import Bottle Archive…"), member(&C::importBottleArchive));
    add("exportBottleToArchive:", tr("Export Bottle to Archive…"), member(&C::exportBottleToArchive));
    add("publishBottle:", tr("Publish Bottle…"), member(&C::publishBottle));
    add("updateBottle:", tr("Update Published Bottle…"), [this](QObject *) { updateBottle(); });
    menu->addSeparator();
    add("toggleDefaultBottle:", tr("Default Bottle"), member(&C::toggleDefaultBottle))->setCheckable(true);
    add("openBottleCDrive:", tr("Open C: Drive"), member(&C::openBottleCDrive));
    add("openShellForBottle:", tr("Open Shell"), member(&C::openShellForBottle));
    add("resetBottleWebBrowser:", tr("Reset Web Browser"), member(&C::resetBottleWebBrowser));
    menu->addSeparator();
    add("installSoftwareToBottle:", tr("Install Software into Bottle…"), member(&C::installSoftwareToBottle));
    add("runCommandInBottle:", tr("Run Command…"), member(&C::runCommandInBottle));
    menu->addSeparator();
    add("toggleBottleUsesX11:", tr("X Window System"), member(&C::toggleBottleUsesX11))->setCheckable(true);
    add("toggleBottleCSMT:", tr("CSMT"), member(&C::toggleBottleCSMT))->setCheckable(true);
    add("toggleBottleHighResolution:", tr("High Resolution Mode"), member(&C::toggleBottleHighResolution))
        ->setCheckable(true);
    menu->addSeparator();
    add("quitBottle:", tr("Quit Bottle"), member(&C::quitBottle));
    add("forceQuitBottle:", tr("Force Quit Bottle"), member(&C::forceQuitBottle));

    m_bottleActionPopUp->setMenu(menu);
    m_bottleContextMenu = menu;
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
}

void MainWindowController::buildMenuBar()
{
    QMenuBar *bar = m_window->menuBar();
    bar->setObjectName(QStringLiteral("mainMenuBar"));
    QMenu *bottles = bar->addMenu(tr("&Bottle"));
    bottles->setObjectName(QStringLiteral("bottleMenu"));
    bottles->addActions(m_bottleContextMenu->actions());

    QMenu *view = bar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    view->addAction(makeCommand("toggleBottlesView:", bottleViewToggleTitle(),
                                [this](QObject *sender) { toggleBottlesView(sender); }));
    view->addSeparator();
    const char *const modes[] = {QT_TRANSLATE_NOOP("MainWindowController", "as Icons"),
                                 QT_TRANSLATE_NOOP("MainWindowController", "as List"),
                                 QT_TRANSLATE_NOOP("MainWindowController", "as Columns")};
    for (int tag = 0; tag < 3; ++tag) {
        QAction *item = makeCommand("changeApplicationView:", tr(modes[tag]),
                                    [this](QObject *sender) { changeApplicationView(sender); });
        item->setObjectName(QStringLiteral("changeApplicationView:%1").arg(tag));
        item->setProperty("tag", tag);
        item->setCheckable(true);
        view->addAction(item);
    }
    view->addSeparator();
    QAction *find = makeCommand("find:", tr("Find"), [this](QObject *sender) { this->find(sender); });
    find->setShortcut(QKeySequence::Find);
    view->addAction(find);

    for (QMenu *menu : {bottles, view})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
}

QMenuBar *MainWindowController::menuBar() const
{
    return m_window ? m_window->menuBar() : nullptr;
}

// The favourites button: a validated toolbar item before the search field.
void MainWindowController::addFavoritesToolbarItem()
{
    auto *toolbar = m_window->findChild<QToolBar *>(QStringLiteral("toolbar"));
    auto *button = new QToolButton(toolbar);
    button->setObjectName(QStringLiteral("favoritesButton"));
    button->setProperty("selector", QStringLiteral("toggleApplicationFavorite:"));
    button->setCheckable(true);
    button->setIcon(QIcon::fromTheme(QStringLiteral("starred"),
                                     toolbar->style()->standardIcon(QStyle::SP_DialogApplyButton)));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setText(tr("Add to Favorites"));
    button->setToolTip(tr("Add selected launchers to Favorites"));
    auto *item = new ValidatedControlToolbarItem(button, toolbar);
    item->setObjectName(QStringLiteral("Favorites"));
    item->setText(tr("Add to Favorites"));
    item->setToolTip(tr("Add selected launchers to Favorites"));
    // The action goes to whatever answers it (found by name), as the button's validation does.
    connect(button, &QToolButton::clicked, this, [this, button] {
        const QString selector = button->property("selector").toString();
        if (QObject *target = tq::targetForAction(selector, nullptr, button))
            QMetaObject::invokeMethod(target, selector.chopped(1).toLatin1().constData(), Q_ARG(QObject *, button));
        setNeedsValidation();
    });
    QAction *search = toolbarItem(QStringLiteral("AppSearchField"));
    toolbar->insertAction(search, item);
    m_toolbarItems.insert(m_toolbarItems.indexOf(search), item);
    toolbarWillAddItem(item);
}

// ============================================================================= validation

void MainWindowController::validateMenu(QMenu *menu)
{
    for (QAction *item : menu->actions())
        if (!item->isSeparator() && !item->menu()
            && (!item->property("selector").toString().isEmpty() || item->objectName().endsWith(QLatin1Char(':'))))
            item->setEnabled(validateMenuItem(item));
}

void MainWindowController::setNeedsValidation()
{
    if (m_validationQueued)
        return;
    m_validationQueued = true;
    QPointer<MainWindowController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_validationQueued = false;
        self->validateItems();
    });
}

void MainWindowController::validateItems()
{
    if (!m_window)
        return;
    for (QAction *item : std::as_const(m_commands))
        item->setEnabled(validateMenuItem(item));
    for (QAction *item : std::as_const(m_toolbarItems))
        if (auto *validated = qobject_cast<ValidatedControlToolbarItem *>(item))
            validated->validate();
}

// What can change an item's state: the bottle selection, the bottle list, each bottle's values
// and loads, and the user's clicks and keys in the window (the launcher selections).
void MainWindowController::observeValidationSources()
{
    connect(m_bottleSourceView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { setNeedsValidation(); });
    if (BottleCollection *collection = BottleCollection::sharedCollection()) {
        for (const BottleRef &bottle : collection->bottleList())
            observeBottleForValidation(bottle);
        connect(collection, &BottleCollection::bottleListInserted, this, [this](int index) {
            if (BottleCollection *c = BottleCollection::sharedCollection())
                observeBottleForValidation(c->objectInBottleListAtIndex(index));
            setNeedsValidation();
        });
        connect(collection, &BottleCollection::bottleListRemoved, this, [this] { setNeedsValidation(); });
    }
    tq::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(BottleLoadedInfo), this,
                                                        [this](const tq::Notification &) { setNeedsValidation(); });
    // The launcher commands: the launcher views' contextual menu, its copies in the toolbar and
    // in the window's "File" menu.
    QList<QMenu *> launcherMenus{m_iconContextualMenu,
                                 m_window->menuBar()->findChild<QMenu *>(QStringLiteral("launcherFileMenu"))};
    if (QAction *action = toolbarItem(QStringLiteral("Action")))
        if (auto *toolbar = m_window->findChild<QToolBar *>(QStringLiteral("toolbar")))
            if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(action)))
                launcherMenus.append(button->menu());
    for (QMenu *menu : std::as_const(launcherMenus))
        if (menu)
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    new InputWatcher(this);
    setNeedsValidation();
}

void MainWindowController::observeBottleForValidation(const BottleRef &bottle)
{
    if (!bottle || bottle->property(kObservedProperty).toBool())
        return;
    bottle->setProperty(kObservedProperty, true);
    connect(bottle.get(), &BottleWrapper::engineValueChanged, this, [this] { setNeedsValidation(); });
    connect(bottle.get(), &BottleWrapper::isDefaultChanged, this, [this] { setNeedsValidation(); });
}
