// The X server's key map from the host keyboard layout, read on the main thread.
#include "QuartzKeymap.h"
#include "ucs2keysym.h"

#include "keyboard/HostKeyboard.h"
#include "keyboard/KeyboardLayout.h"

#include <QString>

#include <cstring>

namespace {

constexpr uint32_t kNoSymbol = 0;

// Keysyms by value (the standard X11 keysyms).
enum : uint32_t {
    XK_Meta_L = 0xffe7, XK_Shift_L = 0xffe1, XK_Caps_Lock = 0xffe5, XK_Alt_L = 0xffe9,
    XK_Control_L = 0xffe3, XK_Shift_R = 0xffe2, XK_Alt_R = 0xffea, XK_Control_R = 0xffe4,
    XK_Meta_R = 0xffe8,
    XK_Insert = 0xff63, XK_Print = 0xff61, XK_Sys_Req = 0xff15, XK_Scroll_Lock = 0xff14,
    XK_Pause = 0xff13, XK_Num_Lock = 0xff7f, XK_Menu = 0xff67, XK_Super_L = 0xffeb,
    XK_Super_R = 0xffec,
    XK_F1 = 0xffbe,
    XK_Eisu_toggle = 0xff30, XK_Kana_Lock = 0xff2d, XK_Break = 0xff6b,
    XK_KP_Decimal = 0xffae, XK_KP_Multiply = 0xffaa, XK_KP_Add = 0xffab, XK_Clear = 0xff0b,
    XK_KP_Divide = 0xffaf, XK_KP_Enter = 0xff8d, XK_KP_Subtract = 0xffad, XK_KP_Equal = 0xffbd,
    XK_KP_0 = 0xffb0,
    XK_Escape = 0xff1b,
    XK_dead_grave = 0xfe50, XK_dead_acute = 0xfe51, XK_dead_circumflex = 0xfe52,
    XK_dead_tilde = 0xfe53, XK_dead_macron = 0xfe54, XK_dead_breve = 0xfe55,
    XK_dead_abovedot = 0xfe56, XK_dead_diaeresis = 0xfe57, XK_dead_abovering = 0xfe58,
    XK_dead_doubleacute = 0xfe59, XK_dead_caron = 0xfe5a, XK_dead_cedilla = 0xfe5b,
    XK_dead_ogonek = 0xfe5c, XK_dead_iota = 0xfe5d, XK_dead_voiced_sound = 0xfe5e,
    XK_dead_belowdot = 0xfe60, XK_dead_hook = 0xfe61, XK_dead_horn = 0xfe62,
    XK_grave = 0x60, XK_acute = 0xb4, XK_asciicircum = 0x5e, XK_asciitilde = 0x7e,
    XK_macron = 0xaf, XK_breve = 0x1a2, XK_abovedot = 0x1ff, XK_diaeresis = 0xa8,
    XK_doubleacute = 0x1bd, XK_caron = 0x1b7, XK_cedilla = 0xb8, XK_ogonek = 0x1b2,
};

constexpr uint32_t unicodeKeysym(uint32_t ucs) { return 0x1000000 + ucs; }

// Keys that keep a keysym when the layout gives them none.
struct FixedKey {
    int macKeycode;
    uint32_t keysym;
};
constexpr FixedKey kFixedKeys[] = {
    {55, XK_Meta_L}, {56, XK_Shift_L}, {57, XK_Caps_Lock}, {58, XK_Alt_L}, {59, XK_Control_L},
    {60, XK_Shift_R}, {61, XK_Alt_R}, {62, XK_Control_R}, {54, XK_Meta_R},
    {122, XK_F1}, {120, XK_F1 + 1}, {99, XK_F1 + 2}, {118, XK_F1 + 3}, {96, XK_F1 + 4},
    {97, XK_F1 + 5}, {98, XK_F1 + 6}, {100, XK_F1 + 7}, {101, XK_F1 + 8}, {109, XK_F1 + 9},
    {103, XK_F1 + 10}, {111, XK_F1 + 11}, {105, XK_F1 + 12}, {107, XK_F1 + 13},
    {113, XK_F1 + 14}, {106, XK_F1 + 15},
    {102, XK_Eisu_toggle}, {104, XK_Kana_Lock},
};

// Keys of a PC keyboard that give no character: they keep the host's own keysym, which the
// character translation would turn into another key's (Help, F13-F15, Clear) or none at all.
constexpr uint32_t kHostKeysyms[] = {
    XK_Insert, XK_Print, XK_Sys_Req, XK_Scroll_Lock, XK_Pause, XK_Break, XK_Num_Lock, XK_Menu,
    XK_Super_L, XK_Super_R,
};

bool isHostKeysym(uint32_t keysym)
{
    for (uint32_t k : kHostKeysyms)
        if (k == keysym)
            return true;
    return false;
}

// Keypad keys: the keysym that replaces the layout's plain one.
struct KeypadKey {
    int macKeycode;
    uint32_t normal;
    uint32_t keypad;
};
constexpr KeypadKey kKeypadKeys[] = {
    {65, '.', XK_KP_Decimal}, {67, '*', XK_KP_Multiply}, {69, '+', XK_KP_Add},
    {71, XK_Escape, XK_Clear}, {75, '/', XK_KP_Divide}, {76, unicodeKeysym(0x03), XK_KP_Enter},
    {78, '-', XK_KP_Subtract}, {81, '=', XK_KP_Equal},
    {82, '0', XK_KP_0}, {83, '1', XK_KP_0 + 1}, {84, '2', XK_KP_0 + 2}, {85, '3', XK_KP_0 + 3},
    {86, '4', XK_KP_0 + 4}, {87, '5', XK_KP_0 + 5}, {88, '6', XK_KP_0 + 6},
    {89, '7', XK_KP_0 + 7}, {91, '8', XK_KP_0 + 8}, {92, '9', XK_KP_0 + 9},
};

// A dead key's spacing keysym -> its dead keysym.
struct DeadKeysym {
    uint32_t normal;
    uint32_t dead;
};
constexpr DeadKeysym kDeadKeysyms[] = {
    {XK_grave, XK_dead_grave}, {XK_acute, XK_dead_acute},
    {XK_asciicircum, XK_dead_circumflex}, {unicodeKeysym(0x02C6), XK_dead_circumflex},
    {XK_asciitilde, XK_dead_tilde}, {unicodeKeysym(0x02DC), XK_dead_tilde},
    {XK_macron, XK_dead_macron}, {XK_breve, XK_dead_breve}, {XK_abovedot, XK_dead_abovedot},
    {XK_diaeresis, XK_dead_diaeresis}, {unicodeKeysym(0x02DA), XK_dead_abovering},
    {XK_doubleacute, XK_dead_doubleacute}, {XK_caron, XK_dead_caron},
    {XK_cedilla, XK_dead_cedilla}, {XK_ogonek, XK_dead_ogonek},
    {unicodeKeysym(0x0269), XK_dead_iota}, {unicodeKeysym(0x02EC), XK_dead_voiced_sound},
    {unicodeKeysym(0x0323), XK_dead_belowdot}, {unicodeKeysym(0x0309), XK_dead_hook},
    {unicodeKeysym(0x031B), XK_dead_horn},
};

// Modifier states of the four glyphs: none, Shift, Option, Shift+Option.
constexpr unsigned kGlyphStates[4] = {0x0000 >> 8, 0x0200 >> 8, 0x0800 >> 8, 0x0A00 >> 8};

constexpr int kBreakSlot = 106;   // X key code 114, the key Control-Break sends

uint32_t readGlyph(const tq::KeyboardLayout &layout, int macKeycode, unsigned state)
{
    tq::KeyTranslation t = layout.translate(macKeycode, state, true);
    if (!t.ok)
        return kNoSymbol;
    bool dead = false;
    if (t.characters.isEmpty() && t.deadKey) {
        dead = true;
        t = layout.translate(macKeycode, state, false);
        if (!t.ok)
            return kNoSymbol;
    }
    if (t.characters.isEmpty() || t.characters.at(0).unicode() == 0x10)
        return kNoSymbol;
    uint32_t keysym = ucs2keysym(t.characters.at(0).unicode());
    if (dead) {
        for (const DeadKeysym &d : kDeadKeysyms) {
            if (d.normal == keysym)
                return d.dead;
        }
    }
    return keysym;
}

} // namespace

bool QuartzReadKeymapFromLayout(darwinKeyboardInfo *info, const tq::KeyboardLayout *layout)
{
    if (!layout)
        return false;

    for (int mac = 0; mac < DARWIN_NUM_KEYCODES; mac++) {
        int slot = DarwinMacKeycodeToXKeycode(mac);
        if (slot < 0)
            continue;
        uint32_t *k = &info->keyMap[slot * DARWIN_GLYPHS_PER_KEY];
        for (int j = 0; j < 4; j++)
            k[j] = readGlyph(*layout, mac, kGlyphStates[j]);

        if (k[3] == k[2])
            k[3] = kNoSymbol;
        if (k[2] == k[1])
            k[2] = kNoSymbol;
        if (k[1] == k[0])
            k[1] = kNoSymbol;
        if (k[0] == k[2] && k[1] == k[3])
            k[2] = k[3] = kNoSymbol;

        const uint32_t host = layout->hostKeysym(mac);
        if (isHostKeysym(host)) {
            k[0] = host;
            k[1] = k[2] = k[3] = kNoSymbol;
        }
    }

    for (const FixedKey &f : kFixedKeys) {
        int slot = DarwinMacKeycodeToXKeycode(f.macKeycode);
        if (slot < 0)
            continue;
        uint32_t *k = &info->keyMap[slot * DARWIN_GLYPHS_PER_KEY];
        if (!k[0] && !k[1] && !k[2] && !k[3])
            k[0] = f.keysym;
    }

    for (const KeypadKey &p : kKeypadKeys) {
        int slot = DarwinMacKeycodeToXKeycode(p.macKeycode);
        if (slot < 0)
            continue;
        uint32_t *k = &info->keyMap[slot * DARWIN_GLYPHS_PER_KEY];
        if (k[0] == p.normal)
            k[0] = p.keypad;
    }

    uint32_t *brk = &info->keyMap[kBreakSlot * DARWIN_GLYPHS_PER_KEY];
    if (!brk[0] && !brk[1] && !brk[2] && !brk[3])
        brk[0] = XK_Break;
    return true;
}

namespace {

// The last source and switches the seed was computed for (main thread only).
struct SeedState {
    bool haveSource = false;
    QString source;
    int keyboardType = -1;
    int altL = 0, altR = 0, commandSendsControl = 0;
    int seed = 0;
    bool first = true;
};
SeedState seedState;

} // namespace

int QuartzKeymapSeedFor(const tq::KeyboardLayout *layout)
{
    SeedState &s = seedState;
    bool haveSource = layout != nullptr;
    QString source = layout ? layout->identity() : QString();
    int type = layout ? (layout->keyboardType() & 0xff) : 0;

    bool changed = s.first || type != s.keyboardType || darwinAltLIsModeSwitch != s.altL ||
                   darwinAltRIsModeSwitch != s.altR ||
                   darwinCommandSendsControl != s.commandSendsControl ||
                   haveSource != s.haveSource || (haveSource && source != s.source);
    if (changed) {
        s.first = false;
        s.seed++;
        s.haveSource = haveSource;
        s.source = source;
        s.keyboardType = type;
        s.altL = darwinAltLIsModeSwitch;
        s.altR = darwinAltRIsModeSwitch;
        s.commandSendsControl = darwinCommandSendsControl;
    }
    return s.seed;
}

extern "C" int DarwinModeSystemKeymapSeed(void)
{
    return QuartzKeymapSeedFor(tq::HostKeyboard::shared()->currentLayout().get());
}

extern "C" int DarwinModeReadSystemKeymap(darwinKeyboardInfo *info)
{
    return QuartzReadKeymapFromLayout(info, tq::HostKeyboard::shared()->currentLayout().get());
}
