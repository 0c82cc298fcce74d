// The event ring and its drain: capacity, time order, two producers, and the conversions the
// drain makes (scroll threshold, fake three-button mouse, modifiers, Control+Break).
#include "ring_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

std::vector<ProbeCall> calls;

void record(const ProbeCall *call, void *) { calls.push_back(*call); }

DarwinEventRecord makeRecord(int type, int detail = 0, uint32_t time = 0, int x = 0, int y = 0)
{
    DarwinEventRecord e{};
    e.bytes[0] = uint8_t(type);
    e.bytes[1] = uint8_t(detail);
    DarwinEventSet32(&e, DARWIN_EVENT_TIME, time);
    DarwinEventSet16(&e, DARWIN_EVENT_ROOTX, int16_t(x));
    DarwinEventSet16(&e, DARWIN_EVENT_ROOTY, int16_t(y));
    return e;
}

void dispatch(const DarwinEventRecord &e) { probe_dispatch(&e); }

DarwinEventRecord withArg(DarwinEventRecord e, int index, uint32_t value)
{
    DarwinEventSet32(&e, DARWIN_EVENT_ARG(index), value);
    return e;
}

// Key and button calls only, as (kind, code, down) triples.
std::vector<std::tuple<ProbeKind, int, int>> keysAndButtons()
{
    std::vector<std::tuple<ProbeKind, int, int>> out;
    for (const ProbeCall &c : calls)
        if (c.kind == PROBE_KEY || c.kind == PROBE_BUTTON)
            out.emplace_back(c.kind, c.code, c.down);
    return out;
}

constexpr unsigned kShift = 0x20000, kLShift = 0x2, kControl = 0x40000, kLControl = 0x1;
constexpr unsigned kOption = 0x80000, kLOption = 0x20, kCommand = 0x100000, kLCommand = 0x8;
// X key codes of the left modifier keys (slot + 8).
constexpr int kShiftKey = 50, kControlKey = 37, kOptionKey = 64, kCommandKey = 115;

class Ring : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        probe_install(record, nullptr);
        probe_set_fake_buttons(0, 0, 0);
        probe_set_scroll_threshold(6);
    }
    void TearDown() override { probe_uninstall(); }

    void modifiers(unsigned flags)
    {
        dispatch(withArg(makeRecord(kQuartzEventUpdateModifiers), 0, flags));
    }
};

TEST_F(Ring, FullRingKeeps255AndDropsTheRest)
{
    for (int i = 0; i < 256; i++) {
        DarwinEventRecord e = makeRecord(6, 0, 0, i, 0);
        DarwinEQEnqueue(&e);
    }
    EXPECT_EQ(probe_ring_length(), 255);
    probe_drain();
    ASSERT_EQ(calls.size(), 255u);
    for (int i = 0; i < 255; i++)
        EXPECT_EQ(calls[i].x, i) << "record " << i << " out of order";
    EXPECT_EQ(probe_ring_length(), 0);
}

TEST_F(Ring, RecordsQueuedAcrossAServerGenerationSurvive)
{
    for (int i = 0; i < 3; i++) {
        DarwinEventRecord e = makeRecord(6, 0, 0, i, 0);
        DarwinEQEnqueue(&e);
    }
    QuartzMessageServerThread(kQuartzEventQuit, 0);
    probe_new_generation();
    probe_drain();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].x, 2);
    EXPECT_EQ(calls[3].kind, PROBE_MODE);
    EXPECT_EQ(calls[3].code, kQuartzEventQuit);
}

TEST_F(Ring, SlightlyOlderRecordTakesThePreviousTime)
{
    struct Case { uint32_t earlier; uint32_t expected; };
    const uint32_t base = 1000000;
    for (Case c : {Case{5000, base}, Case{20000, base - 20000}, Case{0, base}, Case{9999, base},
                   Case{10000, base - 10000}}) {
        probe_install(record, nullptr);
        calls.clear();
        DarwinEventRecord first = makeRecord(6, 0, base, 1, 1);
        DarwinEventRecord second = makeRecord(6, 0, base - c.earlier, 2, 2);
        DarwinEQEnqueue(&first);
        DarwinEQEnqueue(&second);
        probe_drain();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].time, c.expected) << "stamped " << c.earlier << " ms earlier";
    }
}

struct ProducerCheck {
    std::map<int, int> lastSeen;   // producer -> last sequence number
    int received = 0;
    bool torn = false;
    bool reordered = false;
};

TEST_F(Ring, TwoProducersNeverTearOrLoseARecordThatFitted)
{
    constexpr int kPerProducer = 20000;
    ProducerCheck check;
    probe_install([](const ProbeCall *call, void *data) {
        auto *c = static_cast<ProducerCheck *>(data);
        int producer = call->x, seq = call->y;
        // The time carries the position again: a record mixed from two producers shows.
        if (call->time != uint32_t((producer << 16) | seq))
            c->torn = true;
        auto it = c->lastSeen.find(producer);
        if (it != c->lastSeen.end() && it->second >= seq)
            c->reordered = true;
        c->lastSeen[producer] = seq;
        c->received++;
    }, &check);

    std::atomic<bool> done{false};
    auto producer = [](int id) {
        for (int seq = 0; seq < kPerProducer;) {
            if (probe_ring_length() > 200) {   // leave room so that nothing is dropped
                std::this_thread::yield();
                continue;
            }
            DarwinEventRecord e = makeRecord(6, 0, uint32_t((id << 16) | seq), id, seq);
            DarwinEQEnqueue(&e);
            seq++;
        }
    };
    std::thread consumer([&] {
        while (!done.load() || probe_ring_length() > 0)
            probe_drain();
    });
    std::thread a(producer, 1), b(producer, 2);
    a.join();
    b.join();
    done = true;
    consumer.join();

    EXPECT_FALSE(check.torn);
    EXPECT_FALSE(check.reordered);
    EXPECT_EQ(check.received, 2 * kPerProducer);
}

TEST_F(Ring, ScrollClicksOncePerThresholdNotches)
{
    struct Case { int threshold; std::vector<int> notches; std::vector<int> clicksAt; };
    // Each notch is one event; clicksAt lists the notch numbers (1-based) that produce a click.
    std::vector<Case> cases = {
        {6, std::vector<int>(13, 1), {1, 7, 13}},
        {1, std::vector<int>(4, 1), {1, 2, 3, 4}},
        {6, {1, 1, -1, -1, 1}, {1, 3, 5}},   // a reversal clicks at once
    };
    for (const Case &c : cases) {
        probe_install(record, nullptr);
        probe_set_scroll_threshold(c.threshold);
        calls.clear();
        std::vector<int> clicked;
        for (size_t i = 0; i < c.notches.size(); i++) {
            size_t before = calls.size();
            dispatch(withArg(makeRecord(kQuartzEventScrollWheel), 0, uint32_t(c.notches[i])));
            if (calls.size() > before) {
                ASSERT_EQ(calls.size() - before, 2u);
                EXPECT_EQ(calls[before].code, c.notches[i] > 0 ? 4 : 5);
                EXPECT_TRUE(calls[before].down);
                EXPECT_FALSE(calls[before + 1].down);
                clicked.push_back(int(i) + 1);
            }
        }
        EXPECT_EQ(clicked, c.clicksAt) << "threshold " << c.threshold;
    }
}

TEST_F(Ring, SidewaysScrollClicksButtonsSixAndSevenOnItsOwnCount)
{
    probe_install(record, nullptr);
    probe_set_scroll_threshold(6);
    calls.clear();
    // Left, left, up and left together, right: the vertical count does not delay the sideways.
    const std::pair<int, int> notches[] = {{0, 1}, {0, 1}, {1, 1}, {0, -1}};
    for (auto [up, left] : notches)
        dispatch(withArg(withArg(makeRecord(kQuartzEventScrollWheel), 0, uint32_t(up)), 1,
                         uint32_t(left)));
    std::vector<int> pressed;
    for (const auto &c : calls)
        if (c.down)
            pressed.push_back(c.code);
    EXPECT_EQ(pressed, (std::vector<int>{6, 4, 7}));
}

TEST_F(Ring, FakeButtonMaskZeroTurnsEveryButtonOnePressIntoButtonTwo)
{
    probe_set_fake_buttons(1, 0, kCommand);
    dispatch(makeRecord(4, 1, 10, 5, 5));
    dispatch(makeRecord(5, 1, 11, 5, 5));
    dispatch(makeRecord(4, 3, 12, 5, 5));   // other buttons pass unchanged
    auto seen = keysAndButtons();
    std::vector<std::tuple<ProbeKind, int, int>> expected = {
        {PROBE_BUTTON, 2, 1}, {PROBE_BUTTON, 2, 0}, {PROBE_BUTTON, 3, 1}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Ring, FakeButtonReleasesModifiersAndDoesNotPressThemAgainAfterTheyWereLetGo)
{
    probe_set_fake_buttons(1, kOption | kCommand, kCommand);
    modifiers(kOption | kLOption | kCommand | kLCommand);
    calls.clear();
    dispatch(makeRecord(4, 1, 10, 5, 5));          // press with Option+Command
    modifiers(0);                                          // let the modifiers go
    dispatch(makeRecord(5, 1, 11, 5, 5));          // release the button
    auto seen = keysAndButtons();
    std::vector<std::tuple<ProbeKind, int, int>> expected = {
        {PROBE_KEY, kCommandKey, 0}, {PROBE_KEY, kOptionKey, 0},   // modifiers released first
        {PROBE_BUTTON, 2, 1},
        {PROBE_KEY, kCommandKey, 0}, {PROBE_KEY, kOptionKey, 0},   // the flags change as usual
        {PROBE_BUTTON, 2, 0},                                      // button 2 released, nothing pressed
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(Ring, FakeButtonPressesHeldModifiersAgainOnRelease)
{
    probe_set_fake_buttons(1, kOption | kCommand, kCommand);
    modifiers(kCommand | kLCommand);
    calls.clear();
    dispatch(makeRecord(4, 1, 10, 5, 5));   // Command alone: button 3
    dispatch(makeRecord(5, 1, 11, 5, 5));
    auto seen = keysAndButtons();
    std::vector<std::tuple<ProbeKind, int, int>> expected = {
        {PROBE_KEY, kCommandKey, 0}, {PROBE_BUTTON, 3, 1}, {PROBE_BUTTON, 3, 0}, {PROBE_KEY, kCommandKey, 1}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Ring, ControlBreakWithShiftHeld)
{
    modifiers(kShift | kLShift);
    calls.clear();
    dispatch(makeRecord(kQuartzEventControlBreak));
    auto seen = keysAndButtons();
    std::vector<std::tuple<ProbeKind, int, int>> expected = {
        {PROBE_KEY, kShiftKey, 0}, {PROBE_KEY, kControlKey, 1},
        {PROBE_KEY, 114, 1}, {PROBE_KEY, 114, 0},
        {PROBE_KEY, kControlKey, 0}, {PROBE_KEY, kShiftKey, 1}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Ring, ModifierChangesBecomeKeyEventsAndFlagBits0x180AreIgnored)
{
    modifiers(kControl | kLControl | 0x180);
    modifiers(kControl | kLControl | kShift | kLShift);
    modifiers(0);
    auto seen = keysAndButtons();
    std::vector<std::tuple<ProbeKind, int, int>> expected = {
        {PROBE_KEY, kControlKey, 1}, {PROBE_KEY, kShiftKey, 1},
        {PROBE_KEY, kControlKey, 0}, {PROBE_KEY, kShiftKey, 0}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Ring, KeysAreConvertedAndUnknownKeysDropped)
{
    dispatch(makeRecord(2, 0, 1));     // A: slot 30, X key code 38
    dispatch(makeRecord(3, 0, 2));
    dispatch(makeRecord(2, 52, 3));    // no X key: dropped with a log line
    auto seen = keysAndButtons();
    std::vector<std::tuple<ProbeKind, int, int>> expected = {{PROBE_KEY, 38, 1}, {PROBE_KEY, 38, 0}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Ring, ApplicationEventsReachTheDisplayModeWithTheirArguments)
{
    QuartzMessageServerThread(kQuartzEventGammaOn, 2, 7, 9);
    QuartzMessageServerThread(kQuartzEventRestoreScreenConfig, 0);
    probe_drain();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, PROBE_MODE);
    EXPECT_EQ(calls[0].code, kQuartzEventGammaOn);
    EXPECT_EQ(calls[1].kind, PROBE_RESTORE);
}

} // namespace
