// Reading the host keyboard layout into the X server's key map (main thread).
#pragma once

#include "quartzKeyboard.h"

namespace tq {
class KeyboardLayout;
}

// Fills info's key map from a layout: four glyphs per key, dead keys, the simplification of
// each key's glyphs, the fixed keys, the keypad keys and Break. The caller has zeroed the key
// map. False without a layout (the key map is then left as it is).
bool QuartzReadKeymapFromLayout(darwinKeyboardInfo *info, const tq::KeyboardLayout *layout);

// The keymap seed for a layout source: a number that changes whenever the source, its keyboard
// type or one of the keyboard switches changes from the last call. No layout counts as absent.
int QuartzKeymapSeedFor(const tq::KeyboardLayout *layout);
