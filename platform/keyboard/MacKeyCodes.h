// The virtual key codes the front-end uses for the keys of the host keyboard (the numbering of
// the platform the X display front-end was designed for), and how host keys and keysyms map
// onto them.
#pragma once

#include <QString>

#include <cstdint>

namespace tq {

// Virtual key codes of the modifier keys.
enum MacModifierKey : int {
    kMacKeyRightCommand = 54,
    kMacKeyCommand = 55,
    kMacKeyShift = 56,
    kMacKeyCapsLock = 57,
    kMacKeyOption = 58,
    kMacKeyControl = 59,
    kMacKeyRightShift = 60,
    kMacKeyRightOption = 61,
    kMacKeyRightControl = 62,
    kMacKeyFunction = 63,
};

struct MacKeyName {
    const char *xkbName;    // the host key's XKB name (aliases resolve through the keymap)
    int macKeycode;
};

// The table: host key names by position on a PC keyboard. Several names may map to one code;
// the first listed is the host key read for that code, so a PC keyboard's own key (Print
// Screen, Scroll Lock, Pause, Insert) comes before the function key that shares its place.
const MacKeyName *macKeyNames(int *count);

// The virtual key code of a modifier keysym on a host key the table does not name (-1: none).
int macKeycodeForModifierKeysym(uint32_t keysym);

// Whether a virtual key code is a modifier key.
bool isMacModifierKey(int macKeycode);

// The modifier-flag bits a held modifier key sets: the device-independent bit and the bit of
// its side (Caps Lock is a lock; Fn has no side).
unsigned macModifierKeyFlags(int macKeycode);

// The characters the platform's layout reports for a host keysym: its Unicode character, or
// the control character the platform uses for special keys (0x10 for function keys). A dead
// keysym gives no characters and sets *dead with dead-key processing, else its spacing
// character. Keysyms with no such character give an empty string.
QString macCharactersForKeysym(uint32_t keysym, bool deadKeyProcessing, bool *dead);

} // namespace tq
