#include "OpenDocumentsStartup.h"
#include "process/ChildProcess.h"

#include "BottleWork.h"
#include "CDTools.h"

#include "OpenDocuments.h"
#include "Q9InstallWizardController.h"
#include "XApplication.h"
#include "XServer.h"
#include "appservice/ApplicationService.h"
#include "bundles/ApplicationRegistry.h"
#include "bundles/DesktopEntry.h"
#include "log/SystemLog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QKeySequence>
#include <QMenu>
#include <QRegularExpression>
#include <QWidget>

#include <cstring>

namespace OpenDocumentsStartup {

namespace {

// Options of the X server and of its device layer that take values (how many).
int valuesTakenBy(const char *option)
{
    static const char *const one[] = {
        "-a", "-audit", "-auth", "-bs", "-cc", "-co", "-deferglyphs", "-displayfd", "-dpi", "-f", "-fc",
        "-fn", "-fp", "-maxclients", "-nolisten", "-listen", "-p", "-s", "-seat", "-t", "-to", "-x",
        "-xkbdir", "-xkbmap", "-ardelay", "-arinterval", "-render", "-schedInterval", "+extension",
        "-extension", "-maxbigreqsize", "-query", "-indirect", "-port", "-from", "-class", "-cookie",
        "-displayID", "-fakemouse2", "-fakemouse3", "-depth", "-refresh", "-logfile", "-config",
        "-layout", "-screen", "-keyboard", "-pointer", "-modulepath", "-iglx"};
    if (!std::strcmp(option, "-size"))
        return 2;
    for (const char *o : one)
        if (!std::strcmp(option, o))
            return 1;
    return 0;
}

// Options whose value is optional (a number when given).
bool takesOptionalNumber(const char *option)
{
    return !std::strcmp(option, "-verbose") || !std::strcmp(option, "-terminate");
}

bool isNumber(const char *text)
{
    if (!*text)
        return false;
    for (const char *p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// Activated by the desktop or by a second start without documents: opened again, as from the
// platform's Dock.
void reopen()
{
    if (auto *app = qobject_cast<XApplication *>(QCoreApplication::instance()))
        app->reopen();
}

// The types and URL schemes the application opens, as the desktop knows them.
const char *const kMimeTypes[] = {"application/x-ms-dos-executable", "application/x-msi",
                                  "application/x-ms-shortcut", "application/x-tamarack-archive",
                                  "x-scheme-handler/com.pelbrook.private-tamarack-app-scheme",
                                  // Recipes for this product and install profiles, which the
                                  // Trellis Launcher hands to the product that can install them.
                                  "application/x-trl-tamarack", "application/x-q9p"};

const char kMimePackage[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-tamarack-archive">
    <comment>Tamarack bottle archive</comment>
    <glob pattern="*.tqarchive"/>
  </mime-type>
  <mime-type type="application/x-ms-shortcut">
    <comment>Windows shortcut</comment>
    <glob pattern="*.lnk"/>
  </mime-type>
</mime-info>
)";

// Writes the file when its content differs; true when it changed.
bool writeIfChanged(const QString &path, const QByteArray &content)
{
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == content)
        return false;
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        TQSystemLog("Cannot write %s", qPrintable(path));
        return false;
    }
    return true;
}

// The desktop entry "com.pelbrook.Tamarack.desktop" in the user's applications folder, starting
// this copy of the program with the documents and URLs it is given, and the types it declares.
void registerDesktopEntry()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QStringList types;
    for (const char *type : kMimeTypes)
        types << QLatin1String(type);
    const QString exe = QCoreApplication::applicationFilePath();
    const QMap<QString, QString> values{
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("Tamarack")},
        {QStringLiteral("Comment"), QCoreApplication::translate("TQServer", "Run Windows programs")},
        {QStringLiteral("Exec"), tq::DesktopEntry::execLine(exe)},
        {QStringLiteral("MimeType"), types.join(QLatin1Char(';')) + QLatin1Char(';')},
        {QStringLiteral("Categories"), QStringLiteral("Utility;")},
        {QStringLiteral("StartupNotify"), QStringLiteral("false")},
        // Found by its bundle identifier, as the bundles of the application registry are.
        {QStringLiteral("X-Tamarack-BundleID"), QLatin1String(OpenDocuments::BundleIdentifier)},
        {QStringLiteral("X-Tamarack-BundlePath"),
         QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."))},
    };
    // Launchers and bottle helpers started from the desktop have the session bus start it.
    tq::ApplicationService::registerActivation(QLatin1String(OpenDocuments::BundleIdentifier), exe);
    const QString entry = data + QStringLiteral("/applications/com.pelbrook.Tamarack.desktop");
    if (tq::DesktopEntry::read(entry) != values) {
        if (QDir().mkpath(QFileInfo(entry).path()) && tq::DesktopEntry::write(entry, values))
            tq::ApplicationRegistry::updateDesktopDatabase(true);
        else
            TQSystemLog("Cannot write %s", qPrintable(entry));
    }
    const QString mime = data + QStringLiteral("/mime");
    if (writeIfChanged(mime + QStringLiteral("/packages/tamarack-documents.xml"), QByteArray(kMimePackage))) {
        // Only when the package changed (the first start); a user's database of one package
        // builds in a moment, and nothing keeps writing there after the program.
        QProcess update;
        tq::prepareChildProcess(update);
        update.start(QStringLiteral("update-mime-database"), {mime});
        if (!update.waitForFinished(10000)) {
            update.kill();
            update.waitForFinished();
            TQSystemLog("update-mime-database %s did not finish", qPrintable(mime));
        }
    }
}

} // namespace

QStringList takeDocumentArguments(int *argc, char **argv)
{
    static const QRegularExpression terminal(QStringLiteral("^(tty|vt)[0-9]"));
    QStringList documents;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char *arg = argv[i];
        const bool option = arg[0] == '-' || arg[0] == '+' || arg[0] == ':' ||
                            terminal.match(QString::fromLocal8Bit(arg)).hasMatch() || !*arg;
        if (!option) {
            documents << QString::fromLocal8Bit(arg);
            continue;
        }
        argv[kept++] = argv[i];
        int values = valuesTakenBy(arg);
        if (takesOptionalNumber(arg) && i + 1 < *argc && isNumber(argv[i + 1]))
            values = 1;
        for (; values > 0 && i + 1 < *argc; --values)
            argv[kept++] = argv[++i];
    }
    for (int i = kept; i < *argc; ++i)
        argv[i] = nullptr;
    *argc = kept;
    return documents;
}

bool handOverToRunningCopy(const QStringList &documents)
{
    // One Tamarack per user and session: another copy of the user's runs when it holds the lock.
    const QString name = QLatin1String(OpenDocuments::BundleIdentifier);
    if (tq::ApplicationService::lockInstance(name))
        return false;
    // Documents go to it; without any it is activated (opened again).
    const QList<QUrl> urls = tq::urlsFromArguments(documents, QDir::currentPath());
    // A copy that is still starting owns its name on the bus in a moment.
    QElapsedTimer waited;
    waited.start();
    while (!tq::ApplicationService::isNameOwned(name) && waited.elapsed() < 30000)
        QThread::msleep(100);
    QString error;
    if (!tq::ApplicationService::openWithRunningApplication(name, urls, {}, &error)) {
        TQSystemLog("Could not reach the running Tamarack (%s); starting anyway", qPrintable(error));
        return false;
    }
    return true;
}

OpenDocuments *install(XServer *server, const StartupGate &gate)
{
    auto *opener = new OpenDocuments(server);
    opener->setServer(server);
    if (gate.defer)
        opener->setStartupGate(gate.defer, gate.noteLaunchEvent);
    opener->setTamarackRoot(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                            QStringLiteral("/../SharedSupport/Tamarack")));
    // The first-bottle window runs its program through the same dispatch.
    bottlewindows::setRunClientHandler(
        [opener](const QString &path, const QString &bottle) { opener->runClientInBottle(path, bottle); });
    // The install wizard offers the installer volumes these tools recognise.
    Q9InstallWizardController::setInstallerVolumeCheck(&CDTools::isValidInstallerVolumeRequireRemovable);

    registerDesktopEntry();
    auto *service = new tq::ApplicationService;
    service->setParent(opener);
    service->start(
        QLatin1String(OpenDocuments::BundleIdentifier),
        [opener](const QList<QUrl> &urls, const QVariantMap &platformData) { opener->openURLs(urls, platformData); },
        [](const QVariantMap &) { reopen(); });

    if (QMenu *menu = server->applicationMenu()) {
        QAction *before = menu->actions().isEmpty() ? nullptr : menu->actions().first();
        auto *open = new QAction(QCoreApplication::translate("TQServer", "Open\u2026"), menu);
        open->setObjectName(QStringLiteral("openDocument:"));
        open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
        QObject::connect(open, &QAction::triggered, opener, [opener] { opener->openDocument(); });
        menu->insertAction(before, open);
        menu->insertMenu(before, opener->recentItems()->openRecent());
        menu->insertSeparator(before);
        QObject::connect(server, &XServer::serverStarted, opener,
                         [opener] { opener->recentItems()->updateRecentItemsMenu(); });
    }

    return opener;
}

void openDocumentArguments(OpenDocuments *opener, const QStringList &documents)
{
    if (opener && !documents.isEmpty())
        opener->openURLs(tq::urlsFromArguments(documents, QDir::currentPath()), {});
}

} // namespace OpenDocumentsStartup
