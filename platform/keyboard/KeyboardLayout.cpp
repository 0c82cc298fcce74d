#include "keyboard/KeyboardLayout.h"

namespace tq {

KeyboardLayout::~KeyboardLayout() = default;

int KeyboardLayout::macKeycodeForHostKeycode(unsigned) const
{
    return -1;
}

uint32_t KeyboardLayout::hostKeysym(int) const
{
    return 0;
}

} // namespace tq
