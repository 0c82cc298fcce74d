// TQSetupLib: the engine classes, looked up once by name after the engine scripts have run.
//
// The first use of any getter runs the class initialisation (once per process): it starts the
// engine with "libtqsetup-v3.py" (InitializePython); when that fails it shows the alert
// "Initialization Failure" and asks the application to terminate; then it looks the twelve
// classes up in the order of the getters below, and at the first one that is missing it writes
// that class's line to the system log ("Unable to load the BottleQuery class.\n", ...), asks the
// application to terminate and looks up no further. A getter of a class that was not found
// answers a null reference.
#pragma once

#include "EngineBridge.h"

#include <functional>

class TQSetupLib
{
public:
    TQSetupLib() = delete;

    static tq::EngineRef bottleQueryClass();
    static tq::EngineRef bottleManagementClass();
    static tq::EngineRef tqSetupClass();
    static tq::EngineRef tamarackConfigClass();
    static tq::EngineRef appDetectorClass();
    static tq::EngineRef cdDetectorClass();
    static tq::EngineRef q9ProfilesClass();
    static tq::EngineRef installTaskClass();
    static tq::EngineRef tqAiEngineClass();
    static tq::EngineRef tqUtilsClass();
    static tq::EngineRef tqMenuClass();
    static tq::EngineRef bottleWrapperClass();

    // Runs the class initialisation now (the getters do it on first use).
    static void initialize();
    // True once the initialisation ran and found every class.
    static bool isReady();

    // How the application is asked to terminate (default: leave the event loop with status 1).
    static void setTerminateHandler(std::function<void()> handler);
    // Asks the application to terminate through that handler.
    static void terminateApplication();
    // The script the initialisation runs (default "libtqsetup-v3.py"); set before first use.
    static void setScriptName(const QString &script);
};
