#include "TQServer.h"

#include "HelperServer.h"
#include "MoveApplication.h"
#include "Preferences.h"
#include "TQApplication.h"
#include "TQLog.h"
#include "XApplication.h"

#include "SystemLog.h"
#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"
#include "environment/Environment.h"
#include "thread/MainThread.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMetaMethod>
#include <QUrl>

#include <dlfcn.h>
#include <stdexcept>

extern "C" {
extern int darwinSyncKeymap;
extern int darwinAltLIsModeSwitch;
extern int darwinAltRIsModeSwitch;
extern int darwinCommandSendsControl;
extern int darwinScrollThreshold;
extern int limitNoFile;
int QuartzModeBundleInit(void);
void xprWindowPluginPath(char *path, size_t size);
}

#include "Displays.h"

namespace {

// Key codes of the Eisu and Kana keys of Japanese keyboards: the X server never sees them.
constexpr int kEisuKeyCode = 102;
constexpr int kKanaKeyCode = 104;

// "runClient:inBottle:" -> "runClientInBottle"; a name without colons stays as it is.
QByteArray methodNameOfSelector(const QString &selector)
{
    if (!selector.contains(QLatin1Char(':')))
        return selector.toLatin1();
    const QStringList parts = selector.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QString name;
    for (int i = 0; i < parts.size(); i++)
        name += i == 0 ? parts[i] : parts[i].left(1).toUpper() + parts[i].mid(1);
    return name.toLatin1();
}

QMetaMethod findMethod(QObject *target, const QByteArray &name)
{
    const QMetaObject *meta = target->metaObject();
    QMetaMethod best;
    for (int i = 0; i < meta->methodCount(); i++) {
        QMetaMethod m = meta->method(i);
        if (m.name() == name && (!best.isValid() || m.parameterCount() > best.parameterCount()))
            best = m;
    }
    return best;
}

// Calls the method with the objects converted to its parameter types.
void invokeWithObjects(QObject *target, const QMetaMethod &method, const QVariantList &objects)
{
    QVariant values[3];
    QGenericArgument args[3];
    const int count = qMin(method.parameterCount(), 3);
    for (int i = 0; i < count; i++) {
        const QMetaType type = method.parameterMetaType(i);
        QVariant v = i < objects.size() ? objects[i] : QVariant();
        if (type.id() == QMetaType::QVariant) {
            values[i] = QVariant::fromValue(v);
        } else {
            if (!v.isValid())
                v = QVariant(type);
            else if (v.metaType() != type)
                v.convert(type);
            values[i] = v;
        }
    }
    for (int i = 0; i < count; i++) {
        const QMetaType type = method.parameterMetaType(i);
        args[i] = type.id() == QMetaType::QVariant ? QGenericArgument("QVariant", values[i].constData())
                                                   : QGenericArgument(type.name(), values[i].constData());
    }
    if (!method.invoke(target, Qt::DirectConnection, args[0], args[1], args[2]))
        TQSystemLog("%s: could not call %s\n", "performInvocationWhenXStarted", method.methodSignature().constData());
}

} // namespace

TQServer::TQServer()
{
    // Asking for the display number makes the X11 preferences register their table first;
    // the core table then replaces six of their values.
    (void)Preferences::display();
    tq::UserDefaults::standardUserDefaults()->registerDefaults(coreDefaults());
    setQuitWithoutQuery(true);
    // Every child names the product root: the engine's tools then know that they run inside
    // Tamarack's environment and need not ask the helper server for it.
    if (TQApplication *app = TQApplication::instance())
        tq::env::set(QStringLiteral("TQ_ROOT"), app->tamarackRoot());
    HelperServer::defaultHelperServer();
    CommandRunner::shared()->setDelegate(this);
    m_backgroundQueue = std::make_shared<tq::OperationQueue>();
    m_backgroundQueue->setName(QStringLiteral("com.pelbrook.Tamarack.background"));
    m_lastRestoreScreen = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

TQServer::~TQServer()
{
    CommandRunner::shared()->setDelegate(nullptr);
    if (m_windowManagerTask)
        m_windowManagerTask->disconnect(this);
    // The pasteboard proxy ends when the X server goes; one that is still there is asked to.
    if (m_pasteboardProxy)
        m_pasteboardProxy->disconnect(this);
    if (m_pasteboardProxy && m_pasteboardProxy->state() != QProcess::NotRunning) {
        m_pasteboardProxy->terminate();
        if (!m_pasteboardProxy->waitForFinished(1000))
            m_pasteboardProxy->kill();
        m_pasteboardProxy->waitForFinished(1000);
    }
}

TQServer *TQServer::shared()
{
    return qobject_cast<TQServer *>(XServer::oneXServer);
}

// ============================================================================= gate and deferral

std::shared_ptr<tq::Operation> TQServer::startXOp()
{
    std::lock_guard<std::mutex> lock(m_startXOpMutex);
    if (!m_startXOp) {
        m_startXOp = tq::makeBlockOperation([] {});
        m_startXOp->setName(QStringLiteral("startXOp"));
    }
    return m_startXOp;
}

std::shared_ptr<tq::Operation> TQServer::startedXGateOp()
{
    return startXOp();
}

bool TQServer::performSelectorWhenXStarted(const QString &selector, QObject *target, const QVariant &object)
{
    return performSelectorWhenXStarted(selector, target, object, QVariant(), QVariant());
}

bool TQServer::performSelectorWhenXStarted(const QString &selector, QObject *target, const QVariant &object1,
                                           const QVariant &object2)
{
    return performSelectorWhenXStarted(selector, target, object1, object2, QVariant());
}

bool TQServer::performSelectorWhenXStarted(const QString &selector, QObject *target, const QVariant &object1,
                                           const QVariant &object2, const QVariant &object3)
{
    if (!target)
        throw std::invalid_argument("performSelectorWhenXStarted: called without a target.");
    const QMetaMethod method = findMethod(target, methodNameOfSelector(selector));
    if (!method.isValid())
        throw std::invalid_argument(QStringLiteral("performSelectorWhenXStarted: %1 does not respond to %2.")
                                        .arg(QLatin1String(target->metaObject()->className()), selector)
                                        .toStdString());
    const int takes = method.parameterCount();
    if (object3.isValid() && takes < 3)
        throw std::invalid_argument("performSelectorWhenXStarted:forTarget:withObject1:andObject2:andObject3: "
                                    "called with three objects when the selector doesn't take a third argument.");
    if (object2.isValid() && takes < 2)
        throw std::invalid_argument("performSelectorWhenXStarted:forTarget:withObject1:andObject2: called with two "
                                    "objects when the selector doesn't take a second argument.");
    if (object1.isValid() && takes < 1)
        throw std::invalid_argument("performSelectorWhenXStarted:forTarget:withObject1:andObject2: called with an "
                                    "object when the selector doesn't take an argument.");
    const QVariantList objects{object1, object2, object3};
    QPointer<QObject> guard(target);
    auto invocation = std::make_shared<tq::InvocationOperation>(target, selector, objects, [guard, method, objects] {
        if (guard)
            invokeWithObjects(guard, method, objects);
    });
    return performInvocationWhenXStarted(invocation);
}

bool TQServer::performWhenXStarted(std::function<void()> work)
{
    return performInvocationWhenXStarted(
        std::make_shared<tq::InvocationOperation>(this, QStringLiteral("performWork"), QVariantList{}, std::move(work)));
}

bool TQServer::performInvocationWhenXStarted(const std::shared_ptr<tq::InvocationOperation> &invocation)
{
    const int state = serverState();
    if (state == Quitting || state == Ended)
        return false;
    invocation->addDependency(startedXGateOp());
    tq::OperationQueue::mainQueue().addOperation(invocation);
    return true;
}

// ============================================================================= launch

void TQServer::applicationWillFinishLaunching()
{
    PFMoveToApplicationsFolderIfNecessary();
    XServer::applicationWillFinishLaunching();
}

bool TQServer::applicationOpenUntitledFile(QObject *)
{
    setGotLaunchEvent();
    return true;
}

bool TQServer::applicationShouldHandleReopen(bool)
{
    return quitWithoutQuery();
}

void TQServer::applicationDidFinishLaunching()
{
    TQ_ASSERT_MAIN_THREAD();
    if (!m_gotLaunchEvent)
        applicationOpenUntitledFile(nullptr);

    // The front-end's keyboard and mouse settings. Keymap syncing follows a change of the host
    // layout at once.
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    darwinSyncKeymap = 1;
    darwinAltLIsModeSwitch = !defaults->boolForKey(QStringLiteral("LeftOptionSendsAlt"));
    darwinAltRIsModeSwitch = !defaults->boolForKey(QStringLiteral("RightOptionSendsAlt"));
    darwinCommandSendsControl = defaults->boolForKey(QStringLiteral("CommandSendsControl"));
    const auto threshold = int16_t(defaults->integerForKey(QStringLiteral("ScrollWheelThreshold.2")));
    darwinScrollThreshold = threshold <= 0 ? 1 : threshold;
    limitNoFile = 0;

    if (!ensureLibXplugin())
        return;
    m_finishedLaunching = true;
    setMenusEnabled(false);

    const QString firstRunVersion = defaults->stringForKey(QStringLiteral("FirstRunVersion"));
    if (firstRunVersion.compare(QLatin1String(CurrentVersion), Qt::CaseInsensitive) != 0)
        processFirstRun(!firstRunVersion.isEmpty());

    setEnvironmentVariables();
    continueLaunching();
}

void TQServer::continueLaunching()
{
    XServer::applicationDidFinishLaunching();
    m_finishedLaunching = false;
    setMenusEnabled(true);
}

QString TQServer::windowPluginPath() const
{
    char path[4096];
    xprWindowPluginPath(path, sizeof path);
    return QString::fromLocal8Bit(path);
}

bool TQServer::ensureLibXplugin()
{
    const QByteArray path = windowPluginPath().toLocal8Bit();
    bool alertMade = false;
    tq::Alert alert;
    for (;;) {
        if (void *handle = dlopen(path.constData(), RTLD_LOCAL | RTLD_LAZY)) {
            dlclose(handle);
            return true;
        }
        const char *error = dlerror();
        TQSystemLog("dlopen(\"%s\") failed: %s", path.constData(), error ? error : "");
        if (!alertMade) {
            alertMade = true;
            alert.messageText = tr("%1 cannot run because a required system component, X11, is not installed.")
                                    .arg(QStringLiteral("Tamarack"));
            alert.informativeText = tr("The window plugin (%1) is missing from the Tamarack bundle. Please "
                                       "reinstall Tamarack, then click Check Again.\n")
                                        .arg(QString::fromLocal8Bit(path));
            alert.buttons = QStringList{tr("Check Again"), tr("Quit"), tr("Help")};
        }
        const int code = tq::AlertPresenter::current().runModal(alert).code;
        if (code == tq::AlertSecondButtonReturn) {
            if (XApplication *app = application())
                app->terminate();
            return false;
        }
        if (code == tq::AlertThirdButtonReturn)
            alertShowHelp();
    }
}

bool TQServer::alertShowHelp()
{
    // The product's read-me, which says how the bundle is laid out and built.
    QDesktopServices::openUrl(QUrl::fromLocalFile(TQApplication::mainBundlePath() +
                                                  QStringLiteral("/Contents/Resources/README.md")));
    return true;
}

void TQServer::showLicense(QObject *)
{
    const QString root = TQApplication::instance() ? TQApplication::instance()->tamarackRoot() : QString();
    const QString license = root + QStringLiteral("/license.txt");
    if (root.isEmpty() || !QFileInfo(license).isFile()) {
        TQSystemLog("showLicense: %s is missing\n", qPrintable(license));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(license));
}

bool TQServer::loadDisplayBundle()
{
    return loadWindowPluginDisplayMode();
}

bool TQServer::loadWindowPluginDisplayMode()
{
    // TQ_DISPLAY_MODE=memory keeps the screens in memory (headless tests).
    if (qEnvironmentVariable("TQ_DISPLAY_MODE") == QLatin1String("memory"))
        return true;
    TQDisplayStartWatching(nullptr, nullptr);
    return QuartzModeBundleInit() != 0;
}

bool TQServer::translateEvent(const XInputEvent &event)
{
    if ((event.type == XInputEvent::KeyDown || event.type == XInputEvent::KeyUp) &&
        (event.keyCode == kEisuKeyCode || event.keyCode == kKanaKeyCode))
        return false;
    return XServer::translateEvent(event);
}

void TQServer::sendXEvent(DarwinEventRecord event)
{
    if (DarwinEventType(&event) == kQuartzEventUpdateModifiers)
        m_xKeyboardModifiers = DarwinEventGet32(&event, DARWIN_EVENT_ARG(0));
    XServer::sendXEvent(event);
}

bool TQServer::validateMenuItem(QAction *item)
{
    if (!m_menusEnabled) {
        for (QObject *p = item ? item->parent() : nullptr; p; p = p->parent())
            if (auto *menu = qobject_cast<QMenu *>(p))
                return menu->title() == QLatin1String("Help");
        return false;
    }
    return XServer::validateMenuItem(item);
}
