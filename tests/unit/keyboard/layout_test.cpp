// Real keyboard layouts through xkbcommon, read into the X server's key map: the characters of
// each key at the four modifier states, dead keys, the keypad, and host key codes.
#include "QuartzKeymap.h"

#include "keyboard/KeyboardLayout.h"
#include "keyboard/MacKeyCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

namespace {

using G = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

G glyphs(const darwinKeyboardInfo &info, int macKeycode)
{
    const uint32_t *k = &info.keyMap[DarwinMacKeycodeToXKeycode(macKeycode) * 4];
    return {k[0], k[1], k[2], k[3]};
}

struct Read {
    darwinKeyboardInfo info;
    explicit Read(const QString &layout)
    {
        memset(&info, 0, sizeof info);
        auto l = tq::KeyboardLayout::fromNames(layout, {}, {}, "pc105", "evdev");
        EXPECT_TRUE(l) << layout.toStdString();
        EXPECT_TRUE(QuartzReadKeymapFromLayout(&info, l.get()));
    }
};

TEST(HostLayouts, UsKeys)
{
    Read us("us");
    const std::pair<int, G> cases[] = {
        {0, {'a', 'A', 0, 0}},              // Option (third level) gives nothing new
        {18, {'1', '!', 0, 0}},
        {50, {'`', '~', 0, 0}},
        {36, {0xff0d, 0, 0, 0}},            // Return
        {51, {0xff08, 0, 0, 0}},            // BackSpace
        {48, {0xff09, 0, 0, 0}},            // Tab (Shift+Tab gives Tab's character too)
        {53, {0xff1b, 0, 0, 0}},            // Escape
        {123, {0xff51, 0, 0, 0}},           // Left
        {117, {0xffff, 0, 0, 0}},           // forward Delete
        {122, {0xffbe, 0, 0, 0}},           // F1 (a function key: fixed keysym)
        {56, {0xffe1, 0, 0, 0}},            // Shift_L (fixed)
        {58, {0xffe9, 0, 0, 0}},            // Alt_L (fixed)
        // The keys of a PC keyboard without characters keep the host's keysyms, not those of
        // the keys that share their virtual key codes (Meta, Help, F13-F15, keypad Clear).
        {55, {0xffeb, 0, 0, 0}},            // Super_L
        {54, {0xffec, 0, 0, 0}},            // Super_R
        {114, {0xff63, 0, 0, 0}},           // Insert
        {105, {0xff61, 0, 0, 0}},           // Print
        {107, {0xff14, 0, 0, 0}},           // Scroll_Lock
        {113, {0xff13, 0, 0, 0}},           // Pause
        {71, {0xff7f, 0, 0, 0}},            // Num_Lock
        {110, {0xff67, 0, 0, 0}},           // Menu
        {83, {0xffb1, 0, 0, 0}},            // KP_1: the keypad gives digits
        {76, {0xff8d, 0, 0, 0}},            // KP_Enter
        {69, {0xffab, 0, 0, 0}},            // KP_Add
    };
    for (const auto &[mac, g] : cases)
        EXPECT_EQ(glyphs(us.info, mac), g) << "key " << mac;
}

TEST(HostLayouts, GermanKeysWithThirdLevelAndDeadKeys)
{
    Read de("de");
    const std::pair<int, G> cases[] = {
        {6, {'y', 'Y', 0xbb /* guillemotright */, 0x100203a /* U+203A */}},  // Z position
        {16, {'z', 'Z', 0x8fb /* leftarrow */, 0xa5 /* yen */}},
        {12, {'q', 'Q', '@', 0x7d9 /* Greek_OMEGA */}},
        {24, {0xfe51 /* dead_acute */, 0xfe50 /* dead_grave */, 0xfe5b /* dead_cedilla */,
              0xfe5c /* dead_ogonek */}},
        {50, {0xfe52 /* dead_circumflex */, 0xb0 /* degree */, 0xad6 /* prime */,
              0xad7 /* doubleprime */}},
        {41, {0xf6 /* odiaeresis */, 0xd6, 0xfe59 /* dead_doubleacute */,
              0xfe60 /* dead_belowdot */}},
        {10, {'<', '>', '|', 0}},           // the key next to the left Shift
    };
    for (const auto &[mac, g] : cases)
        EXPECT_EQ(glyphs(de.info, mac), g) << "key " << mac;
}

TEST(HostLayouts, LayoutsDifferInIdentity)
{
    auto us = tq::KeyboardLayout::fromNames("us", {}, {}, "pc105", "evdev");
    auto us2 = tq::KeyboardLayout::fromNames("us", {}, {}, "pc105", "evdev");
    auto de = tq::KeyboardLayout::fromNames("de", {}, {}, "pc105", "evdev");
    ASSERT_TRUE(us && us2 && de);
    EXPECT_EQ(us->identity(), us2->identity());
    EXPECT_NE(us->identity(), de->identity());
}

TEST(HostLayouts, DeadKeyTranslation)
{
    auto de = tq::KeyboardLayout::fromNames("de", {}, {}, "pc105", "evdev");
    ASSERT_TRUE(de);
    tq::KeyTranslation dead = de->translate(24, 0, true);
    EXPECT_TRUE(dead.ok);
    EXPECT_TRUE(dead.deadKey);
    EXPECT_TRUE(dead.characters.isEmpty());
    tq::KeyTranslation spacing = de->translate(24, 0, false);
    EXPECT_FALSE(spacing.deadKey);
    EXPECT_EQ(spacing.characters, QString(QChar(0xb4)));
    EXPECT_FALSE(de->translate(52, 0, true).ok);        // no such key
}

TEST(HostLayouts, HostKeyCodesToVirtualKeyCodes)
{
    auto us = tq::KeyboardLayout::fromNames("us", {}, {}, "pc105", "evdev");
    ASSERT_TRUE(us);
    // evdev key codes + 8, as a host X server numbers them.
    const std::pair<unsigned, int> cases[] = {
        {38, 0},      // A
        {52, 6},      // Z
        {49, 50},     // grave (TLDE)
        {94, 10},     // the key next to the left Shift (LSGT)
        {50, 56},     // Shift_L
        {62, 60},     // Shift_R
        {37, 59},     // Control_L
        {105, 62},    // Control_R
        {64, 58},     // Alt_L: Option
        {108, 61},    // Alt_R / AltGr: right Option
        {92, 61},     // ISO_Level3_Shift key
        {133, 55},    // Super_L: Command
        {134, 54},    // Super_R
        {66, 57},     // Caps Lock
        {67, 122},    // F1
        {113, 123},   // Left
        {118, 114},   // Insert (where the Help key was)
        {107, 105},   // Print
        {78, 107},    // Scroll_Lock
        {127, 113},   // Pause
        {135, 110},   // Menu
        {104, 76},    // KP_Enter
        {9, 53},      // Escape
        {0, -1}, {255, -1},
    };
    for (auto [host, mac] : cases)
        EXPECT_EQ(us->macKeycodeForHostKeycode(host), mac) << host;
}

TEST(MacKeyCodes, ModifierFlagsOfModifierKeys)
{
    const std::pair<int, unsigned> cases[] = {
        {55, 0x100008}, {54, 0x100010}, {56, 0x20002}, {60, 0x20004}, {59, 0x40001},
        {62, 0x42000}, {58, 0x80020}, {61, 0x80040}, {57, 0x10000}, {63, 0x800000}, {0, 0},
    };
    for (auto [mac, flags] : cases) {
        EXPECT_EQ(tq::macModifierKeyFlags(mac), flags) << mac;
        EXPECT_EQ(tq::isMacModifierKey(mac), flags != 0) << mac;
    }
}

} // namespace
