// The application's main loop: the application object, its delegate, and the launch sequence.
#include "EngineBridge.h"
#include "HelperServer.h"
#include "TQApplication.h"
#include "TQServerTamarack.h"
#include "Preferences.h"
#include "OpenDocumentsStartup.h"
#include "defaults/UserDefaults.h"

#include <memory>

#include <QTimer>

#include <csignal>

namespace {

class FrontEndServer : public XServer
{
public:
    bool loadDisplayBundle() override { return TQServer::loadWindowPluginDisplayMode(); }
};

} // namespace

extern "C" int QuartzApplicationMain(int argc, char **argv)
{
    // Threads inherit the mask of the thread that creates them: block the X server's timer
    // signal, broken pipes and the termination signals before the toolkit starts any thread,
    // so that they reach the X server thread only (the main thread watches the termination
    // signals while no server runs).
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGALRM, SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    // Without a display to show windows on there is nothing to run.
    if (!QuartzCheckHostDisplay(argc, argv))
        return 1;

    // Before anything can connect to the session bus.
    HelperServer::preventSessionBusAutolaunch();

    // The toolkit removes its own options from the argument vector the server reads later.
    (void)argc;
    // Documents and URLs on the command line are no options of the X server.
    const QStringList documents = OpenDocumentsStartup::takeDocumentArguments(&argcGlobal, argvGlobal);
    TQApplication app(argcGlobal, argvGlobal);
    const QString root = app.tamarackRoot();
    tq::setTamarackRootProvider([root] { return root; });
    if (OpenDocumentsStartup::handOverToRunningCopy(documents))
        return 0;

    // TQ_FRONTEND_ONLY runs the X display front-end's own delegate without the application
    // core (no engine, bottles or helper server; the base client from the user's files), for
    // the front-end's tests.
    std::unique_ptr<XServer> server;
    if (qEnvironmentVariableIsSet("TQ_FRONTEND_ONLY"))
        server = std::make_unique<FrontEndServer>();
    else
        server = std::make_unique<TQServerTamarack>();
    app.setXServer(server.get());
    // Documents wait behind the core's start-up gate (the bottle update), and the main window
    // is not opened for them.
    OpenDocumentsStartup::StartupGate gate;
    if (auto *core = dynamic_cast<TQServer *>(server.get()))
        gate = {[core](std::function<void()> work) { return core->performWhenXStarted(std::move(work)); },
                [core] { core->setGotLaunchEvent(); }};
    OpenDocuments *opener = OpenDocumentsStartup::install(server.get(), gate);
    if (dynamic_cast<FrontEndServer *>(server.get())) {
        Preferences::registerDefaults();
        tq::UserDefaults::standardUserDefaults()->registerDefaults(
            {{QStringLiteral("ShowModePickWindow"), QStringLiteral("NO")}});
    }

    server->applicationWillFinishLaunching();
    OpenDocumentsStartup::openDocumentArguments(opener, documents);
    XServer *delegate = server.get();
    QTimer::singleShot(0, delegate, [delegate] { delegate->applicationDidFinishLaunching(); });
    return app.exec();
}
