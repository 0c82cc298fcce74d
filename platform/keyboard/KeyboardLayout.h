// A keyboard layout as the X server's keymap reader sees it: which characters each key of the
// host keyboard gives with no modifier, Shift, Option (the host's third level, AltGr) and
// Shift+Option, and which keys are dead keys.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace tq {

// Modifier states a layout is asked about: the platform's modifier bits shifted right by 8.
enum : unsigned {
    kLayoutShift = 0x02,
    kLayoutOption = 0x08,
};

struct KeyTranslation {
    bool ok = false;        // false: the key cannot be translated
    QString characters;     // UTF-16; empty for keys that give no character
    bool deadKey = false;   // the key-down started a dead-key sequence (no characters)
};

class KeyboardLayout
{
public:
    virtual ~KeyboardLayout();

    // Two layouts with equal identities give the same translations.
    virtual QString identity() const = 0;
    virtual int keyboardType() const = 0;

    // Translates a key-down of the key with the given virtual key code (MacKeyCodes.h) from a
    // clear dead-key state. With dead-key processing off a dead key gives its spacing character.
    virtual KeyTranslation translate(int macKeycode, unsigned modifierState,
                                     bool deadKeyProcessing) const = 0;

    // The virtual key code of a host key code of this layout's keymap (-1: none).
    virtual int macKeycodeForHostKeycode(unsigned hostKeycode) const;

    // The keysym the host key read for a virtual key code gives with no modifier (0: none).
    virtual uint32_t hostKeysym(int macKeycode) const;

    // A layout compiled from XKB rule names (empty strings: the defaults), in its first group.
    // Null when the names give no keymap.
    static std::shared_ptr<const KeyboardLayout> fromNames(const QString &layout,
                                                           const QString &variant = QString(),
                                                           const QString &options = QString(),
                                                           const QString &model = QString(),
                                                           const QString &rules = QString());
};

} // namespace tq
