// The user's standard folders where the product keeps files of its own.
#pragma once

#include <QString>

namespace tq::folders {

// The folder of the user's logs: $XDG_STATE_HOME, else ~/.local/state (the desktop's place for
// logs and history). Not created here.
QString userLogsFolder();

} // namespace tq::folders
