#include "TQFBHelperDelegate.h"

#include "LaunchFeedback.h"
#include "TQFBHelperApp.h"

#include "NSWorkspace+TamarackAdditions.h"
#include "TQBundle.h"
#include "TQLog.h"
#include "TQTask.h"
#include "WineLoader.h"
#include "defaults/UserDefaults.h"
#include "helperclient/HelperServerClient.h"
#include "log/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <thread>
#include <unistd.h>

using tq::HelperServerClient;

namespace {

const char kTamarackID[] = "com.pelbrook.Tamarack";
const char kTamarackScheme[] = "com.pelbrook.private-Tamarack-app-scheme";
constexpr int kServerAttempts = 10;
// A bottle that the running application does not list (or that cannot run programs) for this
// long after the application is ready is taken as gone.
constexpr int kBottleWaitSeconds = 120;

QString stringValue(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

TQFBHelperDelegate::TQFBHelperDelegate(TQFBHelperApp *application, const QString &bundlePath)
    : m_application(application), m_bundlePath(bundlePath)
{
}

TQFBHelperDelegate::~TQFBHelperDelegate()
{
    for (TQTask *task : std::as_const(m_taskArray))
        task->disconnect(this);
}

QVariantMap TQFBHelperDelegate::infoDictionary() const
{
    const auto bundle = TQBundle::bundleWithPath(m_bundlePath);
    return bundle ? bundle->infoDictionary() : QVariantMap();
}

QStringList TQFBHelperDelegate::documentExtensions() const
{
    QStringList extensions;
    for (const QVariant &type : infoDictionary().value(QStringLiteral("CFBundleDocumentTypes")).toList()) {
        if (type.typeId() != QMetaType::QVariantMap)
            continue;
        for (const QVariant &ext : type.toMap().value(QStringLiteral("CFBundleTypeExtensions")).toList())
            if (ext.typeId() == QMetaType::QString && !extensions.contains(ext.toString()))
                extensions << ext.toString();
    }
    return extensions;
}

// ----------------------------------------------------------------------------- start-up

bool TQFBHelperDelegate::applicationWillFinishLaunching()
{
    // Wake the running application (the bus starts it when it is not running); it takes a
    // launcher's bundle for a wake-up and does nothing else with it.
    TamarackAdditions::Workspace::TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        {QUrl::fromLocalFile(m_bundlePath)}, QLatin1String(kTamarackID), QLatin1String(kTamarackScheme),
        TamarackAdditions::LaunchOptions(0x300), {});

    bool found = false;
    for (int attempt = 0; attempt < kServerAttempts && !found; ++attempt) {
        found = HelperServerClient::isAvailable();
        if (!found)
            QThread::sleep(1);
    }
    if (!found) {
        TQSystemLog("Unable to locate a Tamarack helper server.  We should really tell someone about this.\n");
        return false;
    }

    const QVariantMap info = infoDictionary();
    m_bottleName = stringValue(info, "TQHelperAppBottleName");
    if (m_bottleName.isEmpty()) {
        TQSystemLog("The launcher %s names no bottle (TQHelperAppBottleName); it runs nothing.\n",
                    qPrintable(m_bundlePath));
        return false;
    }
    int waitedAfterReady = 0;
    bool said = false;
    for (;;) {
        const HelperServerClient::Reply ready = HelperServerClient::isServerReadyForBottle(m_bottleName);
        if (ready == HelperServerClient::Reply::Yes)
            break;
        if (ready == HelperServerClient::Reply::Gone) {
            TQSystemLog("The Tamarack helper server was there, but now it's gone.\n");
            return false;
        }
        if (HelperServerClient::isServerReady() == HelperServerClient::Reply::Yes) {
            if (!said) {
                TQSystemLog("Waiting for the bottle \"%s\" of %s to be able to run programs.\n",
                            qPrintable(m_bottleName), qPrintable(m_bundlePath));
                said = true;
            }
            if (++waitedAfterReady >= kBottleWaitSeconds) {
                TQSystemLog("The bottle \"%s\" is not there or cannot run programs; %s runs nothing.\n",
                            qPrintable(m_bottleName), qPrintable(m_bundlePath));
                return false;
            }
        }
        QThread::sleep(1);
    }

    m_menuPath = stringValue(info, "TamarackHelperMenuPath");
    const QString tamarack = TamarackAdditions::Workspace::TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(
        QLatin1String(kTamarackID), QLatin1String(kTamarackScheme));
    if (!tamarack.isEmpty()) {
        m_tamarackRoot = QDir::cleanPath(tamarack + QStringLiteral("/Contents/SharedSupport/Tamarack"));
    } else {
        // The running application's root, as it tells its helpers.
        QMap<QString, QString> env;
        if (HelperServerClient::environmentForXConnection(&env) == HelperServerClient::Environment::Ready)
            m_tamarackRoot = env.value(QStringLiteral("TQ_ROOT"));
    }
    m_tqmenuPath = m_tamarackRoot + QStringLiteral("/bin/tqmenu");
    m_tqstartPath = m_tamarackRoot + QStringLiteral("/bin/tqstart");
    m_winePath = m_tamarackRoot + QStringLiteral("/bin/wine");

    startSendWndCmd();
    return true;
}

void TQFBHelperDelegate::applicationDidFinishLaunching()
{
    m_reader = std::thread([this] { monitorFeedbackSocket(); });
}

bool TQFBHelperDelegate::applicationShouldOpenUntitledFile() const
{
    return m_taskArray.isEmpty();
}

bool TQFBHelperDelegate::applicationShouldHandleReopenHasVisibleWindows(bool hasVisibleWindows)
{
    WineApplicationController *controller = m_application->wineController();
    if (controller && controller->implementsShouldHandleReopen())
        return controller->applicationShouldHandleReopenHasVisibleWindows(hasVisibleWindows);
    return true;
}

// ----------------------------------------------------------------------------- tasks

QStringList TQFBHelperDelegate::toolArguments(bool waitChildren) const
{
    QStringList args{QStringLiteral("--bottle"), m_bottleName};
    if (waitChildren)
        args << QStringLiteral("--wait-children");
    args << QStringLiteral("--enable-alt-loader") << QStringLiteral("macdrv");
    return args;
}

TQTask *TQFBHelperDelegate::createWineTaskWithLaunchPathAndArguments(const QString &path, const QStringList &arguments)
{
    QMap<QString, QString> env;
    const HelperServerClient::Environment state = HelperServerClient::environmentForXConnection(&env);
    if (state != HelperServerClient::Environment::Ready) {
        TQSystemLog("Cannot start %s: Tamarack does not answer with its display.\n", qPrintable(path));
        return nullptr;
    }
    if (startLaunchNotify())
        env.insert(QStringLiteral("TQ_SYSTRAY_SOCKET"), m_launchNotifySocketName);
    env.insert(QStringLiteral("TQ_WINDOW_TAG"), QString::number(getpid()));
    env.insert(QStringLiteral("TQ_LAUNCHER_BUNDLE_NAME"), stringValue(infoDictionary(), "CFBundleName"));
    const QString loaderSocket = wineLoaderSocket();
    if (!loaderSocket.isEmpty())
        env.insert(QStringLiteral("TQ_WINEWRAPPER_ALT_LOADER_SOCKET"), loaderSocket);

    auto *task = new TQTask(this);
    task->setLaunchPath(path);
    task->setArguments(arguments);
    task->setCurrentDirectoryPath(QDir::homePath());
    task->setStandardErrorDescriptor(STDERR_FILENO);
    task->setEnvironment(env);
    connect(task, &TQTask::didTerminate, this, &TQFBHelperDelegate::wineAppExited);
    return task;
}

QString TQFBHelperDelegate::wineLoaderSocket()
{
    const QVariant disabled = tq::UserDefaults::persistentDomainForName(QLatin1String(kTamarackID))
                                  .value(QStringLiteral("DisableWineIntegration"));
    if (disabled.isValid() && disabled.toBool())
        return {};
    if (!m_wineLoader) {
        // Wine runs inside this process only where it can: otherwise the loader is not offered
        // and the tools run Wine the usual way.
        if (m_canHostWine < 0) {
            QString reason;
            m_canHostWine = WineLoader::canHostWine(m_tamarackRoot, &reason) ? 1 : 0;
            if (!m_canHostWine)
                TQLog("Program Host offers no Wine loader: %s\n", qPrintable(reason));
        }
        if (m_canHostWine)
            m_wineLoader = WineLoader::initWithTamarackRoot(m_tamarackRoot);
    }
    return m_wineLoader ? m_wineLoader->socketPath() : QString();
}

bool TQFBHelperDelegate::launchProgramTask(TQTask *task)
{
    if (!task)
        return false;
    m_application->launchFeedback()->watchTask(task);
    QString error;
    if (!task->launch(&error)) {
        TQSystemLog("Cannot start %s: %s\n", qPrintable(task->launchPath()), qPrintable(error));
        m_application->launchFeedback()->taskEnded(task);
        task->deleteLater();
        return false;
    }
    m_taskArray.append(task);
    return true;
}

bool TQFBHelperDelegate::applicationOpenUntitledFile()
{
    if (m_menuPath.isEmpty()) {
        TQSystemLog("The launcher %s names no menu entry (TamarackHelperMenuPath); it runs nothing.\n",
                    qPrintable(m_bundlePath));
        return true;
    }
    launchProgramTask(createWineTaskWithLaunchPathAndArguments(
        m_tqmenuPath, toolArguments(true) << QStringLiteral("--start") << m_menuPath));
    return true;
}

int TQFBHelperDelegate::applicationOpenFiles(const QStringList &paths)
{
    const QStringList extensions = documentExtensions();
    bool failed = false;
    for (const QString &path : paths) {
        // The extension as it is written: a declared "txt" does not take "a.TXT".
        const QString name = QFileInfo(path).fileName();
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
        TQTask *task = nullptr;
        if (!extension.isEmpty() && extensions.contains(extension)) {
            task = createWineTaskWithLaunchPathAndArguments(
                m_tqstartPath, toolArguments(true) << QStringLiteral("--") << path);
        } else if (!m_menuPath.isEmpty()) {
            task = createWineTaskWithLaunchPathAndArguments(
                m_tqmenuPath, toolArguments(true) << QStringLiteral("--start") << m_menuPath << path);
        }
        if (!launchProgramTask(task))
            failed = true;
    }
    return failed ? NSApplicationDelegateReplyFailure : NSApplicationDelegateReplySuccess;
}

void TQFBHelperDelegate::handleGetURLEvent(const QString &url)
{
    if (url.isEmpty())
        return;
    launchProgramTask(createWineTaskWithLaunchPathAndArguments(
        m_tqstartPath, toolArguments(false) << QStringLiteral("--") << url));
}

void TQFBHelperDelegate::wineAppExited(TQTask *task)
{
    TQLog("%s ended with status %d\n", qPrintable(task->launchPath()), task->terminationStatus());
    task->disconnect(this);
    if (task == m_wndCmdTask) {
        m_wndCmdTask = nullptr;
        for (int *fd : {&m_wndCmdInput, &m_wndCmdOutput}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
    m_application->launchFeedback()->taskEnded(task);
    m_taskArray.removeAll(task);
    task->deleteLater();
    if (m_taskArray.isEmpty())
        m_application->terminate();
}

void TQFBHelperDelegate::applicationWillTerminate()
{
    m_wineLoader.reset(); // its socket file goes while it still listens
    m_stopping = true;
    if (m_reader.joinable())
        m_reader.join();
    if (!m_launchNotifySocketName.isEmpty()) {
        ::unlink(QFile::encodeName(m_launchNotifySocketName).constData());
        ::rmdir(QFile::encodeName(m_launchNotifyFolder).constData());
    }
}
