// The X11 preferences: defaults, typed storage, live globals, the server's reading, the panel.
#include "Preferences.h"
#include "ui_Preferences.h"

#include "defaults/UserDefaults.h"
#include "quartzCommon.h"
#include "read_probe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using tq::UserDefaults;

namespace {

class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/.config").toUtf8());
        UserDefaults::resetForTesting();
    }

    // Reads the domain afresh, as a new process would.
    static void restart() { UserDefaults::resetForTesting(); }

    static QString path() { return UserDefaults::pathForDomain(UserDefaults::standardDomain()); }

    static QByteArray fileBytes()
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_home;
};

TEST_F(PreferencesTest, NothingStoredReadsTheRegisteredTable)
{
    EXPECT_EQ(Preferences::display(), 0);
    EXPECT_TRUE(Preferences::fakeButtons());
    EXPECT_EQ(Preferences::button2Mask(), 0x100000);
    EXPECT_EQ(Preferences::button3Mask(), 0x80000);
    EXPECT_EQ(Preferences::keymapFile(), "USA.keymapping");
    EXPECT_TRUE(Preferences::useKeymapFile());
    EXPECT_EQ(Preferences::switchString(), "Super-Alt-a");
    EXPECT_TRUE(Preferences::rootless());
    EXPECT_TRUE(Preferences::useAGL());
    EXPECT_TRUE(Preferences::modeWindow());
    EXPECT_TRUE(Preferences::startupHelp());
    EXPECT_EQ(Preferences::keyCode(), 0u);
    EXPECT_EQ(Preferences::modifiers(), 0x180000u);
    EXPECT_FALSE(Preferences::systemBeep());
    EXPECT_TRUE(Preferences::enableKeyEquivalents());
    EXPECT_TRUE(Preferences::dockSwitch());
    EXPECT_FALSE(Preferences::mouseAccelChange());
    EXPECT_EQ(Preferences::useQDCursor(), 1);
    EXPECT_TRUE(Preferences::xinerama());
    EXPECT_TRUE(Preferences::addToPath());
    EXPECT_EQ(Preferences::addToPathString(), "/usr/X11R6/bin");
    EXPECT_TRUE(Preferences::useDefaultShell());
    EXPECT_EQ(Preferences::shellString(), "/bin/tcsh");
    EXPECT_EQ(Preferences::depth(), 0);
    EXPECT_EQ(Preferences::displayModeBundles().toList(), QVariantList());
    // Registering writes nothing.
    EXPECT_FALSE(QFile::exists(path()));

    ProbeServerValues v;
    probe_read_preferences(1, &v);
    EXPECT_STREQ(v.display, "0");
    EXPECT_EQ(v.desiredDepth, -1);
    EXPECT_EQ(v.fakeButtons, 1);
    EXPECT_EQ(v.button2Mask, 0x100000u);
    EXPECT_EQ(v.button3Mask, 0x80000u);
    EXPECT_EQ(v.mouseAccelChange, 0);
    EXPECT_EQ(v.useSysBeep, 0);
    EXPECT_EQ(v.enableKeyEquivalents, 1);
    EXPECT_EQ(v.noComposite, 1);
}

TEST_F(PreferencesTest, LaterRegistrationsWinAndStoredValuesWinOverAll)
{
    Preferences::registerDefaults();
    // The application core's table, registered after this one.
    UserDefaults::standardUserDefaults()->registerDefaults(
        {{"Display", 2}, {"UseSystemBeep", "YES"}, {"FakeButtons", "NO"}});
    EXPECT_EQ(Preferences::display(), 2);
    EXPECT_TRUE(Preferences::systemBeep());
    EXPECT_FALSE(Preferences::fakeButtons());

    Preferences::setDisplay(9);
    Preferences::setSystemBeep(false);
    EXPECT_EQ(Preferences::display(), 9);
    EXPECT_FALSE(Preferences::systemBeep());
}

TEST_F(PreferencesTest, SettersChangeTheLiveGlobalsAndSurviveARestartWithTheirTypes)
{
    darwinFakeButtons = 1;
    Preferences::setFakeButtons(false);
    Preferences::setButton2Mask(0x40000);
    Preferences::setButton3Mask(0x20000);
    Preferences::setMouseAccelChange(true);
    Preferences::setSystemBeep(true);
    Preferences::setEnableKeyEquivalents(false);
    Preferences::setShellString("/bin/zsh");
    EXPECT_EQ(darwinFakeButtons, 0);
    EXPECT_EQ(darwinFakeMouse2Mask, 0x40000u);
    EXPECT_EQ(darwinFakeMouse3Mask, 0x20000u);
    EXPECT_EQ(darwinMouseAccelChange, 1);
    EXPECT_EQ(quartzUseSysBeep, 1);
    EXPECT_EQ(quartzEnableKeyEquivalents, 0);
    Preferences::saveToDisk();

    restart();
    EXPECT_FALSE(Preferences::fakeButtons());
    EXPECT_EQ(Preferences::button2Mask(), 0x40000);
    EXPECT_TRUE(Preferences::systemBeep());
    EXPECT_EQ(Preferences::shellString(), "/bin/zsh");
    // Booleans are stored as booleans and masks as integers, not as strings.
    const QByteArray xml = fileBytes();
    EXPECT_TRUE(xml.contains("<key>FakeButtons</key>\n\t<false/>") ||
                xml.contains("<key>FakeButtons</key><false/>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<integer>262144</integer>")) << xml.constData();
}

TEST_F(PreferencesTest, TheServerReadsTheXineramaSwitchesByDisplayMode)
{
    struct Case {
        int rootless;
        bool xinerama;
        int noPanoramiX, noPseudoramiX, useAGL;
    };
    const Case cases[] = {
        {1, true, 1, 0, 1},
        {1, false, 1, 1, 1},
        {0, true, 0, 1, 0},
        {0, false, 1, 1, 0},
    };
    for (const Case &c : cases) {
        Preferences::setXinerama(c.xinerama);
        ProbeServerValues v;
        probe_read_preferences(c.rootless, &v);
        EXPECT_EQ(v.noPanoramiX, c.noPanoramiX) << c.rootless << c.xinerama;
        EXPECT_EQ(v.noPseudoramiX, c.noPseudoramiX) << c.rootless << c.xinerama;
        EXPECT_EQ(v.useAGL, c.useAGL) << c.rootless << c.xinerama;
    }
}

TEST_F(PreferencesTest, DisplayNumberIsCutToSevenCharactersAndDepthIsShifted)
{
    const struct {
        int display;
        const char *text;
        int depth, desired;
    } cases[] = {{7, "7", 0, -1}, {12345678, "1234567", 1, 0}, {65533, "65533", 3, 2}};
    for (const auto &c : cases) {
        Preferences::setDisplay(c.display);
        Preferences::setDepth(c.depth);
        ProbeServerValues v;
        probe_read_preferences(1, &v);
        EXPECT_STREQ(v.display, c.text);
        EXPECT_EQ(v.desiredDepth, c.desired);
    }
}

TEST_F(PreferencesTest, FullScreenCursorChoice)
{
    const struct {
        int pref, depth;
        bool result;
    } cases[] = {{0, 8, false}, {0, 24, false}, {1, 8, false}, {1, 15, true}, {1, 24, true},
                 {2, 8, true}, {2, 24, true}};
    for (const auto &c : cases) {
        Preferences::setUseQDCursor(c.pref);
        EXPECT_EQ(QuartzFSUseQDCursor(c.depth) != 0, c.result) << c.pref << " " << c.depth;
    }
}

TEST_F(PreferencesTest, PanelShowsTheStoredValues)
{
    Preferences::setDisplay(5);
    Preferences::setFakeButtons(false);
    Preferences::setButton2Mask(0x20000 | 0x800000);   // Shift and Fn
    Preferences::setRootless(false);
    Preferences::setUseDefaultShell(false);
    Preferences::setShellString("/bin/sh");
    Preferences::setDepth(2);
    Preferences::setSwitchString("Cmd-x");

    Preferences panel;
    Ui::Preferences *ui = panel.ui();
    EXPECT_EQ(ui->displayField->value(), 5);
    EXPECT_FALSE(ui->fakeButton->isChecked());
    EXPECT_TRUE(ui->button2Shift->isChecked());
    EXPECT_FALSE(ui->button2Control->isChecked());
    EXPECT_FALSE(ui->button2Command->isChecked());
    EXPECT_FALSE(ui->button2Option->isChecked());
    EXPECT_TRUE(ui->button2Fn->isChecked());
    EXPECT_TRUE(ui->button3Option->isChecked());
    EXPECT_TRUE(ui->fullScreenModeButton->isChecked());
    EXPECT_TRUE(ui->useOtherShellButton->isChecked());
    EXPECT_EQ(ui->useOtherShellField->text(), "/bin/sh");
    EXPECT_EQ(ui->depthButton->currentIndex(), 2);
    EXPECT_EQ(ui->switchKeyButton->text(), "Cmd-x");
    EXPECT_EQ(ui->keymapFileField->text(), "USA.keymapping");
}

TEST_F(PreferencesTest, SaveWritesEveryKeyAndAlwaysUsesTheKeymappingFile)
{
    Preferences::setUseKeymapFile(false);
    Preferences panel;
    Ui::Preferences *ui = panel.ui();
    ui->displayField->setValue(12);
    ui->fakeButton->setChecked(false);
    ui->button2Command->setChecked(false);
    ui->button2Control->setChecked(true);
    ui->fullScreenModeButton->setChecked(true);
    ui->systemBeepButton->setChecked(true);
    ui->useOtherShellButton->setChecked(true);
    ui->useOtherShellField->setText("/bin/bash");
    ui->depthButton->setCurrentIndex(3);
    ui->keymapFileField->setText("/tmp/German.keymapping");
    panel.saveChanges();

    restart();
    EXPECT_TRUE(Preferences::useKeymapFile());
    EXPECT_EQ(Preferences::display(), 12);
    EXPECT_FALSE(Preferences::fakeButtons());
    EXPECT_EQ(Preferences::button2Mask(), 0x40000);
    EXPECT_EQ(Preferences::button3Mask(), 0x80000);
    EXPECT_FALSE(Preferences::rootless());
    EXPECT_TRUE(Preferences::systemBeep());
    EXPECT_FALSE(Preferences::useDefaultShell());
    EXPECT_EQ(Preferences::shellString(), "/bin/bash");
    EXPECT_EQ(Preferences::depth(), 3);
    EXPECT_EQ(Preferences::keymapFile(), "/tmp/German.keymapping");
    EXPECT_EQ(Preferences::switchString(), "Super-Alt-a");
}

TEST_F(PreferencesTest, SwitchKeyCaptureTakesTheKeyRelease)
{
    Preferences panel;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::MetaModifier | Qt::ShiftModifier, "A");
    EXPECT_FALSE(panel.sendEvent(&press));   // not capturing

    panel.setKey();
    EXPECT_EQ(panel.ui()->switchKeyButton->text(), "Press key");
    EXPECT_TRUE(panel.sendEvent(&press));    // swallowed
    EXPECT_TRUE(panel.isGettingKeyCode());
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(panel.sendEvent(&click));

    // A key without a virtual key code (host key code 0 names no key; 255 lies past the
    // layout's keys) could never match a key press: it is refused and the capture goes on.
    for (quint32 unmapped : {0u, 255u}) {
        QKeyEvent odd(QEvent::KeyRelease, Qt::Key_unknown, Qt::MetaModifier, unmapped, 0, 0, "");
        EXPECT_TRUE(panel.sendEvent(&odd));
        EXPECT_TRUE(panel.isGettingKeyCode());
        EXPECT_EQ(panel.ui()->switchKeyButton->text(), "Press key");
        EXPECT_EQ(panel.capturedSwitchString(), "");
    }

    // The host's key code 39 (evdev) is the key S, virtual key code 1: the code stored is the
    // one the event translation compares key presses with.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_S, Qt::MetaModifier | Qt::ShiftModifier, 39, 0, 0, "S");
    EXPECT_TRUE(panel.sendEvent(&release));
    EXPECT_FALSE(panel.isGettingKeyCode());
    EXPECT_EQ(panel.capturedSwitchString(), "Super-s");
    EXPECT_EQ(panel.ui()->switchKeyButton->text(), "Super-s");
    EXPECT_EQ(panel.capturedKeyCode(), 1);
    // Shift is not shown but stays in the flags.
    EXPECT_EQ(unsigned(panel.capturedModifiers()),
              unsigned(Preferences::CommandKeyMask | Preferences::ShiftKeyMask));

    // Closing the panel forgets an unsaved capture.
    panel.close();
    EXPECT_EQ(panel.capturedSwitchString(), "Super-Alt-a");
    EXPECT_EQ(panel.ui()->switchKeyButton->text(), "Super-Alt-a");
    EXPECT_EQ(unsigned(panel.capturedModifiers()), 0x180000u);
}

TEST_F(PreferencesTest, BrokenFileReadsAsDefaultsAndIsKeptUntilSaved)
{
    const QByteArray broken = "<?xml version=\"1.0\"?><plist><dict><key>Display</key>";
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(broken);
    }
    EXPECT_EQ(Preferences::display(), 0);
    EXPECT_TRUE(Preferences::fakeButtons());

    auto keptCopies = [&] {
        int n = 0;
        const QDir dir(QFileInfo(path()).absolutePath());
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly) && f.readAll() == broken)
                n++;
        }
        return n;
    };
    EXPECT_EQ(keptCopies(), 1);
    EXPECT_FALSE(QFile::exists(path()));

    Preferences panel;
    panel.ui()->displayField->setValue(4);
    panel.saveChanges();
    restart();
    EXPECT_EQ(Preferences::display(), 4);
    EXPECT_EQ(keptCopies(), 1);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
