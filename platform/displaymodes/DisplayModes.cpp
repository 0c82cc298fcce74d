#include "DisplayModes.h"

#include "Displays.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Offered {
    TQDisplayMode mode;
    bool refused;
};

std::mutex modesMutex;
bool switched = false;
TQDisplayMode switchedMode;

TQDisplayMode makeMode(int width, int height, double rate, int bpp)
{
    TQDisplayMode m{};
    m.width = width;
    m.height = height;
    m.refreshRate = rate;
    m.bitsPerPixel = bpp;
    m.samplesPerPixel = 3;
    m.bitsPerSample = bpp >= 24 ? 8 : 5;
    m.safeForHardware = 1;
    return m;
}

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
bool parseModes(const char *spec, std::vector<Offered> &out)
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
        out.push_back({makeMode(w, h, rate, bpp), refused});
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return !out.empty();
}

std::vector<Offered> offered()
{
    std::vector<Offered> modes;
    const char *spec = getenv("TQ_DISPLAY_MODES");
    if (spec && *spec) {
        if (parseModes(spec, modes))
            return modes;
        modes.clear();
    }
    int width, height;
    mainSize(width, height);
    static const int common[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720},
                                    {1280, 1024}, {1440, 900}, {1600, 1200}, {1920, 1080}};
    modes.push_back({makeMode(width, height, 60, 32), false});
    for (const auto &c : common)
        if (c[0] <= width && c[1] <= height && !(c[0] == width && c[1] == height))
            modes.push_back({makeMode(c[0], c[1], 60, 32), false});
    return modes;
}

bool sameMode(const TQDisplayMode &a, const TQDisplayMode &b)
{
    return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate &&
           a.bitsPerPixel == b.bitsPerPixel && a.samplesPerPixel == b.samplesPerPixel &&
           a.bitsPerSample == b.bitsPerSample && a.stretched == b.stretched &&
           a.interlaced == b.interlaced && a.televisionOutput == b.televisionOutput;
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
    if (switched) {
        *mode = switchedMode;
        return 0;
    }
    std::vector<Offered> modes = offered();
    *mode = modes.front().mode;
    return 0;
}

extern "C" int TQDisplayAvailableModes(TQDisplayMode *modes, int capacity)
{
    std::vector<Offered> all = offered();
    int n = 0;
    for (const Offered &o : all) {
        if (n >= capacity)
            break;
        modes[n++] = o.mode;
    }
    return n;
}

extern "C" int TQDisplaySwitchToMode(const TQDisplayMode *mode)
{
    for (const Offered &o : offered()) {
        if (!sameMode(o.mode, *mode))
            continue;
        if (o.refused)
            return -1;
        std::lock_guard<std::mutex> lock(modesMutex);
        switched = true;
        switchedMode = o.mode;
        TQDisplaySetMainCaptured(1);
        return 0;
    }
    return -1;
}

extern "C" int TQDisplayRestoreMode(void)
{
    std::lock_guard<std::mutex> lock(modesMutex);
    switched = false;
    TQDisplaySetMainCaptured(0);
    return 0;
}

extern "C" int TQDisplayIsInFullScreenMode(void)
{
    std::lock_guard<std::mutex> lock(modesMutex);
    return switched ? 1 : 0;
}
