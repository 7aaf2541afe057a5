// Every argument and state check of the driver: each bad call gets its own
// status and changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "simulator/Status.h"
#include "tests/simulator/SimTestSupport.h"

using namespace kestro_sim;

namespace {

// Checks the status codes an Engine returns, mostly through tables of small closures, each paired
// with the status it must give. The fixture opens a driver with board 0 configured and board 1
// not, so a table entry can pick the board whose state it needs. After each rejected call the
// bad-argument test probes the same engine, since all its entries share one engine and a leftover
// effect would spoil the later ones. The other tests take the accepted edge values, a board held
// by a running acquisition, and the driver before opening, after closing and after reopening.
void __stdcall IgnoreEvent(uint32_t) {}

// The engine is a parameter rather than a capture, so one table can be run again after the
// engine's state has changed. The closures capture the test's local buffers by reference, so a
// table must not outlive the test body that builds it.
struct Case {
    const char* what;
    std::function<StatusCode(Engine&)> call;
    StatusCode expected;
};

// Board 0 (16 channels, max 100000 Hz) configured with a 2048-sample buffer;
// board 1 (4 channels) left unconfigured.
class SimulatorValidation : public ::testing::Test {
protected:
    // The ASSERTs are fatal: if opening or configuring fails, GoogleTest skips the test body
    // instead of reporting a failure for every case. As the cases below show, the arguments of
    // ConfigAI are board, trigger, buffer size, gain type and a reserved value that must be 0.
    void SetUp() override
    {
        h.Open();
        ASSERT_EQ(kOk, h.status);
        ASSERT_EQ(kOk, TheEngine().ConfigAI(0, 2, 2048, 0, 0));
    }
    Engine& TheEngine() { return *h.engine; }
    // GoogleTest builds a new fixture for each test, so the configuration and acquisitions of one
    // test do not reach the next.
    simtest::Harness h;
};

TEST_F(SimulatorValidation, EachBadArgumentGetsItsOwnStatus)
{
    // NaN compares false with every bound, so a plain "below the minimum" test would let it
    // through; it must still come back as kRateInvalid.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The sign decides the status: minus infinity is an invalid rate, plus infinity is one above
    // the maximum.
    const float inf = std::numeric_limits<float>::infinity();
    const uint16_t ch3[3] = {0, 1, 2}, cfg3[3] = {0, 0, 0};
    // The bad entry is never the first one, so a check of only the first list entry would fail
    // here. Channel 16 is one past the last of board 0's channels 0 to 15, and code 23 is one past
    // 22, the highest code that the boundary test has accepted.
    const uint16_t badChannel[3] = {0, 1, 16}, badConfig[3] = {0, 23, 0};
    DeviceInfo d;
    CardInfo c;
    char name[kModelNameSize];
    // Holds far fewer than the 65537 samples that one poll case asks for, so that count has to be
    // refused before any sample is written.
    float buf[2048];
    uint32_t reg = 0;
    // Some entries also fix the order of the checks. Channel 4 on board 1 must give
    // kChannelOutOfRange although that board is not configured either, so the channel is checked
    // before the configuration. The scan of 65 entries passes lists of three, so the count must be
    // refused before the lists are read.
    const Case cases[] = {
        {"board past the last", [&](Engine& e) { return e.GetCardInfo(2, &d, &c, name); }, kBoardOutOfRange},
        {"board 0xFFFF", [&](Engine& e) { return e.StartAI(0xFFFF, 0, 0, 1000, 100); }, kBoardOutOfRange},
        {"board out of range, poll", [&](Engine& e) { return e.PollAI(2, 0, 0, 10, buf); }, kBoardOutOfRange},
        {"board out of range, config", [&](Engine& e) { return e.ConfigAI(7, 2, 2048, 0, 0); }, kBoardOutOfRange},
        {"board out of range, fetch", [&](Engine& e) { return e.GetAIBuffer(2, 1, buf); }, kBoardOutOfRange},
        {"board out of range, stop", [&](Engine& e) { return e.StopAI(2); }, kBoardOutOfRange},
        {"board out of range, clear", [&](Engine& e) { return e.ClearAIEvent(2, 0); }, kBoardOutOfRange},
        {"board out of range, event", [&](Engine& e) { return e.SetAIEvent(2, 3, 1, &reg, IgnoreEvent, 16); },
         kBoardOutOfRange},

        {"null count", [&](Engine& e) { return e.OpenDriver(nullptr); }, kNullPointer},
        {"null DeviceInfo", [&](Engine& e) { return e.GetCardInfo(0, nullptr, &c, name); }, kNullPointer},
        {"null CardInfo", [&](Engine& e) { return e.GetCardInfo(0, &d, nullptr, name); }, kNullPointer},
        {"null name", [&](Engine& e) { return e.GetCardInfo(0, &d, &c, nullptr); }, kNullPointer},
        {"null poll samples", [&](Engine& e) { return e.PollAI(0, 0, 0, 10, nullptr); }, kNullPointer},
        {"null channel list", [&](Engine& e) { return e.StartScanAI(0, 3, nullptr, cfg3, 1000, 300); }, kNullPointer},
        {"null config list", [&](Engine& e) { return e.StartScanAI(0, 3, ch3, nullptr, 1000, 300); }, kNullPointer},
        {"null fetch samples", [&](Engine& e) { return e.GetAIBuffer(0, 1, nullptr); }, kNullPointer},
        {"null registration", [&](Engine& e) { return e.SetAIEvent(0, 3, 1, nullptr, IgnoreEvent, 16); }, kNullPointer},
        {"null callback", [&](Engine& e) { return e.SetAIEvent(0, 3, 1, &reg, nullptr, 16); }, kNullPointer},

        {"channel 16 of 16, poll", [&](Engine& e) { return e.PollAI(0, 16, 0, 10, buf); }, kChannelOutOfRange},
        {"channel 0xFFFF, poll", [&](Engine& e) { return e.PollAI(0, 0xFFFF, 0, 10, buf); }, kChannelOutOfRange},
        {"channel 4 of 4, start", [&](Engine& e) { return e.StartAI(1, 4, 0, 1000, 100); }, kChannelOutOfRange},
        {"channel 0xFFFF, start", [&](Engine& e) { return e.StartAI(0, 0xFFFF, 0, 1000, 100); }, kChannelOutOfRange},
        {"scan entry past the last", [&](Engine& e) { return e.StartScanAI(0, 3, badChannel, cfg3, 1000, 300); },
         kChannelOutOfRange},

        {"range code 23, poll", [&](Engine& e) { return e.PollAI(0, 0, 23, 10, buf); }, kRangeCodeOutOfRange},
        {"range code 0xFFFF, start", [&](Engine& e) { return e.StartAI(0, 0, 0xFFFF, 1000, 100); },
         kRangeCodeOutOfRange},
        {"range code in a scan list", [&](Engine& e) { return e.StartScanAI(0, 3, ch3, badConfig, 1000, 300); },
         kRangeCodeOutOfRange},

        {"gain type 2", [&](Engine& e) { return e.ConfigAI(0, 2, 2048, 2, 0); }, kGainTypeOutOfRange},
        {"gain type 0xFFFF", [&](Engine& e) { return e.ConfigAI(0, 2, 2048, 0xFFFF, 0); }, kGainTypeOutOfRange},

        {"rate 0", [&](Engine& e) { return e.StartAI(0, 0, 0, 0.0f, 100); }, kRateInvalid},
        {"rate negative", [&](Engine& e) { return e.StartAI(0, 0, 0, -5000.0f, 100); }, kRateInvalid},
        {"rate NaN", [&](Engine& e) { return e.StartAI(0, 0, 0, nan, 100); }, kRateInvalid},
        {"rate below 1 Hz", [&](Engine& e) { return e.StartAI(0, 0, 0, 0.5f, 100); }, kRateInvalid},
        {"rate minus infinity", [&](Engine& e) { return e.StartScanAI(0, 3, ch3, cfg3, -inf, 300); }, kRateInvalid},
        {"rate above the maximum", [&](Engine& e) { return e.StartAI(0, 0, 0, 100001.0f, 100); }, kRateTooHigh},
        {"rate infinite", [&](Engine& e) { return e.StartAI(0, 0, 0, inf, 100); }, kRateTooHigh},
        {"scan rate above the maximum", [&](Engine& e) { return e.StartScanAI(0, 3, ch3, cfg3, 100500.0f, 300); },
         kRateTooHigh},

        {"poll count 0", [&](Engine& e) { return e.PollAI(0, 0, 0, 0, buf); }, kCountInvalid},
        {"poll count above 65536", [&](Engine& e) { return e.PollAI(0, 0, 0, 65537, buf); }, kCountInvalid},
        {"start count above the buffer", [&](Engine& e) { return e.StartAI(0, 0, 0, 1000, 2049); }, kCountInvalid},
        {"scan count above the buffer", [&](Engine& e) { return e.StartScanAI(0, 3, ch3, cfg3, 1000, 3000); },
         kCountInvalid},
        {"fetch count 0", [&](Engine& e) { return e.GetAIBuffer(0, 0, buf); }, kCountInvalid},

        {"scan of no entries", [&](Engine& e) { return e.StartScanAI(0, 0, ch3, cfg3, 1000, 300); },
         kChannelCountInvalid},
        {"scan of 65 entries", [&](Engine& e) { return e.StartScanAI(0, 65, ch3, cfg3, 1000, 300); },
         kChannelCountInvalid},
        {"buffer size 0", [&](Engine& e) { return e.ConfigAI(0, 2, 0, 0, 0); }, kBufferSizeInvalid},
        {"buffer size too large", [&](Engine& e) { return e.ConfigAI(0, 2, kMaxBufferSize + 1, 0, 0); },
         kBufferSizeInvalid},
        {"trigger 4", [&](Engine& e) { return e.ConfigAI(0, 4, 2048, 0, 0); }, kTriggerInvalid},
        {"reserved not 0", [&](Engine& e) { return e.ConfigAI(0, 2, 2048, 0, 1); }, kReservedNotZero},
        {"event mode 2", [&](Engine& e) { return e.SetAIEvent(0, 2, 1, &reg, IgnoreEvent, 16); }, kEventModeInvalid},
        {"clear mode 1", [&](Engine& e) { return e.ClearAIEvent(0, 1); }, kEventModeInvalid},
        {"event enable 2", [&](Engine& e) { return e.SetAIEvent(0, 3, 2, &reg, IgnoreEvent, 16); },
         kEventEnableInvalid},
        {"event block 0", [&](Engine& e) { return e.SetAIEvent(0, 3, 1, &reg, IgnoreEvent, 0); }, kBlockSizeInvalid},
        {"event block above the buffer", [&](Engine& e) { return e.SetAIEvent(0, 3, 1, &reg, IgnoreEvent, 2049); },
         kBlockSizeInvalid},

        {"start before configuring", [&](Engine& e) { return e.StartAI(1, 0, 0, 1000, 100); }, kNotConfigured},
        {"fetch with nothing started", [&](Engine& e) { return e.GetAIBuffer(0, 100, buf); }, kNothingStarted},
        {"fetch from a board never started", [&](Engine& e) { return e.GetAIBuffer(1, 100, buf); }, kNothingStarted},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the case's text
    // tells which one failed.
    for (const Case& k : cases) {
        EXPECT_EQ(k.expected, k.call(TheEngine())) << k.what;
        // A rejected call changes nothing: the board is still idle and usable.
        EXPECT_EQ(kNothingStarted, TheEngine().GetAIBuffer(0, 1, buf)) << "after: " << k.what;
        // A poll is refused while an acquisition runs, so success shows that none was started. The
        // poll must not count as a start itself, or the next round's fetch would no longer give
        // kNothingStarted.
        EXPECT_EQ(kOk, TheEngine().PollAI(0, 0, 0, 1, buf)) << "after: " << k.what;
    }
    // The rejected open did not close the driver.
    EXPECT_EQ(kOk, TheEngine().GetCardInfo(0, &d, &c, name));
}

// The accepted side of the limits whose far side the bad-argument test rejects.
TEST_F(SimulatorValidation, BoundaryValuesAreAccepted)
{
    float buf[2048];
    // Zero-filled, so each scan entry names channel 0 with code 0: repeating a channel within a
    // scan is allowed.
    const uint16_t ch[kMaxScanEntries] = {}, cfg[kMaxScanEntries] = {};
    EXPECT_EQ(kOk, TheEngine().PollAI(0, 15, 22, 1, buf));
    // The highest rate together with a count that exactly fills the 2048-sample buffer; 100001 Hz
    // or 2049 samples would be refused.
    EXPECT_EQ(kOk, TheEngine().StartAI(0, 15, 22, 100000.0f, 2048));
    // Each start needs a stop before the next one, which would otherwise return
    // kAcquisitionRunning.
    EXPECT_EQ(kOk, TheEngine().StopAI(0));
    // A count of 0 is valid for a start, though a poll or a fetch refuses it.
    EXPECT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 1.0f, 0));
    EXPECT_EQ(kOk, TheEngine().StopAI(0));
    EXPECT_EQ(kOk, TheEngine().StartScanAI(0, kMaxScanEntries, ch, cfg, 1000.0f, 64));
    EXPECT_EQ(kOk, TheEngine().StopAI(0));
    EXPECT_EQ(kOk, TheEngine().ConfigAI(0, 3, kMaxBufferSize, 1, 0));
    // The smallest trigger value and a buffer of one sample. An idle board can be configured again
    // without reopening the driver.
    EXPECT_EQ(kOk, TheEngine().ConfigAI(0, 0, 1, 0, 0));
}

TEST_F(SimulatorValidation, ARunningAcquisitionHoldsTheBoard)
{
    float buf[16];
    uint32_t reg = 0;
    // Fatal on failure, because the refusals below mean nothing unless the board is really
    // running.
    ASSERT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 1000.0f, 0));
    // Another channel is refused too: the acquisition holds the whole board, not just its channel.
    EXPECT_EQ(kAcquisitionRunning, TheEngine().StartAI(0, 1, 0, 1000.0f, 100));
    const uint16_t ch[1] = {0}, cfg[1] = {0};
    EXPECT_EQ(kAcquisitionRunning, TheEngine().StartScanAI(0, 1, ch, cfg, 1000.0f, 100));
    EXPECT_EQ(kAcquisitionRunning, TheEngine().PollAI(0, 0, 0, 1, buf));
    EXPECT_EQ(kAcquisitionRunning, TheEngine().ConfigAI(0, 2, 2048, 0, 0));
    EXPECT_EQ(kAcquisitionRunning, TheEngine().SetAIEvent(0, 3, 1, &reg, IgnoreEvent, 16));
    // The other board is free.
    EXPECT_EQ(kOk, TheEngine().PollAI(1, 0, 0, 1, buf));
    // A counted acquisition holds the board until it is stopped, even when complete.
    ASSERT_EQ(kOk, TheEngine().StopAI(0));
    // Ten samples at 100000 Hz span only 0.1 ms, so the acquisition is soon complete.
    ASSERT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 100000.0f, 10));
    ASSERT_EQ(kOk, TheEngine().GetAIBuffer(0, 10, buf));
    EXPECT_EQ(kAcquisitionRunning, TheEngine().StartAI(0, 0, 0, 1000.0f, 10));
    EXPECT_EQ(kOk, TheEngine().StopAI(0));
    EXPECT_EQ(kOk, TheEngine().StopAI(0));  // stopping an idle board is harmless
    // Stopping keeps the configuration: this start works with the one made in SetUp.
    EXPECT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 1000.0f, 10));
}

TEST(SimulatorDriverState, EveryOperationNeedsAnOpenDriver)
{
    // The engine can be called before Open, which the first pass over the table relies on.
    simtest::Harness h;
    DeviceInfo d;
    CardInfo c;
    char name[kModelNameSize];
    float buf[4];
    uint32_t reg = 0;
    const uint16_t ch[1] = {0}, cfg[1] = {0};
    // The open check comes before the board's own state: the start on an unconfigured board must
    // give kDriverNotOpen, not kNotConfigured, and the fetch must not give kNothingStarted.
    const Case cases[] = {
        {"close", [&](Engine& e) { return e.CloseDriver(); }, kDriverNotOpen},
        {"card info", [&](Engine& e) { return e.GetCardInfo(0, &d, &c, name); }, kDriverNotOpen},
        {"event", [&](Engine& e) { return e.SetAIEvent(0, 3, 1, &reg, IgnoreEvent, 16); }, kDriverNotOpen},
        {"poll", [&](Engine& e) { return e.PollAI(0, 0, 0, 1, buf); }, kDriverNotOpen},
        {"config", [&](Engine& e) { return e.ConfigAI(0, 2, 2048, 0, 0); }, kDriverNotOpen},
        {"start", [&](Engine& e) { return e.StartAI(0, 0, 0, 1000, 4); }, kDriverNotOpen},
        {"scan", [&](Engine& e) { return e.StartScanAI(0, 1, ch, cfg, 1000, 4); }, kDriverNotOpen},
        {"fetch", [&](Engine& e) { return e.GetAIBuffer(0, 4, buf); }, kDriverNotOpen},
        {"stop", [&](Engine& e) { return e.StopAI(0); }, kDriverNotOpen},
        {"clear", [&](Engine& e) { return e.ClearAIEvent(0, 0); }, kDriverNotOpen},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.expected, k.call(*h.engine)) << "never opened: " << k.what;
    h.Open();
    ASSERT_EQ(kOk, h.status);
    ASSERT_EQ(kOk, h.engine->CloseDriver());
    // The same table again, because a driver that was opened and closed must refuse calls just as
    // one never opened does.
    for (const Case& k : cases)
        EXPECT_EQ(k.expected, k.call(*h.engine)) << "closed: " << k.what;
}

TEST(SimulatorDriverState, CloseAndReopenForgetConfigurationAndAcquisitions)
{
    simtest::Harness h;
    float buf[4];
    // Open returns the number of boards, 2, which matches board 2 being the first one out of range
    // above.
    ASSERT_EQ(2, h.Open());
    ASSERT_EQ(kOk, h.engine->ConfigAI(0, 2, 2048, 0, 0));
    // Left running on purpose, so that the second open has both a configuration and an acquisition
    // to discard.
    ASSERT_EQ(kOk, h.engine->StartAI(0, 0, 0, 1000, 0));
    // Opening an open driver closes it first.
    ASSERT_EQ(2, h.Open());
    EXPECT_EQ(kNothingStarted, h.engine->GetAIBuffer(0, 4, buf));
    // The same kind of start succeeded before the reopening, so only the lost configuration can
    // refuse it now.
    EXPECT_EQ(kNotConfigured, h.engine->StartAI(0, 0, 0, 1000, 4));
}

}  // namespace
