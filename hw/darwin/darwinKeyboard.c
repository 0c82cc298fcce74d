/*
 * Key codes and modifier keys of the host keyboard as the X server sees them.
 */
#include <dix-config.h>

#include <strings.h>

#include <X11/X.h>
#include "misc.h"

#include "darwin.h"

/* Host key code -> key-map slot (X key code - 8); negative: the key has no X key. */
static const short macToSlot[128] = {
    30, 31, 32, 33, 35, 34, 44, 45, 46, 47, 86, 48, 16, 17, 18, 19,
    21, 20, 2, 3, 4, 5, 7, 6, 13, 10, 8, 12, 9, 11, 27, 24,
    22, 26, 23, 25, 28, 38, 36, 40, 37, 39, 43, 51, 53, 49, 50, 52,
    15, 57, 41, 14, -2, 1, -4, 107, 42, 58, 56, 29, 54, 105, 101, 108,
    114, 115, -5, 55, -4, 78, -5, 69, -5, -4, -4, 104, 100, -5, 74, 116,
    117, 118, 82, 79, 80, 81, 75, 76, 77, 71, 119, 72, 73, 125, 203, -3,
    63, 64, 65, 61, 66, 67, 121, 87, 200, 110, 113, 111, -6, 68, -6, 88,
    -6, 112, 98, 89, 91, 99, 62, 95, 60, 97, 59, 92, 94, 96, 90, -4
};

int
DarwinMacKeycodeToXKeycode(int macKeycode)
{
    if (macKeycode < 0 || macKeycode > 127)
        return -7;
    return macToSlot[macKeycode];
}

int
DarwinModifierNXMaskToNXKey(unsigned int mask)
{
    switch (mask) {
    case 0x10000: return 0;
    case 0x20000: case 0x2: return 1;
    case 0x40000: case 0x1: return 2;
    case 0x80000: case 0x20: return 3;
    case 0x100000: case 0x8: return 4;
    case 0x200000: return 5;
    case 0x400000: return 6;
    case 0x800000: return 7;
    case 0x4: return 9;
    case 0x2000: return 10;
    case 0x40: return 11;
    case 0x10: return 12;
    default: return -1;
    }
}

unsigned int
DarwinModifierNXKeyToNXMask(int nxKey)
{
    static const unsigned int masks[13] = {
        0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x200000, 0x400000, 0x800000,
        0, 0x20000, 0x40000, 0x80000, 0x100000
    };

    if (nxKey < 0 || nxKey > 12)
        return 0;
    return masks[nxKey];
}

int
DarwinModifierStringToNXKey(const char *name)
{
    if (!strcasecmp(name, "shift"))
        return 1;
    if (!strcasecmp(name, "control"))
        return 2;
    if (!strcasecmp(name, "option"))
        return 3;
    if (!strcasecmp(name, "command"))
        return 4;
    if (!strcasecmp(name, "fn"))
        return 7;
    return -1;
}

/*
 * The host key of each modifier-key number (Caps Lock, the left keys, the numeric pad, Help,
 * Fn, then the right keys), mapped to its slot.
 */
int
DarwinModifierNXKeyToNXKeycode(int nxKey, int side)
{
    static const int hostKey[13] = { 57, 56, 59, 58, 55, -1, -1, 63, -1, 60, 62, 61, 54 };
    int slot;

    if (side != 0 || nxKey < 0 || nxKey > 12 || hostKey[nxKey] < 0)
        return 0;
    slot = DarwinMacKeycodeToXKeycode(hostKey[nxKey]);
    return slot > 0 ? slot : 0;
}
