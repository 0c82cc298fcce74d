// Runs the engine bridge once in its own process (the interpreter starts once per process) and
// reports what happened on standard output, for the bridge tests:
//   engine_bridge_probe <product root> <script> [--fix-setting bool-no|string-no]
//                       [--thread-call] [--collection]
// Lines: "ALERT <message>|<informative text>", "TERMINATE", "READY <0|1>",
//        "THREAD <bottles>", "COLLECTION <null|made>", "DONE".
#include "BottleCollection.h"
#include "EngineInterface.h"
#include "TQSetupLib.h"
#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"

#include <QApplication>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: engine_bridge_probe <root> <script> [options]\n");
        return 2;
    }
    const QString root = args.at(1);
    const QString script = args.at(2);
    QTextStream out(stdout);

    tq::UserDefaults::setStandardDomain(QStringLiteral("com.pelbrook.Tamarack"));
    int fix = args.indexOf(QStringLiteral("--fix-setting"));
    if (fix > 0 && fix + 1 < args.size()) {
        if (args.at(fix + 1) == QLatin1String("bool-no"))
            tq::UserDefaults::standardUserDefaults()->setObjectForKey(false, QStringLiteral("LoadBridgeStringFix"));
        else
            tq::UserDefaults::standardUserDefaults()->setObjectForKey(QStringLiteral("NO"),
                                                                     QStringLiteral("LoadBridgeStringFix"));
    }

    tq::ScriptedAlertPresenter alerts;
    tq::setTamarackRootProvider([root] { return root; });
    TQSetupLib::setScriptName(script);
    TQSetupLib::setTerminateHandler([&out] { out << "TERMINATE\n"; out.flush(); });

    TQSetupLib::initialize();
    for (const auto &shown : alerts.shown())
        out << "ALERT " << shown.messageText << "|" << shown.informativeText << "\n";
    out << "READY " << (TQSetupLib::isReady() ? 1 : 0) << "\n";
    out.flush();

    if (args.contains(QStringLiteral("--thread-call"))) {
        // The main thread keeps no hold on the interpreter: another thread gets through.
        auto result = std::async(std::launch::async, [] {
            return tq::engine::BottleQuery::bottles().join(QLatin1Char(','));
        });
        if (result.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
            out << "THREAD " << result.get() << "\n";
        else
            out << "THREAD deadlock\n";
    }
    if (args.contains(QStringLiteral("--collection"))) {
        BottleCollection *collection = BottleCollection::sharedCollection();
        out << "COLLECTION " << (collection ? "made" : "null") << "\n";
        for (const auto &shown : alerts.shown())
            out << "ALERT " << shown.messageText << "|" << shown.informativeText << "\n";
    }
    out << "DONE\n";
    out.flush();
    std::fflush(stdout);
    // Leave without tearing the interpreter down while other objects still refer to it.
    std::_Exit(0);
}
