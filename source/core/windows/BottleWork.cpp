#include "BottleWork.h"
#include "process/ChildProcess.h"

#include "EngineBridge.h"
#include "NSArray+TamarackAdditions.h"
#include "TQBundle.h"

#include "alerts/AlertPresenter.h"
#include "alerts/SheetQueue.h"
#include "thread/MainThread.h"

#include "SystemLog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QProcess>

#include <algorithm>
#include <thread>

using namespace TamarackAdditions;

namespace bottlewindows {

using tq::engine::BottleManagement;
using tq::engine::ChangeResult;

QVariantList loadTemplates(QString *selected)
{
    const QStringList ids = BottleManagement::templates();
    QVariantList list;
    for (auto it = ids.crbegin(); it != ids.crend(); ++it) {
        list.append(QVariantMap{{QStringLiteral("name"), *it},
                                {QStringLiteral("displayName"), BottleManagement::displayNameForTemplate(*it)},
                                {QStringLiteral("sortKey"), BottleManagement::sortKeyForTemplate(*it)}});
        if (selected && *selected != QLatin1String("winxp"))
            *selected = *it;
    }
    std::stable_sort(list.begin(), list.end(), [](const QVariant &a, const QVariant &b) {
        return tq_compareByElement(a.toMap().value(QStringLiteral("sortKey")).toList(),
                                   b.toMap().value(QStringLiteral("sortKey")).toList()) < 0;
    });
    return list;
}

void makeBottle(QObject *context, const QString &name, std::function<ChangeResult()> work,
                std::function<void(const BottleRef &)> made, std::function<void(const QString &)> failed)
{
    runDetached<ChangeResult>(std::move(work), context, [name, made, failed](const ChangeResult &result) {
        if (!result.ok) {
            failed(result.error);
            return;
        }
        // The engine said yes: the bottle must also be there to be used.
        const BottleRef bottle = BottleWrapper::initWithName(name);
        if (!bottle) {
            failed(QCoreApplication::translate("BottleWindows", "The bottle \u201c%1\u201d was made but cannot be found.")
                       .arg(name));
            return;
        }
        made(bottle);
    });
}

void showCreationFailed(QWidget *window, const QString &reason)
{
    tq::Alert alert;
    alert.messageText = QCoreApplication::translate("BottleWindows", "Bottle creation failed");
    alert.informativeText = reason;
    alert.buttons = {QCoreApplication::translate("BottleWindows", "OK")};
    tq::AlertPresenter::current().beginSheet(alert, window, {});
}

QString productRoot()
{
    return tq::tamarackRootForEngine();
}

namespace {
std::function<void(const QString &, const QString &)> &runClientHandler()
{
    static std::function<void(const QString &, const QString &)> handler;
    return handler;
}
} // namespace

void setRunClientHandler(std::function<void(const QString &, const QString &)> handler)
{
    runClientHandler() = std::move(handler);
}

void runClientInBottle(const QString &path, const QString &bottle)
{
    if (runClientHandler()) {
        runClientHandler()(path, bottle);
        return;
    }
    const QString wine = productRoot() + QStringLiteral("/bin/wine");
    if (!tq::startDetachedChild(wine, {QStringLiteral("--bottle"), bottle, QStringLiteral("--start"), path},
                                 QFileInfo(path).absolutePath()))
        TQSystemLog("Failed to run %s in the bottle %s\n", qPrintable(path), qPrintable(bottle));
}

namespace {
std::function<QWidget *()> &mainWindowProvider()
{
    static std::function<QWidget *()> provider;
    return provider;
}
QPointer<QObject> &mainWindowPosterObject()
{
    static QPointer<QObject> poster;
    return poster;
}
} // namespace

void setMainWindowProvider(std::function<QWidget *()> showWindow, QObject *poster)
{
    mainWindowProvider() = std::move(showWindow);
    mainWindowPosterObject() = poster;
}

QWidget *shownMainWindow()
{
    return mainWindowProvider() ? mainWindowProvider()() : nullptr;
}

QObject *mainWindowPoster()
{
    return mainWindowPosterObject();
}

namespace {
std::function<void()> &refreshProgramsHandler()
{
    static std::function<void()> handler;
    return handler;
}
} // namespace

void setRefreshProgramsHandler(std::function<void()> handler)
{
    refreshProgramsHandler() = std::move(handler);
}

void refreshPrograms()
{
    if (refreshProgramsHandler())
        refreshProgramsHandler()();
}

namespace {
std::function<QString()> &systemInformationProvider()
{
    static std::function<QString()> provider;
    return provider;
}
} // namespace

void setSystemInformationProvider(std::function<QString()> provider)
{
    systemInformationProvider() = std::move(provider);
}

QString systemInformation()
{
    return systemInformationProvider() ? systemInformationProvider()() : QString();
}

void showHelpAnchor(const QString &anchor)
{
    // The help book named by the main bundle's "CFBundleHelpBookName", in its resources.
    const QString resources = productRoot() + QStringLiteral("/../../Resources");
    const std::unique_ptr<TQBundle> bundle = TQBundle::bundleWithPath(QFileInfo(resources + QStringLiteral("/../..")).absoluteFilePath());
    const QString book = bundle ? bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleHelpBookName")).toString() : QString();
    const QString page = resources + QLatin1Char('/') + book + QStringLiteral("/index.html");
    if (book.isEmpty() || !QFileInfo(page).isFile()) {
        TQSystemLog("No help book is installed (help anchor %s)\n", qPrintable(anchor));
        return;
    }
    QUrl url = QUrl::fromLocalFile(QFileInfo(page).canonicalFilePath());
    url.setFragment(anchor);
    QDesktopServices::openUrl(url);
}

void beginSheet(QWidget *parent, QDialog *dialog, std::function<void(int)> finished)
{
    if (parent) {
        tq::SheetQueue::beginSheet(parent, dialog, std::move(finished));
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(dialog, &QDialog::finished, dialog, [connection, finished](int code) {
        QObject::disconnect(*connection);
        if (finished)
            finished(code);
    });
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
}

} // namespace bottlewindows
