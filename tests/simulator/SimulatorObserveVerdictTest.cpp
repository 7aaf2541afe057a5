// bench_observe's verdicts on rounds with known answers: the median's
// interval read from the rounds' order, the passes' verdict against the
// ratio's goal, and the lateness verdict against the allowed change, each
// at the edges where the interval just meets the goal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/simulator/ObserveSummary.h"
#include "tests/support/CaseNames.h"

namespace {

// `n` rounds of `value`.
std::vector<double> Rounds(size_t n, double value)
{
    return std::vector<double>(n, value);
}

std::vector<double> Join(std::vector<double> a, const std::vector<double>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 1, 2, ... n, shuffled by a fixed step so that their order is not sorted.
std::vector<double> OneTo(size_t n)
{
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back(static_cast<double>((i * 7) % n + 1));
    return v;
}

TEST(SimulatorObserveVerdict, TheMediansIntervalIsReadFromTheRoundsOrder)
{
    // 20 rounds: the 6th lowest and the 6th highest (P(B(20, 1/2) < 6) is
    // 2.1%, P(< 7) 5.8%).
    Summary s = Summarise(OneTo(20));
    EXPECT_EQ(10.0, s.median);
    EXPECT_EQ(1.0, s.low);
    EXPECT_EQ(20.0, s.high);
    EXPECT_EQ(6.0, s.from);
    EXPECT_EQ(15.0, s.to);
    // 6 rounds: the lowest and the highest (P(B(6, 1/2) < 1) is 1.6%).
    s = Summarise(OneTo(6));
    EXPECT_EQ(1.0, s.from);
    EXPECT_EQ(6.0, s.to);
    // 5 rounds: none (P(B(5, 1/2) < 1) is 3.1%).
    s = Summarise(OneTo(5));
    EXPECT_EQ("no interval (fewer than 6 rounds)", IntervalText(s, "%.3f"));
    EXPECT_EQ(3.0, s.median);
}

struct RatioCase {
    const char* what;
    std::vector<double> ratios;  // each round's passes with over without
    const char* verdict;
};

const RatioCase kRatioCases[] = {
    {"every round above the goal", Rounds(20, 1.0), "goal met"},
    {"every round below the goal", Rounds(20, 0.9), "goal MISSED"},
    {"the interval's low end at the goal", Join(Rounds(5, 0.9), Rounds(15, 0.98)), "goal met"},
    {"the interval's high end at the goal", Join(Rounds(14, 0.9), Rounds(6, 0.98)),
     "goal missed at the median, not resolved"},
    {"an interval across the goal, the median above", Join(Rounds(8, 0.97), Rounds(12, 0.99)),
     "goal met at the median, not resolved"},
    {"an interval across the goal, the median below", Join(Rounds(12, 0.97), Rounds(8, 0.99)),
     "goal missed at the median, not resolved"},
    {"five rounds far above the goal", Rounds(5, 1.5), "goal met at the median, not resolved"},
};

class SimulatorObservePassesVerdict : public ::testing::TestWithParam<RatioCase> {};

TEST_P(SimulatorObservePassesVerdict, IsTheRoundsAnswer)
{
    EXPECT_STREQ(GetParam().verdict, Verdict(Summarise(GetParam().ratios), kGoalRatio));
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorObservePassesVerdict, ::testing::ValuesIn(kRatioCases), NameFromWhat());

struct LatenessCase {
    const char* what;
    double medianOffMs;        // the rounds without the files
    std::vector<double> change;  // each round's change of the median lateness, ms
    const char* verdict;
};

// A change allowed of 0.05 ms for a short lateness; of 0.2 ms for one of
// 9.8 ms (2% of 10 ms with the files).
const LatenessCase kLatenessCases[] = {
    {"no change", 0.1, Rounds(20, 0.0), "goal met"},
    {"a change at the goal", 0.1, Rounds(20, 0.05), "goal met"},
    {"a change at the goal, earlier", 0.1, Rounds(20, -0.05), "goal met"},
    {"a change beyond the goal", 0.1, Rounds(20, 0.06), "goal MISSED"},
    {"a change beyond the goal, earlier", 0.1, Rounds(20, -0.06), "goal MISSED"},
    {"an interval across the goal", 0.1, Join(Rounds(10, 0.04), Rounds(10, 0.06)), "not resolved"},
    {"an interval from the goal to beyond it", 0.1, Join(Rounds(10, 0.05), Rounds(10, 0.06)), "not resolved"},
    {"a long lateness's change within its ratio", 9.8, Rounds(20, 0.15), "goal met"},
    {"a long lateness's change beyond its ratio", 9.8, Rounds(20, 0.25), "goal MISSED"},
    {"five rounds of no change", 0.1, Rounds(5, 0.0), "not resolved"},
};

class SimulatorObserveLatenessVerdict : public ::testing::TestWithParam<LatenessCase> {};

TEST_P(SimulatorObserveLatenessVerdict, IsTheRoundsAnswer)
{
    EXPECT_STREQ(GetParam().verdict, LatenessVerdict(Summarise(GetParam().change), GetParam().medianOffMs));
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorObserveLatenessVerdict, ::testing::ValuesIn(kLatenessCases), NameFromWhat());

}  // namespace
