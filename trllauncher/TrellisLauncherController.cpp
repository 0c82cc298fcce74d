#include "TrellisLauncherController.h"

#include "AnalyzingTrellisController.h"
#include "NSWorkspace+TamarackAdditions.h"
#include "TQBundle.h"
#include "TQLog.h"

#include "alerts/AlertPresenter.h"
#include "appservice/ApplicationService.h"
#include "bundles/ApplicationRegistry.h"
#include "bundles/DefaultHandlers.h"
#include "log/SystemLog.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QMap>
#include <QTimer>
#include <QUrl>

#include <algorithm>

using TamarackAdditions::Workspace;

namespace {

tq::EngineRef g_pythonHelper;

QString displayNameOfPath(const QString &path)
{
    return QFileInfo(path).fileName();
}

QStringList stringsOf(const QVariant &value)
{
    QStringList out;
    for (const QVariant &v : value.toList())
        if (!v.toString().isEmpty())
            out << v.toString();
    return out;
}

void appendUnique(QStringList *list, const QString &item)
{
    if (!list->contains(item))
        *list << item;
}

} // namespace

TrellisLauncherController::TrellisLauncherController(QObject *parent) : TQObject(parent)
{
    TrellisLauncher::setDelegate(this);
}

TrellisLauncherController::~TrellisLauncherController()
{
    if (TrellisLauncher::delegate() == this)
        TrellisLauncher::setDelegate(nullptr);
}

// ----------------------------------------------------------------------------- the recipe

tq::EngineRef TrellisLauncherController::pythonHelper()
{
    if (!g_pythonHelper.isNull())
        return g_pythonHelper;
    if (!tq::isPythonInitialized())
        tq::InitializePython(TrellisLauncher::pathForResource(QStringLiteral("trllauncher.py")));
    g_pythonHelper = tq::lookUpEngineClass(QStringLiteral("TrellisLauncherPythonHelper"));
    if (g_pythonHelper.isNull())
        TQSystemLog("Unable to load the TrellisLauncherPythonHelper class.\n");
    return g_pythonHelper;
}

QStringList TrellisLauncherController::convertedProductIDs(const QStringList &productIds)
{
    QStringList out;
    for (const QString &id : productIds) {
        if (id == QLatin1String("tqoffice"))
            out << QStringLiteral("Tamarack");
        else if (id == QLatin1String("tqgames"))
            out << QStringLiteral("TamarackGames");
        else
            out << id;
    }
    return out;
}

QString TrellisLauncherController::displayNameForProduct(const QString &productId)
{
    return productId == QLatin1String("TamarackGames") ? QStringLiteral("Tamarack Games") : productId;
}

QStringList TrellisLauncherController::productsForProfiles(const QList<RecipeProfile> &profiles, const QString &autorun,
                                                           QString *applicationName)
{
    if (applicationName)
        *applicationName = QString();
    QStringList appids;
    QMap<QString, QStringList> productsOfApp;
    for (const RecipeProfile &profile : profiles) {
        appendUnique(&appids, profile.appid);
        QStringList &set = productsOfApp[profile.appid];
        for (const QString &product : convertedProductIDs(profile.products))
            appendUnique(&set, product);
        if (applicationName && profile.appid == autorun && !profile.name.isEmpty())
            *applicationName = profile.name;
    }
    if (!productsOfApp.value(autorun).isEmpty())
        return productsOfApp.value(autorun);
    QStringList intersection, all;
    for (int i = 0; i < appids.size(); ++i) {
        const QStringList &set = productsOfApp[appids[i]];
        for (const QString &p : set)
            appendUnique(&all, p);
        if (i == 0) {
            intersection = set;
        } else {
            intersection.erase(std::remove_if(intersection.begin(), intersection.end(),
                                              [&set](const QString &p) { return !set.contains(p); }),
                               intersection.end());
        }
    }
    return intersection.isEmpty() ? all : intersection;
}

bool TrellisLauncherController::getProductsAndApplicationNameForTrellis(QStringList *products,
                                                                        QString *applicationName,
                                                                        const QString &path)
{
    products->clear();
    if (applicationName)
        *applicationName = QStringLiteral("");
    try {
        const tq::EngineRef helper = pythonHelper();
        if (helper.isNull())
            return false;
        const QVariant result = helper.call(QStringLiteral("q9pFileWithPath:"), {path});
        const tq::EngineRef recipe = result.value<tq::EngineRef>();
        if (!result.isValid() || recipe.isNull())
            return false;
        QList<RecipeProfile> profiles;
        for (const QVariant &item : recipe.valueForKey(QStringLiteral("profiles")).toList()) {
            const tq::EngineRef profile = item.value<tq::EngineRef>();
            if (profile.isNull())
                continue;
            profiles << RecipeProfile{profile.valueForKey(QStringLiteral("appid")).toString(),
                                      profile.valueForKey(QStringLiteral("name")).toString(),
                                      stringsOf(profile.valueForKey(QStringLiteral("tqversions.product")))};
        }
        const QString autorun = recipe.valueForKey(QStringLiteral("autorun")).toString();
        *products = productsForProfiles(profiles, autorun, applicationName);
        if (applicationName && applicationName->isNull())
            *applicationName = QStringLiteral("");
        return true;
    } catch (const tq::EngineException &e) {
        TQSystemLog("Ignoring exception while parsing Trellis file '%s': %s\n", qPrintable(path),
                    qPrintable(e.message()));
    } catch (const tq::InternalInconsistencyException &e) {
        TQSystemLog("Ignoring exception while parsing Trellis file '%s': %s\n", qPrintable(path),
                    qPrintable(e.reason()));
    }
    products->clear();
    return false;
}

// ----------------------------------------------------------------------------- the applications

QStringList TrellisLauncherController::applicationBundleIDsForExtension(const QString &extension)
{
    const QString type = tq::DefaultHandlers::mimeTypeForExtension(extension);
    if (type.isEmpty())
        return {};
    QStringList out;
    for (const QString &id : tq::DefaultHandlers::bundleIdentifiersForMimeType(type))
        if (!Workspace::TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(id, QString()).isEmpty())
            out << id;
    return out;
}

QStringList TrellisLauncherController::applicationBundleIDsForProductsIsQ9P(const QStringList &products, bool isQ9P)
{
    QStringList out;
    for (const QString &product : products) {
        const QStringList handlers =
            applicationBundleIDsForExtension(QStringLiteral("%1-%2").arg(QStringLiteral("trl"), product));
        if (!handlers.isEmpty()) {
            for (const QString &id : handlers)
                appendUnique(&out, id);
        } else if (isQ9P) {
            const QString own = QStringLiteral("com.pelbrook.%1").arg(product);
            if (applicationBundleIDsForExtension(QStringLiteral("q9p")).contains(own))
                appendUnique(&out, own);
        }
    }
    return out;
}

QString TrellisLauncherController::missingProductAddress(const QString &productId)
{
    const QString format = QCoreApplication::translate("Vendor", "https://www.pelbrook.com/redirect/TQGUI_missProd_mac_%1");
    return format.arg(QString::fromLatin1(QUrl::toPercentEncoding(productId)));
}

// ----------------------------------------------------------------------------- telling the user

void TrellisLauncherController::tellUserFileWithApplicationNameIsForUnavailableProduct(const QString &path,
                                                                                       const QString &applicationName,
                                                                                       const QStringList &products)
{
    if (products.size() > 1)
        TQSystemLog("Trellis %s has multiple products none of which are this one (Tamarack): %s\n", qPrintable(path),
                    qPrintable(products.join(QStringLiteral(", "))));
    QStringList sorted = products;
    sorted.sort();
    const QString product = sorted.value(0);
    const QString productName = displayNameForProduct(product);
    const QString address = missingProductAddress(product);

    tq::Alert alert;
    alert.style = tq::AlertStyle::Informational;
    alert.messageText = tr("The Trellis file ‘%1’ requires a different version of Tamarack than you have installed.")
                            .arg(displayNameOfPath(path));
    const QString learnMore = tr("Learn More");
    alert.informativeText =
        (applicationName.isEmpty()
             ? tr("To install an application with this Trellis, you will need %1.").arg(productName)
             : tr("To install ‘%1’ with this Trellis, you will need %2.").arg(applicationName, productName)) +
        QLatin1Char(' ') + tr("Click ‘%1’ to visit our web site.").arg(learnMore);
    alert.buttons = {learnMore, tr("Cancel")};
    alert.escapeButton = 1;
    TQLog("Trellis %s needs %s; showing the missing-product alert (%s)\n", qPrintable(path), qPrintable(productName),
          qPrintable(address));
    if (tq::AlertPresenter::current().runModal(alert).code == tq::AlertFirstButtonReturn)
        QDesktopServices::openUrl(QUrl(address));
}

void TrellisLauncherController::askUserWhichApplicationForFileAndApplicationName(const QStringList &bundleIds,
                                                                                 const QString &path,
                                                                                 const QString &applicationName)
{
    tq::Alert alert;
    alert.style = tq::AlertStyle::Informational;
    if (!applicationName.isEmpty()) {
        alert.messageText = tr("Which version of Tamarack would you like to use to install ‘%1’?").arg(applicationName);
        alert.informativeText = tr("You have multiple Tamarack products that can install ‘%1’.").arg(applicationName);
    } else {
        alert.messageText = tr("Which version of Tamarack would you like to use to install from the Trellis file ‘%1’?")
                                .arg(displayNameOfPath(path));
        alert.informativeText = tr("You have multiple Tamarack products that can install from the Trellis file ‘%1’.")
                                    .arg(displayNameOfPath(path));
    }
    alert.informativeText += QLatin1Char(' ') + tr("Please choose the product you would like to use from the list below.");

    struct Entry
    {
        QString bundleID, bundlePath, bundleName;
    };
    QList<Entry> entries;
    for (const QString &id : bundleIds) {
        const QString bundlePath = Workspace::TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(id, QString());
        // An application's name as the desktop shows it: without the bundle's ".app".
        QString name = QFileInfo(bundlePath).fileName();
        if (name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive) && name.size() > 4)
            name.chop(4);
        entries << Entry{id, bundlePath, name};
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int byName = QString::localeAwareCompare(a.bundleName.toLower(), b.bundleName.toLower());
        return byName != 0 ? byName < 0 : a.bundleID < b.bundleID;
    });

    QStringList names;
    for (const Entry &e : std::as_const(entries))
        names << e.bundleName;
    TQLog("Trellis %s: asking which of %s to use\n", qPrintable(path), qPrintable(names.join(QStringLiteral(", "))));

    auto *popup = new QComboBox;
    popup->setObjectName(QStringLiteral("applicationChoice"));
    popup->resize(300, 20);
    for (const Entry &e : std::as_const(entries)) {
        QIcon icon;
        if (const auto bundle = TQBundle::bundleWithPath(e.bundlePath)) {
            QString file = bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleIconFile")).toString();
            if (!file.isEmpty() && !file.contains(QLatin1Char('/'))) {
                if (!file.contains(QLatin1Char('.')))
                    file += QStringLiteral(".icns");
                icon = QIcon(e.bundlePath + QStringLiteral("/Contents/Resources/") + file);
            }
        }
        popup->addItem(icon, e.bundleName, e.bundlePath);
    }
    popup->setIconSize(QSize(16, 16));
    popup->adjustSize();
    int chosen = 0;
    QObject::connect(popup, &QComboBox::currentIndexChanged, popup, [&chosen](int index) { chosen = index; });
    alert.accessoryView = popup;
    alert.buttons = {tr("Install"), tr("Cancel")};
    alert.escapeButton = 1;
    if (tq::AlertPresenter::current().runModal(alert).code != tq::AlertFirstButtonReturn || chosen < 0 ||
        chosen >= entries.size())
        return;
    const Entry &entry = entries[chosen];
    const QList<QUrl> urls{QUrl::fromLocalFile(path)};
    QString error;
    bool opened = false;
    if (!Workspace::TQ_findRunningAppBundleWithIdentifier(entry.bundleID).isEmpty() &&
        QFileInfo(Workspace::TQ_findRunningAppBundleWithIdentifier(entry.bundleID)).canonicalFilePath() ==
            QFileInfo(entry.bundlePath).canonicalFilePath())
        opened = tq::ApplicationService::openWithRunningApplication(entry.bundleID, urls, {}, &error);
    else
        opened = tq::ApplicationRegistry::openApplication(entry.bundlePath, urls, nullptr, &error);
    if (!opened) {
        tq::Alert failure;
        failure.style = tq::AlertStyle::Critical;
        failure.messageText = tr("The application “%1” could not be opened.").arg(entry.bundleName);
        failure.informativeText = error;
        tq::AlertPresenter::current().runModal(failure);
    }
}

bool TrellisLauncherController::openTrellisInAppropriateApp(const QString &path)
{
    auto *analyzing = new AnalyzingTrellisController(displayNameOfPath(path));
    analyzing->showWindow();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    QStringList products;
    QString applicationName;
    const bool parsed = getProductsAndApplicationNameForTrellis(&products, &applicationName, path);
    analyzing->close();
    analyzing->release();
    if (!parsed || products.isEmpty())
        return false;

    const bool isQ9P = QFileInfo(path).suffix().compare(QLatin1String("q9p"), Qt::CaseInsensitive) == 0;
    const QStringList candidates = applicationBundleIDsForProductsIsQ9P(products, isQ9P);
    TQLog("Trellis %s: products %s, applications %s\n", qPrintable(path), qPrintable(products.join(QLatin1Char(','))),
          qPrintable(candidates.join(QLatin1Char(','))));
    if (candidates.size() == 1 &&
        Workspace::TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
            {QUrl::fromLocalFile(path)}, candidates.first(), QString(), TamarackAdditions::LaunchDefault, {}))
        return true;
    if (candidates.size() <= 1) {
        tellUserFileWithApplicationNameIsForUnavailableProduct(path, applicationName, products);
        return true;
    }
    askUserWhichApplicationForFileAndApplicationName(candidates, path, applicationName);
    return true;
}

// ----------------------------------------------------------------------------- the application

void TrellisLauncherController::terminateWhenIdle()
{
    if (m_terminating)
        return;
    m_terminating = true;
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

void TrellisLauncherController::applicationWillFinishLaunching() {}

void TrellisLauncherController::applicationDidFinishLaunching()
{
    if (!m_urlHandler)
        terminateWhenIdle();
}

bool TrellisLauncherController::applicationOpenFile(const QString &path)
{
    if (openTrellisInAppropriateApp(path))
        return true;
    tq::Alert alert;
    alert.style = tq::AlertStyle::Critical;
    alert.messageText = tr("The file “%1” couldn’t be opened because it isn’t in the correct format.")
                            .arg(displayNameOfPath(path));
    alert.informativeText = tr("The file may be damaged or may not be a Trellis file.");
    tq::AlertPresenter::current().runModal(alert);
    return false;
}

void TrellisLauncherController::handleGetURLEvent(const QString &urlText)
{
    if (urlText.isEmpty()) {
        TQSystemLog("'Get URL' event with no URL? %s\n", "(empty)");
        return;
    }
    const QUrl url(urlText);
    if (!url.isValid() ||
        url.scheme().compare(QLatin1String("com-pelbrook-tamarack-trellis"), Qt::CaseInsensitive) != 0) {
        TQSystemLog("URL is not a valid Trellis URL: %s\n", qPrintable(urlText));
        return;
    }
    auto *handler = new TrellisURLHandler(this);
    if (m_urlHandler)
        m_urlHandler->deleteLater();
    m_urlHandler = handler;
    handler->setDelegate(this);
    if (!handler->handleTrellisURL(urlText)) {
        // Nothing was started for this URL, so nothing will end it: the launcher must not stay
        // behind without a window.
        m_urlHandler = nullptr;
        handler->deleteLater();
    }
}

void TrellisLauncherController::trellisURLDidFinish(TrellisURLHandler *handler)
{
    if (handler == m_urlHandler)
        m_urlHandler = nullptr;
    if (handler)
        handler->deleteLater();
    terminateWhenIdle();
}
