// The main display's mode list as the host's RandR describes it: the modes of the main output
// (RandR 1.2) or the screen's sizes and rates (RandR 1.0), each mode once, the current one
// known. Plain data in and out, so that the rules are checked without a server.
#pragma once

#include "DisplayModes.h"

#include <cstdint>
#include <vector>

namespace tq::hostmodes {

// One mode of the host screen's resources (RandR 1.2 mode info).
struct HostMode {
    uint32_t id;
    int width, height;
    uint32_t dotClock;   // Hz
    int hTotal, vTotal;
    uint32_t flags;      // the RandR mode flags (interlace, double scan)
};

// One size of the host screen with its rates (RandR 1.0 screen info).
struct HostSize {
    int width, height;
    std::vector<int> rates;
};

// A mode offered, with what the host needs to switch to it.
struct Entry {
    TQDisplayMode mode;
    uint32_t hostMode = 0;   // RandR 1.2: the mode id
    int sizeIndex = -1;      // RandR 1.0: the size index and rate
    int rate = 0;
};

struct ModeList {
    std::vector<Entry> entries;
    int current = -1;        // the entry the host shows now; -1 when unknown
};

TQDisplayMode makeMode(int width, int height, double refreshRate, int bitsPerPixel);
// Equal in every respect the display reports.
bool sameMode(const TQDisplayMode &a, const TQDisplayMode &b);

// The vertical refresh of a mode in Hz to two decimals (as the host's own tools show it); 0
// when the mode has no timings.
double refreshRate(const HostMode &mode);

// The output's modes in its order (preferred first), among the screen's modes. A mode that
// repeats an earlier one's size, rate and scan is offered once, by the host's current mode
// where that is one of them. The current mode is added when the output does not list it.
ModeList listFromOutput(const std::vector<HostMode> &screenModes, const std::vector<uint32_t> &outputModes,
                        uint32_t currentMode, int bitsPerPixel);

// Every rate of every size, sizes in the host's order.
ModeList listFromSizes(const std::vector<HostSize> &sizes, int currentSize, int currentRate, int bitsPerPixel);

} // namespace tq::hostmodes
