#include "CollectionPrograms.h"

#include "BottleCollection.h"
#include "defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace programs {

LauncherEnvironment collectionEnvironment(const QString &mainBundlePath)
{
    LauncherEnvironment env;
    env.resourcesFolder = mainBundlePath + QStringLiteral("/Contents/Resources");
    env.appSupportFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tamarack");
    env.tools.tamarackRoot = mainBundlePath + QStringLiteral("/Contents/SharedSupport/Tamarack");
    env.defaults = tq::UserDefaults::standardUserDefaults();
    env.duplicateBottleList = []() -> std::optional<QList<BottleRecord>> {
        BottleCollection *collection = BottleCollection::sharedCollection();
        if (!collection)
            return std::nullopt;
        QList<BottleRecord> out;
        for (const BottleRef &bottle : collection->bottleList())
            if (bottle)
                out.append(BottleRecord{bottle->name(), bottle->winePrefix()});
        return out;
    };
    return env;
}

std::unique_ptr<ProgramsFolder> makeCollectionProgramsFolder(const QString &mainBundlePath, QObject *parent)
{
    return std::make_unique<ProgramsFolder>(collectionEnvironment(mainBundlePath), parent);
}

ApplicationPrograms::ApplicationPrograms(const QString &mainBundlePath, std::function<void()> runCommand,
                                         QObject *parent)
    : QObject(parent), m_folder(makeCollectionProgramsFolder(mainBundlePath))
{
    ProgramsMenu::Sources sources;
    sources.programsFolder = [] { return ProgramsFolder::getProgramsFolder(); };
    sources.bottleCount = [] {
        BottleCollection *c = BottleCollection::sharedCollection();
        return c ? c->countOfBottleList() : 0;
    };
    sources.bottleWithName = [](const QString &name) {
        BottleCollection *c = BottleCollection::sharedCollection();
        return c ? c->bottleWithName(name) : BottleRef();
    };
    sources.runCommand = std::move(runCommand);
    m_menu = std::make_unique<ProgramsMenu>(sources);
    m_folder->setSteps({[this](bool force) { m_menu->createProgramsMenu(force); },
                        [this] { m_menu->showLoadingMenu(); }});
    connect(m_menu.get(), &ProgramsMenu::programsMenuChanged, this, [this](QMenu *programs) {
        if (!m_programsSubmenu)
            return;
        m_programsSubmenu->clear();
        if (programs)
            m_programsSubmenu->addActions(programs->actions());
    });
}

ApplicationPrograms::~ApplicationPrograms()
{
    // The refresh thread calls into the menu: stop it first.
    m_folder.reset();
}

void ApplicationPrograms::start(bool updateForced)
{
    m_folder->setRefreshProgramsUpdateIsForced(updateForced);
    m_folder->startObserving();
    m_folder->refreshPrograms();
}

void ApplicationPrograms::installMenuItems(QMenu *menu)
{
    if (!menu)
        return;
    QAction *first = menu->actions().value(0);
    m_programsSubmenu = new QMenu(QCoreApplication::translate("TQServerTamarack", "Programs"), menu);
    menu->insertMenu(first, m_programsSubmenu);
    if (QMenu *programs = m_menu->programsMenu())
        m_programsSubmenu->addActions(programs->actions());
    auto *refresh = new QAction(QCoreApplication::translate("TQServerTamarack", "Refresh Programs"), menu);
    refresh->setProperty("selector", QStringLiteral("refreshPrograms:"));
    connect(refresh, &QAction::triggered, this, [this] { m_folder->refreshPrograms(this); });
    auto *rebuild = new QAction(QCoreApplication::translate("TQServerTamarack", "Clear and Rebuild Programs…"), menu);
    rebuild->setProperty("selector", QStringLiteral("rebuildMenus:"));
    connect(rebuild, &QAction::triggered, this, [this] { m_folder->rebuildMenus(); });
    menu->insertAction(first, refresh);
    menu->insertAction(first, rebuild);
    menu->insertSeparator(first);
    auto validate = [this, refresh, rebuild] {
        m_folder->validateMenuItem(refresh);
        m_folder->validateMenuItem(rebuild);
    };
    connect(menu, &QMenu::aboutToShow, this, validate);
    connect(m_folder.get(), &ProgramsFolder::rebuildingProgramsChanged, this, validate);
    validate();
}

} // namespace programs
