/*
 * The keyboard information shared by the main thread (which reads the host keyboard layout
 * into it) and the X server thread (which derives the modifiers from it and installs it).
 * Plain C with no X server header.
 */
#ifndef QUARTZKEYBOARD_H
#define QUARTZKEYBOARD_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DARWIN_MIN_KEYCODE 8
#define DARWIN_MAX_KEYCODE 255
#define DARWIN_NUM_KEYCODES 248         /* X key codes 8-255: slots 0-247 */
#define DARWIN_GLYPHS_PER_KEY 4         /* none, Shift, Option, Shift+Option */
#define DARWIN_NUM_MODIFIER_KEYS 32

/* X modifier bits of the modifier map. */
#define DARWIN_MOD_SHIFT 1
#define DARWIN_MOD_LOCK 2
#define DARWIN_MOD_CONTROL 4
#define DARWIN_MOD_MOD1 8
#define DARWIN_MOD_MOD2 16
#define DARWIN_MOD_MOD3 32

typedef struct darwinKeyboardInfo {
    uint8_t modMap[256];                            /* by X key code */
    uint32_t keyMap[256 * DARWIN_GLYPHS_PER_KEY];   /* by slot (X key code - 8), 4 glyphs */
    uint8_t modifierKeycodes[DARWIN_NUM_MODIFIER_KEYS][2]; /* slot of each modifier key */
} darwinKeyboardInfo;

/* The keyboard information and the mutex that guards it between the two threads. */
extern darwinKeyboardInfo keyInfo;
extern pthread_mutex_t keyInfo_mutex;

/* Keyboard switches (set by the application core and the command line). */
extern int darwinSwapAltMeta;
extern int darwinAltLIsModeSwitch;
extern int darwinAltRIsModeSwitch;
extern int darwinCommandSendsControl;
extern int darwinSyncKeymap;

/* Host key code (the platform's virtual key code) -> slot; negative: the key has no X key. */
int DarwinMacKeycodeToXKeycode(int macKeycode);

/* Modifier keys: flag mask <-> modifier-key number; the slot of a modifier key. */
int DarwinModifierNXMaskToNXKey(unsigned int mask);
unsigned int DarwinModifierNXKeyToNXMask(int nxKey);
int DarwinModifierNXKeyToNXKeycode(int nxKey, int side);
int DarwinModifierStringToNXKey(const char *name);

/* Main thread: a number that changes whenever the keymap must be rebuilt. */
int DarwinModeSystemKeymapSeed(void);

/*
 * Main thread: fills info's key map from the current host layout. The caller zeroes the key
 * map first and holds keyInfo_mutex once the X server thread may run. 0 when the layout
 * cannot be read.
 */
int DarwinModeReadSystemKeymap(darwinKeyboardInfo *info);

#ifdef __cplusplus
}
#endif

#endif
