#include "SystemLog.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace {
std::once_flag openOnce;
std::mutex writeMutex;

const char *programName()
{
    static std::string name = [] {
        char buf[256] = {0};
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0)
            return std::string("Tamarack");
        const char *slash = strrchr(buf, '/');
        return std::string(slash ? slash + 1 : buf);
    }();
    return name.c_str();
}
} // namespace

extern "C" void TQSystemLogV(const char *format, va_list args)
{
    std::call_once(openOnce, [] { openlog(programName(), LOG_PID, LOG_USER); });
    char line[4096];
    vsnprintf(line, sizeof line, format, args);
    size_t len = strlen(line);
    while (len > 0 && line[len - 1] == '\n')
        line[--len] = '\0';
    syslog(LOG_NOTICE, "%s", line);
    std::lock_guard<std::mutex> lock(writeMutex);
    fprintf(stderr, "%s[%d]: %s\n", programName(), (int)getpid(), line);
    fflush(stderr);
}

extern "C" void TQSystemLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    TQSystemLogV(format, args);
    va_end(args);
}
