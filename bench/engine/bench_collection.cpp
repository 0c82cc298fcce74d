// Time for the bottle collection to list 100 bottles and to load their details, over the real
// engine. The bottles are copies of one real Wine prefix (made with tqbottle; the copies share
// its files through hard links, which the engine never writes in place), each with its own
// metadata, so every load reads a full-size registry.
//   bench_engine_collection [count]
#include "BottleCollection.h"
#include "TQSetupLib.h"
#include "notify/NotificationCenter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    QTemporaryDir dir;
    const QString bottles = dir.path() + "/bottles";
    qputenv("HOME", dir.path().toUtf8());
    qputenv("TQ_BOTTLE_PATH", bottles.toUtf8());
    qputenv("WINEDEBUG", "-all");
    qunsetenv("TQ_MANAGED_BOTTLE_PATH");
    qunsetenv("DISPLAY");

    QProcess make;
    make.start(QStringLiteral(TQ_ROOT_DIR "/bin/tqbottle"), {"--create", "--bottle", "seed"});
    if (!make.waitForFinished(900000) || make.exitCode() != 0) {
        std::fprintf(stderr, "tqbottle failed: %s\n", make.readAllStandardError().constData());
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Bottle %1").arg(i, 3, 10, QLatin1Char('0'));
        QProcess cp;
        cp.start("cp", {"-al", bottles + "/seed", bottles + "/" + name});
        cp.waitForFinished(-1);
        // Own metadata and lists (written anew, never through the shared links).
        QFile::remove(bottles + "/" + name + "/tqbottle.json");
        QFile meta(bottles + "/" + name + "/tqbottle.json");
        meta.open(QIODevice::WriteOnly);
        meta.write(QStringLiteral("{\"tag\": \"b%1\", \"template\": \"winxp\", \"version\": 1, "
                                  "\"state\": \"ready\"}").arg(i).toUtf8());
        meta.close();
        QDir(bottles + "/" + name + "/desktopdata").removeRecursively();
    }
    QDir(bottles + "/seed").removeRecursively();

    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    QElapsedTimer timer;
    timer.start();
    if (!TQSetupLib::isReady())
        return 1;
    const qint64 startMs = timer.restart();

    int loaded = 0;
    tq::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(BottleLoadedInfo), nullptr, [&](const tq::Notification &) { ++loaded; });
    BottleCollection *collection = BottleCollection::sharedCollection();
    const qint64 listMs = timer.restart();
    BottleCollection::initializationOperation()->start();
    while (loaded < collection->countOfBottleList()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    const qint64 loadMs = timer.elapsed();
    std::printf("engine start-up: %lld ms\n", (long long)startMs);
    std::printf("list %d bottles: %lld ms\n", collection->countOfBottleList(), (long long)listMs);
    std::printf("load the details of %d bottles: %lld ms (%.1f ms each, two at a time)\n", loaded,
                (long long)loadMs, double(loadMs) / qMax(loaded, 1));
    std::fflush(stdout);
    dir.remove();
    // Leave without tearing the interpreter down while engine objects still refer to it.
    std::_Exit(0);
}
