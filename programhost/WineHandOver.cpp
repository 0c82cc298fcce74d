// The hand-over of a claimed request: the process takes the request's working folder,
// environment and descriptors, and Wine's entry point runs on the request's thread. Wine 8
// starts without re-executing itself when "WINELOADERNOEXEC" is set, takes the Wine server
// connection from "WINESERVERSOCKET", finds the address ranges reserved for it through the
// executable's `wine_main_preload_info`, and starts its own helper processes with the loader
// named by "WINELOADER" (the real Wine, never this executable). When Wine ends the process,
// its exit status is written to the wait-child pipe, where the requester waits for it.
#include "WineLoaderClientConnection.h"

#include "WineLoader.h"

#include "log/SystemLog.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kHandle[] = "WineLoaderClientConnection::handleConnection";
const char *const kSkippedNames[] = {"WINE_WAIT_CHILD_PIPE", "TQ_ALT_LOADER_SOCKET"};

using WineMain = void (*)(int, char **, char **);

int g_waitChildPipe = -1;

// At the process's end (Wine ends it with the program's exit status): the status, as a 4-byte
// integer in this machine's byte order, to the requester waiting on the pipe.
void reportExitStatus(int status, void *)
{
    if (g_waitChildPipe < 0)
        return;
    const int32_t value = status;
    (void)!::write(g_waitChildPipe, &value, sizeof value);
}

bool skipped(const char *name, size_t length)
{
    for (const char *s : kSkippedNames)
        if (strlen(s) == length && strncmp(s, name, length) == 0)
            return true;
    return false;
}

} // namespace

void WineLoaderClientConnection::handOver(void *library, const QString &libraryPath, Buffer &directory,
                                          Buffer &environment, Buffer &arguments, std::vector<int> &fds)
{
    // The address ranges were reserved when the process started; Wine looks them up itself.
    struct Range { void *base; size_t size; };
    auto *published = static_cast<const Range *const *>(::dlsym(RTLD_DEFAULT, "wine_main_preload_info"));
    if (!published || !*published)
        TQSystemLog("Failed to find mmap symbols in %s: %s\n", qPrintable(libraryPath),
                    "no address ranges were reserved for Wine in this process");

    if (directory.length > 0 && ::chdir(directory.data.get()) != 0)
        TQSystemLog("%s: cannot change to the working directory %s; errno %d\n", kHandle, directory.data.get(), errno);
    directory.data.reset();

    for (uint64_t at = 0; at < environment.length;) {
        const char *entry = environment.data.get() + at;
        const size_t length = strlen(entry);
        at += length + 1;
        const char *equals = strchr(entry, '=');
        if (!equals) {
            TQSystemLog("%s: environment buffer has malformed string: %s\n", kHandle, entry);
            return;
        }
        const size_t nameLength = size_t(equals - entry);
        if (nameLength == 0 || skipped(entry, nameLength))
            continue;
        const std::string name(entry, nameLength);
        ::setenv(name.c_str(), equals + 1, 1);
    }
    environment.data.reset();

    std::vector<char *> argv;
    for (uint64_t at = 0; at < arguments.length;) {
        char *argument = arguments.data.get() + at;
        argv.push_back(argument);
        at += strlen(argument) + 1;
    }
    QByteArray defaultLoader;
    if (argv[0][0] == '\0') {
        if (const char *named = getenv("WINELOADER"))
            defaultLoader = named;
        else if (auto loader = m_loader.lock())
            defaultLoader = QFile::encodeName(loader->tamarackRoot() + QStringLiteral("/bin/wineloader"));
        if (defaultLoader.isEmpty()) {
            TQSystemLog("failed to construct wineloader path string\n");
            return;
        }
        argv[0] = defaultLoader.data();
    }
    argv.push_back(nullptr);

    for (int i = 0; i < 3; ++i) {
        if (fds[i] != i) {
            ::dup2(fds[i], i);
            ::close(fds[i]);
        } else {
            ::fcntl(i, F_SETFD, 0);
        }
        fds[i] = -1;
    }
    const int serverSocket = fds[3];
    if (::fcntl(serverSocket, F_SETFD, FD_CLOEXEC) != 0)
        TQSystemLog("%s: failed to set received Wine server socket to close-on-exec; errno %d\n", kHandle, errno);
    ::setenv("WINESERVERSOCKET", std::to_string(serverSocket).c_str(), 1);
    if (fds.size() == 5) {
        // Read by this process alone (at its end): Wine's own children do not inherit it.
        g_waitChildPipe = fds[4];
        ::setenv("WINE_WAIT_CHILD_PIPE", std::to_string(fds[4]).c_str(), 1);
        ::on_exit(reportExitStatus, nullptr);
    }
    // Wine starts here, in this process, and its helper processes start from the real Wine.
    ::setenv("WINELOADERNOEXEC", "1", 1);
    if (!getenv("WINELOADER"))
        ::setenv("WINELOADER", argv[0], 1);
    fds.clear(); // Wine owns them now

    auto wineMain = reinterpret_cast<WineMain>(::dlsym(library, WineLoader::wineEntryPoint()));
    wineMain(int(argv.size() - 1), argv.data(), environ);
    fprintf(stderr, "%s: %s failed: %s", kHandle, WineLoader::wineEntryPoint(), "it returned");
}
