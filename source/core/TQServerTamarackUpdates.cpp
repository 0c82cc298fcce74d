// TQServerTamarack: the software updater's delegate, the recipe settings and status line, the
// preferences window and the menu actions of the application menu.
#include "TQServerTamarack.h"

#include "EngineBridge.h"
#include "CollectionPrograms.h"
#include "EngineInterface.h"
#include "MainWindowController.h"
#include "PreferencesController.h"
#include "TQApplication.h"

#include "defaults/UserDefaults.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

namespace {

const QString kAutoUpdateTrellisesKey = QStringLiteral("AutoUpdateTrellises");

} // namespace

// ============================================================================= updater

bool TQServerTamarack::hostSupportsItem(const tq::UpdateItem &item)
{
    if (item.minimumSystemVersion.isEmpty())
        return true;
    return tq::SoftwareUpdater::compareVersions(item.minimumSystemVersion, systemVersionString()) <= 0;
}

bool TQServerTamarack::updaterMayCheckForUpdates(tq::SoftwareUpdater *)
{
    TQApplication *app = TQApplication::instance();
    return !(app && app->isInFullScreenMode());
}

QString TQServerTamarack::systemVersionString()
{
    static const QString verStr = [] {
        // The system's release ("12", "12.4"), its first three numbers, missing ones 0.
        int numbers[3] = {0, 0, 0};
        const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
        for (int i = 0; i < 3 && i < parts.size(); i++)
            numbers[i] = parts[i].toInt();
        return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
    }();
    return verStr;
}

bool TQServerTamarack::shouldAutoUpdateTrellises() const
{
    const QVariant chosen = tq::UserDefaults::standardUserDefaults()->objectForKey(kAutoUpdateTrellisesKey);
    if (chosen.isValid())
        return tq::UserDefaults::standardUserDefaults()->boolForKey(kAutoUpdateTrellisesKey);
    return softwareUpdater()->automaticallyChecksForUpdates();
}

void TQServerTamarack::setShouldAutoUpdateTrellises(bool on)
{
    tq::UserDefaults::standardUserDefaults()->setBoolForKey(on, kAutoUpdateTrellisesKey);
}

QStringList TQServerTamarack::keyPathsForValuesAffectingShouldAutoUpdateTrellises()
{
    return {QStringLiteral("softwareUpdater.automaticallyChecksForUpdates")};
}

QString TQServerTamarack::trellisModDateString()
{
    const QString feed = tq::isPythonInitialized() ? tq::engine::Q9Profiles::getOnlineFilePath() : QString();
    const QFileInfo info(QFileInfo(feed).canonicalFilePath());
    if (feed.isEmpty() || !info.isFile())
        return tr("Installation recipes have never been updated.");
    const QDateTime modified = info.lastModified();
    const QLocale locale;
    const QString when = locale.toString(modified.date(), QLocale::LongFormat) + QLatin1Char(' ') +
                         locale.toString(modified.time(), QLocale::ShortFormat);
    return tr("Installation recipes were last updated on %1.").arg(when);
}

// ============================================================================= menu actions

PreferencesController *TQServerTamarack::preferencesController()
{
    if (!m_preferencesController)
        m_preferencesController = new PreferencesController;
    return m_preferencesController;
}

void TQServerTamarack::showMainWindow(QObject *sender)
{
    if (MainWindowController *controller = mainWindowController())
        controller->showWindow(sender);
}

void TQServerTamarack::showPreferencesWindow(QObject *sender)
{
    preferencesController()->showWindow(sender);
}

void TQServerTamarack::openScreenSharingHelpPage(QObject *)
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://www.pelbrook.com/redirect/teamviewer")));
}

void TQServerTamarack::addApplicationMenuItems()
{
    QMenu *menu = applicationMenu();
    if (!menu)
        return;
    // Above the place of "Send Control-Break" (and so above Quit).
    QAction *behind = m_separatorBeforeSendControlBreak ? m_separatorBeforeSendControlBreak.data()
                                                        : menu->actions().value(0);
    auto add = [&](const QString &title, const char *selector, const QKeySequence &key, auto slot) {
        auto *item = new QAction(title, menu);
        item->setObjectName(QLatin1String(selector));
        item->setShortcut(key);
        connect(item, &QAction::triggered, this, [this, slot, item] { (this->*slot)(item); });
        menu->insertAction(behind, item);
        return item;
    };
    // The About item heads the menu.
    auto *about = new QAction(tr("About %1").arg(QStringLiteral("Tamarack")), menu);
    about->setObjectName(QStringLiteral("orderFrontStandardAboutPanel:"));
    connect(about, &QAction::triggered, this, [] {
        if (TQApplication *app = TQApplication::instance())
            app->orderFrontStandardAboutPanel(nullptr);
    });
    menu->insertAction(menu->actions().value(0), about);
    menu->insertSeparator(menu->actions().value(1));
    add(tr("Show Main Window"), "showMainWindow:", QKeySequence(), &TQServerTamarack::showMainWindow);
    add(tr("Install Windows Software…"), "runInstallWizard:", QKeySequence(), &TQServerTamarack::runInstallWizard);
    menu->insertSeparator(behind);
    add(tr("Preferences…"), "showPreferencesWindow:", QKeySequence(Qt::CTRL | Qt::Key_Comma),
        &TQServerTamarack::showPreferencesWindow);
    menu->insertSeparator(behind);
    add(tr("License"), "showLicense:", QKeySequence(), &TQServer::showLicense);
}

QMenu *TQServerTamarack::helpMenu()
{
    if (!m_helpMenu && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        m_helpMenu = new QMenu(QStringLiteral("Help"));
        QAction *item = m_helpMenu->addAction(tr("Screen Sharing Help"));
        item->setObjectName(QStringLiteral("openScreenSharingHelpPage:"));
        connect(item, &QAction::triggered, this, [this, item] { openScreenSharingHelpPage(item); });
        connect(m_helpMenu, &QMenu::aboutToShow, this, [this] {
            for (QAction *a : m_helpMenu->actions())
                if (!a->isSeparator())
                    a->setEnabled(validateMenuItem(a));
        });
    }
    return m_helpMenu;
}

bool TQServerTamarack::validateMenuItem(QAction *item)
{
    if (!item)
        return false;
    const QString selector = item->property("selector").toString().isEmpty() ? item->objectName()
                                                                              : item->property("selector").toString();
    // The application object's and the X11 preferences panel's own items are always there.
    if (selector == QLatin1String("terminate:") || selector == QLatin1String("orderFrontStandardAboutPanel:") ||
        selector == QLatin1String("x11Preferences:"))
        return true;
    if (!menusEnabled()) {
        // During start-up only the Help and Edit menus work, and not the main window's item.
        if (selector == QLatin1String("showMainWindow:"))
            return false;
        for (QObject *p = item->parent(); p; p = p->parent())
            if (auto *menu = qobject_cast<QMenu *>(p))
                return menu->title() == QLatin1String("Help") || menu->title() == tr("Edit");
        return false;
    }
    if (selector == QLatin1String("rebuildMenus:") || selector == QLatin1String("refreshPrograms:")) {
        if (m_programs)
            m_programs->folder().validateMenuItem(item); // sets the title and the state
        return item->isEnabled();
    }
    if (selector == QLatin1String("sendControlBreakToX:"))
        return x11Active();
    // The Window menu's own rules.
    return TQServer::validateMenuItem(item);
}
