// ObserveSummary.h - what bench_observe makes of its rounds: the median of
// the rounds' figures with its spread and the 95% interval of that median,
// and the verdicts it prints from them. A header of its own, so that a test
// gives the verdicts rounds with known answers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/simulator/CallbackLateness.h"

// The goals: a run with the files keeps 98% of its passes per second, and
// a callback's median lateness changes by at most 0.05 ms.
constexpr double kGoalRatio = 0.98;
constexpr double kGoalMedianMs = 0.05;

// The median of the rounds' figures, their spread (the lowest and highest
// round), and the 95% interval of that median read from the rounds' own
// order: the true median lies between the k-th lowest and the k-th highest
// of n rounds with a probability of at least 95%, for the largest k with
// P(Binomial(n, 1/2) < k) <= 2.5%. It assumes nothing of how the rounds are
// spread (a few slow rounds from something else on the machine, a spread
// that differs from run to run), so it claims no more than the rounds show;
// with fewer than 6 rounds there is no such k, and nothing is resolved.
struct Summary {
    double median = 0, low = 0, high = 0;
    double from = -HUGE_VAL, to = HUGE_VAL;  // the median's 95% interval
};

// The k above for n rounds, 0 when there is none.
inline size_t IntervalRank(size_t n)
{
    double below = 0;  // P(Binomial(n, 1/2) <= k)
    for (size_t k = 0; k < n; ++k) {
        below += std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) - n * std::log(2.0));
        if (below > 0.025)
            return k;
    }
    return 0;
}

inline Summary Summarise(std::vector<double> rounds)
{
    Summary s;
    if (rounds.empty())
        return s;
    s.median = Percentile(rounds, 0.5);
    std::sort(rounds.begin(), rounds.end());
    s.low = rounds.front();
    s.high = rounds.back();
    const size_t k = IntervalRank(rounds.size());
    if (k > 0) {
        s.from = rounds[k - 1];
        s.to = rounds[rounds.size() - k];
    }
    return s;
}

// "95% interval of the median a to b", or what stands for it.
inline std::string IntervalText(const Summary& s, const char* format)
{
    if (std::isinf(s.from))
        return "no interval (fewer than 6 rounds)";
    char text[96];
    const std::string both = std::string("95%% interval of the median ") + format + " to " + format;
    std::snprintf(text, sizeof text, both.c_str(), s.from, s.to);
    return text;
}

// "goal met" when the median's interval lies at or above `goal`, "goal
// MISSED" when it lies below, else "not resolved".
inline const char* Verdict(const Summary& s, double goal)
{
    if (s.from >= goal)
        return "goal met";
    if (s.to < goal)
        return "goal MISSED";
    return s.median >= goal ? "goal met at the median, not resolved" : "goal missed at the median, not resolved";
}

// The verdict on a change of lateness (with minus without), whose rounds
// without had the median `medianOffMs`: within the goal either way when the
// interval of the change lies inside +-kGoalMedianMs, or, for a run whose
// lateness is long, inside the change that keeps the ratio of the medians
// (kGoalRatio of it). "goal met" when the interval lies within that,
// "goal MISSED" when it lies wholly beyond it on either side, else "not
// resolved".
inline const char* LatenessVerdict(const Summary& change, double medianOffMs)
{
    const double allowed = std::max(kGoalMedianMs, medianOffMs * (1.0 / kGoalRatio - 1.0));
    if (change.from >= -allowed && change.to <= allowed)
        return "goal met";
    if (change.from > allowed || change.to < -allowed)
        return "goal MISSED";
    return "not resolved";
}
