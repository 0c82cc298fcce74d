#include "keyboard/KeyboardLayout.h"

namespace tq {

KeyboardLayout::~KeyboardLayout() = default;

int KeyboardLayout::macKeycodeForHostKeycode(unsigned) const
{
    return -1;
}

} // namespace tq
