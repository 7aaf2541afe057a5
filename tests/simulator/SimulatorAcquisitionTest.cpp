// Paced acquisitions in time: how long a block takes, what a fetch returns,
// when it fails at once, and what a reader that falls behind gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "simulator/Status.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/Clock.h"

using namespace kestro_sim;

namespace {

// A board with a 20 V/s ramp on channel 0 (so values reveal sample times)
// and the default signals elsewhere.
const char* kRampBoard = "board \"Ramp\" channels=4 bits=24 maxrate=250000 conversion_us=1000\n"
                         "signal board=0 channel=0 wave=sawtooth freq=1 amp=10 noise=0\n";

class SimulatorAcquisition : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.UseBoards(kRampBoard);
        ASSERT_EQ(1, h.Open());
        ASSERT_EQ(kOk, h.engine->ConfigAI(0, 2, 2048, 0, 0));
    }
    Engine& TheEngine() { return *h.engine; }
    simtest::Harness h;
};

// The ramp's samples fetched one after the other rise by `step` volts from
// each to the next, with at most one wrap of the sawtooth: nothing was lost
// or repeated.
void ExpectOneRamp(const std::vector<float>& samples, double step)
{
    int wraps = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        double d = samples[i] - samples[i - 1];
        if (d < 0)
            ++wraps;
        else
            EXPECT_NEAR(step, d, 1e-4) << "sample " << i;
    }
    EXPECT_LE(wraps, 1);
}

struct BlockTime {
    const char* what;
    float rate;
    uint32_t count;
    bool scan;
    double atLeast;
};

const BlockTime kBlockTimes[] = {
    {"100 at 1000 Hz", 1000.0f, 100, false, 0.095},
    {"100 at 5000 Hz", 5000.0f, 100, false, 0.0195},
    {"scan of 300 at 30000 Hz", 30000.0f, 300, true, 0.0097},
    {"2000 at 20000 Hz", 20000.0f, 2000, false, 0.097},
};

class SimulatorBlockTime : public SimulatorAcquisition, public ::testing::WithParamInterface<BlockTime> {};

TEST_P(SimulatorBlockTime, ABlockTakesCountOverRateFromItsStart)
{
    const uint16_t ch[3] = {0, 1, 2}, cfg[3] = {0, 0, 0};
    const BlockTime& r = GetParam();
    std::vector<float> s(r.count);
    double t0 = Seconds();
    ASSERT_EQ(kOk, r.scan ? TheEngine().StartScanAI(0, 3, ch, cfg, r.rate, r.count)
                          : TheEngine().StartAI(0, 1, 0, r.rate, r.count));
    ASSERT_EQ(kOk, TheEngine().GetAIBuffer(0, r.count, s.data()));
    double elapsed = Seconds() - t0;
    ASSERT_EQ(kOk, TheEngine().StopAI(0));
    EXPECT_GE(elapsed, r.atLeast);
    EXPECT_LT(elapsed, r.atLeast * 2 + 0.5);
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorBlockTime, ::testing::ValuesIn(kBlockTimes), NameFromWhat());

TEST_F(SimulatorAcquisition, APollConvertsOneSampleAfterTheOther)
{
    float s[100];
    double t0 = Seconds();
    ASSERT_EQ(kOk, TheEngine().PollAI(0, 0, 0, 100, s));  // 1000 us per conversion
    double elapsed = Seconds() - t0;
    EXPECT_GE(elapsed, 0.095);
    EXPECT_LT(elapsed, 1.0);
}

TEST_F(SimulatorAcquisition, FetchesInPiecesAreContiguousAndWaitForTheirLastSample)
{
    std::vector<float> all;
    double t0 = Seconds();
    ASSERT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 1000.0f, 100));
    for (int k = 1; k <= 5; ++k) {
        float piece[20];
        ASSERT_EQ(kOk, TheEngine().GetAIBuffer(0, 20, piece));
        EXPECT_GE(Seconds() - t0, 0.020 * k - 0.001) << "piece " << k;
        all.insert(all.end(), piece, piece + 20);
    }
    // One continuous ramp: nothing lost, nothing repeated between pieces.
    ExpectOneRamp(all, 0.02);
    // All 100 are read; another fetch could never complete and fails at once.
    float more[1];
    double t1 = Seconds();
    EXPECT_EQ(kFetchBeyondEnd, TheEngine().GetAIBuffer(0, 1, more));
    EXPECT_LT(Seconds() - t1, 1.0) << "the fetch waited";
}

TEST_F(SimulatorAcquisition, FetchesThatCouldNeverCompleteFailAtOnce)
{
    std::vector<float> s(4096);
    ASSERT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 10.0f, 100));  // 10 s in all
    double t0 = Seconds();
    EXPECT_EQ(kFetchBeyondEnd, TheEngine().GetAIBuffer(0, 101, s.data()));  // more than was started
    ASSERT_EQ(kOk, TheEngine().StopAI(0));
    ASSERT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 10.0f, 0));
    EXPECT_EQ(kFetchBeyondEnd, TheEngine().GetAIBuffer(0, 2049, s.data()));  // more than the buffer holds
    ASSERT_EQ(kOk, TheEngine().StopAI(0));
    EXPECT_EQ(kNothingStarted, TheEngine().GetAIBuffer(0, 1, s.data()));  // stopped: nothing to fetch
    EXPECT_LT(Seconds() - t0, 2.0) << "a fetch waited";                   // a wait would take 10 s
}

// A fetch that waits for its samples ends when the acquisition is stopped,
// or when the driver is closed.
struct FetchEnd {
    const char* what;
    bool close;
};

class SimulatorFetchEnd : public SimulatorAcquisition, public ::testing::WithParamInterface<FetchEnd> {};

TEST_P(SimulatorFetchEnd, AStopOrCloseEndsAWaitingFetch)
{
    const bool close = GetParam().close;
    ASSERT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 10.0f, 100));  // the fetch would wait 10 s
    StatusCode fetched = 0xFFFF;
    double returnedAt = 0;
    int written = 0;  // a failed fetch writes nothing, though it computed its samples while it waited
    std::atomic<bool> fetching{false};
    std::thread reader([&] {
        float s[100];
        std::fill(std::begin(s), std::end(s), 1234.5f);
        fetching = true;
        fetched = TheEngine().GetAIBuffer(0, 100, s);
        returnedAt = Seconds();
        for (float v : s)
            written += v != 1234.5f;
    });
    while (!fetching)
        Sleep(1);
    Sleep(50);  // from its start into its wait
    double stoppedAt = Seconds();
    const StatusCode ended = close ? TheEngine().CloseDriver() : TheEngine().StopAI(0);
    reader.join();
    ASSERT_EQ(kOk, ended);
    EXPECT_EQ(kAcquisitionStopped, fetched);
    EXPECT_EQ(0, written);
    EXPECT_LT(returnedAt - stoppedAt, 2.0);  // not the 10 s
}

const FetchEnd kFetchEnds[] = {{"stop", false}, {"close", true}};
INSTANTIATE_TEST_SUITE_P(Each, SimulatorFetchEnd, ::testing::ValuesIn(kFetchEnds), NameFromWhat());

TEST_F(SimulatorAcquisition, ContinuousReaderThatKeepsUpGetsEverySampleOnce)
{
    ASSERT_EQ(kOk, TheEngine().ConfigAI(0, 2, 1000, 0, 0));
    ASSERT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 10000.0f, 0));
    std::vector<float> all;
    for (int k = 0; k < 20; ++k) {
        float piece[500];
        ASSERT_EQ(kOk, TheEngine().GetAIBuffer(0, 500, piece)) << "piece " << k;
        all.insert(all.end(), piece, piece + 500);
    }
    ExpectOneRamp(all, 0.002);
}

TEST_F(SimulatorAcquisition, AReaderThatFallsBehindGetsOverrunUntilStopped)
{
    ASSERT_EQ(kOk, TheEngine().ConfigAI(0, 2, 100, 0, 0));
    ASSERT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 10000.0f, 0));
    float s[100];
    ASSERT_EQ(kOk, TheEngine().GetAIBuffer(0, 50, s));
    Sleep(60);  // 600 samples arrive into a buffer of 100
    EXPECT_EQ(kOverrun, TheEngine().GetAIBuffer(0, 50, s));
    EXPECT_EQ(kOverrun, TheEngine().GetAIBuffer(0, 10, s)) << "the loss is not forgotten";
    ASSERT_EQ(kOk, TheEngine().StopAI(0));
    ASSERT_EQ(kOk, TheEngine().StartAI(0, 0, 0, 10000.0f, 0));
    EXPECT_EQ(kOk, TheEngine().GetAIBuffer(0, 50, s)) << "a new acquisition starts clean";
}

// A counter (20 bits, so it does not wrap here) numbers every sample of a
// continuous acquisition: pieces fetched one after the other continue each
// other exactly, and a reader that lets more than the buffer pile up gets
// the overrun status, never samples with a hole before them.
TEST(SimulatorAcquisitionCounter, ContinuousFetchesHaveNoGapNorRepeatAndALaggardGetsOverrun)
{
    simtest::Harness h;
    h.UseBoards("board \"Count\" channels=1 bits=20 maxrate=250000\n"
                "signal board=0 channel=0 wave=counter\n");
    ASSERT_EQ(1, h.Open());
    Engine& e = *h.engine;
    const uint32_t kBuffer = 20000;  // 2 s at 10 kHz: a reader that keeps up is never near it
    ASSERT_EQ(kOk, e.ConfigAI(0, 2, kBuffer, 0, 0));
    ASSERT_EQ(kOk, e.StartAI(0, 0, 0, 10000.0f, 0));
    const double step = 20.0 / 1048576.0;
    uint64_t next = 0;
    for (uint32_t piece : {1u, 499u, 500u, 37u, 1000u, 963u}) {
        std::vector<float> s(piece);
        ASSERT_EQ(kOk, e.GetAIBuffer(0, piece, s.data()));
        for (float v : s)
            ASSERT_EQ(next++, static_cast<uint64_t>(std::llround((static_cast<double>(v) + 10.0) / step)));
    }
    // Falling behind: after 2.1 s at least 21000 samples are due and at most
    // 3000 of them were read.
    Sleep(2100);
    float s[10];
    EXPECT_EQ(kOverrun, e.GetAIBuffer(0, 10, s));
    EXPECT_EQ(kOverrun, e.GetAIBuffer(0, 1, s)) << "the loss is not forgotten";
    ASSERT_EQ(kOk, e.StopAI(0));
}

}  // namespace
