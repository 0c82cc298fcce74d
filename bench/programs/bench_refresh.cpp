// Times the launcher update over fixture menu lists: N bottles with M programs each (in folders
// of ten), in a private home. Prints the first build, an unchanged re-run and whether the re-run
// touched any bundle (modification times of every Info.plist compared).
#include "ProgramLaunchers.h"
#include "defaults/UserDefaults.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace programs;

namespace {

QMap<QString, qint64> stamps(const QString &root)
{
    QMap<QString, qint64> out;
    QDirIterator it(root, {"Info.plist"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        out.insert(p, fi.lastModified().toMSecsSinceEpoch() * 1000 + fi.metadataChangeTime().toMSecsSinceEpoch() % 1000);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int nBottles = argc > 1 ? atoi(argv[1]) : 5;
    const int nPrograms = argc > 2 ? atoi(argv[2]) : 200;
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    QDir().mkpath(home);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    tq::UserDefaults::setStandardDomain("com.pelbrook.Tamarack.bench");

    QList<BottleRecord> bottles;
    for (int b = 0; b < nBottles; ++b) {
        const QString name = QString("Bottle %1").arg(b);
        const QString prefix = dir.path() + "/bottles/" + name;
        QVariantMap programs;
        for (int p = 0; p < nPrograms; ++p) {
            const QString folder = QString("Suite %1/").arg(p / 10);
            QVariantMap f = programs.value(folder).toMap();
            QVariantMap c = f.value("Children").toMap();
            const QString raw = QString("StartMenu/Programs/Suite %1/Program %2.lnk").arg(p / 10).arg(p);
            c.insert(QString("Program %1").arg(p), QVariantMap{{"RawPath", raw}, {"Command", "tqmenu --start " + raw}});
            f.insert("Children", c);
            programs.insert(folder, f);
        }
        const QVariantMap list{{"tag" + QString::number(b),
                                QVariantMap{{"Description", name},
                                            {"Children", QVariantMap{{"StartMenu/", QVariantMap{{"Children",
                                              QVariantMap{{"Programs/", QVariantMap{{"Children", programs}}}}}}}}}}}};
        QDir().mkpath(menuListFolder(prefix));
        tq::PropertyList::writeFile(menuListPath(prefix), list, tq::PlistFormat::Xml);
        bottles.append({name, prefix});
    }

    LauncherEnvironment env;
    env.resourcesFolder = TQ_RESOURCES_DIR;
    env.tools.tamarackRoot = TQ_ROOT_DIR;
    env.defaults = tq::UserDefaults::standardUserDefaults();
    env.duplicateBottleList = [&] { return std::optional<QList<BottleRecord>>(bottles); };
    ProgramLaunchers launchers(env);
    const QString folder = home + "/Applications/Tamarack";
    launchers.setProgramsFolder(folder);

    QElapsedTimer t;
    t.start();
    const bool changed = launchers.updateApplicationFolder(false);
    const double first = t.nsecsElapsed() / 1e9;
    const auto before = stamps(folder);
    t.restart();
    const bool changedAgain = launchers.updateApplicationFolder(false);
    const double again = t.nsecsElapsed() / 1e9;
    const auto after = stamps(folder);
    std::printf("%d bottles x %d programs: %lld launchers\n", nBottles, nPrograms, (long long)before.size());
    std::printf("first build:     %.3f s (changed: %s)\n", first, changed ? "yes" : "no");
    std::printf("unchanged re-run: %.3f s (changed: %s, bundles touched: %s) goal < 0.5 s\n", again,
                changedAgain ? "yes" : "no", before == after ? "none" : "SOME");
    return before == after && !changedAgain ? 0 : 1;
}
