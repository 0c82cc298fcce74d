// The programs refresh of the running application: bottles from the shared bottle collection,
// templates and icons from the main bundle's resources, the tools from its product root, the
// application's user defaults.
#pragma once

#include "ProgramsFolder.h"

#include <memory>

namespace programs {

LauncherEnvironment collectionEnvironment(const QString &mainBundlePath);
// Made by the application delegate at start-up; startObserving() and refreshPrograms() begin
// the work once the bottle collection exists.
std::unique_ptr<ProgramsFolder> makeCollectionProgramsFolder(const QString &mainBundlePath,
                                                             QObject *parent = nullptr);

} // namespace programs
