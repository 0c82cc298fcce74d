#include "CollectionPrograms.h"

#include "BottleCollection.h"
#include "defaults/UserDefaults.h"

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

} // namespace programs
