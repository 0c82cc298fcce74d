// A process that runs the alternate Wine loader for the tests: it prints the loader's socket
// path, then answers lines on its standard input ("path": the socket path or "-", "count": the
// connections held) and ends at the end of its input. It talks on copies of its standard
// input and output, which a request's hand-over replaces.
#include "WineLoader.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc != 2)
        return 2;
    FILE *commands = fdopen(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10), "r");
    FILE *answers = fdopen(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10), "w");
    if (!commands || !answers)
        return 2;
    auto loader = WineLoader::initWithTamarackRoot(QString::fromLocal8Bit(argv[1]));
    if (!loader)
        return 3;
    fprintf(answers, "%s\n", loader->socketPath().toLocal8Bit().constData());
    fflush(answers);
    char line[64];
    while (fgets(line, sizeof line, commands)) {
        if (strncmp(line, "path", 4) == 0) {
            const QByteArray path = loader->socketPath().toLocal8Bit();
            fprintf(answers, "%s\n", path.isEmpty() ? "-" : path.constData());
        } else if (strncmp(line, "count", 5) == 0) {
            fprintf(answers, "%zu\n", loader->connectionCount());
        }
        fflush(answers);
    }
    loader.reset();
    return 0;
}
