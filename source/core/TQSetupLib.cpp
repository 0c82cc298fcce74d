#include "TQSetupLib.h"

#include "alerts/AlertPresenter.h"
#include "log/SystemLog.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <mutex>

namespace {

enum ClassIndex {
    BottleQueryIndex,
    BottleManagementIndex,
    TQSetupIndex,
    TamarackConfigIndex,
    AppDetectorIndex,
    CDDetectorIndex,
    Q9ProfilesIndex,
    InstallTaskIndex,
    EngineIndex,
    TQUtilsIndex,
    TQMenuIndex,
    BottleWrapperIndex,
    ClassCount
};

struct ClassRow
{
    const char *name;
    const char *missingLine;
};

// The look-up order and the line logged when a class is missing.
const std::array<ClassRow, ClassCount> kClasses = {{
    {"BottleQuery", "Unable to load the BottleQuery class.\n"},
    {"BottleManagement", "Unable to load the BottleManagement class.\n"},
    {"TQSetup", "Unable to load the TQSetup class.\n"},
    {"TamarackConfig", "Unable to load the TamarackConfig class.\n"},
    {"AppDetector", "Unable to load the AppDetector class.\n"},
    {"CDDetector", "Unable to load the CDDetector class.\n"},
    {"Q9Profiles", "Unable to load the Q9Profiles class.\n"},
    {"InstallTask", "Unable to load the InstallTask class.\n"},
    {"Engine", "Unable to load the Engine class.\n"},
    {"TQUtils", "Unable to load the tqUtils class.\n"},
    {"TQMenu", "Unable to load the tqMenu class.\n"},
    {"BottleWrapper", "Unable to load the BottleWrapper class.\n"},
}};

std::once_flag g_once;
std::array<tq::EngineRef, ClassCount> g_classes;
bool g_ready = false;
std::mutex g_settingsMutex;
std::function<void()> g_terminate;
QString g_script = QStringLiteral("libtqsetup-v3.py");

void requestTermination()
{
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        handler = g_terminate;
    }
    if (handler) {
        handler();
        return;
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

void runInitialization()
{
    QString script;
    {
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        script = g_script;
    }
    try {
        tq::InitializePython(script);
    } catch (const tq::InternalInconsistencyException &e) {
        tq::Alert alert;
        alert.messageText = QCoreApplication::translate("TQSetupLib", "Initialization Failure");
        alert.informativeText =
            QCoreApplication::translate("TQSetupLib",
                                        "Tamarack is unable to initialize a critical component."
                                        "\n\n%1\n\nThe program will now exit.")
                .arg(e.reason());
        alert.buttons = {QCoreApplication::translate("TQSetupLib", "OK")};
        alert.style = tq::AlertStyle::Critical;
        tq::AlertPresenter::current().runModal(alert);
        requestTermination();
        return;
    }
    for (int i = 0; i < ClassCount; ++i) {
        tq::EngineRef cls = tq::lookUpEngineClass(QString::fromLatin1(kClasses[i].name));
        if (cls.isNull()) {
            TQSystemLog("%s", kClasses[i].missingLine);
            requestTermination();
            return;
        }
        g_classes[i] = cls;
    }
    g_ready = true;
}

tq::EngineRef classAt(ClassIndex index)
{
    TQSetupLib::initialize();
    return g_classes[index];
}

} // namespace

void TQSetupLib::initialize()
{
    std::call_once(g_once, runInitialization);
}

bool TQSetupLib::isReady()
{
    initialize();
    return g_ready;
}

void TQSetupLib::setTerminateHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_terminate = std::move(handler);
}

void TQSetupLib::terminateApplication()
{
    requestTermination();
}

void TQSetupLib::setScriptName(const QString &script)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_script = script;
}

tq::EngineRef TQSetupLib::bottleQueryClass() { return classAt(BottleQueryIndex); }
tq::EngineRef TQSetupLib::bottleManagementClass() { return classAt(BottleManagementIndex); }
tq::EngineRef TQSetupLib::tqSetupClass() { return classAt(TQSetupIndex); }
tq::EngineRef TQSetupLib::tamarackConfigClass() { return classAt(TamarackConfigIndex); }
tq::EngineRef TQSetupLib::appDetectorClass() { return classAt(AppDetectorIndex); }
tq::EngineRef TQSetupLib::cdDetectorClass() { return classAt(CDDetectorIndex); }
tq::EngineRef TQSetupLib::q9ProfilesClass() { return classAt(Q9ProfilesIndex); }
tq::EngineRef TQSetupLib::installTaskClass() { return classAt(InstallTaskIndex); }
tq::EngineRef TQSetupLib::tqAiEngineClass() { return classAt(EngineIndex); }
tq::EngineRef TQSetupLib::tqUtilsClass() { return classAt(TQUtilsIndex); }
tq::EngineRef TQSetupLib::tqMenuClass() { return classAt(TQMenuIndex); }
tq::EngineRef TQSetupLib::bottleWrapperClass() { return classAt(BottleWrapperIndex); }
