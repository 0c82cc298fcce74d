/* Diagnostic logging: silent unless one of the environment variables TQ_LOG, TQ_DEBUGMSG or
 * DEBUG is present (with any value, also empty), read on every call. When on, the message is
 * written to the system log and standard error; when off nothing is formatted. */
#ifndef TQ_TQLOG_H
#define TQ_TQLOG_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

void TQLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
void TQLogV(const char *format, va_list args);
/* Whether TQLog writes now. */
int TQLogEnabled(void);

#ifdef __cplusplus
}
#endif

#endif
