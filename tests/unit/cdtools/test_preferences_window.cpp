// The preferences window, offscreen, over the real engine and the real CD helper: the
// installers cache (which files count, sizing, clearing, following a copy into the folder),
// the programs folder (stored with its bookmark; unsafe folders refused), the recipe status
// line following the feed, the usage answer's three states, the X11 keyboard and mouse
// settings, and the disc behaviour switching the CD helper on and off.
#include "CDToolsTest.h"

#include "BottleCollection.h"
#include "EngineInterface.h"
#include "InstallerCache.h"
#include "NSFileManager+TamarackAdditions.h"
#include "PreferencesController.h"
#include "StartupOperations.h"
#include "TQServer.h"
#include "TQServerTamarack.h"
#include "TQSetupLib.h"

#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"
#include "loginitems/LoginItems.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
extern int darwinAltLIsModeSwitch;
extern int darwinAltRIsModeSwitch;
extern int darwinFakeButtons;
}

namespace {

using namespace cdtest;

const QString kInstaller = QStringLiteral("0123456789abcdef0123456789abcdef.exe");

tq::UserDefaults *defaults()
{
    return tq::UserDefaults::standardUserDefaults();
}

QString cacheFolder()
{
    return TQServer::getAppSupportDir() + QStringLiteral("/installers");
}

// ---------------------------------------------------------------- installers cache

TEST(InstallerCacheNames, OnlyLowerCaseHexDigitsADotAndMore)
{
    struct Case
    {
        QString name;
        bool cached;
    } cases[] = {
        {kInstaller, true},
        {QStringLiteral("0123456789abcdef0123456789abcdef.x"), true},
        {QStringLiteral("0123456789ABCDEF0123456789ABCDEF.exe"), false},
        {QStringLiteral("0123456789abcdef0123456789abcdef."), false},
        {QStringLiteral("0123456789abcdef0123456789abcdef"), false},
        {QStringLiteral("0123456789abcdef0123456789abcdeg.exe"), false},
        {QStringLiteral("0123456789abcdef0123456789abcdef_exe"), false},
        {QStringLiteral("setup.exe"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InstallerCache::isCachedInstallerName(c.name), c.cached) << c.name.toStdString();
}

class InstallerCacheFolder : public ::testing::Test
{
protected:
    QString write(const QString &name, qint64 size)
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        tqtest::writeFile(path, QByteArray(size, 'x'));
        return path;
    }
    static quint64 allocated(const QString &path)
    {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return quint64(st.st_blocks) * 512u;
    }
    QTemporaryDir dir;
};

TEST_F(InstallerCacheFolder, SizesAndClearsOnlyCachedInstallers)
{
    const QString a = write(kInstaller, 100000);
    const QString b = write(QStringLiteral("fedcba9876543210fedcba9876543210.msi"), 30000);
    const QString upper = write(QStringLiteral("0123456789ABCDEF0123456789ABCDEF.exe"), 50000);
    const QString nested = write(QStringLiteral("sub/") + kInstaller, 70000);
    QDir().mkpath(dir.path() + QStringLiteral("/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.dir"));
    {
        InstallerCache cache(dir.path());
        QStringList seen;
        QStringList labels;
        QObject::connect(&cache, &InstallerCache::sizeLabelChanged, [&labels](const QString &t) { labels << t; });
        const QString expected = InstallerCache::formattedSize(allocated(a) + allocated(b));
        ASSERT_TRUE(tqtest::waitFor([&] { return cache.sizeLabel() == expected; })) << cache.sizeLabel().toStdString();
        EXPECT_EQ(labels.first(), InstallerCache::installerCacheSizeStringWhileCalculating());
        cache.enumerateCachedInstallersWithBlock([&seen](const QString &p) { seen << QFileInfo(p).fileName(); });
        seen.sort();
        EXPECT_EQ(seen, QStringList({kInstaller, "fedcba9876543210fedcba9876543210.msi"}));

        labels.clear();
        cache.clearInstallerCache();
        const QString zero = InstallerCache::formattedSize(0);
        ASSERT_TRUE(tqtest::waitFor([&] { return labels.contains(zero); }));
        EXPECT_EQ(labels.first(), InstallerCache::installerCacheSizeStringWhileClearing());
    }
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(QFile::exists(upper));
    EXPECT_TRUE(QFile::exists(nested));
}

// ---------------------------------------------------------------- the window

class PreferencesWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TQSetupLib::isReady());
        tq::UserDefaults::setStandardDomain(QStringLiteral("com.pelbrook.Tamarack"));
        QDir(cacheFolder()).removeRecursively();
        QFile::remove(tq::engine::Q9Profiles::getOnlineFilePath());
        BottleCollection::sharedCollection()->setWineReportingState(QString());
        controller = new PreferencesController;
    }
    void TearDown() override
    {
        delete controller;
        stopAllHelpers();
        QFile::remove(tq::LoginItems::folder() + "/com.pelbrook.TamarackCDHelper.desktop");
    }
    template <class T> T *child(const char *name)
    {
        T *w = controller->window()->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    PreferencesController *controller = nullptr;
};

TEST_F(PreferencesWindow, CacheLabelFollowsAnInstallerCopiedIn)
{
    controller->window();
    QLabel *label = controller->installerCacheSizeLabel();
    ASSERT_TRUE(label);
    const QString empty = InstallerCache::formattedSize(0);
    ASSERT_TRUE(tqtest::waitFor([&] { return label->text() == empty; }));

    QStringList labels;
    QObject::connect(controller->installerCache(), &InstallerCache::sizeLabelChanged,
                     [&labels](const QString &t) { labels << t; });
    const QString path = cacheFolder() + QLatin1Char('/') + kInstaller;
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), path));
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    const QString expected = InstallerCache::formattedSize(quint64(st.st_blocks) * 512u);
    ASSERT_TRUE(tqtest::waitFor([&] { return label->text() == expected; })) << label->text().toStdString();
    EXPECT_EQ(labels.value(0), InstallerCache::installerCacheSizeStringWhileCalculating());
}

TEST_F(PreferencesWindow, ProgramsFolderIsStoredWithItsBookmark)
{
    const QString folder = QDir::homePath() + "/My Programs";
    ASSERT_TRUE(QDir().mkpath(folder));
    controller->window();
    controller->setProgramsFolderURL(QUrl::fromLocalFile(folder));
    EXPECT_EQ(child<QLineEdit>("programsFolderField")->text(), folder);
    controller->programsFolderChanged();
    EXPECT_EQ(defaults()->stringForKey("ProgramsFolderPath"), folder);
    const QByteArray bookmark = defaults()->dataForKey("ProgramsFolderBookmark");
    ASSERT_FALSE(bookmark.isEmpty());
    EXPECT_EQ(TamarackAdditions::tq_fileManager().pathFromBookmarkDataStale(bookmark), folder);

    // A folder that cannot be made into a bookmark (it is gone) keeps only its path.
    controller->setProgramsFolderURL(QUrl::fromLocalFile(QDir::homePath() + "/gone"));
    controller->programsFolderChanged();
    EXPECT_FALSE(defaults()->objectForKey("ProgramsFolderBookmark").isValid());
    EXPECT_EQ(defaults()->stringForKey("ProgramsFolderPath"), QDir::homePath() + "/gone");
}

TEST_F(PreferencesWindow, UnsafeProgramsFoldersAreRefused)
{
    const QString own = QDir::homePath() + "/own";
    const QString open = QDir::homePath() + "/open";
    const QString foreign = QDir::homePath() + "/foreign";
    for (const QString &f : {own, open, foreign})
        QDir().mkpath(f);
    ::chmod(QFile::encodeName(own).constData(), 0755);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    struct Case
    {
        QString folder;
        bool valid;
    } cases[] = {{own, true}, {open, false}, {foreign, !asRoot}};
    for (const Case &c : cases) {
        tq::ScriptedAlertPresenter alerts;
        EXPECT_EQ(controller->panelIsValidFilename(nullptr, c.folder), c.valid) << c.folder.toStdString();
        ASSERT_EQ(alerts.shown().size(), c.valid ? 0 : 1) << c.folder.toStdString();
        if (!c.valid) {
            EXPECT_EQ(alerts.shown()[0].messageText, "Please select a folder within your home folder");
            EXPECT_TRUE(alerts.shown()[0].informativeText.startsWith(
                "In order for Tamarack to create launch icons for your Windows programs, you must have write "
                "permissions to the Programs folder."));
        }
    }
}

TEST_F(PreferencesWindow, RecipeStatusFollowsTheFeed)
{
    controller->window();
    EXPECT_EQ(controller->lastUpdated(), "Installation recipes have never been updated.");
    const QString feed = tq::engine::Q9Profiles::getOnlineFilePath();
    ASSERT_TRUE(tqtest::writeFile(feed, "feed"));
    QFile file(feed);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime first = QDateTime(QDate(2024, 3, 5), QTime(9, 30));
    file.setFileTime(first, QFileDevice::FileModificationTime);
    file.close();
    ASSERT_TRUE(tqtest::waitFor([&] { return controller->lastUpdated().contains("were last updated on"); }));
    // The feed written again (replaced through a rename, as a download does).
    const QString fresh = feed + ".part";
    tqtest::writeFile(fresh, "newer feed");
    QFile::remove(feed);
    QFile::rename(fresh, feed);
    ASSERT_TRUE(tqtest::waitFor([&] { return controller->lastUpdated() == TQServerTamarack::trellisModDateString() &&
                                             !controller->lastUpdated().contains("2024"); }))
        << controller->lastUpdated().toStdString();
    EXPECT_EQ(child<QLabel>("lastUpdatedLabel")->text(), controller->lastUpdated());
}

TEST_F(PreferencesWindow, UsageAnswerHasThreeStatesUntilAnswered)
{
    BottleCollection *collection = BottleCollection::sharedCollection();
    QCheckBox *box = child<QCheckBox>("usageLoggingButton");
    EXPECT_EQ(controller->usageLogging(), -1);
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    box->setCheckState(Qt::Checked);
    EXPECT_EQ(collection->getWineReportingState(), "1");
    box->setCheckState(Qt::Unchecked);
    EXPECT_EQ(collection->getWineReportingState(), "0");
    box->setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(collection->getWineReportingState(), "");
    EXPECT_EQ(controller->usageLogging(), -1);

    // With an answer when the window loads, only on and off are offered.
    collection->setWineReportingState("1");
    delete controller;
    controller = new PreferencesController;
    box = child<QCheckBox>("usageLoggingButton");
    EXPECT_FALSE(box->isTristate());
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(controller->usageLogging(), 1);
}

TEST_F(PreferencesWindow, KeyboardAndMouseChangeTheRunningServer)
{
    defaults()->setBoolForKey(true, "LeftOptionSendsAlt");
    defaults()->setBoolForKey(true, "RightOptionSendsAlt");
    defaults()->setBoolForKey(false, "FakeButtons");
    darwinAltLIsModeSwitch = darwinAltRIsModeSwitch = darwinFakeButtons = 0;
    EXPECT_TRUE(child<QRadioButton>("leftOptionSendsAltButton")->isChecked());
    child<QRadioButton>("leftOptionModeSwitchButton")->click();
    EXPECT_EQ(darwinAltLIsModeSwitch, 1);
    EXPECT_EQ(darwinAltRIsModeSwitch, 0);
    EXPECT_FALSE(defaults()->boolForKey("LeftOptionSendsAlt"));
    child<QRadioButton>("rightOptionModeSwitchButton")->click();
    child<QRadioButton>("leftOptionSendsAltButton")->click();
    EXPECT_EQ(darwinAltLIsModeSwitch, 0);
    EXPECT_EQ(darwinAltRIsModeSwitch, 1);
    child<QCheckBox>("fakeButtonsCheckBox")->click();
    EXPECT_EQ(darwinFakeButtons, 1);
    EXPECT_TRUE(defaults()->boolForKey("FakeButtons"));
}

TEST_F(PreferencesWindow, IgnoringDiscsRemovesTheHelper)
{
    defaults()->setIntegerForKey(0, "AutoLaunch");
    SetupCDHelperByPrefsOp start;
    start.start();
    ASSERT_TRUE(tqtest::waitFor([] { return helperInstances().size() == 1; }));
    ASSERT_EQ(autostartFiles().size(), 1);
    tq::UserDefaults::forDomain("com.pelbrook.TamarackGames")->setIntegerForKey(0, "AutoLaunch");

    QComboBox *popUp = child<QComboBox>("autoLaunchPopUp");
    EXPECT_EQ(popUp->currentIndex(), 0);
    popUp->setCurrentIndex(2);
    emit popUp->activated(2);
    EXPECT_EQ(defaults()->integerForKey("AutoLaunch"), 2);
    EXPECT_TRUE(autostartFiles().isEmpty());
    EXPECT_TRUE(tqtest::waitFor([] { return helperInstances().isEmpty(); }));
    EXPECT_EQ(tq::UserDefaults::forDomain("com.pelbrook.TamarackGames")->integerForKey("AutoLaunch"), 2);
}

} // namespace
