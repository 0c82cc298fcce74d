#include "keyboard/MacKeyCodes.h"

#include <xkbcommon/xkbcommon.h>

namespace tq {

namespace {

const MacKeyName kNames[] = {
    {"AC01", 0}, {"AC02", 1}, {"AC03", 2}, {"AC04", 3}, {"AC06", 4}, {"AC05", 5},
    {"AB01", 6}, {"AB02", 7}, {"AB03", 8}, {"AB04", 9}, {"LSGT", 10}, {"AB05", 11},
    {"AD01", 12}, {"AD02", 13}, {"AD03", 14}, {"AD04", 15}, {"AD06", 16}, {"AD05", 17},
    {"AE01", 18}, {"AE02", 19}, {"AE03", 20}, {"AE04", 21}, {"AE06", 22}, {"AE05", 23},
    {"AE12", 24}, {"AE09", 25}, {"AE07", 26}, {"AE11", 27}, {"AE08", 28}, {"AE10", 29},
    {"AD12", 30}, {"AD09", 31}, {"AD07", 32}, {"AD11", 33}, {"AD08", 34}, {"AD10", 35},
    {"RTRN", 36}, {"AC09", 37}, {"AC07", 38}, {"AC11", 39}, {"AC08", 40}, {"AC10", 41},
    {"BKSL", 42}, {"AC12", 42}, {"AB08", 43}, {"AB10", 44}, {"AB06", 45}, {"AB07", 46},
    {"AB09", 47}, {"TAB", 48}, {"SPCE", 49}, {"TLDE", 50}, {"BKSP", 51}, {"ESC", 53},
    {"RWIN", 54}, {"LWIN", 55}, {"LFSH", 56}, {"CAPS", 57}, {"LALT", 58}, {"LCTL", 59},
    {"RTSH", 60}, {"RALT", 61}, {"LVL3", 61}, {"MDSW", 61}, {"RCTL", 62},
    {"FK17", 64}, {"KPDL", 65}, {"KPMU", 67}, {"KPAD", 69}, {"NMLK", 71},
    {"VOL+", 72}, {"VOL-", 73}, {"MUTE", 74}, {"KPDV", 75}, {"KPEN", 76}, {"KPSU", 78},
    {"FK18", 79}, {"FK19", 80}, {"KPEQ", 81}, {"KP0", 82}, {"KP1", 83}, {"KP2", 84},
    {"KP3", 85}, {"KP4", 86}, {"KP5", 87}, {"KP6", 88}, {"KP7", 89}, {"FK20", 90},
    {"KP8", 91}, {"KP9", 92}, {"AE13", 93}, {"AB11", 94}, {"KPCO", 95}, {"JPCM", 95},
    {"FK05", 96}, {"FK06", 97}, {"FK07", 98}, {"FK03", 99}, {"FK08", 100}, {"FK09", 101},
    {"MUHE", 102}, {"FK11", 103}, {"HENK", 104}, {"PRSC", 105}, {"FK13", 105},
    {"FK16", 106}, {"SCLK", 107}, {"FK14", 107}, {"FK10", 109}, {"MENU", 110}, {"COMP", 110},
    {"FK12", 111}, {"PAUS", 113}, {"FK15", 113}, {"INS", 114}, {"HELP", 114},
    {"HOME", 115}, {"PGUP", 116}, {"DELE", 117}, {"FK04", 118}, {"END", 119}, {"FK02", 120},
    {"PGDN", 121}, {"FK01", 122}, {"LEFT", 123}, {"RGHT", 124}, {"DOWN", 125}, {"UP", 126},
};

// Dead keysyms and the spacing characters they stand for.
struct DeadKey {
    uint32_t keysym;
    char16_t character;
};
const DeadKey kDeadKeys[] = {
    {XKB_KEY_dead_grave, 0x0060},      {XKB_KEY_dead_acute, 0x00B4},
    {XKB_KEY_dead_circumflex, 0x005E}, {XKB_KEY_dead_tilde, 0x007E},
    {XKB_KEY_dead_macron, 0x00AF},     {XKB_KEY_dead_breve, 0x02D8},
    {XKB_KEY_dead_abovedot, 0x02D9},   {XKB_KEY_dead_diaeresis, 0x00A8},
    {XKB_KEY_dead_abovering, 0x02DA},  {XKB_KEY_dead_doubleacute, 0x02DD},
    {XKB_KEY_dead_caron, 0x02C7},      {XKB_KEY_dead_cedilla, 0x00B8},
    {XKB_KEY_dead_ogonek, 0x02DB},     {XKB_KEY_dead_iota, 0x0269},
    {XKB_KEY_dead_voiced_sound, 0x02EC}, {XKB_KEY_dead_belowdot, 0x0323},
    {XKB_KEY_dead_hook, 0x0309},       {XKB_KEY_dead_horn, 0x031B},
};

// Special keys: the control characters the platform reports for them.
struct Special {
    uint32_t keysym;
    char16_t character;
};
const Special kSpecials[] = {
    {XKB_KEY_BackSpace, 0x08}, {XKB_KEY_Tab, 0x09}, {XKB_KEY_ISO_Left_Tab, 0x09},
    {XKB_KEY_Linefeed, 0x0A}, {XKB_KEY_Return, 0x0D}, {XKB_KEY_KP_Enter, 0x03},
    {XKB_KEY_Escape, 0x1B}, {XKB_KEY_Clear, 0x1B}, {XKB_KEY_Num_Lock, 0x1B},
    {XKB_KEY_Home, 0x01}, {XKB_KEY_End, 0x04}, {XKB_KEY_Help, 0x05}, {XKB_KEY_Insert, 0x05},
    {XKB_KEY_Prior, 0x0B}, {XKB_KEY_Next, 0x0C}, {XKB_KEY_Left, 0x1C}, {XKB_KEY_Right, 0x1D},
    {XKB_KEY_Up, 0x1E}, {XKB_KEY_Down, 0x1F}, {XKB_KEY_Delete, 0x7F},
    {XKB_KEY_Pause, 0x10}, {XKB_KEY_Print, 0x10}, {XKB_KEY_Scroll_Lock, 0x10},
    {XKB_KEY_Sys_Req, 0x10}, {XKB_KEY_Break, 0x10}, {XKB_KEY_Menu, 0x10},
};

} // namespace

const MacKeyName *macKeyNames(int *count)
{
    *count = int(sizeof kNames / sizeof kNames[0]);
    return kNames;
}

int macKeycodeForModifierKeysym(uint32_t keysym)
{
    switch (keysym) {
    case XKB_KEY_Shift_L: return kMacKeyShift;
    case XKB_KEY_Shift_R: return kMacKeyRightShift;
    case XKB_KEY_Control_L: return kMacKeyControl;
    case XKB_KEY_Control_R: return kMacKeyRightControl;
    case XKB_KEY_Alt_L: case XKB_KEY_Meta_L: return kMacKeyOption;
    case XKB_KEY_Alt_R: case XKB_KEY_Meta_R: case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_Mode_switch: return kMacKeyRightOption;
    case XKB_KEY_Super_L: return kMacKeyCommand;
    case XKB_KEY_Super_R: return kMacKeyRightCommand;
    case XKB_KEY_Caps_Lock: return kMacKeyCapsLock;
    default: return -1;
    }
}

bool isMacModifierKey(int macKeycode)
{
    return macKeycode >= kMacKeyRightCommand && macKeycode <= kMacKeyFunction;
}

unsigned macModifierKeyFlags(int macKeycode)
{
    switch (macKeycode) {
    case kMacKeyCommand: return 0x100000 | 0x8;
    case kMacKeyRightCommand: return 0x100000 | 0x10;
    case kMacKeyShift: return 0x20000 | 0x2;
    case kMacKeyRightShift: return 0x20000 | 0x4;
    case kMacKeyControl: return 0x40000 | 0x1;
    case kMacKeyRightControl: return 0x40000 | 0x2000;
    case kMacKeyOption: return 0x80000 | 0x20;
    case kMacKeyRightOption: return 0x80000 | 0x40;
    case kMacKeyCapsLock: return 0x10000;
    case kMacKeyFunction: return 0x800000;
    default: return 0;
    }
}

QString macCharactersForKeysym(uint32_t keysym, bool deadKeyProcessing, bool *dead)
{
    *dead = false;
    for (const DeadKey &d : kDeadKeys) {
        if (d.keysym == keysym) {
            if (deadKeyProcessing) {
                *dead = true;
                return QString();
            }
            return QString(QChar(d.character));
        }
    }
    for (const Special &s : kSpecials)
        if (s.keysym == keysym)
            return QString(QChar(s.character));
    if ((keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35))
        return QString(QChar(char16_t(0x10)));
    uint32_t ucs = xkb_keysym_to_utf32(keysym);
    if (ucs == 0)
        return QString();
    char32_t c = ucs;
    return QString::fromUcs4(&c, 1);
}

} // namespace tq
