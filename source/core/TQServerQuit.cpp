// TQServer: quitting with bottles (the decision by server state, the shutdown window and the
// shutdown of every bottle, whose answer may come later), the hooks of X11 becoming active or
// inactive (gamma, scroll acceleration), full screen, and Cut, Copy and Paste sent to the X
// server as Control-key strokes.
#include "TQServer.h"

#include "BottleCollection.h"
#include "EngineBridge.h"
#include "HIDSystemParameters.h"
#include "ShutdownController.h"
#include "XApplication.h"

#include "SystemLog.h"
#include "defaults/UserDefaults.h"

#include <QDateTime>

#include <cstring>

namespace {

tq::UserDefaults *defaults()
{
    return tq::UserDefaults::standardUserDefaults();
}

bool scrollAccelerationSwitched()
{
    return defaults()->boolForKey(QStringLiteral("DisableScrollAcceleration"));
}

QString allowGamma()
{
    return defaults()->stringForKey(QStringLiteral("AllowGamma"));
}

bool inFullScreen()
{
    TQApplication *app = TQApplication::instance();
    return app && app->isInFullScreenMode();
}

// The collection exists once the engine runs; before that there are no bottles to shut down.
BottleCollection *startedCollection()
{
    return tq::isPythonInitialized() ? BottleCollection::sharedCollection() : nullptr;
}

// The Command bits of the modifier mask (the device-independent bit and both sides).
constexpr unsigned kCommandMask = 0x100018;
constexpr unsigned kLeftControlDown = 0x40101;

} // namespace

// ============================================================================= quit

ShutdownController *TQServer::shutdownController()
{
    if (!m_shutdownController)
        m_shutdownController = new ShutdownController(this);
    return m_shutdownController;
}

XServer::TerminateReply TQServer::applicationShouldTerminate()
{
    switch (serverState()) {
    case Starting:
        // Answered by finishStartX once the server has started; no bottle is asked.
        quartzServerQuitting = 1;
        m_pendingAppQuitReply = true;
        return TerminateLater;
    case NotStarted:
        return XServer::applicationShouldTerminate();
    default:
        break;
    }
    BottleCollection *collection = startedCollection();
    if (!collection)
        return XServer::applicationShouldTerminate();

    restoreScreenConfiguration(this);
    shutdownController()->showWindow(this);
    if (m_quitting)
        return TerminateLater; // a shutdown is under way: only its window again
    m_quitting = true;
    collection->shutdownAllBottles(this, [this](bool succeeded) { replyToApplicationShouldTerminateTrampoline(succeeded); });
    return TerminateLater;
}

void TQServer::applicationShouldTerminateAgain()
{
    if (m_quitting)
        applicationShouldTerminate();
}

void TQServer::replyToApplicationShouldTerminateTrampoline(bool result)
{
    // The window goes and the flag clears whatever the answer (also when replying throws).
    struct Finish
    {
        TQServer *server;
        ~Finish()
        {
            if (server->m_shutdownController)
                server->m_shutdownController->close();
            server->m_quitting = false;
        }
    };
    XApplication *app = application();
    if (!result) {
        Finish finish{this};
        if (app)
            app->replyToApplicationShouldTerminate(false);
        return;
    }
    // The bottles are down: the base stops the X server without asking.
    bool terminate = false;
    {
        Finish finish{this};
        setQuitWithoutQuery(true);
        terminate = XServer::applicationShouldTerminate() != TerminateCancel;
    }
    if (app)
        app->replyToApplicationShouldTerminate(terminate);
}

void TQServer::applicationWillTerminate()
{
    // The engine's workers end before the interpreter and the bottles go with the process:
    // nothing queued starts any more, and the loads that run are waited for while their calls
    // to the main thread are answered.
    tq::OperationQueue::mainQueue().setSuspended(true);
    tq::OperationQueue::mainQueue().cancelAllOperations();
    m_backgroundQueue->setSuspended(true);
    m_backgroundQueue->cancelAllOperations();
    BottleCollection::stopLoading();
    if (!tq::OperationQueue::waitForWorkersToFinish(60000))
        TQSystemLog("Engine work still runs at the end of the application.");
    setApplicationIconImage(applicationIcon());
    if (scrollAccelerationSwitched()) {
        if (HIDSystemParameters *hid = hidSystemParameters())
            hid->restoreScrollAcceleration();
    }
    XServer::applicationWillTerminate();
}

void TQServer::restoreScreenConfiguration(QObject *)
{
    m_lastRestoreScreen = QDateTime::currentDateTimeUtc();
    QuartzMessageServerThread(kQuartzEventRestoreScreenConfig, 0);
    QuartzMessageServerThread(kQuartzEventGammaReset, 0);
}

// ============================================================================= activation

HIDSystemParameters *TQServer::hidSystemParameters()
{
    // No settings now: asked again at the next use.
    if (!m_hidSystemParameters)
        m_hidSystemParameters = HIDSystemParameters::create(this);
    return m_hidSystemParameters;
}

void TQServer::x11DidBecomeActive()
{
    const QString gamma = allowGamma();
    if (gamma == QLatin1String("always") || (gamma == QLatin1String("fullscreen") && inFullScreen()))
        QuartzMessageServerThread(kQuartzEventGammaOn, 0);
    if (scrollAccelerationSwitched()) {
        if (HIDSystemParameters *hid = hidSystemParameters())
            hid->disableScrollAcceleration();
    }
}

void TQServer::x11DidResignActive()
{
    XServer::x11DidResignActive();
    if (scrollAccelerationSwitched()) {
        if (HIDSystemParameters *hid = hidSystemParameters())
            hid->restoreScrollAcceleration();
    }
}

void TQServer::applicationWillBecomeActive()
{
    if (scrollAccelerationSwitched()) {
        if (HIDSystemParameters *hid = hidSystemParameters())
            hid->refresh();
    }
    XServer::applicationWillBecomeActive();
}

void TQServer::applicationWillResignActive()
{
    XServer::applicationWillResignActive();
    if (scrollAccelerationSwitched()) {
        if (HIDSystemParameters *hid = hidSystemParameters())
            hid->restoreScrollAcceleration();
    }
}

void TQServer::applicationDidHide()
{
    if (serverState() == Running)
        XServer::applicationDidHide();
}

void TQServer::applicationDidUnhide()
{
    if (serverState() == Running)
        XServer::applicationDidUnhide();
}

// ============================================================================= full screen

bool TQServer::applicationShouldEnterFullscreenMode()
{
    const double coolOff = defaults()->doubleForKey(QStringLiteral("FullScreenCoolOffSeconds"));
    const double since = m_lastRestoreScreen.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    return since > coolOff;
}

void TQServer::applicationDidEnterFullscreenMode()
{
    if (allowGamma() == QLatin1String("fullscreen"))
        QuartzMessageServerThread(kQuartzEventGammaOn, 0);
}

void TQServer::applicationDidExitFullscreenMode()
{
    if (allowGamma() == QLatin1String("fullscreen"))
        QuartzMessageServerThread(kQuartzEventGammaOff, 0);
}

// ============================================================================= clipboard keys

// With "ForwardClipboardActions" off, Cut, Copy and Paste do nothing in X11.
void TQServer::cut()
{
    if (defaults()->boolForKey(QStringLiteral("ForwardClipboardActions")))
        sendControlKeyToX(7); // X
}

void TQServer::copy()
{
    if (defaults()->boolForKey(QStringLiteral("ForwardClipboardActions")))
        sendControlKeyToX(8); // C
}

void TQServer::paste()
{
    if (defaults()->boolForKey(QStringLiteral("ForwardClipboardActions")))
        sendControlKeyToX(9); // V
}

void TQServer::sendControlKeyToX(unsigned keyCode)
{
    DarwinEventRecord press;
    memset(&press, 0, sizeof press);
    // Over the menu bar the keys belong to the desktop: nothing is sent.
    if (!getMousePosition(&press, nullptr))
        return;
    const DarwinEventRecord positioned = press;
    auto modifiers = [&](unsigned mask) {
        DarwinEventRecord e = positioned;
        e.bytes[0] = kQuartzEventUpdateModifiers;
        DarwinEventSet32(&e, 8, kQuartzEventUpdateModifiers);
        DarwinEventSet32(&e, DARWIN_EVENT_ARG(0), mask);
        sendXEvent(e);
    };
    auto key = [&](uint8_t type) {
        DarwinEventRecord e = positioned;
        e.bytes[0] = type;
        e.bytes[1] = uint8_t(keyCode);
        sendXEvent(e);
    };

    const unsigned held = m_xKeyboardModifiers;
    unsigned restore = held;
    if (held & kCommandMask) {
        modifiers(held & ~kCommandMask);
        modifiers(held);
        restore = m_xKeyboardModifiers & 0xFFEFFFE7u;
    }
    modifiers(0);
    modifiers(kLeftControlDown);
    key(2);
    key(3);
    modifiers(restore);
}
