#include "folders/UserFolders.h"

#include "environment/Environment.h"

#include <QDir>
#include <QFileInfo>

namespace tq::folders {

QString userLogsFolder()
{
    // The variable counts only as an absolute path, as the base-directory rules say.
    const QString state = tq::env::value(QStringLiteral("XDG_STATE_HOME"));
    if (!state.isEmpty() && QFileInfo(state).isAbsolute())
        return QDir::cleanPath(state);
    return QDir::homePath() + QStringLiteral("/.local/state");
}

} // namespace tq::folders
