/*
 * The X server's core keyboard: key codes of the host keyboard, the modifier map derived from
 * the key map that the main thread reads from the host layout, and the installation of both
 * through the core's XKB interface (X server thread).
 */
#include <dix-config.h>

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <X11/X.h>
#include <X11/keysym.h>
#include <X11/extensions/XKB.h>
#include "misc.h"
#include "inputstr.h"
#include "xkbsrv.h"

#include "darwin.h"
#include "quartzKeyboard.h"

/*
 * Until the first keymap is loaded, the modifier keys are those of the fixed keys: Caps Lock,
 * the left Shift, Control, Option and Command keys and the right Shift, Control, Option and
 * Command keys.
 */
darwinKeyboardInfo keyInfo = {
    .modifierKeycodes = {
        [0] = { 58, 0 }, [1] = { 42, 0 }, [2] = { 29, 0 }, [3] = { 56, 0 }, [4] = { 107, 0 },
        [9] = { 54, 0 }, [10] = { 101, 0 }, [11] = { 105, 0 }, [12] = { 108, 0 },
    },
};
pthread_mutex_t keyInfo_mutex = PTHREAD_MUTEX_INITIALIZER;

int darwinAltLIsModeSwitch = 0;
int darwinAltRIsModeSwitch = 0;
int darwinCommandSendsControl = 0;

/* The bell of the display mode, when one is linked in. */
extern void DarwinModeBell(int volume, DeviceIntPtr pDev, void *ctrl, int fbClass)
    __attribute__((weak));

/*
 * Host key code -> key-map slot (X key code - 8); negative: the key has no X key. The slots are
 * those of a PC keyboard: the two Command keys are the two Windows keys (X key codes 115 and
 * 116) and the Menu key has its own (117); the Fn key never reaches this desktop.
 */
static const short macToSlot[128] = {
    30, 31, 32, 33, 35, 34, 44, 45, 46, 47, 86, 48, 16, 17, 18, 19,
    21, 20, 2, 3, 4, 5, 7, 6, 13, 10, 8, 12, 9, 11, 27, 24,
    22, 26, 23, 25, 28, 38, 36, 40, 37, 39, 43, 51, 53, 49, 50, 52,
    15, 57, 41, 14, -2, 1, 108, 107, 42, 58, 56, 29, 54, 105, 101, -6,
    114, 115, -5, 55, -4, 78, -5, 69, -5, -4, -4, 104, 100, -5, 74, 116,
    117, 118, 82, 79, 80, 81, 75, 76, 77, 71, 119, 72, 73, 125, 203, -3,
    63, 64, 65, 61, 66, 67, 121, 87, 200, 110, 113, 111, -6, 68, 109, 88,
    -6, 112, 98, 89, 91, 99, 62, 95, 60, 97, 59, 92, 94, 96, 90, -4
};

int
DarwinMacKeycodeToXKeycode(int macKeycode)
{
    if (macKeycode < 0 || macKeycode > 127)
        return -7;
    return macToSlot[macKeycode];
}

/* ---------------------------------------------------------------- modifier keys */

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

int
DarwinModifierNXKeyToNXKeycode(int nxKey, int side)
{
    int slot;

    if (nxKey < 0 || nxKey >= DARWIN_NUM_MODIFIER_KEYS || side < 0 || side > 1)
        return 0;
    pthread_mutex_lock(&keyInfo_mutex);
    slot = keyInfo.modifierKeycodes[nxKey][side];
    pthread_mutex_unlock(&keyInfo_mutex);
    return slot;
}

/* ---------------------------------------------------------------- loading */

/*
 * The key map handed to the core. The Option/Command swap and the mode-switch keys change this
 * copy only, so that loading the same key map twice gives the same result.
 */
static KeySym coreKeyMap[DARWIN_NUM_KEYCODES * DARWIN_GLYPHS_PER_KEY];

void
DarwinLoadKeyboardMapping(KeySymsRec *keySyms)
{
    int i, swap, altLModeSwitch, altRModeSwitch;

    pthread_mutex_lock(&keyInfo_mutex);

    memset(keyInfo.modMap, 0, sizeof keyInfo.modMap);
    memset(keyInfo.modifierKeycodes, 0, sizeof keyInfo.modifierKeycodes);

    swap = darwinSwapAltMeta;
    altLModeSwitch = darwinAltLIsModeSwitch;
    altRModeSwitch = darwinAltRIsModeSwitch;

    for (i = 0; i < DARWIN_NUM_KEYCODES; i++) {
        uint8_t *mod = &keyInfo.modMap[i + DARWIN_MIN_KEYCODE];

        switch (keyInfo.keyMap[i * DARWIN_GLYPHS_PER_KEY]) {
        case XK_Num_Lock:
            *mod = DARWIN_MOD_MOD3;
            break;
        case XK_Mode_switch:
            *mod = DARWIN_MOD_MOD1;
            break;
        case XK_Shift_L:
            keyInfo.modifierKeycodes[1][0] = i;
            *mod = DARWIN_MOD_SHIFT;
            break;
        case XK_Shift_R:
            keyInfo.modifierKeycodes[9][0] = i;
            *mod = DARWIN_MOD_SHIFT;
            break;
        case XK_Control_L:
            keyInfo.modifierKeycodes[2][0] = i;
            *mod = DARWIN_MOD_CONTROL;
            break;
        case XK_Control_R:
            keyInfo.modifierKeycodes[10][0] = i;
            *mod = DARWIN_MOD_CONTROL;
            break;
        case XK_Caps_Lock:
            keyInfo.modifierKeycodes[0][0] = i;
            *mod = DARWIN_MOD_LOCK;
            break;
        case XK_Meta_L:
        case XK_Super_L:
            keyInfo.modifierKeycodes[4][0] = i;
            *mod = DARWIN_MOD_MOD2;
            break;
        case XK_Meta_R:
        case XK_Super_R:
            keyInfo.modifierKeycodes[12][0] = i;
            *mod = DARWIN_MOD_MOD2;
            break;
        case XK_Alt_L:
            keyInfo.modifierKeycodes[3][0] = i;
            *mod = DARWIN_MOD_MOD1;
            break;
        case XK_Alt_R:
            keyInfo.modifierKeycodes[11][0] = i;
            *mod = DARWIN_MOD_MOD1;
            break;
        default:
            break;
        }
    }

    for (i = 0; i < DARWIN_NUM_KEYCODES * DARWIN_GLYPHS_PER_KEY; i++)
        coreKeyMap[i] = keyInfo.keyMap[i];

    /* Changes of the keysyms only; the classification above stays as made. */
    for (i = 0; i < DARWIN_NUM_KEYCODES; i++) {
        KeySym *sym = &coreKeyMap[i * DARWIN_GLYPHS_PER_KEY];

        if (swap) {
            switch (*sym) {
            case XK_Meta_L: case XK_Super_L: *sym = XK_Alt_L; break;
            case XK_Alt_L: *sym = XK_Meta_L; break;
            case XK_Meta_R: case XK_Super_R: *sym = XK_Alt_R; break;
            case XK_Alt_R: *sym = XK_Meta_R; break;
            }
        }
        if (altLModeSwitch && *sym == XK_Alt_L)
            *sym = XK_Mode_switch;
        if (altRModeSwitch && *sym == XK_Alt_R)
            *sym = XK_Mode_switch;
    }

    pthread_mutex_unlock(&keyInfo_mutex);

    keySyms->map = coreKeyMap;
    keySyms->minKeyCode = DARWIN_MIN_KEYCODE;
    keySyms->maxKeyCode = DARWIN_MAX_KEYCODE;
    keySyms->mapWidth = DARWIN_GLYPHS_PER_KEY;
}

/*
 * Installs a key map and modifier map on one keyboard. The keyboard's own key types, actions
 * and virtual modifiers give way to those the core derives from the keysyms, so that the keys
 * behave as the key map says whatever keymap the device was created with.
 */
static void
applyMapping(DeviceIntPtr dev, KeySymsRec *keySyms, CARD8 *modMap)
{
    XkbDescPtr xkb;
    int key;

    if (!dev || !dev->key || !dev->key->xkbInfo)
        return;
    xkb = dev->key->xkbInfo->desc;
    for (key = xkb->min_key_code; key <= xkb->max_key_code; key++)
        xkb->server->explicit[key] &= ~(XkbExplicitKeyTypesMask | XkbExplicitInterpretMask |
                                        XkbExplicitVModMapMask);
    XkbApplyMappingChange(dev, keySyms, DARWIN_MIN_KEYCODE, DARWIN_NUM_KEYCODES, modMap,
                          serverClient);
}

/*
 * The keyboard and, like a client's keyboard-mapping request, its master and the master's
 * other keyboards, so that clients see the new map whichever device they ask.
 */
static void
applyMappingToKeyboards(DeviceIntPtr pDev, KeySymsRec *keySyms, CARD8 *modMap)
{
    DeviceIntPtr master = IsMaster(pDev) ? pDev : GetMaster(pDev, MASTER_KEYBOARD);
    DeviceIntPtr tmp;

    applyMapping(pDev, keySyms, modMap);
    if (!master)
        return;
    if (master != pDev)
        applyMapping(master, keySyms, modMap);
    for (tmp = inputInfo.devices; tmp; tmp = tmp->next) {
        if (tmp == pDev || IsMaster(tmp) || GetMaster(tmp, MASTER_KEYBOARD) != master)
            continue;
        applyMapping(tmp, keySyms, modMap);
    }
}

static void
DarwinChangeKeyboardControl(DeviceIntPtr device, KeybdCtrl *ctrl)
{
    /* The host keyboard's controls are not changed from X. */
}

void
DarwinKeyboardInit(DeviceIntPtr pDev)
{
    KeySymsRec keySyms;
    CARD8 modMap[MAP_LENGTH];
    Bool ok;

    DarwinLoadKeyboardMapping(&keySyms);

    pthread_mutex_lock(&keyInfo_mutex);
    memcpy(modMap, keyInfo.modMap, sizeof modMap);
    ok = InitKeyboardDeviceStruct(pDev, NULL, (BellProcPtr) DarwinModeBell,
                                  DarwinChangeKeyboardControl);
    if (ok) {
        applyMapping(pDev, &keySyms, modMap);
        /* The core keyboard (and its other keyboards) answer clients before this keyboard
         * sends its first key: they get the same map now, in every server generation. */
        if (inputInfo.keyboard && inputInfo.keyboard != pDev)
            applyMappingToKeyboards(inputInfo.keyboard, &keySyms, modMap);
    }
    pthread_mutex_unlock(&keyInfo_mutex);
    if (!ok)
        FatalError("assert failed on line %d of %s!\n", __LINE__,
                   "x11r6/programs/Xserver/hw/darwin/darwinKeyboard");
}

void
DarwinKeyboardReload(DeviceIntPtr pDev)
{
    KeySymsRec keySyms;
    CARD8 modMap[MAP_LENGTH];

    if (!pDev || !pDev->key)
        return;
    DarwinLoadKeyboardMapping(&keySyms);
    pthread_mutex_lock(&keyInfo_mutex);
    memcpy(modMap, keyInfo.modMap, sizeof modMap);
    pthread_mutex_unlock(&keyInfo_mutex);
    /* The core installs both maps and sends the mapping notifications for keys and modifiers. */
    applyMappingToKeyboards(pDev, &keySyms, modMap);
}
