// The front-end's command-line options: words consumed, effects, and the fatal errors.
#include "ring_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int process(std::vector<std::string> words)
{
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return probe_process_argument(int(words.size()), argv.data(), 1);
}

TEST(Options, WordsConsumedAndEffects)
{
    struct Case { std::vector<std::string> argv; int words; };
    const std::vector<Case> cases = {
        {{"Tamarack", "-fullscreen"}, 1}, {{"Tamarack", "-rootless"}, 1}, {{"Tamarack", "-quartz"}, 1},
        {{"Tamarack", "-nostartx"}, 1}, {{"Tamarack", "-psn_0_12345"}, 1}, {{"Tamarack", "-iokit"}, 1},
        {{"Tamarack", "-fakebuttons"}, 1}, {{"Tamarack", "-nofakebuttons"}, 1},
        {{"Tamarack", "-fakemouse2", "option,shift"}, 2}, {{"Tamarack", "-fakemouse3", "none"}, 2},
        {{"Tamarack", "-swapAltMeta"}, 1}, {{"Tamarack", "+synckeymap"}, 1}, {{"Tamarack", "-synckeymap"}, 1},
        {{"Tamarack", "-size", "800", "600"}, 3}, {{"Tamarack", "-depth", "15"}, 2},
        {{"Tamarack", "-refresh", "75"}, 2},
        {{"Tamarack", "-nolisten"}, 0}, {{"Tamarack", ":3"}, 0}, {{"Tamarack", "-psn"}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(process(c.argv), c.words) << c.argv[1];

    process({"Tamarack", "-fakebuttons"});
    EXPECT_EQ(probe_fake_buttons(), 1);
    process({"Tamarack", "-nofakebuttons"});
    EXPECT_EQ(probe_fake_buttons(), 0);
    process({"Tamarack", "-fakemouse2", "option,shift"});
    EXPECT_EQ(probe_fake_mouse2_mask(), 0x80000u | 0x20000u);
    process({"Tamarack", "-fakemouse3", "NONE"});
    EXPECT_EQ(probe_fake_mouse3_mask(), 0u);
    process({"Tamarack", "-fakemouse3", ""});
    EXPECT_EQ(probe_fake_mouse3_mask(), 0u);
    process({"Tamarack", "-size", "800", "600"});
    EXPECT_EQ(probe_desired_width(), 800);
    EXPECT_EQ(probe_desired_height(), 600);
    for (auto [bits, code] : {std::pair{"8", 0}, {"15", 1}, {"24", 2}}) {
        process({"Tamarack", "-depth", bits});
        EXPECT_EQ(probe_desired_depth(), code) << bits;
    }
    process({"Tamarack", "-refresh", "75"});
    EXPECT_EQ(probe_desired_refresh(), 75);
    process({"Tamarack", "-swapAltMeta"});
    EXPECT_EQ(probe_swap_alt_meta(), 1);
    process({"Tamarack", "+synckeymap"});
    EXPECT_EQ(probe_sync_keymap(), 1);
    process({"Tamarack", "-synckeymap"});
    EXPECT_EQ(probe_sync_keymap(), 0);
}

TEST(Options, ModifierLists)
{
    struct Case { const char *list; unsigned mask; };
    const std::vector<Case> cases = {
        {"shift", 0x20000}, {"Control", 0x40000}, {"OPTION", 0x80000}, {"command", 0x100000},
        {"fn", 0x800000}, {"option,shift", 0xA0000}, {"command+option", 0x180000},
        {"shift&control|fn/option command", 0x20000 | 0x40000 | 0x800000 | 0x80000 | 0x100000},
        {"hyper", 0}, {"shift,,hyper", 0x20000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(probe_parse_modifier_list(c.list), c.mask) << c.list;

    testing::internal::CaptureStderr();
    probe_parse_modifier_list("shift,hyper");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("fakebuttons: Unknown modifier \"hyper\""), std::string::npos) << err;
}

TEST(OptionsDeathTest, MissingOrBadValuesAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case { std::vector<std::string> argv; const char *message; };
    const std::vector<Case> cases = {
        {{"Tamarack", "-fakemouse2"}, "-fakemouse2 must be followed by a modifer list"},
        {{"Tamarack", "-fakemouse3"}, "-fakemouse3 must be followed by a modifer list"},
        {{"Tamarack", "-size", "800"}, "-size must be followed by two numbers"},
        {{"Tamarack", "-depth"}, "-depth must be followed by a number"},
        {{"Tamarack", "-depth", "12"}, "Unsupported pixel depth. Use 8, 15, or 24 bits"},
        {{"Tamarack", "-refresh"}, "-refresh must be followed by a number"},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(process(c.argv), c.message) << c.argv[1];
}

TEST(OptionsDeathTest, VersionPrintsTheBannerAndExitsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(process({"Tamarack", "-version"}), testing::ExitedWithCode(0), "X Protocol Version 11, Revision 0");
    EXPECT_EXIT(process({"Tamarack", "-showconfig"}), testing::ExitedWithCode(0), "Release Date: ");
}

} // namespace
