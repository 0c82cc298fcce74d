#include "Preferences.h"
#include "ui_Preferences.h"

#include "defaults/UserDefaults.h"
#include "keyboard/HostKeyboard.h"
#include "quartzCommon.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QVariantMap>

#include <mutex>

using tq::UserDefaults;

namespace {

const QString kDisplay = QStringLiteral("Display");
const QString kFakeButtons = QStringLiteral("FakeButtons");
const QString kButton2Mask = QStringLiteral("Button2Mask");
const QString kButton3Mask = QStringLiteral("Button3Mask");
const QString kKeymappingFile = QStringLiteral("KeymappingFile");
const QString kUseKeymappingFile = QStringLiteral("UseKeymappingFile");
const QString kSwitchString = QStringLiteral("SwitchString");
const QString kUseRootlessMode = QStringLiteral("UseRootlessMode");
const QString kUseAGLforGLX = QStringLiteral("UseAGLforGLX");
const QString kShowModePickWindow = QStringLiteral("ShowModePickWindow");
const QString kShowStartupHelp = QStringLiteral("ShowStartupHelp");
const QString kSwitchKeyCode = QStringLiteral("SwitchKeyCode");
const QString kSwitchModifiers = QStringLiteral("SwitchModifiers");
const QString kUseSystemBeep = QStringLiteral("UseSystemBeep");
const QString kEnableKeyEquivalents = QStringLiteral("EnableKeyEquivalents");
const QString kDockSwitch = QStringLiteral("DockSwitch");
const QString kAllowMouseAccelChange = QStringLiteral("AllowMouseAccelChange");
const QString kUseQDCursor = QStringLiteral("UseQDCursor");
const QString kXinerama = QStringLiteral("Xinerama");
const QString kAddToPath = QStringLiteral("AddToPath");
const QString kAddToPathString = QStringLiteral("AddToPathString");
const QString kUseDefaultShell = QStringLiteral("UseDefaultShell");
const QString kShell = QStringLiteral("Shell");
const QString kDepth = QStringLiteral("Depth");
const QString kDisplayModeBundles = QStringLiteral("DisplayModeBundles");

// Where the platform keeps keymapping files (absent here; the open panel then starts elsewhere).
const QString kKeyboardsFolder = QStringLiteral("/System/Library/Keyboards");

UserDefaults *defaults()
{
    Preferences::registerDefaults();
    return UserDefaults::standardUserDefaults();
}

QString tr(const char *text)
{
    return QCoreApplication::translate("Preferences", text);
}

} // namespace

// ------------------------------------------------------------------- defaults table

void Preferences::registerDefaults()
{
    // Once per defaults object: the table goes in when its registration domain does not hold
    // it yet (a key only this table registers tells), so that later registrations over some of
    // its keys stay in force.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    UserDefaults *standard = UserDefaults::standardUserDefaults();
    if (!standard || standard->registeredDefaults().contains(kSwitchKeyCode))
        return;
    const QString yes = QStringLiteral("YES");
    const QString no = QStringLiteral("NO");
    QVariantMap table{
        {kDisplay, 0},
        {kFakeButtons, yes},
        {kButton2Mask, int(CommandKeyMask)},
        {kButton3Mask, int(AlternateKeyMask)},
        {kKeymappingFile, tr("USA.keymapping")},
        {kUseKeymappingFile, yes},
        {kSwitchString, tr("Super-Alt-a")},
        {kUseRootlessMode, yes},
        {kUseAGLforGLX, yes},
        {kShowModePickWindow, yes},
        {kShowStartupHelp, yes},
        {kSwitchKeyCode, 0},
        {kSwitchModifiers, int(CommandKeyMask | AlternateKeyMask)},
        {kUseSystemBeep, no},
        {kEnableKeyEquivalents, yes},
        {kDockSwitch, yes},
        {kAllowMouseAccelChange, no},
        {kUseQDCursor, 1},
        {kXinerama, yes},
        {kAddToPath, yes},
        {kAddToPathString, QStringLiteral("/usr/X11R6/bin")},
        {kUseDefaultShell, yes},
        {kShell, QStringLiteral("/bin/tcsh")},
        {kDepth, 0},
        {kDisplayModeBundles, QVariantList()},
    };
    standard->registerDefaults(table);
}

// ------------------------------------------------------------------- getters and setters

int Preferences::display() { return int(defaults()->integerForKey(kDisplay)); }
void Preferences::setDisplay(int value) { defaults()->setIntegerForKey(value, kDisplay); }

bool Preferences::fakeButtons() { return defaults()->boolForKey(kFakeButtons); }
void Preferences::setFakeButtons(bool value)
{
    defaults()->setBoolForKey(value, kFakeButtons);
    darwinFakeButtons = value;
}

int Preferences::button2Mask() { return int(defaults()->integerForKey(kButton2Mask)); }
void Preferences::setButton2Mask(int value)
{
    defaults()->setIntegerForKey(value, kButton2Mask);
    darwinFakeMouse2Mask = unsigned(value);
}

int Preferences::button3Mask() { return int(defaults()->integerForKey(kButton3Mask)); }
void Preferences::setButton3Mask(int value)
{
    defaults()->setIntegerForKey(value, kButton3Mask);
    darwinFakeMouse3Mask = unsigned(value);
}

QString Preferences::keymapFile() { return defaults()->stringForKey(kKeymappingFile); }
void Preferences::setKeymapFile(const QString &value) { defaults()->setObjectForKey(value, kKeymappingFile); }

bool Preferences::useKeymapFile() { return defaults()->boolForKey(kUseKeymappingFile); }
void Preferences::setUseKeymapFile(bool value) { defaults()->setBoolForKey(value, kUseKeymappingFile); }

QString Preferences::switchString() { return defaults()->stringForKey(kSwitchString); }
void Preferences::setSwitchString(const QString &value) { defaults()->setObjectForKey(value, kSwitchString); }

bool Preferences::rootless() { return defaults()->boolForKey(kUseRootlessMode); }
void Preferences::setRootless(bool value) { defaults()->setBoolForKey(value, kUseRootlessMode); }

bool Preferences::useAGL() { return defaults()->boolForKey(kUseAGLforGLX); }
void Preferences::setUseAGL(bool value) { defaults()->setBoolForKey(value, kUseAGLforGLX); }

bool Preferences::modeWindow() { return defaults()->boolForKey(kShowModePickWindow); }
void Preferences::setModeWindow(bool value) { defaults()->setBoolForKey(value, kShowModePickWindow); }

bool Preferences::startupHelp() { return defaults()->boolForKey(kShowStartupHelp); }
void Preferences::setStartupHelp(bool value) { defaults()->setBoolForKey(value, kShowStartupHelp); }

unsigned Preferences::keyCode() { return unsigned(defaults()->integerForKey(kSwitchKeyCode)); }
void Preferences::setKeyCode(unsigned value) { defaults()->setIntegerForKey(value, kSwitchKeyCode); }

unsigned Preferences::modifiers() { return unsigned(defaults()->integerForKey(kSwitchModifiers)); }
void Preferences::setModifiers(unsigned value) { defaults()->setIntegerForKey(value, kSwitchModifiers); }

bool Preferences::systemBeep() { return defaults()->boolForKey(kUseSystemBeep); }
void Preferences::setSystemBeep(bool value)
{
    defaults()->setBoolForKey(value, kUseSystemBeep);
    quartzUseSysBeep = value;
}

bool Preferences::enableKeyEquivalents() { return defaults()->boolForKey(kEnableKeyEquivalents); }
void Preferences::setEnableKeyEquivalents(bool value)
{
    defaults()->setBoolForKey(value, kEnableKeyEquivalents);
    quartzEnableKeyEquivalents = value;
}

bool Preferences::dockSwitch() { return defaults()->boolForKey(kDockSwitch); }
void Preferences::setDockSwitch(bool value) { defaults()->setBoolForKey(value, kDockSwitch); }

bool Preferences::mouseAccelChange() { return defaults()->boolForKey(kAllowMouseAccelChange); }
void Preferences::setMouseAccelChange(bool value)
{
    defaults()->setBoolForKey(value, kAllowMouseAccelChange);
    darwinMouseAccelChange = value;
}

int Preferences::useQDCursor() { return int(defaults()->integerForKey(kUseQDCursor)); }
void Preferences::setUseQDCursor(int value) { defaults()->setIntegerForKey(value, kUseQDCursor); }

bool Preferences::xinerama() { return defaults()->boolForKey(kXinerama); }
void Preferences::setXinerama(bool value) { defaults()->setBoolForKey(value, kXinerama); }

bool Preferences::addToPath() { return defaults()->boolForKey(kAddToPath); }
void Preferences::setAddToPath(bool value) { defaults()->setBoolForKey(value, kAddToPath); }

QString Preferences::addToPathString() { return defaults()->stringForKey(kAddToPathString); }
void Preferences::setAddToPathString(const QString &value) { defaults()->setObjectForKey(value, kAddToPathString); }

bool Preferences::useDefaultShell() { return defaults()->boolForKey(kUseDefaultShell); }
void Preferences::setUseDefaultShell(bool value) { defaults()->setBoolForKey(value, kUseDefaultShell); }

QString Preferences::shellString() { return defaults()->stringForKey(kShell); }
void Preferences::setShellString(const QString &value) { defaults()->setObjectForKey(value, kShell); }

int Preferences::depth() { return int(defaults()->integerForKey(kDepth)); }
void Preferences::setDepth(int value) { defaults()->setIntegerForKey(value, kDepth); }

QVariant Preferences::displayModeBundles() { return defaults()->objectForKey(kDisplayModeBundles); }
void Preferences::setDisplayModeBundles(const QVariant &value)
{
    defaults()->setObjectForKey(value, kDisplayModeBundles);
}

void Preferences::saveToDisk()
{
    defaults()->synchronize();
}

bool Preferences::fsUseQDCursor(int depth)
{
    switch (useQDCursor()) {
    case 0:
        return false;
    case 1:
        return depth > 8;
    default:
        return true;
    }
}

// ------------------------------------------------------------------- the server's view

extern "C" void QuartzCopyPreferences(QuartzPreferenceValues *values)
{
    values->display = Preferences::display();
    values->fakeButtons = Preferences::fakeButtons();
    values->button2Mask = unsigned(Preferences::button2Mask());
    values->button3Mask = unsigned(Preferences::button3Mask());
    values->mouseAccelChange = Preferences::mouseAccelChange();
    values->systemBeep = Preferences::systemBeep();
    values->enableKeyEquivalents = Preferences::enableKeyEquivalents();
    values->xinerama = Preferences::xinerama();
    values->useAGL = Preferences::useAGL();
    values->depth = Preferences::depth();
}

extern "C" int QuartzFSUseQDCursor(int depth)
{
    return Preferences::fsUseQDCursor(depth);
}

// ------------------------------------------------------------------- panel

Preferences::Preferences(QObject *parent) : QObject(parent), m_ui(std::make_unique<Ui::Preferences>())
{
    m_window = new QDialog;
    m_ui->setupUi(m_window);

    QCheckBox *rows2[5] = {m_ui->button2Shift, m_ui->button2Control, m_ui->button2Command,
                           m_ui->button2Option, m_ui->button2Fn};
    QCheckBox *rows3[5] = {m_ui->button3Shift, m_ui->button3Control, m_ui->button3Command,
                           m_ui->button3Option, m_ui->button3Fn};
    std::copy(rows2, rows2 + 5, m_button2Rows);
    std::copy(rows3, rows3 + 5, m_button3Rows);

    connect(m_ui->switchKeyButton, &QPushButton::clicked, this, &Preferences::setKey);
    connect(m_ui->pickFileButton, &QPushButton::clicked, this, &Preferences::pickFile);
    connect(m_ui->saveButton, &QPushButton::clicked, this, &Preferences::saveChanges);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &Preferences::close);
    // Closing the panel by its window frame discards unsaved changes as Cancel does.
    connect(m_window, &QDialog::rejected, this, &Preferences::windowWillClose);

    initSwitchKey();
    awakeFromNib();
}

Preferences::~Preferences()
{
    delete m_window;
}

void Preferences::initSwitchKey()
{
    m_keyCode = int(keyCode());
    m_modifiers = int(modifiers());
    m_switchString = switchString();
}

void Preferences::awakeFromNib()
{
    resetWindow();
}

void Preferences::resetMatrixWithMask(QCheckBox *const rows[5], int mask)
{
    const unsigned bits[5] = {ShiftKeyMask, ControlKeyMask, CommandKeyMask, AlternateKeyMask,
                              FunctionKeyMask};
    for (int i = 0; i < 5; i++)
        rows[i]->setChecked(unsigned(mask) & bits[i]);
}

int Preferences::getMaskFromMatrix(QCheckBox *const rows[5])
{
    const unsigned bits[5] = {ShiftKeyMask, ControlKeyMask, CommandKeyMask, AlternateKeyMask,
                              FunctionKeyMask};
    unsigned mask = 0;
    for (int i = 0; i < 5; i++)
        if (rows[i]->isChecked())
            mask |= bits[i];
    return int(mask);
}

void Preferences::resetWindow()
{
    const QString file = keymapFile();
    m_ui->keymapFileField->setText(file.isNull() ? QStringLiteral(" ") : file);
    const QString key = switchString();
    m_ui->switchKeyButton->setText(key.isNull() ? QStringLiteral("--") : key);
    m_ui->displayField->setValue(display());
    m_ui->dockSwitchButton->setChecked(dockSwitch());
    m_ui->fakeButton->setChecked(fakeButtons());
    m_ui->startupHelpButton->setChecked(startupHelp());
    m_ui->modeWindowButton->setChecked(modeWindow());
    m_ui->systemBeepButton->setChecked(systemBeep());
    m_ui->mouseAccelChangeButton->setChecked(mouseAccelChange());
    m_ui->useXineramaButton->setChecked(xinerama());
    m_ui->addToPathButton->setChecked(addToPath());
    resetMatrixWithMask(m_button2Rows, button2Mask());
    resetMatrixWithMask(m_button3Rows, button3Mask());
    // Row 0, column 1 of the mode matrix is rootless; column 0 full screen.
    const bool rootlessMode = rootless();
    m_ui->rootlessModeButton->setChecked(rootlessMode);
    m_ui->fullScreenModeButton->setChecked(!rootlessMode);
    m_ui->addToPathField->setText(addToPathString());
    // Row 1 of the shell matrix is the other shell.
    const bool otherShell = !useDefaultShell();
    m_ui->useOtherShellButton->setChecked(otherShell);
    m_ui->useDefaultShellButton->setChecked(!otherShell);
    m_ui->useOtherShellField->setText(shellString());
    const int d = depth();
    m_ui->depthButton->setCurrentIndex(d >= 0 && d < m_ui->depthButton->count() ? d : 0);
}

void Preferences::setKey()
{
    m_ui->switchKeyButton->setText(tr("Press key"));
    m_isGettingKeyCode = true;
    m_switchString.clear();
}

unsigned Preferences::modifierFlagsOfEvent(const QEvent *event)
{
    const auto *key = static_cast<const QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    unsigned flags = 0;
    if (mods & Qt::ShiftModifier)
        flags |= ShiftKeyMask;
    if (mods & Qt::ControlModifier)
        flags |= ControlKeyMask;
    if (mods & Qt::AltModifier)
        flags |= AlternateKeyMask;
    if (mods & Qt::MetaModifier)
        flags |= CommandKeyMask;
    if (mods & Qt::KeypadModifier)
        flags |= NumericPadKeyMask;
    return flags;
}

bool Preferences::sendEvent(QEvent *event)
{
    if (!m_isGettingKeyCode)
        return false;
    if (event->type() == QEvent::KeyPress)
        return true;    // swallowed; the key's release ends the capture
    if (event->type() != QEvent::KeyRelease)
        return false;

    const auto *key = static_cast<const QKeyEvent *>(event);
    // Stored as the virtual key code that the event translation compares key presses with. A
    // key that has none (a key the keyboard layout does not map) could never match: it is not
    // taken, and the panel keeps asking for a key.
    const int keyCode = tq::HostKeyboard::shared()->macKeycodeForHostKeycode(key->nativeScanCode());
    if (keyCode < 0) {
        m_ui->switchKeyButton->setText(tr("Press key"));
        return true;
    }
    const unsigned flags = modifierFlagsOfEvent(event);
    QString text;
    if (flags & CommandKeyMask)
        text += QStringLiteral("Super-");
    if (flags & ControlKeyMask)
        text += QStringLiteral("Ctrl-");
    if (flags & AlternateKeyMask)
        text += QStringLiteral("Alt-");
    if (flags & NumericPadKeyMask)
        text += QStringLiteral("Num-");
    if (flags & HelpKeyMask)
        text += QStringLiteral("Help-");
    if (flags & FunctionKeyMask)
        text += QStringLiteral("Fn-");
    // The characters of the key without its modifiers.
    const int k = key->key();
    if (k > 0 && k < 0x01000000)
        text += QString(QChar(k)).toLower();
    else
        text += key->text();

    m_switchString = text;
    m_ui->switchKeyButton->setText(text);
    m_keyCode = keyCode;
    m_modifiers = int(flags);
    m_isGettingKeyCode = false;
    return true;
}

void Preferences::pickFile()
{
    const QString path = QFileDialog::getOpenFileName(m_window, QString(), kKeyboardsFolder,
                                                      tr("Keymapping files (*.keymapping)"));
    if (!path.isEmpty())
        m_ui->keymapFileField->setText(path);
}

void Preferences::saveChanges()
{
    setKeyCode(unsigned(m_keyCode));
    setModifiers(unsigned(m_modifiers));
    setSwitchString(m_switchString);
    setKeymapFile(m_ui->keymapFileField->text());
    setUseKeymapFile(true);
    setDisplay(m_ui->displayField->value());
    setDockSwitch(m_ui->dockSwitchButton->isChecked());
    setFakeButtons(m_ui->fakeButton->isChecked());
    setButton2Mask(getMaskFromMatrix(m_button2Rows));
    setButton3Mask(getMaskFromMatrix(m_button3Rows));
    setRootless(m_ui->rootlessModeButton->isChecked());
    setModeWindow(m_ui->modeWindowButton->isChecked());
    setStartupHelp(m_ui->startupHelpButton->isChecked());
    setSystemBeep(m_ui->systemBeepButton->isChecked());
    setMouseAccelChange(m_ui->mouseAccelChangeButton->isChecked());
    setXinerama(m_ui->useXineramaButton->isChecked());
    setAddToPath(m_ui->addToPathButton->isChecked());
    setAddToPathString(m_ui->addToPathField->text());
    setUseDefaultShell(m_ui->useDefaultShellButton->isChecked());
    setShellString(m_ui->useOtherShellField->text());
    setDepth(m_ui->depthButton->currentIndex());
    saveToDisk();
    m_window->hide();
}

void Preferences::close()
{
    m_window->hide();
    resetWindow();
    initSwitchKey();
}

void Preferences::windowWillClose()
{
    resetWindow();
    initSwitchKey();
}
