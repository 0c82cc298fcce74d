// Shared by the CD helper tests.
#pragma once

#include "TestSupport.h"

#include <QStringList>

namespace cdtest {

// The connections owning or waiting for the helper's bus name, the owner first.
QStringList helperInstances();
// Asks every helper to quit and waits until none runs.
void stopAllHelpers();
// The entries of the autostart folder.
QStringList autostartFiles();

} // namespace cdtest
