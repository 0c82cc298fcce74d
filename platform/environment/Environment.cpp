#include "environment/Environment.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <mutex>

extern char **environ;

namespace {

// Recursive: the engine's writes run under withLock, and nothing stops a caller there from
// reading a value too.
std::recursive_mutex &envMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Read while the static objects are made, before main can change DISPLAY.
const QByteArray hostDisplay = qgetenv("DISPLAY");

} // namespace

extern "C" const char *TQEnvHostDisplay(void)
{
    return hostDisplay.constData();
}

extern "C" int TQEnvIsSet(const char *name)
{
    std::lock_guard<std::recursive_mutex> lock(envMutex());
    return getenv(name) != nullptr;
}

extern "C" char *TQEnvCopy(const char *name)
{
    std::lock_guard<std::recursive_mutex> lock(envMutex());
    const char *value = getenv(name);
    return value ? strdup(value) : nullptr;
}

extern "C" int TQEnvSet(const char *name, const char *value)
{
    std::lock_guard<std::recursive_mutex> lock(envMutex());
    return setenv(name, value, 1);
}

extern "C" int TQEnvUnset(const char *name)
{
    std::lock_guard<std::recursive_mutex> lock(envMutex());
    return unsetenv(name);
}

namespace tq::env {

bool isSet(const QString &name)
{
    return TQEnvIsSet(name.toLocal8Bit().constData());
}

QString value(const QString &name)
{
    char *v = TQEnvCopy(name.toLocal8Bit().constData());
    if (!v)
        return QString();
    QString result = QString::fromLocal8Bit(v);
    free(v);
    if (result.isNull())
        result = QLatin1String("");
    return result;
}

void set(const QString &name, const QString &value)
{
    TQEnvSet(name.toLocal8Bit().constData(), value.toLocal8Bit().constData());
}

void unset(const QString &name)
{
    TQEnvUnset(name.toLocal8Bit().constData());
}

QMap<QString, QString> snapshot()
{
    QMap<QString, QString> result;
    std::lock_guard<std::recursive_mutex> lock(envMutex());
    for (char **e = environ; e && *e; e++) {
        const char *eq = strchr(*e, '=');
        if (!eq || eq == *e)
            continue;
        result.insert(QString::fromLocal8Bit(*e, int(eq - *e)), QString::fromLocal8Bit(eq + 1));
    }
    return result;
}

QStringList childEnvironment(const QMap<QString, QString> &overrides)
{
    QMap<QString, QString> all = snapshot();
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        all.insert(it.key(), it.value());
    QStringList entries;
    for (auto it = all.begin(); it != all.end(); ++it)
        entries << it.key() + QLatin1Char('=') + it.value();
    return entries;
}

void withLock(const std::function<void()> &fn)
{
    std::lock_guard<std::recursive_mutex> lock(envMutex());
    fn();
}

} // namespace tq::env
