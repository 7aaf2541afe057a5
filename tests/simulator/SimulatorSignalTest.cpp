// What the samples hold: each channel's signal at each sample's acquisition
// time, clipped to the input range and quantised to the board's bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "simulator/Status.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/CaseNames.h"

using namespace kestro_sim;

namespace {

// The 23 input ranges by configuration code.
const InputRange kExpectedRanges[23] = {
    {-10, 10},       {-5, 5},       {-2.5, 2.5},     {-1.25, 1.25}, {-0.625, 0.625}, {-0.3125, 0.3125},
    {-0.5, 0.5},     {-0.05, 0.05}, {-0.005, 0.005}, {-1, 1},       {-0.1, 0.1},     {-0.01, 0.01},
    {-0.001, 0.001}, {0, 20},       {0, 10},         {0, 5},        {0, 2.5},        {0, 1.25},
    {0, 0.625},      {0, 1},        {0, 0.1},        {0, 0.01},     {0, 0.001},
};

TEST(SimulatorSignal, QuantiseToTheConverterGrid)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double volts;
        InputRange range;
        int bits;
        double expected;
    } rows[] = {
        {0.0, {-10, 10}, 12, 0.0},                                 // zero of a bipolar range is exact
        {0.3, {-10, 10}, 4, 0.0},                                  // step 1.25: nearest level
        {0.7, {-10, 10}, 4, 1.25},    {9.99, {-10, 10}, 4, 8.75},  // the top level is one step below the high end
        {-10.0, {-10, 10}, 4, -10.0},                              // the low end is exact
        {2.6, {0, 5}, 1, 2.5},                                     // one bit: two levels
        {1.0, {0, 5}, 1, 0.0},        {50.0, {-1, 1}, 16, 1.0 - 2.0 / 65536},  // clipped high
        {-50.0, {0, 20}, 12, 0.0},                                             // clipped low
        {nan, {-5, 5}, 12, -5.0},                                              // never a NaN out
    };
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(r.expected, Quantise(r.volts, r.range, r.bits)) << r.volts << " V, " << r.bits << " bits";
}

// A board whose channel 0 is at +50 V and channel 1 at -50 V: far outside
// every range. One case per configuration code.
class SimulatorRangeClip : public ::testing::TestWithParam<uint16_t> {};

TEST_P(SimulatorRangeClip, EveryRangeClipsAtItsEnds)
{
    simtest::Harness h;
    h.UseBoards("board \"Clip\" channels=2 bits=12\n"
                "signal board=0 channel=0 wave=dc amp=50 noise=0\n"
                "signal board=0 channel=1 wave=dc amp=-50 noise=0\n");
    ASSERT_EQ(1, h.Open());
    const uint16_t code = GetParam();
    const InputRange r = kExpectedRanges[code];
    const double step = (r.high - r.low) / 4096.0;
    float high[4], low[4];
    ASSERT_EQ(kOk, h.engine->PollAI(0, 0, code, 4, high));
    ASSERT_EQ(kOk, h.engine->PollAI(0, 1, code, 4, low));
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(static_cast<float>(r.high - step), high[i]);
        EXPECT_FLOAT_EQ(static_cast<float>(r.low), low[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorRangeClip, ::testing::Range<uint16_t>(0, 23),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                             return "Code" + std::to_string(info.param);
                         });

// Every sample of the default boards lies on its converter's grid: 12 bits
// on board 0, 16 on board 1.
struct GridCase {
    const char* what;
    uint16_t board, channel, code;
    int bits;
};

const GridCase kGridCases[] = {
    {"board 0 channel 0 code 0", 0, 0, 0, 12},   {"board 0 channel 5 code 1", 0, 5, 1, 12},
    {"board 0 channel 3 code 14", 0, 3, 14, 12}, {"board 1 channel 1 code 0", 1, 1, 0, 16},
    {"board 1 channel 2 code 15", 1, 2, 15, 16},
};

class SimulatorGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(SimulatorGrid, SamplesLieOnTheBoardsGrid)
{
    simtest::Harness h;
    ASSERT_EQ(2, h.Open());
    const GridCase& r = GetParam();
    float s[100];
    ASSERT_EQ(kOk, h.engine->PollAI(r.board, r.channel, r.code, 100, s));
    const InputRange range = kExpectedRanges[r.code];
    const double levels = std::ldexp(1.0, r.bits);
    const double step = (range.high - range.low) / levels;
    std::set<long> codes;
    for (float v : s) {
        double k = (v - range.low) / step;
        EXPECT_NEAR(k, std::round(k), 1e-3);
        EXPECT_GE(k, -1e-3);
        EXPECT_LE(k, levels - 1 + 1e-3);
        codes.insert(std::lround(k));
    }
    EXPECT_GT(codes.size(), 10u) << "a live signal, not a constant";
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorGrid, ::testing::ValuesIn(kGridCases), NameFromWhat());

// What each program sees out of the box: every channel swings through more
// than one period in a block of 100 samples, and no two channels of a board
// look alike. One case per default board.
class SimulatorDefaultBoard : public ::testing::TestWithParam<uint16_t> {};

TEST_P(SimulatorDefaultBoard, DefaultChannelsShowAPeriodAndDiffer)
{
    simtest::Harness h;
    ASSERT_EQ(2, h.Open());
    const uint16_t b = GetParam();
    const uint16_t channels = b == 0 ? 16 : 4;
    for (uint16_t c = 0; c < channels; ++c) {
        std::vector<float> s(100);
        ASSERT_EQ(kOk, h.engine->PollAI(b, c, 0, 100, s.data())) << "channel " << c;  // 10 ms
        const Signal& sig = b == 0 ? DefaultSignal(c) : DefaultBoards()[1].SignalOf(c);
        auto mm = std::minmax_element(s.begin(), s.end());
        EXPECT_GT(*mm.second, 0.7 * sig.amp) << "channel " << c;
        EXPECT_LT(*mm.first, -0.7 * sig.amp) << "channel " << c;
    }
    std::set<std::pair<int, long>> shapes;  // wave and frequency differ between channels
    for (uint16_t c = 0; c < channels; ++c) {
        const Signal& sig = b == 0 ? DefaultSignal(c) : DefaultBoards()[1].SignalOf(c);
        shapes.insert({static_cast<int>(sig.wave), std::lround(sig.freq)});
        EXPECT_GE(sig.freq, 100.0);
        EXPECT_LE(sig.freq, 400.0);
    }
    EXPECT_EQ(channels, shapes.size());
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorDefaultBoard, ::testing::Values<uint16_t>(0, 1),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                             return "Board" + std::to_string(info.param);
                         });

// A counter on a 4-bit board: sample j of an acquisition is code j mod 16,
// exactly, in a paced block, a scan (j counts every entry) and a poll; each
// acquisition counts from 0 again.
TEST(SimulatorSignal, ACounterNumbersTheSamplesOfEachAcquisition)
{
    simtest::Harness h;
    h.UseBoards("board \"Count\" channels=3 bits=4 maxrate=250000 conversion_us=10\n"
                "signal board=0 channel=0 wave=counter\n"
                "signal board=0 channel=2 wave=counter\n");
    ASSERT_EQ(1, h.Open());
    ASSERT_EQ(kOk, h.engine->ConfigAI(0, 2, 2048, 0, 0));
    const uint16_t scan[3] = {0, 2, 0};
    for (uint16_t code : {0, 15, 12}) {  // +/-10 V (step 1.25), 0..5 V (0.3125), +/-0.001 V
        const InputRange r = kExpectedRanges[code];
        auto expected = [&](uint64_t j) {
            return static_cast<float>(r.low + static_cast<double>(j % 16) * (r.high - r.low) / 16.0);
        };
        for (int pass = 0; pass < 2; ++pass) {
            float s[40];
            ASSERT_EQ(kOk, h.engine->StartAI(0, 0, code, 100000.0f, 40));
            ASSERT_EQ(kOk, h.engine->GetAIBuffer(0, 40, s));
            ASSERT_EQ(kOk, h.engine->StopAI(0));
            for (uint64_t j = 0; j < 40; ++j)
                ASSERT_EQ(expected(j), s[j]) << "paced, code " << code << ", sample " << j;

            const uint16_t configs[3] = {code, code, code};
            ASSERT_EQ(kOk, h.engine->StartScanAI(0, 3, scan, configs, 90000.0f, 30));
            ASSERT_EQ(kOk, h.engine->GetAIBuffer(0, 30, s));
            ASSERT_EQ(kOk, h.engine->StopAI(0));
            for (uint64_t j = 0; j < 30; ++j)
                ASSERT_EQ(expected(j), s[j]) << "scan, code " << code << ", sample " << j;

            ASSERT_EQ(kOk, h.engine->PollAI(0, 2, code, 20, s));
            for (uint64_t j = 0; j < 20; ++j)
                ASSERT_EQ(expected(j), s[j]) << "poll, code " << code << ", sample " << j;
        }
    }
    // The channel without a counter line keeps its live signal: over 1 ms it
    // moves by a few codes, where a counter would pass all 16.
    float s[100];
    ASSERT_EQ(kOk, h.engine->PollAI(0, 1, 0, 100, s));
    const size_t levels = std::set<float>(s, s + 100).size();
    EXPECT_GT(levels, 1u);
    EXPECT_LT(levels, 16u);
}

// A counter's float reads back as its own code, (v - low) / step rounded, in
// every range for up to 22 bits: near both ends of the range, where a float's
// spacing is largest compared with the step.
TEST(SimulatorSignal, ACounterSampleDecodesToItsCode)
{
    for (uint16_t code = 0; code < 23; ++code) {
        const InputRange r = kExpectedRanges[code];
        for (int bits : {1, 12, 16, 20, 22}) {
            const uint64_t levels = uint64_t(1) << bits;
            const double step = (r.high - r.low) / static_cast<double>(levels);
            for (uint64_t k = 0; k < 600; ++k) {
                const uint64_t want = k < 300 ? k % levels : (levels - 1 - (k - 300) % levels);
                const float v = SampleValue(Signal{Wave::Counter}, 0.0, want + levels * 3, 0, r, bits);
                ASSERT_EQ(want, static_cast<uint64_t>(std::llround((static_cast<double>(v) - r.low) / step)))
                    << "code " << code << ", " << bits << " bits";
            }
        }
    }
}

// A slow sawtooth (20 V/s, no noise, 24 bits) turns each sample's time into
// its value, so the differences between neighbours show the sample spacing.
class SimulatorSampleTimes : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.UseBoards("board \"Ramp\" channels=12 bits=24 maxrate=250000 conversion_us=100\n"
                    "signal board=0 channel=0 wave=sawtooth freq=1 amp=10 noise=0\n"
                    "signal board=0 channel=1 wave=sawtooth freq=1 amp=10 noise=0\n"
                    "signal board=0 channel=2 wave=sawtooth freq=1 amp=10 noise=0\n"
                    "signal board=0 channel=5 wave=dc amp=1 noise=0\n"
                    "signal board=0 channel=9 wave=dc amp=3 noise=0\n"
                    "signal board=0 channel=11 wave=dc amp=-2 noise=0\n");
        ASSERT_EQ(1, h.Open());
        ASSERT_EQ(kOk, h.engine->ConfigAI(0, 2, 4096, 0, 0));
    }
    // Checks that neighbours differ by `step` volts, allowing one wrap of the sawtooth.
    static void ExpectSteps(const std::vector<float>& s, double step, const char* what)
    {
        int wraps = 0;
        for (size_t i = 1; i < s.size(); ++i) {
            double d = static_cast<double>(s[i]) - static_cast<double>(s[i - 1]);
            if (d < 0) {
                ++wraps;
                continue;
            }
            EXPECT_NEAR(step, d, step * 0.02 + 1e-5) << what << " at " << i;
        }
        EXPECT_LE(wraps, 1) << what;
    }
    simtest::Harness h;
};

TEST_F(SimulatorSampleTimes, PacedSamplesAreOnePeriodApart)
{
    std::vector<float> s(200);
    ASSERT_EQ(kOk, h.engine->StartAI(0, 0, 0, 2000.0f, 200));
    ASSERT_EQ(kOk, h.engine->GetAIBuffer(0, 200, s.data()));
    ExpectSteps(s, 20.0 / 2000.0, "paced at 2000 Hz");
}

TEST_F(SimulatorSampleTimes, PolledSamplesAreOneConversionApart)
{
    std::vector<float> s(200);
    ASSERT_EQ(kOk, h.engine->PollAI(0, 0, 0, 200, s.data()));
    ExpectSteps(s, 20.0 * 100e-6, "polled at 100 us");
}

TEST_F(SimulatorSampleTimes, ScanSampleThreeKPlusCIsTakenAtItsOwnTime)
{
    // The same ramp on channels 0, 1, 2: the interleaved block is one ramp
    // sampled at the total rate.
    const uint16_t ramps[3] = {0, 1, 2}, cfg[3] = {0, 0, 0};
    std::vector<float> s(300);
    ASSERT_EQ(kOk, h.engine->StartScanAI(0, 3, ramps, cfg, 30000.0f, 300));
    ASSERT_EQ(kOk, h.engine->GetAIBuffer(0, 300, s.data()));
    ASSERT_EQ(kOk, h.engine->StopAI(0));
    ExpectSteps(s, 20.0 / 30000.0, "scan at 30000 Hz");

    // Distinct levels on channels 5, 9, 11 in list order 9, 11, 5: entry
    // 3k + c holds list entry c, also with a channel listed twice.
    const uint16_t levels[4] = {9, 11, 5, 9}, cfg4[4] = {0, 0, 0, 0};
    const float expected[4] = {3.0f, -2.0f, 1.0f, 3.0f};
    std::vector<float> m(400);
    ASSERT_EQ(kOk, h.engine->StartScanAI(0, 4, levels, cfg4, 40000.0f, 400));
    ASSERT_EQ(kOk, h.engine->GetAIBuffer(0, 400, m.data()));
    for (size_t j = 0; j < m.size(); ++j)
        ASSERT_NEAR(expected[j % 4], m[j], 1e-5) << "sample " << j;
}

}  // namespace
