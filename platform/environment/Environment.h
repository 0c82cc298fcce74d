/*
 * The process environment behind one lock. The C library's getenv/setenv are not safe while
 * another thread changes the environment, and this process changes it while it runs (the child
 * environment at start-up, DISPLAY once the X server runs, http_proxy when the desktop's proxy
 * changes). Every read and write of the product's code goes through these calls, and so does
 * every snapshot taken for a child process.
 */
#ifndef TQ_ENVIRONMENT_H
#define TQ_ENVIRONMENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the variable is set (to any value, the empty one included). */
int TQEnvIsSet(const char *name);
/* A copy of the value (free it), or NULL when unset. */
char *TQEnvCopy(const char *name);
/* 0 on success. */
int TQEnvSet(const char *name, const char *value);
int TQEnvUnset(const char *name);
/* The host display this process was started on: DISPLAY as it stood before main, empty when it
 * was unset. DISPLAY itself later names the process's own X server (for its children); a
 * connection to the host made from the X server thread through it would wait for that thread. */
const char *TQEnvHostDisplay(void);

#ifdef __cplusplus
}

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace tq::env {

bool isSet(const QString &name);
QString value(const QString &name); // null when unset
void set(const QString &name, const QString &value);
void unset(const QString &name);
// The whole environment, copied at one instant.
QMap<QString, QString> snapshot();
// "NAME=value" entries of a snapshot, with the given variables replaced or added.
QStringList childEnvironment(const QMap<QString, QString> &overrides = {});
// Runs fn while holding the lock (for code that changes the environment in ways of its own,
// such as the engine's own writes). fn must not wait for another thread that reads it.
void withLock(const std::function<void()> &fn);

} // namespace tq::env
#endif

#endif
