/* The system log: every line goes to syslog(3) and to standard error. Safe from any thread. */
#ifndef TQ_SYSTEMLOG_H
#define TQ_SYSTEMLOG_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

void TQSystemLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
void TQSystemLogV(const char *format, va_list args);

#ifdef __cplusplus
}
#endif

#endif
