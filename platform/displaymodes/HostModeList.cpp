#include "HostModeList.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>

namespace tq::hostmodes {

namespace {

// The index of an entry showing the same mode, or -1.
int find(const ModeList &list, const TQDisplayMode &mode)
{
    for (size_t i = 0; i < list.entries.size(); i++)
        if (sameMode(list.entries[i].mode, mode))
            return int(i);
    return -1;
}

// Adds an entry unless an equal mode is there; answers the index of the mode in the list.
// An equal mode that is the current one gives the entry its host reference.
int add(ModeList &list, const Entry &entry, bool isCurrent)
{
    int index = find(list, entry.mode);
    if (index < 0) {
        list.entries.push_back(entry);
        index = int(list.entries.size()) - 1;
    } else if (isCurrent) {
        list.entries[size_t(index)] = entry;
    }
    if (isCurrent)
        list.current = index;
    return index;
}

} // namespace

TQDisplayMode makeMode(int width, int height, double refreshRate, int bitsPerPixel)
{
    TQDisplayMode m{};
    m.width = width;
    m.height = height;
    m.refreshRate = refreshRate;
    m.bitsPerPixel = bitsPerPixel;
    m.samplesPerPixel = 3;
    m.bitsPerSample = bitsPerPixel >= 24 ? 8 : bitsPerPixel >= 15 ? 5 : 2;
    m.safeForHardware = 1;
    return m;
}

bool sameMode(const TQDisplayMode &a, const TQDisplayMode &b)
{
    return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate &&
           a.bitsPerPixel == b.bitsPerPixel && a.samplesPerPixel == b.samplesPerPixel &&
           a.bitsPerSample == b.bitsPerSample && a.stretched == b.stretched &&
           a.interlaced == b.interlaced && a.televisionOutput == b.televisionOutput;
}

double refreshRate(const HostMode &mode)
{
    if (mode.hTotal <= 0 || mode.vTotal <= 0 || mode.dotClock == 0)
        return 0;
    double lines = double(mode.vTotal);
    // An interlaced frame shows half its lines per refresh; a double-scanned one each line twice.
    if (mode.flags & XCB_RANDR_MODE_FLAG_INTERLACE)
        lines /= 2;
    if (mode.flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN)
        lines *= 2;
    return std::round(double(mode.dotClock) / (double(mode.hTotal) * lines) * 100) / 100;
}

ModeList listFromOutput(const std::vector<HostMode> &screenModes, const std::vector<uint32_t> &outputModes,
                        uint32_t currentMode, int bitsPerPixel)
{
    ModeList list;
    auto entryOf = [&](uint32_t id, Entry &entry) {
        auto it = std::find_if(screenModes.begin(), screenModes.end(), [id](const HostMode &m) { return m.id == id; });
        if (it == screenModes.end() || it->width <= 0 || it->height <= 0)
            return false;
        entry.mode = makeMode(it->width, it->height, refreshRate(*it), bitsPerPixel);
        entry.mode.interlaced = (it->flags & XCB_RANDR_MODE_FLAG_INTERLACE) ? 1 : 0;
        entry.hostMode = id;
        return true;
    };
    for (uint32_t id : outputModes) {
        Entry entry;
        if (entryOf(id, entry))
            add(list, entry, id == currentMode);
    }
    Entry current;
    if (list.current < 0 && currentMode && entryOf(currentMode, current))
        add(list, current, true);
    return list;
}

ModeList listFromSizes(const std::vector<HostSize> &sizes, int currentSize, int currentRate, int bitsPerPixel)
{
    ModeList list;
    for (size_t i = 0; i < sizes.size(); i++) {
        const HostSize &size = sizes[i];
        if (size.width <= 0 || size.height <= 0)
            continue;
        // A size without rates is shown at the rate the host does not name (0).
        const std::vector<int> rates = size.rates.empty() ? std::vector<int>{0} : size.rates;
        for (int rate : rates) {
            Entry entry;
            entry.mode = makeMode(size.width, size.height, rate, bitsPerPixel);
            entry.sizeIndex = int(i);
            entry.rate = rate;
            add(list, entry, int(i) == currentSize && (rate == currentRate || size.rates.empty()));
        }
    }
    return list;
}

} // namespace tq::hostmodes
