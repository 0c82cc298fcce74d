#include "MainWindowEngineSupport.h"

#include "TQSetupLib.h"

#include "defaults/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <cstdio>

#include "MainWindowSplitView.h"

namespace mwengine {

namespace {
QString g_bottles;
QString g_managed;
} // namespace

QString bottlesFolder() { return g_bottles; }
QString managedFolder() { return g_managed; }

void tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TQ_ROOT_DIR "/bin/tqbottle"), args);
    ASSERT_TRUE(p.waitForFinished(900000));
    ASSERT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
}

int runTool(const QString &name, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(TQ_ROOT_DIR "/bin/") + name, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void screenshot(QWidget *window, const QString &name)
{
    QTest::qWait(300);
    QApplication::processEvents();
    const QString dir = qEnvironmentVariable("TQ_ARTIFACT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    const QRect frame = window->frameGeometry();
    QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + "/" + name + ".png"));
}

QStringList shownRows(MainWindowController &c)
{
    QStringList rows;
    QAbstractItemModel *model = c.bottleSourceView()->model();
    for (int g = 0; g < model->rowCount(); ++g) {
        const QModelIndex group = model->index(g, 0);
        rows.append(group.data().toString());
        for (int r = 0; r < model->rowCount(group); ++r)
            rows.append(QStringLiteral("  ") + model->index(r, 0, group).data().toString());
    }
    return rows;
}

QModelIndex rowNamed(MainWindowController &c, const QString &name)
{
    QAbstractItemModel *model = c.bottleSourceView()->model();
    return model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

void MainWindowEngine::SetUpTestSuite()
{
    if (!QFileInfo(g_bottles + "/Work").isDir())
        tool({"--create", "--bottle", "Work"});
    for (const char *name : {"Games", "Office"})
        if (!QFileInfo(g_bottles + "/" + name).isDir())
            tool({"--copy", "Work", "--bottle", name});
}

void MainWindowEngine::SetUp()
{
    tq::UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("MainWindowSplitSeen"));
    BottleCollection::resetForTesting();
    m_changed = tq::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(BottleCollectionChanged), nullptr,
        [this](const tq::Notification &n) { m_changes.append(n.object); });
}

void MainWindowEngine::TearDown()
{
    tq::NotificationCenter::defaultCenter().removeObserver(m_changed);
    m_controller.reset();
}

MainWindowController &MainWindowEngine::open()
{
    BottleCollection::sharedCollection()->populateBottleList();
    m_controller = std::make_unique<MainWindowController>();
    m_controller->showWindow();
    QWidget *window = m_controller->window();
    window->resize(900, 560);
    window->move(40, 40);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    if (!m_controller->bottleViewShowing())
        m_controller->toggleBottlesView();
    EXPECT_TRUE(tqtest::waitFor([&] { return m_controller->bottleViewShowing() && !m_controller->splitView()->isAnimating(); }));
    return *m_controller;
}

} // namespace mwengine

using mwengine::g_bottles;
using mwengine::g_managed;

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tqtest::useEngineTestEnvironment(dir.path());
    qputenv("XDG_STATE_HOME", (dir.path() + "/home/.local/state").toUtf8());
    qputenv("TQ_ROOT", TQ_ROOT_DIR);
    g_bottles = dir.path() + "/bottles";
    g_managed = dir.path() + "/managed";
    QDir().mkpath(g_bottles);
    QDir().mkpath(g_managed);
    qputenv("TQ_BOTTLE_PATH", g_bottles.toUtf8());
    tq::setTamarackRootProvider([] { return QStringLiteral(TQ_ROOT_DIR); });
    if (!TQSetupLib::isReady()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    tq::engine::TQSetup::setEnvValueForKey(g_bottles, QStringLiteral("TQ_BOTTLE_PATH"));
    const int result = RUN_ALL_TESTS();
    for (const QString &folder : {g_bottles, g_managed})
        tqtest::endWineServers(folder);
    return result;
}
