// The application's main loop: the application object, its delegate, and the launch sequence.
#include "Preferences.h"
#include "XApplication.h"
#include "XServer.h"

#include "Displays.h"
#include "defaults/UserDefaults.h"

#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <cstring>

extern "C" int QuartzModeBundleInit(void);

namespace {

// The product's display mode is the window plugin: every top-level X window becomes a host
// window. TQ_DISPLAY_MODE=memory keeps the screens in memory instead (headless tests).
class TamarackXServer : public XServer
{
public:
    bool loadDisplayBundle() override
    {
        const char *mode = getenv("TQ_DISPLAY_MODE");
        if (mode && !strcmp(mode, "memory"))
            return true;
        TQDisplayStartWatching(nullptr, nullptr);
        return QuartzModeBundleInit() != 0;
    }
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

    // The toolkit removes its own options from the argument vector the server reads later.
    (void)argc;
    XApplication app(argcGlobal, argvGlobal);
    TamarackXServer server;
    app.setXServer(&server);

    // TEMPORARY until the application core's delegate registers its defaults table over the
    // X11 preferences: the product starts without the display-mode choice.
    Preferences::registerDefaults();
    tq::UserDefaults::standardUserDefaults()->registerDefaults({{QStringLiteral("ShowModePickWindow"), QStringLiteral("NO")}});

    server.applicationWillFinishLaunching();
    QTimer::singleShot(0, &server, [&server] { server.applicationDidFinishLaunching(); });
    return app.exec();
}
