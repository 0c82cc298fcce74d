// Reading a keyboard layout into the X server's key map, the Unicode table and the keymap seed.
#include "QuartzKeymap.h"
#include "ucs2keysym.h"

#include "keyboard/KeyboardLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>

namespace {

// Keysyms used below (standard X11 values).
constexpr uint32_t kShift_L = 0xffe1, kAlt_L = 0xffe9, kMeta_L = 0xffe7, kCaps_Lock = 0xffe5;
constexpr uint32_t kF1 = 0xffbe, kF5 = 0xffc2, kBreak = 0xff6b, kKP_1 = 0xffb1;
constexpr uint32_t kKP_Enter = 0xff8d, kClear = 0xff0b, kKP_Decimal = 0xffae;
constexpr uint32_t kdead_grave = 0xfe50, kdead_acute = 0xfe51, kdead_tilde = 0xfe53;
constexpr uint32_t kdead_circumflex = 0xfe52;

// A layout given as a table: (key code, modifier state) -> characters; dead keys give no
// characters with dead-key processing and their spacing character without.
class FakeLayout : public tq::KeyboardLayout
{
public:
    struct Key {
        QString chars;
        bool dead = false;
        bool fails = false;
    };
    std::map<std::pair<int, unsigned>, Key> keys;
    QString name = "fake";
    int type = 40;

    void set(int code, QString plain, QString shift = {}, QString option = {},
             QString shiftOption = {})
    {
        keys[{code, 0}] = {plain};
        keys[{code, tq::kLayoutShift}] = {shift};
        keys[{code, tq::kLayoutOption}] = {option};
        keys[{code, tq::kLayoutShift | tq::kLayoutOption}] = {shiftOption};
    }

    QString identity() const override { return name; }
    int keyboardType() const override { return type; }
    tq::KeyTranslation translate(int code, unsigned state, bool deadProcessing) const override
    {
        tq::KeyTranslation t;
        auto it = keys.find({code, state});
        if (it == keys.end()) {
            t.ok = true;    // a key without characters
            return t;
        }
        if (it->second.fails)
            return t;
        t.ok = true;
        if (it->second.dead && deadProcessing) {
            t.deadKey = true;
            return t;
        }
        t.characters = it->second.chars;
        return t;
    }
};

struct Keymap {
    darwinKeyboardInfo info;
    Keymap() { memset(&info, 0, sizeof info); }
    // The four glyphs of the key with this host key code.
    std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> glyphs(int macKeycode) const
    {
        int slot = DarwinMacKeycodeToXKeycode(macKeycode);
        const uint32_t *k = &info.keyMap[slot * 4];
        return {k[0], k[1], k[2], k[3]};
    }
};

using G = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

TEST(Ucs2Keysym, Samples)
{
    const std::pair<unsigned, unsigned> cases[] = {
        {'a', 'a'}, {0x7e, 0x7e}, {0xe9, 0xe9}, {0xa0, 0xa0},      // their own keysyms
        {0x20ac, 0x20ac},                                             // EuroSign
        {0x0003, 0x1000003},                                          // not in the table
        {0x0008, 0xff08}, {0x000d, 0xff0d}, {0x001b, 0xff1b},         // BackSpace, Return, Escape
        {0x001c, 0xff51}, {0x001f, 0xff54}, {0x007f, 0xffff},         // Left, Down, Delete
        {0x0001, 0xff50}, {0x0005, 0xff6a},                           // Home, Help
        {0x03b1, 0x07e1}, {0x05d0, 0x0ce0}, {0x0e01, 0x0da1},         // Greek, Hebrew, Thai
        {0x2192, 0x08fd}, {0x0101, 0x03e0}, {0x02c7, 0x01b7},         // rightarrow, amacron, caron
        {0x250c, 0x08a2}, {0x1e9e, 0x1001e9e},                       // approximate; unknown
    };
    for (auto [ucs, keysym] : cases)
        EXPECT_EQ(ucs2keysym(ucs), keysym) << std::hex << "U+" << ucs;
    // The keysym annotations plus the 16 special keys.
    EXPECT_GT(ucs2keysymTableSize(), 700 + 16);
}

TEST(KeymapReader, GlyphsAreSimplifiedInOrder)
{
    FakeLayout layout;
    layout.set(0, "a", "A", "\u00e5", "\u00c5");      // four different glyphs stay
    layout.set(11, "b", "b", "\u222b", "\u0131");     // Shift gives the same: glyph 1 empty
    layout.set(12, "q", "Q", "q", "Q");               // Option changes nothing: glyphs 2, 3 empty
    layout.set(49, " ", " ", " ", " ");               // one glyph
    layout.set(18, "1", "!", "!", "!");               // later glyphs equal to earlier ones
    Keymap k;
    ASSERT_TRUE(QuartzReadKeymapFromLayout(&k.info, &layout));
    EXPECT_EQ(k.glyphs(0), G('a', 'A', 0xe5, 0xc5));
    EXPECT_EQ(k.glyphs(11), G('b', 0, 0x8bf /* integral */, 0x2b9 /* idotless */));
    EXPECT_EQ(k.glyphs(12), G('q', 'Q', 0, 0));
    EXPECT_EQ(k.glyphs(49), G(' ', 0, 0, 0));
    EXPECT_EQ(k.glyphs(18), G('1', '!', 0, 0));
}

TEST(KeymapReader, DeadKeysBecomeDeadKeysyms)
{
    FakeLayout layout;
    layout.set(50, "`", "~", "`", "~");
    layout.keys[{50, 0}].dead = true;                                      // grave
    layout.keys[{24, 0}] = {QString::fromUtf8("\u00b4"), true};            // acute
    layout.keys[{24, tq::kLayoutShift}] = {"`", true};
    layout.keys[{45, tq::kLayoutOption}] = {QString::fromUtf8("\u02dc"), true};  // small tilde
    layout.keys[{22, 0}] = {"^", true};
    layout.keys[{23, 0}] = {QString::fromUtf8("\u00a4"), true};            // no dead keysym
    Keymap k;
    ASSERT_TRUE(QuartzReadKeymapFromLayout(&k.info, &layout));
    EXPECT_EQ(std::get<0>(k.glyphs(50)), kdead_grave);
    EXPECT_EQ(std::get<1>(k.glyphs(50)), uint32_t('~'));                   // not dead: stays
    EXPECT_EQ(k.glyphs(24), G(kdead_acute, kdead_grave, 0, 0));
    EXPECT_EQ(std::get<2>(k.glyphs(45)), kdead_tilde);
    EXPECT_EQ(std::get<0>(k.glyphs(22)), kdead_circumflex);
    EXPECT_EQ(std::get<0>(k.glyphs(23)), 0xa4u);
}

TEST(KeymapReader, FixedKeypadAndBreakKeys)
{
    FakeLayout layout;
    layout.set(122, "\x10", "\x10", "\x10", "\x10");   // function key character: no glyph
    layout.set(96, "\x10", "\x10", "\x10", "\x10");
    layout.set(83, "1", "1", "1", "1");               // keypad 1
    layout.set(76, "\x03", "\x03", "\x03", "\x03");   // keypad Enter
    layout.set(71, "\x1b", "\x1b", "\x1b", "\x1b");   // keypad Clear
    layout.set(65, ",", ",", ",", ",");               // keypad decimal giving a comma
    layout.set(57, "", "", "", "");                   // Caps Lock gives nothing
    layout.set(58, "x", "", "", "");                  // Option key giving a character
    layout.keys[{55, 0}].fails = true;                // Command: translation fails
    Keymap k;
    ASSERT_TRUE(QuartzReadKeymapFromLayout(&k.info, &layout));
    EXPECT_EQ(k.glyphs(122), G(kF1, 0, 0, 0));
    EXPECT_EQ(k.glyphs(96), G(kF5, 0, 0, 0));
    EXPECT_EQ(k.glyphs(83), G(kKP_1, 0, 0, 0));
    EXPECT_EQ(k.glyphs(76), G(kKP_Enter, 0, 0, 0));
    EXPECT_EQ(k.glyphs(71), G(kClear, 0, 0, 0));
    EXPECT_EQ(k.glyphs(65), G(',', 0, 0, 0));         // only the normal keysym is replaced
    EXPECT_EQ(k.glyphs(57), G(kCaps_Lock, 0, 0, 0));
    EXPECT_EQ(k.glyphs(58), G('x', 0, 0, 0));         // a key with a glyph keeps it
    EXPECT_EQ(k.glyphs(55), G(kMeta_L, 0, 0, 0));
    EXPECT_EQ(k.glyphs(56), G(kShift_L, 0, 0, 0));
    EXPECT_EQ(k.info.keyMap[106 * 4], kBreak);        // X key code 114
    (void)kKP_Decimal;
    (void)kAlt_L;
}

TEST(KeymapReader, NoLayoutLeavesTheMapEmpty)
{
    Keymap k;
    EXPECT_FALSE(QuartzReadKeymapFromLayout(&k.info, nullptr));
    for (uint32_t sym : k.info.keyMap)
        ASSERT_EQ(sym, 0u);
}

TEST(KeyCodes, HostKeyCodesToSlots)
{
    const std::pair<int, int> cases[] = {
        {0, 30}, {55, 107}, {54, 108}, {110, 109}, {63, -6}, {52, -2}, {127, -4}, {128, -7}, {-1, -7}, {255, -7},
    };
    for (auto [mac, slot] : cases)
        EXPECT_EQ(DarwinMacKeycodeToXKeycode(mac), slot) << mac;
}

TEST(KeymapSeed, ChangesWithSourceTypeAndSwitches)
{
    FakeLayout us, us2, de;
    us2.name = "fake";                 // equal by value
    de.name = "de";
    int s0 = QuartzKeymapSeedFor(&us);
    EXPECT_EQ(QuartzKeymapSeedFor(&us2), s0);
    int s1 = QuartzKeymapSeedFor(&de);
    EXPECT_EQ(s1, s0 + 1);
    de.type = 41;
    EXPECT_EQ(QuartzKeymapSeedFor(&de), s1 + 1);
    darwinAltLIsModeSwitch = 1;
    EXPECT_EQ(QuartzKeymapSeedFor(&de), s1 + 2);
    darwinAltLIsModeSwitch = 0;
    darwinCommandSendsControl = 1;
    EXPECT_EQ(QuartzKeymapSeedFor(&de), s1 + 3);     // Option back, Command-sends-Control on
    darwinCommandSendsControl = 0;
    int s2 = QuartzKeymapSeedFor(nullptr);
    EXPECT_EQ(QuartzKeymapSeedFor(nullptr), s2);      // two absent sources are equal
}

} // namespace
