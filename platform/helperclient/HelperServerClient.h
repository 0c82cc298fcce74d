// The client side of the running application's helper server ("com.pelbrook.Tamarack.HelperServer"
// on the session bus): the environment in which programs reach its X server, whether a bottle
// can run programs yet, and the raising of one helper's X windows. Every call goes to whoever
// owns the name now; nothing is cached.
#pragma once

#include <QMap>
#include <QString>

namespace tq {

class HelperServerClient
{
public:
    enum class Reply { Yes, No, Gone };
    enum class Environment { Ready, NotReady, Unreachable };

    // True when the helper server's name has an owner on the session bus.
    static bool isAvailable();
    // Yes or No as the server answers; Gone when it cannot be reached (no owner, no answer).
    static Reply isServerReadyForBottle(const QString &bottleName);
    static Reply isServerReady();
    // The server's environment for X programs into *environment.
    static Environment environmentForXConnection(QMap<QString, QString> *environment);
    // One-way: does not wait for the windows to be raised.
    static void raiseWindowsWithTag(qint64 tag);
};

} // namespace tq
