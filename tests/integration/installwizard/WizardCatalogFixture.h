// The environment of the wizard's tests and benchmark over the real engine: a user of their own
// in `dir` (home, XDG folders, bottle folder) with the wizard's catalog written for that user by
// wizard_catalog.py (`kind`: "small", or "generated" and a count), and the engine started.
// Needs TQ_ROOT_DIR, TQ_WIZARD_CATALOG and TQ_FIXTURES_DIR defined by the build.
#pragma once

#include "TQSetupLib.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace tqtest {

inline bool startEngineWithWizardCatalog(const QString &dir, const QStringList &kind)
{
    useEngineTestEnvironment(dir);
    qputenv("TQ_ROOT", TQ_ROOT_DIR);
    qputenv("TQ_BOTTLE_PATH", (dir + "/bottles").toUtf8());
    QDir().mkpath(dir + "/bottles");
    QProcess fixture;
    fixture.setProcessChannelMode(QProcess::ForwardedChannels);
    fixture.start("/usr/bin/python3", QStringList{TQ_WIZARD_CATALOG, TQ_ROOT_DIR "/lib/python", TQ_FIXTURES_DIR} + kind);
    if (!fixture.waitForFinished(300000) || fixture.exitCode() != 0) {
        std::fprintf(stderr, "the catalog could not be written\n");
        return false;
    }
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    if (!TQSetupLib::isReady()) {
        std::fprintf(stderr, "the engine did not start\n");
        return false;
    }
    return true;
}

} // namespace tqtest
