// Screen placement and the bell of the device layer (each test runs in its own process).
#include "screens_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct OriginCase {
    std::vector<ProbeOrigin> global;
    int mainX, mainY;
    std::vector<ProbeOrigin> x11;
};

TEST(ScreenOrigins, TheLeftmostThenTopmostScreenIsAtTheXOrigin)
{
    const OriginCase cases[] = {
        // A display left of the origin display becomes the main screen.
        {{{0, 0}, {-1280, 0}}, -1280, 0, {{1280, 0}, {0, 0}}},
        // Equal x: the one with the smaller y.
        {{{0, 0}, {0, -900}}, 0, -900, {{0, 900}, {0, 0}}},
        // Already at the origin: nothing moves.
        {{{0, 0}, {1440, 0}}, 0, 0, {{0, 0}, {1440, 0}}},
        {{{100, 50}}, 100, 50, {{0, 0}}},
        {{{-800, 300}, {-800, -200}, {0, 0}}, -800, -200, {{0, 500}, {0, 0}, {800, 200}}},
    };
    for (const OriginCase &c : cases) {
        std::vector<ProbeOrigin> origins = c.global;
        int mainX = 1, mainY = 1;
        probe_adjust_origins(origins.data(), int(origins.size()), &mainX, &mainY);
        EXPECT_EQ(mainX, c.mainX);
        EXPECT_EQ(mainY, c.mainY);
        for (size_t i = 0; i < origins.size(); i++) {
            EXPECT_EQ(origins[i].x, c.x11[i].x) << "screen " << i;
            EXPECT_EQ(origins[i].y, c.x11[i].y) << "screen " << i;
        }
    }
}

// The bell renders into a recording device: interleaved stereo 32-bit floats. The audio output
// is set up once per process, as the server does in its first generation, so the suite shares
// one recording, emptied before each test.
class Bell : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tq-bell-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        s_path = pattern;
        setenv("TQ_AUDIO_DEVICE", ("record:" + s_path).c_str(), 1);
        probe_audio_init();
    }

    static void TearDownTestSuite() { unlink(s_path.c_str()); }

    void SetUp() override
    {
        m_path = s_path;
        // The previous test waited for its tone to end; what it recorded is not this test's.
        ASSERT_EQ(truncate(m_path.c_str(), 0), 0);
    }

    std::vector<float> recording() const
    {
        std::vector<float> left;
        FILE *f = fopen(m_path.c_str(), "rb");
        if (!f)
            return left;
        float frame[2];
        while (fread(frame, sizeof frame, 1, f) == 1)
            left.push_back(frame[0]);
        fclose(f);
        return left;
    }

    // Waits until the recording holds at least frames frames and stops growing.
    std::vector<float> waitForRecording(size_t frames) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        size_t last = 0;
        int stable = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<float> r = recording();
            stable = r.size() == last ? stable + 1 : 0;
            last = r.size();
            if (r.size() >= frames && stable >= 5)
                return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return recording();
    }

    static size_t lastSounding(const std::vector<float> &r)
    {
        size_t last = 0;
        for (size_t i = 0; i < r.size(); i++)
            if (r[i] != 0.0f)
                last = i;
        return last;
    }

    std::string m_path;
    static std::string s_path;
};

std::string Bell::s_path;

TEST_F(Bell, KeyboardFeedbackUsesTheKeyboardsPitchAndDuration)
{
    probe_bell(0, 50, 400, 100, 0);
    std::vector<float> r = waitForRecording(4410);
    ASSERT_GE(r.size(), 4410u);
    EXPECT_EQ(lastSounding(r), 4409u);      // 100 ms at 44,100 Hz
    float peak = 0;
    for (float s : r)
        peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.5, 0.01);
}

TEST_F(Bell, BellFeedbackUsesTheBellControl)
{
    probe_bell(5, 80, 1000, 20, 0);
    std::vector<float> r = waitForRecording(882);
    ASSERT_GE(r.size(), 882u);
    EXPECT_EQ(lastSounding(r), 881u);       // 20 ms
    int crossings = 0;
    for (size_t i = 1; i < 882; i++)
        crossings += r[i - 1] < 0 && r[i] >= 0;
    EXPECT_EQ(crossings, 19);               // 20 periods of 1 kHz
}

TEST_F(Bell, ShortBellRisesAndFallsAsATriangle)
{
    // 4 ms = 176 frames, less than two 220-frame fades: the envelope peaks at frame 88.
    probe_bell(0, 100, 2000, 4, 0);
    std::vector<float> r = waitForRecording(176);
    ASSERT_GE(r.size(), 176u);
    for (size_t p = 0; p < 176; p++) {
        const double envelope = double(std::min<size_t>(p, 176 - p)) / 88.0;
        EXPECT_LE(std::fabs(r[p]), envelope + 1e-4) << "frame " << p;
    }
    EXPECT_GT(std::fabs(r[87]) + std::fabs(r[88]) + std::fabs(r[89]), 0.5);
}

TEST_F(Bell, SystemBeepAndBadClassesPlayNoTone)
{
    probe_bell(7, 50, 400, 100, 0);         // not a bell class: logged, nothing plays
    probe_bell(0, 50, 400, 100, 1);         // the system beep instead of the tone
    probe_bell(5, 0, 400, 100, 1);          // silent system beep
    probe_bell(0, 50, 400, 10, 0);          // the only tone: 10 ms
    std::vector<float> r = waitForRecording(441);
    ASSERT_GE(r.size(), 441u);
    EXPECT_EQ(lastSounding(r), 440u);
}

} // namespace

namespace {

// A bell that interrupts a playing tone: the old tone fades out over 220 frames from where it
// stopped, at the start of the next buffer, and the new one follows; no sample jumps.
TEST_F(Bell, ASecondBellFadesTheFirstOutWithoutAStep)
{
    // A long tone, still being rendered when the second bell comes: the recording device
    // renders as fast as it can, so the second bell follows its first 100 ms at once.
    const std::string path = std::string(getenv("TQ_AUDIO_DEVICE")).substr(strlen("record:"));
    struct stat st = {};
    probe_bell(0, 100, 1000, 30000, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((stat(path.c_str(), &st) != 0 || st.st_size < 4410 * 8) &&
           std::chrono::steady_clock::now() < deadline)
        ;
    probe_bell(0, 50, 400, 100, 0);
    std::vector<float> r = waitForRecording(8820);
    ASSERT_LT(r.size(), size_t(44100) * 30) << "the first bell had ended before the second";

    const size_t last = lastSounding(r);
    ASSERT_GT(last, 220u + 4409u);
    const size_t cut = last - 4409 - 220;   // where the first tone stopped
    EXPECT_EQ(cut % 512, 0u) << "the fade starts a buffer";
    const float step = float(2.0 * M_PI * 1000.0 / 44100.0);
    for (size_t j = 0; j < 220; j++) {
        const float envelope = j == 0 ? 1.0f : float(220 - j) / 220.0f;
        EXPECT_NEAR(r[cut + j], envelope * sinf(float(cut + j) * step), 1e-5) << "fade frame " << j;
    }
    float largestStep = 0;
    for (size_t i = 1; i < r.size(); i++)
        largestStep = std::max(largestStep, std::fabs(r[i] - r[i - 1]));
    EXPECT_LT(largestStep, 0.16f);          // a 1000 Hz sine at full volume moves < 0.143 a frame
}

} // namespace
