// Tamarack CD Helper: started at login (or by Tamarack) without a window. The instance started so
// copies itself into the user's temporary-items folder, starts the copy and ends; the copy owns
// the helper's identifier on the session bus (so that Tamarack finds the running instance),
// watches the mounted volumes for Windows installers, and ends on the action "quit"
// (org.freedesktop.Application.ActivateAction), SIGTERM, SIGINT or SIGHUP, and when its session
// bus goes away.
#include "CDHelper.h"
#include "CDHelperDelegate.h"
#include "EngineBridge.h"
#include "TQSetupLib.h"

#include "appservice/ApplicationService.h"
#include "bundles/ApplicationRegistry.h"
#include "defaults/UserDefaults.h"
#include "log/SystemLog.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    (void)!write(g_signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    // A parent that blocks the ending signals passes its mask on: unblocked before any thread
    // starts (threads inherit the mask), or the helper would never see them.
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, sig);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);

    // Without a display (a session with no desktop yet) the helper still follows the volumes;
    // it has nowhere to ask, then.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CDHelper app(argc, argv);
    CDHelperDelegate *delegate = app.helperDelegate();
    for (const QString &argument : app.arguments().mid(1)) {
        const QUrl url(argument);
        delegate->applicationOpenFile(url.isLocalFile() ? url.toLocalFile() : argument);
    }
    if (!delegate->isTempDirInstance()) {
        delegate->applicationDidFinishLaunching();
        return app.exec();
    }

    QString id = tq::ApplicationRegistry::infoDictionary(CDHelper::bundlePath())
                     .value(QStringLiteral("CFBundleIdentifier"))
                     .toString();
    if (id.isEmpty())
        id = QStringLiteral("com.pelbrook.TamarackCDHelper");
    tq::UserDefaults::setStandardDomain(id);
    tq::setTamarackRootProvider([&app] { return app.tamarackRoot(); });

    if (socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        std::signal(SIGHUP, onSignal);
    }

    tq::ApplicationService service;
    service.setActionHandler([](const QString &action) {
        if (action != QLatin1String("quit"))
            return false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        return true;
    });
    // Another instance may own the name: this one then waits behind it on the bus until it
    // is asked to quit.
    if (!service.start(id, {}, {}) && !service.ownsName())
        TQSystemLog("%s: another instance runs; waiting behind it", qPrintable(id));
    // The session ends with its bus: so does the helper.
    QTimer sessionCheck;
    QObject::connect(&sessionCheck, &QTimer::timeout, &app, [] {
        if (!QDBusConnection::sessionBus().isConnected())
            QCoreApplication::quit();
    });
    sessionCheck.start(2000);
    delegate->applicationDidFinishLaunching();
    return app.exec();
}
