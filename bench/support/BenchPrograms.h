// BenchPrograms.h - the windowed programs as the benchmarks take them: the
// build's own list of them (the top CMakeLists.txt, passed to every
// benchmark as KESTRO_DIALOG_PROGRAM_NAMES), each with its facts row
// (tests/support/ProgramFacts.h), and the time a pass of each cannot be
// shorter than.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialog/WaveformPlot.h"
#include "simulator/Boards.h"
#include "tests/support/ProgramFacts.h"

#ifndef KESTRO_DIALOG_PROGRAM_NAMES
#error "KESTRO_DIALOG_PROGRAM_NAMES: the build passes the windowed programs' names (bench/CMakeLists.txt)"
#endif

// The default boards' maximum rates, as rate texts: board 0 takes at most
// 100000 Hz, board 1 at most 250000 Hz. A faster rate is refused by the
// driver, and a run shows that failure in a message box.
constexpr const char* kBoard0Maximum = "100000";
constexpr const char* kBoard1Maximum = "250000";

// A polled pass pauses this long after its block, before the plot is
// updated; the polling mode's pause.
constexpr double kPolledPauseUs = 100000.0;

// The facts of the build's windowed programs, in the build's order; only
// the program `only` when it is not empty. false, with the reason printed,
// when a program has no facts row or `only` is not one of them.
inline bool BenchPrograms(const char* bench, const std::string& only, std::vector<const ProgramFacts*>& programs)
{
    programs.clear();
    for (const char* name : {KESTRO_DIALOG_PROGRAM_NAMES}) {
        const ProgramFacts* facts = FactsOf(name);
        if (facts == nullptr) {
            std::fprintf(stderr, "%s: the program %s has no row in the program facts\n", bench, name);
            return false;
        }
        if (only.empty() || only == name)
            programs.push_back(facts);
    }
    if (programs.empty()) {
        std::fprintf(stderr, "%s: %s is not one of the windowed programs (", bench, only.c_str());
        const char* separator = "";
        for (const char* name : {KESTRO_DIALOG_PROGRAM_NAMES}) {
            std::fprintf(stderr, "%s%s", separator, name);
            separator = ", ";
        }
        std::fprintf(stderr, ")\n");
        return false;
    }
    return true;
}

// The rate of a paced run: the typed text (null: the program's preset), in
// samples per second of all its channels together; 0 for a polled run.
inline double RunRate(const ProgramFacts& facts, const char* rate)
{
    if (facts.kind == RunKind::Polling)
        return 0.0;
    return std::atof(rate != nullptr ? rate : facts.presetRate);
}

// The samples' own time of one block, in microseconds: a paced block's
// samples at the run's rate, or a polled block's conversions one after the
// other (the simulated board's conversion time).
inline double BlockOwnUs(const ProgramFacts& facts, double hz)
{
    if (facts.kind == RunKind::Polling)
        return facts.samples * kestro_sim::Board{}.conversionUs;
    return facts.samples / hz * 1e6;
}

// What one pass must take at least: its block's own time, and a polled
// pass's pause.
inline double PassFloorUs(const ProgramFacts& facts, double hz)
{
    return BlockOwnUs(facts, hz) + (facts.kind == RunKind::Polling ? kPolledPauseUs : 0.0);
}

// The scan lists of a benchmark's own scan with the program's channel count:
// channel c at entry c, each at range 0.
struct ScanLists {
    std::vector<uint16_t> channels;
    std::vector<uint16_t> configs;
    uint16_t Count() const { return static_cast<uint16_t>(channels.size()); }
};

inline ScanLists FirstChannelsOf(const ProgramFacts& facts)
{
    ScanLists lists;
    lists.configs.assign(facts.channelSelectors.size(), 0);
    lists.channels.resize(facts.channelSelectors.size());
    for (std::size_t i = 0; i < lists.channels.size(); ++i)
        lists.channels[i] = static_cast<uint16_t>(i);
    return lists;
}

// The program's plot as its facts give it: the box's colour, one trace per
// channel in the traces' colours.
inline PlotAppearance PlotOf(const ProgramFacts& facts)
{
    PlotAppearance look{facts.plotBackground, static_cast<int>(facts.traces.size()), {0, 0, 0}};
    const std::size_t colours = sizeof look.traceColour / sizeof look.traceColour[0];
    for (std::size_t t = 0; t < facts.traces.size() && t < colours; ++t)
        look.traceColour[t] = facts.traces[t];
    return look;
}

// A busy block of the program's size: a full-scale sine on every trace, so
// that each line crosses many rows, as a live signal does. The plot draws
// the whole block, its points shared among the traces.
inline std::vector<float> BusyBlock(const ProgramFacts& facts)
{
    std::vector<float> block(static_cast<std::size_t>(facts.samples));
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(9.5 * std::sin(0.19 * static_cast<double>(i)));
    return block;
}
