#include "OpenDocuments.h"

#include "BottleWindows.h"
#include "BottleWork.h"

#include "ProgramsFolder.h"

#include "BottleCollection.h"
#include "CDTools.h"
#include "CommandRunner.h"
#include "EngineBridge.h"
#include "NSFileManager+TamarackAdditions.h"
#include "NSString+TamarackAdditions.h"
#include "Q9InstallWizardController.h"
#include "SelectBottleController.h"
#include "TQBundle.h"
#include "XServer.h"
#include "alerts/AlertQueue.h"
#include "defaults/UserDefaults.h"
#include "log/SystemLog.h"
#include "plist/PropertyList.h"
#include "thread/MainThread.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <utility>

#include <unistd.h>

#include "bundles/ApplicationRegistry.h"

using TamarackAdditions::stringQuotedForBash;
using TamarackAdditions::tq_fileManager;

namespace {

bool hasControlCharacters(const QString &text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

QString bottleArgument(const QString &bottle)
{
    return bottle.isEmpty() ? QStringLiteral("--bottle default")
                            : QStringLiteral("--bottle ") + stringQuotedForBash(bottle);
}

QString tr(const char *text)
{
    return QCoreApplication::translate("TQServer", text);
}

// A name as it can be shown on one line: control characters as their %XX escapes.
QString shownName(const QString &name)
{
    QString shown;
    for (QChar c : name.left(200)) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

// What keeps a path from going on a command line, or an empty text: it must be absolute and
// free of control characters (no file name holds a NUL; a line break would end the line).
QString problemWithPath(const QString &path)
{
    if (path.contains(QChar(0)))
        return tr("Its name holds a null character (%00), which no file name can hold.");
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        return tr("Its name holds a line break, which Tamarack cannot pass on to a Windows program.");
    if (hasControlCharacters(path))
        return tr("Its name holds control characters, which Tamarack cannot pass on to a Windows program.");
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return tr("Documents are opened by their absolute path.");
    return QString();
}

bool usablePath(const QString &path)
{
    const QString problem = problemWithPath(path);
    if (!problem.isEmpty()) {
        TQSystemLog("Not opening \"%s\": %s", qPrintable(shownName(path)), qPrintable(problem));
        return false;
    }
    return true;
}

// The alert of a document that cannot be opened at all, with what is wrong with it.
void refuseDocument(const QString &name, const QString &problem)
{
    TQSystemLog("Not opening \"%s\": %s", qPrintable(shownName(name)), qPrintable(problem));
    tq::Alert alert;
    alert.messageText = tr("Tamarack cannot open \u201c%1\u201d.").arg(shownName(name));
    alert.informativeText = problem;
    tq::AlertQueue::shared().post(alert);
}

QString localHostName()
{
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? QString::fromLocal8Bit(name) : QString();
}

// The path of a file URL, or an empty one (with *problem set) for one that names no usable file
// of this computer: a URL with another computer's name as its host is not a local path.
QString localPathOfURL(const QUrl &url, QString *problem)
{
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
        host.compare(localHostName(), Qt::CaseInsensitive) != 0) {
        *problem = tr("It is on the computer \u201c%1\u201d; Tamarack opens files of this computer only.")
                       .arg(shownName(host));
        return QString();
    }
    const QString path = QDir::cleanPath(QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8()));
    *problem = problemWithPath(path);
    return problem->isEmpty() ? path : QString();
}

// The bottle name of a request's platform data, or null. A value that cannot be a bottle name
// refuses the request (*ok false).
QString bottleNameFromPlatformData(const QVariantMap &platformData, bool *ok)
{
    *ok = true;
    const QVariant value = platformData.value(QStringLiteral("BtNm"));
    if (!value.isValid())
        return QString();
    const QString name = value.toString();
    if (value.typeId() != QMetaType::QString || name.isEmpty() || name.contains(QLatin1Char('/')) ||
        hasControlCharacters(name) || name.startsWith(QLatin1Char('.'))) {
        TQSystemLog("Ignoring a request that names no usable bottle (BtNm \"%s\")",
                    qPrintable(name.left(100)));
        *ok = false;
    }
    return name;
}

} // namespace

OpenDocuments::OpenDocuments(QObject *parent) : QObject(parent)
{
    m_recentItems.setOpenHandler([this](const QString &path, const QString &bottle) {
        runClientInBottle(path, bottle);
    });
}

OpenDocuments::~OpenDocuments() = default;

void OpenDocuments::setServer(XServer *server)
{
    if (m_server)
        disconnect(m_server, nullptr, this, nullptr);
    m_server = server;
    if (server)
        connect(server, &XServer::serverStarted, this, &OpenDocuments::runDeferred, Qt::QueuedConnection);
}

QString OpenDocuments::tqstartPath() const
{
    return m_root + QStringLiteral("/bin/tqstart");
}

QString OpenDocuments::winePath() const
{
    return m_root + QStringLiteral("/bin/wine");
}

// ----------------------------------------------------------------------------- requests from outside

bool OpenDocuments::applicationOpenFile(const QString &path, const QString &bottleName)
{
    m_gotLaunchEvent = true;
    if (m_noteLaunchEvent)
        m_noteLaunchEvent();
    return performWhenXStarted([this, path, bottleName] { runClientInBottle(path, bottleName); });
}

void OpenDocuments::handleGetURLEvent(const QString &urlText, const QString &bottleName)
{
    const QUrl url(urlText, QUrl::StrictMode);
    if (!urlText.isEmpty() && url.isValid() &&
        url.scheme().compare(QLatin1String(TrellisURLScheme), Qt::CaseInsensitive) == 0) {
        openTrellisLauncherWithURL(url);
        return;
    }
    m_gotLaunchEvent = true;
    if (m_noteLaunchEvent)
        m_noteLaunchEvent();
    if (urlText.isEmpty())
        return;
    if (!url.isValid() || url.scheme().isEmpty() || hasControlCharacters(urlText)) {
        TQSystemLog("Ignoring a URL that does not parse: %s", qPrintable(urlText.left(200)));
        return;
    }
    if (url.scheme().compare(QLatin1String(PrivateURLScheme), Qt::CaseInsensitive) == 0)
        return;
    const QString line = QStringLiteral("%1 %2 --wait-children -- %3")
                             .arg(stringQuotedForBash(tqstartPath()), bottleArgument(bottleName),
                                  stringQuotedForBash(urlText));
    performWhenXStarted([this, line] { forkExecCommand(line); });
}

void OpenDocuments::openURLs(const QList<QUrl> &urls, const QVariantMap &platformData)
{
    bool ok = true;
    const QString bottle = bottleNameFromPlatformData(platformData, &ok);
    if (!ok)
        return;
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            QString problem;
            const QString path = localPathOfURL(url, &problem);
            if (problem.isEmpty())
                applicationOpenFile(path, bottle);
            else
                refuseDocument(url.toString(QUrl::FullyEncoded | QUrl::RemoveUserInfo), problem);
        } else {
            handleGetURLEvent(url.toString(QUrl::FullyEncoded), bottle);
        }
    }
}

// ----------------------------------------------------------------------------- dispatch

void OpenDocuments::runClientInBottlePlain(const QString &path, const QString &bottle)
{
    if (!usablePath(path))
        return;
    const QString line = QStringLiteral("%1 %2 --wait-children --untrusted %3")
                             .arg(stringQuotedForBash(tqstartPath()), bottleArgument(bottle),
                                  stringQuotedForBash(path));
    forkExecCommandWithArgs(line, {{QStringLiteral("icon"), path}, {QStringLiteral("doc"), path}});
    m_recentItems.addToRecentItemsBottle(path, bottle);
}

QString OpenDocuments::bottleArgumentForPath(const QString &path, const QString &bottle) const
{
    if (!bottle.isEmpty())
        return bottleArgument(bottle);
    QString chosen = firstRunnableBottleContaining(path);
    if (chosen.isEmpty()) {
        if (installExeFiles())
            return QString();
        chosen = defaultBottleThatCanRun();
        if (chosen.isEmpty()) {
            const QStringList runnable = runnableBottles();
            if (runnable.size() == 1)
                chosen = runnable.first();
        }
    }
    return chosen.isEmpty() ? QString() : bottleArgument(chosen);
}

void OpenDocuments::runClientInBottle(const QString &path, const QString &bottle)
{
    TQ_ASSERT_MAIN_THREAD();
    if (!usablePath(path))
        return;
    const QString arg = bottleArgumentForPath(path, bottle);
    const QFileInfo info(path);
    const QString name = info.fileName().toLower();
    const QString ext = info.suffix().toLower();
    const QVariantMap iconAndDoc{{QStringLiteral("icon"), path}, {QStringLiteral("doc"), path}};

    if (name == QLatin1String("setup.exe") || name == QLatin1String("setuppls.exe") ||
        name == QLatin1String("setupse.exe") || name == QLatin1String("autorun.inf") || ext == QLatin1String("msi")) {
        openAutoPlayInstallerWizardForVolume(path);
    } else if ((ext == QLatin1String("lnk") || ext == QLatin1String("exe")) && !arg.isEmpty()) {
        QVariantMap args = iconAndDoc;
        args.insert(QStringLiteral("workdir"), info.absolutePath());
        forkExecCommandWithArgs(QStringLiteral("%1 %2 %3 %4")
                                    .arg(stringQuotedForBash(winePath()), arg,
                                         ext == QLatin1String("lnk") ? QStringLiteral("--start") : QStringLiteral("--"),
                                         stringQuotedForBash(path)),
                                args);
    } else if (ext == QLatin1String("lnk") || ext == QLatin1String("exe")) {
        if (ext == QLatin1String("exe") && installExeFiles())
            openAutoPlayInstallerWizardForVolume(path);
        else if (bottleCount() > 0)
            openRunCommandWithFile(path);
        else
            openNoBottleWithFile(path);
    } else if (ext == QLatin1String("tqarchive")) {
        importBottleArchiveFromURL(QUrl::fromLocalFile(path));
    } else if (ext == QLatin1String("q9p") || ext == QLatin1String("trl") || ext == QLatin1String("trl-tamarack")) {
        openAutoPlayInstallerWizardForQ9P(path);
    } else if (auto bundle = TQBundle::bundleWithPath(path)) {
        const QVariantMap bundleInfo = bundle->infoDictionary();
        if (bundleInfo.contains(QStringLiteral("TamarackHelperMenuPath")))
            return; // a generated launcher waking the application
        if (bundleInfo.contains(QStringLiteral("TamarackHelperCommand")))
            runHelperBundle(path, bundleInfo);
        else
            TQSystemLog("Tamarack got non-Tamarack bundle as document: %s\n", qPrintable(path));
    } else if (isValidInstallerVolume(path)) {
        openAutoPlayInstallerWizardForVolume(path);
    } else {
        runClientInBottlePlain(path, bottle);
        return; // the plain form added it
    }
    m_recentItems.addToRecentItemsBottle(path, bottle);
}

// The command of a launcher runs only for launchers this product generated in its programs
// folder: any other bundle could carry any shell command.
void OpenDocuments::runHelperBundle(const QString &path, const QVariantMap &info)
{
    const QString identifier = info.value(QStringLiteral("CFBundleIdentifier")).toString();
    const QVariant command = info.value(QStringLiteral("TamarackHelperCommand"));
    const QString folder = programsFolder();
    auto fm = tq_fileManager();
    const bool ours = identifier.startsWith(QLatin1String(HelperIdentifierPrefix)) && !folder.isEmpty() &&
                      fm.isFileInDirectory(path, folder) && !fm.isSameFileAsFile(path, folder);
    if (!ours || command.typeId() != QMetaType::QString) {
        TQSystemLog("Ignoring the command of %s: only launchers that Tamarack made in its programs "
                    "folder (%s) run commands\n",
                    qPrintable(path), qPrintable(folder));
        return;
    }
    forkExecCommandWithArgs(command.toString(), {{QStringLiteral("icon"), path}, {QStringLiteral("doc"), path}});
}

// ----------------------------------------------------------------------------- install wizard

void OpenDocuments::openAutoPlayInstallerWizardForQ9P(const QString &path)
{
    if (wizardInstallStarted()) {
        wizardBringToFrontAndBeep();
        return;
    }
    wizardAutoPlayWithAutorunFile(path);
}

bool OpenDocuments::openAutoPlayInstallerWizardForVolume(const QString &path)
{
    if (wizardIsWindowLoaded() && wizardInstallStarted())
        return false;
    if (!isValidInstallerVolume(path))
        return false;
    wizardAutoPlay(path);
    return true;
}

// ----------------------------------------------------------------------------- the "Open" panel

void OpenDocuments::openDocument()
{
    TQ_ASSERT_MAIN_THREAD();
    SelectBottleController chooser;
    QFileDialog panel;
    chooser.attachToPanel(&panel);
    panel.setWindowTitle(tr("Open"));
    panel.setDirectory(QDir::homePath());
    panel.setLabelText(QFileDialog::Accept, tr("Open"));
    if (panel.exec() != QDialog::Accepted)
        return;
    const BottleRef bottle = chooser.selectedBottle();
    const QString name = bottle ? bottle->name() : QString();
    for (const QString &file : panel.selectedFiles())
        runClientInBottle(QDir::cleanPath(QFileInfo(file).absoluteFilePath()), name);
}

QStringList OpenDocuments::fileTypesForBottle(const BottleRef &bottle)
{
    if (!bottle)
        return {};
    return fileTypesForBottlePrefix(bottle->winePrefix(), bottle->name());
}

QStringList OpenDocuments::fileTypesForBottlePrefix(const QString &winePrefix, const QString &bottleName)
{
    const QString file = winePrefix + QStringLiteral("/desktopdata/tqassoc/tqassoc_macosx.plist");
    const QFileInfo info(QFileInfo(file).canonicalFilePath());
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return {};
    QString error;
    const auto plist = tq::PropertyList::readFile(info.filePath(), nullptr, &error);
    if (!plist) {
        TQSystemLog("Failed to parse tqassoc plist %s: %s\n", qPrintable(file), qPrintable(error));
        return {};
    }
    if (plist->typeId() != QMetaType::QVariantMap)
        return {};
    QStringList types;
    const QVariantMap top = plist->toMap();
    for (const QVariant &value : top) {
        const QVariantMap entry = value.toMap();
        if (entry.value(QStringLiteral("Description")).toString().compare(bottleName, Qt::CaseInsensitive) != 0)
            continue;
        const QVariantMap assocs = entry.value(QStringLiteral("Extension Associations/")).toMap();
        for (auto it = assocs.constBegin(); it != assocs.constEnd(); ++it) {
            const QVariant ext = it.value().toMap().value(QStringLiteral("Extension"));
            if (ext.isValid())
                types << ext.toString();
            else
                types << it.key().section(QLatin1Char('/'), 0, 0).mid(1);
        }
    }
    return types;
}

// ----------------------------------------------------------------------------- the product's effects

BottleCollection *OpenDocuments::startedCollection()
{
    return tq::isPythonInitialized() ? BottleCollection::sharedCollection() : nullptr;
}

void OpenDocuments::forkExecCommandWithArgs(const QString &commandLine, const QVariantMap &args)
{
    CommandRunner::shared()->forkExecCommandWithArgs(commandLine, args);
}

bool OpenDocuments::performWhenXStarted(std::function<void()> fn)
{
    if (m_defer)
        return m_defer(std::move(fn));
    const int state = m_server ? m_server->serverState() : int(XServer::Running);
    if (state == XServer::Quitting || state == XServer::Ended)
        return false;
    m_deferred << std::move(fn);
    if (state == XServer::Running)
        QTimer::singleShot(0, this, &OpenDocuments::runDeferred);
    return true;
}

void OpenDocuments::runDeferred()
{
    if (m_server && m_server->serverState() != XServer::Running)
        return;
    const auto pending = std::exchange(m_deferred, {});
    for (const auto &fn : pending)
        fn();
}

QString OpenDocuments::firstRunnableBottleContaining(const QString &path) const
{
    BottleCollection *collection = OpenDocuments::startedCollection();
    if (!collection)
        return QString();
    const auto canRun = collection->canRunFilterPredicate();
    for (const BottleRef &bottle : collection->bottleList())
        if (bottle && (!canRun || canRun(bottle)) && bottle->fileIsInBottle(path))
            return bottle->name();
    return QString();
}

QString OpenDocuments::defaultBottleThatCanRun() const
{
    BottleCollection *collection = OpenDocuments::startedCollection();
    const BottleRef bottle = collection ? collection->getDefaultBottle() : BottleRef();
    return bottle && bottle->canRunCommands() ? bottle->name() : QString();
}

QStringList OpenDocuments::runnableBottles() const
{
    QStringList names;
    BottleCollection *collection = OpenDocuments::startedCollection();
    if (!collection)
        return names;
    const auto canRun = collection->canRunFilterPredicate();
    for (const BottleRef &bottle : collection->bottleList())
        if (bottle && (!canRun || canRun(bottle)))
            names << bottle->name();
    return names;
}

int OpenDocuments::bottleCount() const
{
    BottleCollection *collection = OpenDocuments::startedCollection();
    return collection ? collection->countOfBottleList() : 0;
}

bool OpenDocuments::installExeFiles() const
{
    auto *defaults = tq::UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("InstallExeFiles");
    return defaults->objectForKey(key).isValid() ? defaults->boolForKey(key) : true;
}

bool OpenDocuments::isValidInstallerVolume(const QString &path) const
{
    return CDTools::isValidInstallerVolume(path);
}

QString OpenDocuments::programsFolder() const
{
    return programs::ProgramsFolder::getProgramsFolder();
}

bool OpenDocuments::wizardIsWindowLoaded() const
{
    Q9InstallWizardController *wizard = Q9InstallWizardController::existingWizard();
    return wizard && wizard->isWindowLoaded();
}

bool OpenDocuments::wizardInstallStarted() const
{
    Q9InstallWizardController *wizard = Q9InstallWizardController::existingWizard();
    return wizard && wizard->installStarted();
}

void OpenDocuments::wizardBringToFrontAndBeep()
{
    Q9InstallWizardController *wizard = Q9InstallWizardController::sharedWizard();
    if (QWidget *window = wizard->window()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    QApplication::beep();
}

void OpenDocuments::wizardAutoPlayWithAutorunFile(const QString &path)
{
    Q9InstallWizardController::sharedWizard()->autoPlayWithAutorunFile(path);
}

void OpenDocuments::wizardAutoPlay(const QString &path)
{
    Q9InstallWizardController::sharedWizard()->autoPlay(path);
}

void OpenDocuments::importBottleArchiveFromURL(const QUrl &url)
{
    TQSystemLog("Main window: import of the bottle archive %s into a new bottle\n", qPrintable(url.toLocalFile()));
    bottlewindows::importBottleArchive(bottlewindows::shownMainWindow(), url, bottlewindows::mainWindowPoster());
}

void OpenDocuments::openRunCommandWithFile(const QString &path)
{
    bottlewindows::openRunCommand({}, path);
}

void OpenDocuments::openNoBottleWithFile(const QString &path)
{
    bottlewindows::openNoBottle(path);
}

void OpenDocuments::openTrellisLauncherWithURL(const QUrl &url)
{
    const QString launcher = QCoreApplication::applicationDirPath() +
                             QStringLiteral("/../Resources/Tamarack Trellis Launcher.app");
    if (!QFileInfo(launcher).isDir())
        return;
    QString error;
    if (!tq::ApplicationRegistry::openApplication(QDir::cleanPath(launcher), {url}, nullptr, &error))
        TQSystemLog("Cannot open %s with the Trellis Launcher: %s", qPrintable(url.toString()), qPrintable(error));
}
