#include "ProgramsMenu.h"

#include "TQBundle.h"
#include "bundles/ApplicationRegistry.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <sys/stat.h>

namespace programs {

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("TQServerTamarack", text);
}

const QString kHelper = QStringLiteral("Helper");
} // namespace

ProgramsMenu::ProgramsMenu(Sources sources, QObject *parent) : QObject(parent), m_sources(std::move(sources)) {}

ProgramsMenu::~ProgramsMenu()
{
    delete m_programsMenu;
}

void ProgramsMenu::setLaunchers(const QList<LauncherRef> &launchers)
{
    m_launchers = launchers;
    emit launchersChanged();
}

void ProgramsMenu::setProgramsMenu(QMenu *menu)
{
    if (m_programsMenu == menu)
        return;
    QMenu *old = m_programsMenu;
    m_programsMenu = menu;
    emit programsMenuChanged(menu);
    if (old)
        old->deleteLater();
}

void ProgramsMenu::createProgramsMenu(bool force)
{
    auto *menu = new QMenu(QString());
    const QString folder = m_sources.programsFolder ? m_sources.programsFolder() : QString();
    const QFileInfo info(folder);
    if (!folder.isEmpty() && info.isDir()) {
        const QDateTime date = QFileInfo(info.canonicalFilePath()).lastModified();
        if (date.isValid() && date == m_programsMenuUpdateDate && !force && m_programsMenu) {
            delete menu;
            return;
        }
        m_programsMenuUpdateDate = date;
        LauncherFolder root;
        addLaunchersInDirToFolder(folder, root);
        addLauncherItemsToMenu(root.items(), menu);
        setLaunchers(root.items());
    } else {
        m_programsMenuUpdateDate = QDateTime::fromMSecsSinceEpoch(0);
        setLaunchers({});
    }
    createProgramsMenuFromSubmenuHasPrograms(menu, !menu->actions().isEmpty());
}

void ProgramsMenu::createProgramsMenuFromSubmenuHasPrograms(QMenu *menu, bool hasPrograms)
{
    if (m_sources.bottleCount && m_sources.bottleCount() > 0) {
        if (hasPrograms)
            menu->addSeparator();
        QAction *run = menu->addAction(tr("Run Command…"));
        run->setProperty("selector", QStringLiteral("runCommand:"));
        connect(run, &QAction::triggered, this, [this] {
            if (m_sources.runCommand)
                m_sources.runCommand();
        });
    } else {
        QAction *none = menu->addAction(tr("No Software Is Installed"));
        none->setEnabled(false);
    }
    setProgramsMenu(menu);
}

QMenu *ProgramsMenu::dockMenu(const QMenu *windowList) const
{
    if (!m_programsMenu)
        return nullptr;
    auto *menu = new QMenu;
    const QList<QAction *> windows = windowList ? windowList->actions() : QList<QAction *>();
    if (!windows.isEmpty()) {
        menu->addActions(windows);
        menu->addSeparator();
    }
    menu->addActions(m_programsMenu->actions());
    return menu;
}

void ProgramsMenu::showLoadingMenu()
{
    auto *menu = new QMenu(QString());
    menu->addAction(tr("Loading…"))->setEnabled(false);
    createProgramsMenuFromSubmenuHasPrograms(menu, false);
    setLaunchers({});
}

void ProgramsMenu::addLaunchersInDirToFolder(const QString &dir, LauncherFolder &folder)
{
    QSet<FileIdentity> met;
    // The folder itself counts as met, so that a link back to it is not listed again.
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) == 0)
        met.insert({quint64(st.st_dev), quint64(st.st_ino)});
    addLaunchersInDirToFolderSkippingFiles(dir, folder, met, 0);
}

void ProgramsMenu::addLaunchersInDirToFolderSkippingFiles(const QString &dir, LauncherFolder &folder,
                                                          QSet<FileIdentity> &met, int depth)
{
    if (depth > 64)
        return;
    const QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        struct stat st {};
        // The item itself, then, for a link, what it leads to; each identity is met once.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        FileIdentity id{quint64(st.st_dev), quint64(st.st_ino)};
        if (met.contains(id))
            continue;
        met.insert(id);
        if (S_ISLNK(st.st_mode)) {
            if (::stat(QFile::encodeName(path).constData(), &st) != 0)
                continue; // a broken link
            id = {quint64(st.st_dev), quint64(st.st_ino)};
            if (met.contains(id))
                continue;
            met.insert(id);
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        const bool isPackage = name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive) ||
                               QFileInfo(path + QStringLiteral("/Contents/Info.plist")).isFile();
        if (!isPackage) {
            auto sub = LauncherDiskFolder::launcherWithFolderURL(QUrl::fromLocalFile(path));
            addLaunchersInDirToFolderSkippingFiles(path, *sub, met, depth + 1);
            if (!sub->items().isEmpty())
                folder.addLauncherItem(sub);
            continue;
        }
        const auto bundle = TQBundle::bundleWithPath(path);
        if (!bundle)
            continue;
        const bool hasMenu = bundle->objectForInfoDictionaryKey(QStringLiteral("TamarackHelperMenuPath")).isValid() &&
                             bundle->objectForInfoDictionaryKey(QStringLiteral("TQHelperAppBottleName")).isValid();
        if (hasMenu || bundle->objectForInfoDictionaryKey(QStringLiteral("TamarackHelperCommand")).isValid())
            folder.addLauncherItem(LauncherApp::launcherWithURL(QUrl::fromLocalFile(path), m_sources.bottleWithName));
    }
}

void ProgramsMenu::addLauncherItemsToMenu(const QList<LauncherRef> &items, QMenu *menu)
{
    for (const LauncherRef &item : items) {
        QString title;
        if (auto app = std::dynamic_pointer_cast<LauncherApp>(item))
            title = QFileInfo(app->url().toLocalFile()).fileName();
        else if (auto dir = std::dynamic_pointer_cast<LauncherDiskFolder>(item))
            title = QFileInfo(dir->url().toLocalFile()).fileName();
        else
            title = item->name();
        const int dot = title.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            title.truncate(dot);
        if (item->isLeaf()) {
            QAction *action = menu->addAction(title);
            QIcon icon = item->icon();
            if (!icon.isNull()) {
                const QList<QSize> sizes = icon.availableSizes();
                const QSize size = sizes.isEmpty() ? QSize() : sizes.first();
                if (size.isEmpty() || size.width() > 16 || size.height() > 16)
                    icon = QIcon(icon.pixmap(16, 16));
                action->setIcon(icon);
            }
            if (auto app = std::dynamic_pointer_cast<LauncherApp>(item))
                action->setData(QVariantMap{{kHelper, app->url().toLocalFile()}});
            action->setProperty("selector", QStringLiteral("launchHelper:"));
            connect(action, &QAction::triggered, this, [this, action] { launchHelper(action); });
        } else if (auto sub = std::dynamic_pointer_cast<LauncherFolder>(item)) {
            QMenu *submenu = menu->addMenu(title);
            addLauncherItemsToMenu(sub->items(), submenu);
        }
    }
}

void ProgramsMenu::launchHelper(QAction *item)
{
    const QString path = item->data().toMap().value(kHelper).toString();
    if (path.isEmpty())
        return;
    if (m_sources.launch)
        m_sources.launch(path);
    else
        tq::ApplicationRegistry::openApplication(path, {});
}

} // namespace programs
