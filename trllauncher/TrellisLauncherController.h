// The Trellis Launcher's application delegate: opens a recipe file with the installed product
// application that can install it (asking the user to choose when several can, explaining when
// none can), and hands recipe URLs to a TrellisURLHandler. The launcher ends once its event loop
// is idle after that work.
//
// Products: "Tamarack" (the main edition) and "TamarackGames" ("Tamarack Games"); recipes may
// name them "tqoffice" and "tqgames". The document type of a product's recipes is the extension
// "trl-<product>"; its application's bundle identifier "com.pelbrook.<product>".
// Main thread only.
#pragma once

#include "TQObject.h"
#include "TrellisLauncher.h"
#include "TrellisURLHandler.h"

#include "EngineBridge.h"

#include <QPointer>
#include <QStringList>

class TrellisLauncherController : public TQObject, public TrellisApplicationDelegate, public TrellisURLHandlerDelegate
{
    Q_OBJECT
public:
    // One profile of a parsed recipe: its "appid", "name" and "tqversions.product".
    struct RecipeProfile
    {
        QString appid;
        QString name;
        QStringList products;
    };

    explicit TrellisLauncherController(QObject *parent = nullptr);
    ~TrellisLauncherController() override;

    // The engine class "TrellisLauncherPythonHelper" from the launcher's script; null (with a
    // line in the log) when the class is missing. Throws what starting the engine throws.
    static tq::EngineRef pythonHelper();

    static QStringList convertedProductIDs(const QStringList &productIds);
    static QString displayNameForProduct(const QString &productId);
    // The products a recipe is for: the autorun program's when it names any, else those all its
    // programs share, else all of them. *applicationName: the autorun program's name (the last
    // such profile with a name), else empty.
    static QStringList productsForProfiles(const QList<RecipeProfile> &profiles, const QString &autorun,
                                           QString *applicationName);

    // Reads the recipe with the engine; false when it is no recipe (logged).
    bool getProductsAndApplicationNameForTrellis(QStringList *products, QString *applicationName,
                                                 const QString &path);
    // The installed applications (bundle identifiers) that handle files with the extension.
    static QStringList applicationBundleIDsForExtension(const QString &extension);
    static QStringList applicationBundleIDsForProductsIsQ9P(const QStringList &products, bool isQ9P);
    // The web page that tells how to get a product.
    static QString missingProductAddress(const QString &productId);

    void tellUserFileWithApplicationNameIsForUnavailableProduct(const QString &path, const QString &applicationName,
                                                                const QStringList &products);
    void askUserWhichApplicationForFileAndApplicationName(const QStringList &bundleIds, const QString &path,
                                                          const QString &applicationName);
    bool openTrellisInAppropriateApp(const QString &path);
    void terminateWhenIdle();

    TrellisURLHandler *urlHandler() const { return m_urlHandler; }

    // Application delegate.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationOpenFile(const QString &path) override;
    void handleGetURLEvent(const QString &urlText);
    void trellisURLDidFinish(TrellisURLHandler *handler) override;

private:
    QPointer<TrellisURLHandler> m_urlHandler;
    bool m_terminating = false;
};
