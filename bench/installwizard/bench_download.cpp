// The installer download of the install run against curl, in the same run and from the same
// local web server (tests/integration/http_fixture.py on 127.0.0.1): a 256 MiB file fetched by
// the product's download task (AIEMacDownloadTask over the web download, its worker waiting on
// the main thread's download, the engine's download step testing the file's SHA-256 when it is
// handed over), and by curl alone and by curl followed by sha256sum (the same work). Rounds
// alternate; medians are reported with the machine's load.
//   <build>/bench/installwizard/bench_download [rounds] [MiB]
#include "AIEMacDownloadTask.h"
#include "EngineBridge.h"
#include "HttpFixture.h"
#include "TQSetupLib.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double run(const QString &program, const QStringList &args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

QString loadAverage()
{
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString();
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const qint64 mib = argc > 2 ? std::max(1, atoi(argv[2])) : 256;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tqtest::useEngineTestEnvironment(dir.path());
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    TQSetupLib::setScriptName(QStringLiteral(TQ_BENCH_ENGINE_SCRIPT));
    if (!TQSetupLib::isReady()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }

    // The installer: random bytes, so that nothing on the way can compress them.
    const QString served = dir.path() + "/served";
    QDir().mkpath(served);
    QFile big(served + "/big.bin");
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (!big.open(QIODevice::WriteOnly))
        return 1;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < mib; i++) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        big.write(block);
        sha.addData(block);
    }
    big.close();
    const QString checksum = QString::fromLatin1(sha.result().toHex());
    tqtest::HttpFixture server(served);
    if (!server.isRunning())
        return 1;
    const QString url = server.url("/files/big.bin");
    const QString out = dir.path() + "/curl.bin";

    std::vector<double> curl, curlSha, task, transfer;
    for (int round = 0; round < rounds; round++) {
        curl.push_back(run("curl", {"-s", "-f", "-o", out, url}));
        QFile::remove(out);
        const double fetched = run("curl", {"-s", "-f", "-o", out, url});
        const double summed = run("sha256sum", {out});
        curlSha.push_back(fetched + summed);
        QFile::remove(out);

        const tq::EngineRef step = tq::lookUpEngineClass(QStringLiteral("BenchDownload"))
                                       .call(QStringLiteral("stepForURL:sha256:"), {url, checksum})
                                       .value<tq::EngineRef>();
        AIEMacDownloadTask download(step, nullptr);
        std::atomic<int> result{-1};
        QElapsedTimer timer;
        timer.start();
        std::thread worker([&] { result = download.main() ? 1 : 0; });
        double arrived = 0;
        const qint64 bytes = mib << 20;
        while (result == -1) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (!arrived && download.valueForKey(QStringLiteral("downloaded")).toLongLong() >= bytes)
                arrived = timer.nsecsElapsed() / 1e9;
        }
        task.push_back(timer.nsecsElapsed() / 1e9);
        transfer.push_back(arrived ? arrived : task.back());
        worker.join();
        if (result != 1) {
            std::fprintf(stderr, "the download task failed: %s\n", qPrintable(download.error()));
            return 1;
        }
        QFile::remove(download.destFile());
        std::printf("round %d: curl %.2f s, curl+sha256sum %.2f s, download task %.2f s (its last byte at %.2f s)"
                    " (load %s)\n",
                    round + 1, curl.back(), curlSha.back(), task.back(), transfer.back(), qPrintable(loadAverage()));
    }
    const double size = double(mib);
    std::printf("%lld MiB, %d rounds, medians (load %s):\n", static_cast<long long>(mib), rounds, qPrintable(loadAverage()));
    std::printf("  curl                        %6.2f s  %7.1f MiB/s\n", median(curl), size / median(curl));
    std::printf("  curl + sha256sum            %6.2f s  %7.1f MiB/s\n", median(curlSha), size / median(curlSha));
    std::printf("  download task, last byte    %6.2f s  %7.1f MiB/s\n", median(transfer), size / median(transfer));
    std::printf("  download task (+ checksum)  %6.2f s  %7.1f MiB/s\n", median(task), size / median(task));
    std::printf("  rate against curl: transfer %.2f; with the checksum against curl + sha256sum %.2f\n",
                median(curl) / median(transfer), median(curlSha) / median(task));
    return 0;
}
