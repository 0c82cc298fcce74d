// The install wizard's catalog page over the real engine and a generated catalog of 5,000
// profiles (offscreen widgets):
//  - open: from asking for the wizard's window to its catalog page filled (tree, flat list and
//    filters in place), with the engine's catalog already loaded;
//  - keystroke: each character of a search typed into the field, through its filtering of the
//    5,000 names, the result list and the panel drawn;
// and, for comparison, the engine's own load of the catalog (profilesSet, first use).
#include "Q9InstallWizardController.h"
#include "SelectApplicationViewController.h"
#include "TQSetupLib.h"
#include "defaults/UserDefaults.h"

#include "TestSupport.h"
#include "WizardCatalogFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-44s median %8.2f ms  min %8.2f  max %8.2f  (n=%zu)\n", what, median(v), v.front(), v.back(),
                v.size());
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!tqtest::startEngineWithWizardCatalog(dir.path(), {"generated", "5000"}))
        return 1;
    tq::UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("ShowUntestedApps"));

    QElapsedTimer timer;
    timer.start();
    const QVariant set = TQSetupLib::q9ProfilesClass().call(QStringLiteral("profilesSet"));
    std::printf("%-44s %8.2f ms\n", "engine: catalog loaded (profilesSet, first)", timer.nsecsElapsed() / 1e6);

    std::vector<double> open, keystrokes, firstKey;
    int listed = 0;
    for (int round = 0; round < rounds; ++round) {
        timer.restart();
        QPointer<Q9InstallWizardController> wizard = Q9InstallWizardController::sharedWizard();
        wizard->showWindow(nullptr);
        SelectApplicationViewController *page = wizard->selectionApplicationViewController();
        while (!page->catalogLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents(); // the page drawn
        open.push_back(timer.nsecsElapsed() / 1e6);
        listed = page->packages().size();

        QLineEdit *field = page->searchField();
        const QString text = QStringLiteral("example application 12");
        for (int i = 0; i < text.size(); ++i) {
            timer.restart();
            QTest::keyClick(field, text.at(i).toLatin1());
            QCoreApplication::processEvents();
            (i == 0 ? firstKey : keystrokes).push_back(timer.nsecsElapsed() / 1e6);
        }
        wizard->window()->close();
        while (wizard)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf("catalog: %d profiles listed\n", listed);
    report("open: wizard to catalog page filled", open);
    report("keystroke: first (panel shown)", firstKey);
    report("keystroke: later ones", keystrokes);
    return 0;
}
