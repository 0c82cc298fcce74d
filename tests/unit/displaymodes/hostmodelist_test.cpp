// The main display's mode list from what the host's RandR reports, without a server.
#include "HostModeList.h"

#include <xcb/randr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tq::hostmodes;

// "WxH@rate" of each entry, "*" after the current one.
std::string describe(const ModeList &list)
{
    std::string out;
    for (size_t i = 0; i < list.entries.size(); i++) {
        const TQDisplayMode &m = list.entries[i].mode;
        char item[64];
        snprintf(item, sizeof item, "%s%dx%d@%g%s%s", i ? " " : "", m.width, m.height, m.refreshRate,
                 m.interlaced ? "i" : "", int(i) == list.current ? "*" : "");
        out += item;
    }
    return out;
}

// A mode of 60 Hz timings (1000 x 1000 totals at 60 MHz) unless given others.
HostMode mode(uint32_t id, int width, int height, uint32_t clock = 60000000, int hTotal = 1000,
              int vTotal = 1000, uint32_t flags = 0)
{
    return {id, width, height, clock, hTotal, vTotal, flags};
}

TEST(HostModeList, RefreshRates)
{
    struct Case {
        HostMode mode;
        double rate;
    } cases[] = {
        {mode(1, 800, 600), 60},
        {mode(1, 1920, 1080, 148500000, 2200, 1125), 60},
        {mode(1, 1920, 1080, 148352000, 2200, 1125), 59.94},                    // two decimals
        {mode(1, 1920, 1080, 74250000, 2200, 1125, XCB_RANDR_MODE_FLAG_INTERLACE), 60},
        {mode(1, 320, 240, 30000000, 1000, 1000, XCB_RANDR_MODE_FLAG_DOUBLE_SCAN), 15},
        {mode(1, 1280, 1024, 0, 1280, 1024), 0},                                // no timings
        {mode(1, 1280, 1024, 60000000, 0, 0), 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(refreshRate(c.mode), c.rate) << c.mode.width << "x" << c.mode.height;
}

TEST(HostModeList, OutputModes)
{
    const std::vector<HostMode> screen = {
        mode(10, 1920, 1080),
        mode(11, 1920, 1080, 50000000),                    // 50 Hz
        mode(12, 1280, 1024),
        mode(13, 1280, 1024),                              // the same mode by other timings
        mode(14, 800, 600),
        mode(15, 1920, 1080, 30000000, 1000, 1000, XCB_RANDR_MODE_FLAG_INTERLACE),
        mode(16, 640, 480),                                // not the output's
        mode(17, 0, 0),                                    // nothing to show
    };
    struct Case {
        const char *name;
        std::vector<uint32_t> output;
        uint32_t current;
        const char *expected;
    } cases[] = {
        {"order kept, current marked", {10, 11, 12, 14}, 12, "1920x1080@60 1920x1080@50 1280x1024@60* 800x600@60"},
        {"duplicates once", {10, 12, 13, 12}, 10, "1920x1080@60* 1280x1024@60"},
        {"interlaced apart", {10, 15}, 15, "1920x1080@60 1920x1080@60i*"},
        {"current of a duplicate", {12, 13}, 13, "1280x1024@60*"},
        {"current not listed", {10, 14}, 16, "1920x1080@60 800x600@60 640x480@60*"},
        {"unknown ids skipped", {99, 17, 14}, 14, "800x600@60*"},
        {"no current mode", {10}, 0, "1920x1080@60"},
        {"nothing", {}, 0, ""},
    };
    for (const Case &c : cases) {
        const ModeList list = listFromOutput(screen, c.output, c.current, 32);
        EXPECT_EQ(describe(list), c.expected) << c.name;
        if (list.current >= 0)
            EXPECT_EQ(list.entries[size_t(list.current)].hostMode, c.current) << c.name;
    }

    // The host's depth gives the modes' pixel layout; every mode is safe for the hardware.
    const ModeList deep = listFromOutput(screen, {14}, 14, 32);
    EXPECT_EQ(deep.entries[0].mode.bitsPerSample, 8);
    EXPECT_EQ(deep.entries[0].mode.safeForHardware, 1);
    const ModeList shallow = listFromOutput(screen, {14}, 14, 16);
    EXPECT_EQ(shallow.entries[0].mode.bitsPerPixel, 16);
    EXPECT_EQ(shallow.entries[0].mode.bitsPerSample, 5);
}

TEST(HostModeList, ScreenSizes)
{
    const std::vector<HostSize> sizes = {
        {1280, 1024, {60, 75}},
        {800, 600, {60, 60}},       // a rate twice
        {640, 480, {}},             // no rates: the host names none
        {0, 0, {60}},
    };
    struct Case {
        int size, rate;
        const char *expected;
    } cases[] = {
        {0, 75, "1280x1024@60 1280x1024@75* 800x600@60 640x480@0"},
        {1, 60, "1280x1024@60 1280x1024@75 800x600@60* 640x480@0"},
        {2, 0, "1280x1024@60 1280x1024@75 800x600@60 640x480@0*"},
        {5, 60, "1280x1024@60 1280x1024@75 800x600@60 640x480@0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(listFromSizes(sizes, c.size, c.rate, 32)), c.expected) << c.size;
    const ModeList list = listFromSizes(sizes, 1, 60, 32);
    EXPECT_EQ(list.entries[1].sizeIndex, 0);
    EXPECT_EQ(list.entries[1].rate, 75);
    EXPECT_EQ(list.entries[2].sizeIndex, 1);
    EXPECT_TRUE(listFromSizes({}, 0, 0, 32).entries.empty());
}

} // namespace
