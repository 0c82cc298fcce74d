#include "DisplayGamma.h"
#include "DisplayModes.h"
#include "Displays.h"
#include "environment/Environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The gamma model never reaches a host in these tests: only its own state is checked. The host
// is the DISPLAY the process was started with, read while the static objects are made; the
// display of the shell that runs the tests is forgotten before that, so that its gamma is never
// changed, whatever DISPLAY says.
__attribute__((constructor(101))) void forgetHostDisplay()
{
    unsetenv("DISPLAY");
}

struct NoHost : ::testing::Environment {
    void SetUp() override { ASSERT_STREQ(TQEnvHostDisplay(), ""); }
};
const auto *noHost = ::testing::AddGlobalTestEnvironment(new NoHost);

uint16_t entry(float v)
{
    return uint16_t(std::trunc(double(v) * 65535 + 0.5));
}

std::vector<float> table(int channel)
{
    std::vector<float> t[3];
    for (auto &c : t)
        c.resize(TQDisplayGammaTableCapacity(TQDisplayMainID()));
    int samples = 0;
    EXPECT_EQ(TQDisplayGetTransferTable(TQDisplayMainID(), int(t[0].size()), t[0].data(), t[1].data(),
                                        t[2].data(), &samples), 0);
    EXPECT_EQ(samples, 256);
    return t[channel];
}

// First in this file: the model reaches the host on its first use. By then the application has
// pointed DISPLAY at its own X server, whose thread is the caller, so a connection there would
// never be answered. A display that takes connections and never answers stands in for it.
TEST(DisplayGamma, FirstUseNeverConnectsToTheDisplayNamedLater)
{
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // An abstract socket leaves no file behind, and the client library tries it first.
    const int first = 7000 + int(getpid() % 1000);
    int n = first;
    for (;; n++) {
        ASSERT_LT(n, first + 500) << "no free display number";
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0)
            break;
    }
    ASSERT_EQ(listen(listener, 4), 0);
    setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);

    auto formula = std::async(std::launch::async, [] {
        float min[3], max[3], exponent[3];
        return TQDisplayGetTransferFormula(TQDisplayMainID(), min, max, exponent);
    });
    const bool answered = formula.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // A connection still waiting for its answer fails once the display goes.
    close(listener);
    unsetenv("DISPLAY");
    ASSERT_TRUE(answered) << "the gamma model waited for the display DISPLAY names now";
    EXPECT_EQ(formula.get(), 0);
}

TEST(DisplayGamma, FormulaTableRestoreAndRecording)
{
    char path[] = "/tmp/tq-gamma-record-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("TQ_GAMMA_RECORD", path, 1);
    uint32_t id = TQDisplayMainID();
    ASSERT_EQ(TQDisplayGammaTableCapacity(id), 256);
    EXPECT_EQ(TQDisplayGammaTableCapacity(id + 1), 0);

    // Gamma 2.0 is a transfer exponent of 0.5: entry 128 is (128/255)^0.5 in 16 bits.
    const float min[3] = {0, 0, 0}, max[3] = {1, 1, 1}, half[3] = {0.5f, 0.5f, 0.5f};
    ASSERT_EQ(TQDisplaySetTransferFormula(id, min, max, half), 0);
    EXPECT_EQ(entry(table(1)[128]), 46431);
    float rmin[3], rmax[3], rexp[3];
    ASSERT_EQ(TQDisplayGetTransferFormula(id, rmin, rmax, rexp), 0);
    EXPECT_FLOAT_EQ(rexp[2], 0.5f);
    std::ifstream recorded(path);
    std::string red;
    std::getline(recorded, red);
    EXPECT_NE(red.find(" 46431 "), std::string::npos);

    // An exponent that is no number, or not positive, is refused and changes nothing.
    for (float bad : {0.0f, -1.0f, NAN}) {
        const float e[3] = {1, bad, 1};
        EXPECT_EQ(TQDisplaySetTransferFormula(id, min, max, e), -1);
    }
    EXPECT_EQ(entry(table(1)[128]), 46431);

    // A table of another size is resampled to the display's 256 samples.
    std::vector<float> ramp(2);
    ramp[0] = 0;
    ramp[1] = 0.25f;
    ASSERT_EQ(TQDisplaySetTransferTable(id, 2, ramp.data(), ramp.data(), ramp.data()), 0);
    EXPECT_FLOAT_EQ(table(0)[255], 0.25f);
    EXPECT_EQ(TQDisplaySetTransferTable(id, 1, ramp.data(), ramp.data(), ramp.data()), -1);

    // Restoring gives the native (identity) transfer back.
    TQDisplayRestoreColorSettings();
    EXPECT_EQ(entry(table(2)[128]), entry(128.0f / 255));
    unsetenv("TQ_GAMMA_RECORD");
    remove(path);
}

struct ModesCase {
    const char *modes;   // the TQ_DISPLAY_MODES text
    int count;          // modes offered (0: the text is refused and the display's own is offered)
};

TEST(DisplayModes, OfferedModesFromTheList)
{
    const ModesCase cases[] = {
        {"800x600@60:32,640x480@0:16", 2},
        {"800x600@60:32!", 1},
        {"800x600", 0},                 // no rate and depth
        {"0x600@60:32", 0},
        {"800x600@60:32,junk", 0},
    };
    for (const ModesCase &c : cases) {
        setenv("TQ_DISPLAY_MODES", c.modes, 1);
        TQDisplayMode modes[TQ_MAX_DISPLAY_MODES];
        int n = TQDisplayAvailableModes(modes, TQ_MAX_DISPLAY_MODES);
        if (c.count) {
            EXPECT_EQ(n, c.count) << c.modes;
        } else {
            // Without a host and without displays the main one is 1024x768, its only mode.
            ASSERT_EQ(n, 1) << c.modes;
            EXPECT_EQ(modes[0].width, 1024);
            EXPECT_EQ(modes[0].height, 768);
        }
    }
    unsetenv("TQ_DISPLAY_MODES");
}

// A display that cannot switch (no host RandR) takes full screen at its own size only.
TEST(DisplayModes, WithoutHostRandROnlyTheCurrentSize)
{
    TQDisplayMode modes[4];
    ASSERT_EQ(TQDisplayAvailableModes(modes, 4), 1);
    TQDisplayMode other = modes[0];
    other.width = 800;
    other.height = 600;
    EXPECT_EQ(TQDisplaySwitchToMode(&other), -1);
    EXPECT_FALSE(TQDisplayIsInFullScreenMode());
    ASSERT_EQ(TQDisplaySwitchToMode(&modes[0]), 0);
    EXPECT_TRUE(TQDisplayMainCaptured());
    EXPECT_EQ(TQDisplayRestoreMode(), 0);
    EXPECT_FALSE(TQDisplayIsInFullScreenMode());
}

TEST(DisplayModes, SwitchCapturesAndRestoreReleases)
{
    setenv("TQ_DISPLAY_MODES", "800x600@60:32,640x480@60:32!", 1);
    TQDisplayMode modes[4];
    ASSERT_EQ(TQDisplayAvailableModes(modes, 4), 2);
    TQDisplayMode before;
    ASSERT_EQ(TQDisplayCurrentMode(&before), 0);

    EXPECT_EQ(TQDisplaySwitchToMode(&modes[1]), -1);    // refused by the display
    EXPECT_FALSE(TQDisplayIsInFullScreenMode());
    TQDisplayMode unknown = modes[0];
    unknown.width = 801;
    EXPECT_EQ(TQDisplaySwitchToMode(&unknown), -1);     // not one of its modes

    ASSERT_EQ(TQDisplaySwitchToMode(&modes[0]), 0);
    EXPECT_TRUE(TQDisplayIsInFullScreenMode());
    EXPECT_TRUE(TQDisplayMainCaptured());
    TQDisplayMode now;
    ASSERT_EQ(TQDisplayCurrentMode(&now), 0);
    EXPECT_EQ(now.width, 800);

    ASSERT_EQ(TQDisplayRestoreMode(), 0);
    EXPECT_FALSE(TQDisplayIsInFullScreenMode());
    EXPECT_FALSE(TQDisplayMainCaptured());
    ASSERT_EQ(TQDisplayCurrentMode(&now), 0);
    EXPECT_EQ(now.width, before.width);
    unsetenv("TQ_DISPLAY_MODES");
}

} // namespace
