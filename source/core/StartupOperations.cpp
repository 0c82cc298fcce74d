#include "StartupOperations.h"

#include "BottleCollection.h"
#include "CDTools.h"
#include "EngineBridge.h"
#include "UpdateController.h"

#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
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

void SetupCDHelperByPrefsOp::main()
{
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    const int autoLaunch = int(defaults->integerForKey(QStringLiteral("AutoLaunch")));
    const bool install = autoLaunch == 0 || autoLaunch == 1;
    const QString appID = QStringLiteral("com.pelbrook.Tamarack");
    const QString scheme = QStringLiteral("com.pelbrook.private-Tamarack-app-scheme");
    if (autoLaunch == 1) {
        defaults->setObjectForKey(appID, QStringLiteral("AutoLaunchAppID"));
        defaults->setObjectForKey(scheme, QStringLiteral("AutoLaunchAppIdentifyingURLScheme"));
    }
    CDTools::installAndActivateCDHelper(install);
    defaults->synchronize();
    CDTools::updateHelperPrefForAllInstallsWithAppIDAndIdentifyingURLScheme(autoLaunch, appID, scheme);
}

void AskCollectUsageOp::main()
{
    BottleCollection *collection = tq::isPythonInitialized() ? BottleCollection::sharedCollection() : nullptr;
    if (!collection)
        return;
    const QString state = collection->getWineReportingState();
    if (!state.isEmpty())
        return;
    const QDateTime first = tq::UserDefaults::standardUserDefaults()->dateForKey(QStringLiteral("FirstRunDate"));
    if (!first.isValid())
        return;
    const auto days = qint64(double(first.secsTo(QDateTime::currentDateTimeUtc())) / 86400.0);
    if (days < MinimumDays)
        return;

    const QString product = QStringLiteral("Tamarack");
    const QString collect = QCoreApplication::translate("AskCollectUsageOp", "Collect Usage Data");
    tq::Alert alert;
    alert.style = tq::AlertStyle::Informational;
    alert.messageText = QCoreApplication::translate("AskCollectUsageOp", "%1 Usage Logging").arg(product);
    alert.informativeText =
        QCoreApplication::translate(
            "AskCollectUsageOp",
            "In order to better target our improvements to %1, %2 would like to collect data about your usage of "
            "this program.\n\nBy clicking ‘%3’ below, you will permit %1 to periodically upload statistics about "
            "which programs you are launching with %1. No other data will be gathered.\n")
            .arg(product, QCoreApplication::translate("Vendor", "Pelbrook"), collect);
    alert.buttons = QStringList{collect, QCoreApplication::translate("AskCollectUsageOp", "Don’t Collect Data"),
                                QCoreApplication::translate("AskCollectUsageOp", "Ask Me Later")};
    alert.escapeButton = 2;
    switch (tq::AlertPresenter::current().runModal(alert).code) {
    case tq::AlertFirstButtonReturn:
        collection->setWineReportingState(QStringLiteral("1"));
        break;
    case tq::AlertSecondButtonReturn:
        collection->setWineReportingState(QStringLiteral("0"));
        break;
    default: // asked again at the next start
        break;
    }
}
