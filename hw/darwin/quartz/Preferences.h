// The X11 preferences: 25 keys in the application's user defaults that configure the X display
// front-end (display number, button emulation, switch key, display mode, beep, key
// equivalents, Xinerama, the shell for X clients, colour depth).
//
// The class members read and write each key; the defaults are registered the first time any of
// them is used. Six setters also change a live global of the running server. An instance is
// the controller of the X11 preferences panel (Preferences.ui) and captures a new switch key
// while the panel waits for one.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QCheckBox;
class QEvent;
class QDialog;

namespace Ui {
class Preferences;
}

class Preferences : public QObject
{
    Q_OBJECT
public:
    // Modifier-flag bits of the switch key and the button masks.
    enum ModifierFlag : unsigned {
        ShiftKeyMask = 0x20000,
        ControlKeyMask = 0x40000,
        AlternateKeyMask = 0x80000,   // Option
        CommandKeyMask = 0x100000,
        NumericPadKeyMask = 0x200000,
        HelpKeyMask = 0x400000,
        FunctionKeyMask = 0x800000,
    };

    // The panel is created (from Preferences.ui) with its controls.
    explicit Preferences(QObject *parent = nullptr);
    ~Preferences() override;

    // Makes sure the defaults table is registered (every member below does it first).
    static void registerDefaults();

    static int display();
    static void setDisplay(int value);
    static bool fakeButtons();
    static void setFakeButtons(bool value);
    static int button2Mask();
    static void setButton2Mask(int value);
    static int button3Mask();
    static void setButton3Mask(int value);
    static QString keymapFile();
    static void setKeymapFile(const QString &value);
    static bool useKeymapFile();
    static void setUseKeymapFile(bool value);
    static QString switchString();
    static void setSwitchString(const QString &value);
    static bool rootless();
    static void setRootless(bool value);
    static bool useAGL();
    static void setUseAGL(bool value);
    static bool modeWindow();
    static void setModeWindow(bool value);
    static bool startupHelp();
    static void setStartupHelp(bool value);
    static unsigned keyCode();
    static void setKeyCode(unsigned value);
    static unsigned modifiers();
    static void setModifiers(unsigned value);
    static bool systemBeep();
    static void setSystemBeep(bool value);
    static bool enableKeyEquivalents();
    static void setEnableKeyEquivalents(bool value);
    static bool dockSwitch();
    static void setDockSwitch(bool value);
    static bool mouseAccelChange();
    static void setMouseAccelChange(bool value);
    static int useQDCursor();
    static void setUseQDCursor(int value);
    static bool xinerama();
    static void setXinerama(bool value);
    static bool addToPath();
    static void setAddToPath(bool value);
    static QString addToPathString();
    static void setAddToPathString(const QString &value);
    static bool useDefaultShell();
    static void setUseDefaultShell(bool value);
    static QString shellString();
    static void setShellString(const QString &value);
    static int depth();
    static void setDepth(int value);
    static QVariant displayModeBundles();
    static void setDisplayModeBundles(const QVariant &value);

    // Writes the user defaults to disk.
    static void saveToDisk();

    // Whether full-screen mode shows the system's own cursor at this depth.
    static bool fsUseQDCursor(int depth);

    // Panel.
    QDialog *window() const { return m_window; }
    void initSwitchKey();
    void awakeFromNib();
    void resetWindow();
    static void resetMatrixWithMask(QCheckBox *const rows[5], int mask);
    static int getMaskFromMatrix(QCheckBox *const rows[5]);
    bool isGettingKeyCode() const { return m_isGettingKeyCode; }
    int capturedKeyCode() const { return m_keyCode; }
    int capturedModifiers() const { return m_modifiers; }
    QString capturedSwitchString() const { return m_switchString; }

    // Offered every event the event translation did not consume; true when consumed here.
    bool sendEvent(QEvent *event);

    // The flags a key event carries, as modifier-flag bits.
    static unsigned modifierFlagsOfEvent(const QEvent *event);

    Ui::Preferences *ui() const { return m_ui.get(); }

public slots:
    void setKey();
    void pickFile();
    void saveChanges();
    void close();
    void windowWillClose();

private:
    QDialog *m_window = nullptr;
    std::unique_ptr<Ui::Preferences> m_ui;
    QCheckBox *m_button2Rows[5] = {};
    QCheckBox *m_button3Rows[5] = {};
    bool m_isGettingKeyCode = false;
    int m_keyCode = 0;
    int m_modifiers = 0;
    QString m_switchString;
};
