#include "DisplayModes.h"

#include "Displays.h"
#include "HostModeList.h"
#include "HostRandR.h"
#include "environment/Environment.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using tq::hostmodes::Entry;
using tq::hostmodes::ModeList;

// The modes offered now: the host's, the test override's or the current size alone.
struct Offered {
    ModeList list;
    std::vector<bool> refused;   // the override's modes the display refuses
    bool fromHost = false;
};

std::mutex modesMutex;
bool switched = false;
TQDisplayMode switchedMode;
std::unique_ptr<tq::HostRandR> host;
bool hostOpened = false;

// The main display's own size (its bounds), 1024x768 when no display is known.
void mainSize(int &width, int &height)
{
    TQRect bounds;
    if (TQDisplayBounds(0, &bounds) == 0 && bounds.width > 0 && bounds.height > 0) {
        width = int(bounds.width);
        height = int(bounds.height);
    } else {
        width = 1024;
        height = 768;
    }
}

// "WxH@rate:bpp" items separated by commas; "!" at the end of an item marks a refused mode.
bool parseModes(const char *spec, Offered &out)
{
    std::string s(spec);
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find(',', pos);
        std::string item = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        bool refused = !item.empty() && item.back() == '!';
        if (refused)
            item.pop_back();
        int w = 0, h = 0, bpp = 32, used = 0;
        double rate = 60;
        if (sscanf(item.c_str(), "%dx%d@%lf:%d%n", &w, &h, &rate, &bpp, &used) != 4 ||
            size_t(used) != item.size() || w <= 0 || h <= 0 || w > 32767 || h > 32767 || rate < 0)
            return false;
        Entry entry;
        entry.mode = tq::hostmodes::makeMode(w, h, rate, bpp);
        out.list.entries.push_back(entry);
        out.refused.push_back(refused);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    out.list.current = 0;
    return !out.list.entries.empty();
}

// The host the application shows its windows on, opened on first use. Never the server that
// DISPLAY names once the application runs its own: that server's thread asks for modes.
tq::HostRandR *hostRandR()
{
    if (!hostOpened) {
        hostOpened = true;
        host = tq::HostRandR::open(TQEnvHostDisplay());
    }
    return host && host->usable() ? host.get() : nullptr;
}

Offered offered()
{
    Offered modes;
    const char *spec = getenv("TQ_DISPLAY_MODES");
    if (spec && *spec) {
        if (parseModes(spec, modes))
            return modes;
        modes = {};
    }
    if (tq::HostRandR *randr = hostRandR()) {
        if (randr->readModes(modes.list) && modes.list.current >= 0) {
            modes.refused.assign(modes.list.entries.size(), false);
            modes.fromHost = true;
            return modes;
        }
        modes = {};
    }
    // No RandR on the host, or no output it shows: the display as it is.
    int width, height;
    mainSize(width, height);
    Entry entry;
    entry.mode = tq::hostmodes::makeMode(width, height, 60, 32);
    modes.list.entries.push_back(entry);
    modes.list.current = 0;
    modes.refused.push_back(false);
    return modes;
}

} // namespace

extern "C" int TQDisplayPhysicalSize(double *widthMM, double *heightMM)
{
    int width, height;
    mainSize(width, height);
    // A desktop's usual 96 dots per inch.
    *widthMM = width * 25.4 / 96.0;
    *heightMM = height * 25.4 / 96.0;
    return 0;
}

extern "C" int TQDisplayCurrentMode(TQDisplayMode *mode)
{
    std::lock_guard<std::mutex> lock(modesMutex);
    const Offered modes = offered();
    // The host tells its mode; a display that cannot switch shows the mode last chosen.
    if (switched && !modes.fromHost)
        *mode = switchedMode;
    else
        *mode = modes.list.entries[size_t(modes.list.current)].mode;
    return 0;
}

extern "C" int TQDisplayAvailableModes(TQDisplayMode *modes, int capacity)
{
    std::lock_guard<std::mutex> lock(modesMutex);
    const Offered all = offered();
    int n = 0;
    for (const Entry &e : all.list.entries) {
        if (n >= capacity)
            break;
        modes[n++] = e.mode;
    }
    return n;
}

extern "C" int TQDisplaySwitchToMode(const TQDisplayMode *mode)
{
    std::lock_guard<std::mutex> lock(modesMutex);
    const Offered modes = offered();
    for (size_t i = 0; i < modes.list.entries.size(); i++) {
        const Entry &e = modes.list.entries[i];
        if (!tq::hostmodes::sameMode(e.mode, *mode))
            continue;
        if (modes.refused[i])
            return -1;
        if (modes.fromHost && !host->switchTo(e))
            return -1;
        switched = true;
        switchedMode = e.mode;
        TQDisplaySetMainCaptured(1);
        return 0;
    }
    return -1;
}

extern "C" int TQDisplayRestoreMode(void)
{
    std::lock_guard<std::mutex> lock(modesMutex);
    // The host's own configuration back, when a switch changed it.
    const bool restored = !host || host->restoreOriginal();
    switched = false;
    TQDisplaySetMainCaptured(0);
    return restored ? 0 : -1;
}

extern "C" int TQDisplayIsInFullScreenMode(void)
{
    std::lock_guard<std::mutex> lock(modesMutex);
    return switched ? 1 : 0;
}
