#include "StartupOperations.h"

#include "BottleCollection.h"
#include "EngineBridge.h"
#include "UpdateController.h"

#include "defaults/UserDefaults.h"

#include <QFileInfo>

void AskUpdateBottlesOp::main()
{
    // The engine started with the environment; without it no bottle is known.
    BottleCollection *collection = tq::isPythonInitialized() ? BottleCollection::sharedCollection() : nullptr;
    const QList<BottleRef> outdated = collection ? collection->managedBottlesNeedingUpdate() : QList<BottleRef>();
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    if (QFileInfo::exists(defaults->stringForKey(QStringLiteral("BottleDir"))) && outdated.isEmpty() &&
        !defaults->boolForKey(QStringLiteral("tqupdatePending")))
        return;
    auto *controller = new UpdateController(outdated);
    controller->runModalWindow();
    controller->release();
}
