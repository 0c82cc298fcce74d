// The server side of the keyboard: the modifier map and modifier keys derived from the key
// map, the Option/Command switches, and the modifier presses and releases of a flags change.
#include "keyboard_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kShift_L = 0xffe1, kShift_R = 0xffe2, kControl_L = 0xffe3;
constexpr uint32_t kCaps_Lock = 0xffe5, kMeta_L = 0xffe7, kMeta_R = 0xffe8, kAlt_L = 0xffe9;
constexpr uint32_t kSuper_L = 0xffeb, kAlt_R = 0xffea, kMode_switch = 0xff7e, kNum_Lock = 0xff7f;

// Slots of the host keys (X key code - 8).
int slot(int mac) { return DarwinMacKeycodeToXKeycode(mac); }

class ServerKeymap : public ::testing::Test {
protected:
    std::vector<uint32_t> core = std::vector<uint32_t>(248 * 4);
    int minKey = 0, maxKey = 0, width = 0;

    void SetUp() override
    {
        pthread_mutex_lock(&keyInfo_mutex);
        memset(keyInfo.keyMap, 0, sizeof keyInfo.keyMap);
        keyInfo.keyMap[slot(56) * 4] = kShift_L;
        keyInfo.keyMap[slot(60) * 4] = kShift_R;
        keyInfo.keyMap[slot(59) * 4] = kControl_L;
        keyInfo.keyMap[slot(57) * 4] = kCaps_Lock;
        keyInfo.keyMap[slot(58) * 4] = kAlt_L;
        keyInfo.keyMap[slot(61) * 4] = kAlt_R;
        keyInfo.keyMap[slot(55) * 4] = kSuper_L;   // the left Windows key
        keyInfo.keyMap[slot(54) * 4] = kMeta_R;
        keyInfo.keyMap[slot(71) * 4] = kNum_Lock;
        keyInfo.keyMap[slot(0) * 4] = 'a';
        keyInfo.keyMap[slot(0) * 4 + 1] = 'A';
        pthread_mutex_unlock(&keyInfo_mutex);
    }
    void TearDown() override
    {
        darwinSwapAltMeta = darwinAltLIsModeSwitch = darwinAltRIsModeSwitch = 0;
        load();     // leave the modifier keys as a plain keymap gives them
    }
    void load() { probe_load_mapping(core.data(), &minKey, &maxKey, &width); }
    uint32_t coreGlyph0(int mac) const { return core[slot(mac) * 4]; }
    int modOf(int mac) const { return keyInfo.modMap[slot(mac) + 8]; }
};

TEST_F(ServerKeymap, ModifiersAreClassifiedFromGlyphZero)
{
    load();
    EXPECT_EQ(minKey, 8);
    EXPECT_EQ(maxKey, 255);
    EXPECT_EQ(width, 4);
    const std::pair<int, int> mods[] = {
        {56, 1}, {60, 1}, {57, 2}, {59, 4}, {58, 8}, {61, 8}, {55, 16}, {54, 16}, {71, 32}, {0, 0},
    };
    for (auto [mac, mod] : mods)
        EXPECT_EQ(modOf(mac), mod) << mac;
    const std::pair<int, int> keys[] = {
        {0, slot(57)}, {1, slot(56)}, {2, slot(59)}, {3, slot(58)}, {4, slot(55)},
        {9, slot(60)}, {10, 0}, {11, slot(61)}, {12, slot(54)}, {7, 0},
    };
    for (auto [nx, s] : keys)
        EXPECT_EQ(DarwinModifierNXKeyToNXKeycode(nx, 0), s) << nx;
    EXPECT_EQ(coreGlyph0(0), uint32_t('a'));
    EXPECT_EQ(core[slot(0) * 4 + 1], uint32_t('A'));
}

TEST_F(ServerKeymap, SwapAndModeSwitchChangeKeysymsNotClassification)
{
    darwinSwapAltMeta = 1;
    load();
    EXPECT_EQ(coreGlyph0(58), kMeta_L);     // left Option holds Meta_L ...
    EXPECT_EQ(modOf(58), 8);                // ... in Mod1
    EXPECT_EQ(coreGlyph0(55), kAlt_L);      // left Command holds Alt_L in Mod2
    EXPECT_EQ(modOf(55), 16);
    EXPECT_EQ(coreGlyph0(61), kMeta_R);
    EXPECT_EQ(coreGlyph0(54), kAlt_R);
    // Loading again gives the same map: the swap is not applied twice.
    load();
    EXPECT_EQ(coreGlyph0(58), kMeta_L);
    EXPECT_EQ(coreGlyph0(55), kAlt_L);
    // The key map read from the layout itself is unchanged.
    EXPECT_EQ(keyInfo.keyMap[slot(58) * 4], kAlt_L);

    darwinSwapAltMeta = 0;
    darwinAltRIsModeSwitch = 1;
    load();
    EXPECT_EQ(coreGlyph0(58), kAlt_L);
    EXPECT_EQ(coreGlyph0(61), kMode_switch);
    EXPECT_EQ(modOf(61), 8);
    darwinAltLIsModeSwitch = 1;
    darwinSwapAltMeta = 1;                  // swapped first: Command's Alt_L becomes Mode_switch
    load();
    EXPECT_EQ(coreGlyph0(55), kMode_switch);
    EXPECT_EQ(coreGlyph0(58), kMeta_L);
}

DarwinEventRecord modifiers(unsigned flags)
{
    DarwinEventRecord e{};
    e.bytes[0] = 36;
    DarwinEventSet32(&e, DARWIN_EVENT_ARG(0), flags);
    return e;
}

std::vector<std::pair<int, int>> recorded()
{
    ProbeKey keys[64];
    int n = probe_recorded(keys, 64);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n; i++)
        out.emplace_back(keys[i].keycode, keys[i].down);
    return out;
}

TEST_F(ServerKeymap, ModifierChangesPressTheLoadedModifierKeys)
{
    load();
    const int caps = slot(57) + 8, shiftL = slot(56) + 8, shiftR = slot(60) + 8;
    const int metaL = slot(55) + 8;
    probe_record_keys();
    DarwinEventRecord e = modifiers(0x10000 | 0x20000 | 0x2);       // Caps Lock and left Shift
    probe_dispatch_record(&e);
    e = modifiers(0x20000 | 0x2 | 0x4);                            // Caps off, right Shift on
    probe_dispatch_record(&e);
    e = modifiers(0x100000 | 0x8);                                  // only left Command
    probe_dispatch_record(&e);
    EXPECT_EQ(recorded(), (std::vector<std::pair<int, int>>{
                              {caps, 1}, {caps, 0}, {shiftL, 1},    // press: Caps toggles
                              {caps, 1}, {caps, 0}, {shiftR, 1},    // Caps released: toggles back
                              {shiftL, 0}, {shiftR, 0}, {metaL, 1}}));
    probe_stop_recording();
}

TEST_F(ServerKeymap, ReleasingCapsLockAndShiftTogether)
{
    load();
    const int caps = slot(57) + 8, shiftL = slot(56) + 8;
    probe_record_keys();
    DarwinEventRecord e = modifiers(0x10000 | 0x20000 | 0x2);
    probe_dispatch_record(&e);
    probe_clear_recorded();
    e = modifiers(0);
    probe_dispatch_record(&e);
    EXPECT_EQ(recorded(), (std::vector<std::pair<int, int>>{{caps, 1}, {caps, 0}, {shiftL, 0}}));
    probe_stop_recording();
}

} // namespace
