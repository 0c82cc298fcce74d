// tqhelperenv: writes the environment in which programs reach the running Tamarack's X server,
// as the helper server answers it, one "NAME=value" entry after another, each ended by a NUL
// byte. The engine's tools started outside Tamarack run their programs in it.
// With --start, a Tamarack that does not run is started through the session bus first, and
// its display is waited for.
// Exit status: 0 written; 2 no Tamarack answers on the session bus (and none could be started);
// 3 Tamarack is still starting (its X server has not started yet).
#include "appservice/ApplicationService.h"
#include "helperclient/HelperServerClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <cstring>

using tq::HelperServerClient;

namespace {

constexpr int kStartWaitMs = 150000;

int write(const QMap<QString, QString> &env)
{
    for (auto it = env.begin(); it != env.end(); ++it) {
        const QByteArray entry = (it.key() + QLatin1Char('=') + it.value()).toLocal8Bit();
        fwrite(entry.constData(), 1, size_t(entry.size()) + 1, stdout);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        printf("usage: tqhelperenv [--start]\n"
               "Writes the running Tamarack's environment for X programs (NAME=value, NUL-ended);\n"
               "with --start, starts Tamarack first when it does not run.\n");
        return 0;
    }
    const bool start = argc > 1 && !strcmp(argv[1], "--start");
    QCoreApplication app(argc, argv);
    QMap<QString, QString> env;
    HelperServerClient::Environment state = HelperServerClient::environmentForXConnection(&env);
    if (state == HelperServerClient::Environment::Ready)
        return write(env);
    if (state == HelperServerClient::Environment::NotReady || !start)
        return state == HelperServerClient::Environment::NotReady ? 3 : 2;
    // Nobody answers: start Tamarack, then wait until its X server runs.
    if (!tq::ApplicationService::startApplication(QStringLiteral("com.pelbrook.Tamarack"), nullptr, kStartWaitMs))
        return 2;
    const QDeadlineTimer deadline(kStartWaitMs);
    while (!deadline.hasExpired()) {
        state = HelperServerClient::environmentForXConnection(&env);
        if (state == HelperServerClient::Environment::Ready)
            return write(env);
        QThread::msleep(250);
    }
    return 3;
}
