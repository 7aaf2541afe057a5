// The tap's rows formatted directly from delivery records: each sample's row
// names the channel of its own place in the scan, also when a fetch starts
// in the middle of a scan, and the reference rows of a close cover each
// channel's span from its first delivered sample to its last, no row short
// of its end and none beyond it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/Boards.h"
#include "simulator/TapRows.h"
#include "simulator/TimelineRecord.h"
#include "tests/support/CaseNames.h"

using namespace kestro_sim;

namespace {

// A fetch of `count` samples of the scan from sample `first` on.
struct Fetch {
    uint64_t first;
    uint32_t count;
};

struct TapCase {
    const char* what;
    std::vector<uint16_t> scan;  // the channel of each entry
    double secondsPerSample;
    std::vector<Fetch> fetches;
};

struct Row {
    double time;
    unsigned channel;
    std::string source;
};

// The deliveries of `c`, then the close's reference rows, as the tap's rows
// after its header.
std::vector<Row> TapOf(const TapCase& c)
{
    TapRows tap;
    tap.Begin();
    std::string text;
    for (const Fetch& f : c.fetches) {
        TimelineBatch batch;
        TimelineRecord r;
        r.kind = TimelineRecord::kDelivery;
        r.first = f.first;
        r.count = f.count;
        r.t0 = 0.25;
        r.secondsPerSample = c.secondsPerSample;
        r.entries = static_cast<uint32_t>(c.scan.size());
        r.samplesAt = 0;
        batch.samples.assign(f.count, 1.0f);
        r.channelsAt = 0;
        batch.words = c.scan;
        tap.Add(r, batch);
    }
    const std::vector<Board> boards = DefaultBoards();
    for (;;) {  // a long span's rows come in parts
        const bool done = tap.Reference(boards);
        text += tap.Text();
        tap.Text().clear();
        if (done)
            break;
    }
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ("time_s,board,channel,volts,source", line);
    std::vector<Row> rows;
    while (std::getline(lines, line)) {
        Row row;
        unsigned board = 0;
        double volts = 0;
        char source[16] = {};
        EXPECT_EQ(5, std::sscanf(line.c_str(), "%lf,%u,%u,%lf,%15s", &row.time, &board, &row.channel, &volts, source))
            << line;
        row.source = source;
        rows.push_back(row);
    }
    return rows;
}

const TapCase kTapCases[] = {
    {"one channel, one fetch", {3}, 1e-4, {{0, 10}}},
    {"a scan fetched whole", {2, 0, 5}, 1e-4, {{0, 9}}},
    {"a scan fetched from its second entry", {2, 0, 5}, 1e-4, {{1, 7}}},
    {"a scan fetched in parts that split its scans", {2, 0, 5}, 1e-4, {{0, 4}, {4, 5}, {9, 2}}},
    {"a span that is no whole number of steps", {1}, 1.05e-4, {{0, 7}}},
    {"a scan whose spans are no whole number of steps", {4, 1}, 3.3e-5, {{3, 11}}},
    {"a span longer than a million steps", {0}, 0.5, {{0, 61}}},
};

class SimulatorTapRows : public ::testing::TestWithParam<TapCase> {};

TEST_P(SimulatorTapRows, EachSampleHasItsChannelAndEachSpanItsReferenceRows)
{
    const TapCase& c = GetParam();
    const std::vector<Row> rows = TapOf(c);
    // The delivered samples' rows, in order: sample j belongs to entry j mod n.
    std::map<unsigned, std::pair<double, double>> spans;  // channel: first and last sample time
    size_t at = 0;
    for (const Fetch& f : c.fetches) {
        for (uint64_t j = f.first; j < f.first + f.count; ++j, ++at) {
            ASSERT_LT(at, rows.size());
            const Row& row = rows[at];
            const unsigned channel = c.scan[j % c.scan.size()];
            EXPECT_EQ("program", row.source) << "row " << at;
            EXPECT_EQ(channel, row.channel) << "sample " << j;
            const double time = 0.25 + static_cast<double>(j) * c.secondsPerSample;
            EXPECT_NEAR(time, row.time, 1e-9) << "sample " << j;
            if (!spans.count(channel))
                spans[channel] = {time, time};
            spans[channel].second = time;
        }
    }
    // Each channel's reference rows: the first at its first sample, the
    // last at its last sample, a step of at least 20 us between the others
    // (each time rounded to the nanosecond),
    // and no more than a million and one of them.
    std::map<unsigned, std::vector<double>> reference;
    for (; at < rows.size(); ++at) {
        EXPECT_EQ("signal", rows[at].source) << "row " << at;
        reference[rows[at].channel].push_back(rows[at].time);
    }
    EXPECT_EQ(spans.size(), reference.size()) << "a reference for each channel, and for no other";
    for (const auto& span : spans) {
        const std::vector<double>& times = reference[span.first];
        ASSERT_GE(times.size(), 2u) << "channel " << span.first;
        const double step = times[1] - times[0];
        const double from = span.second.first, to = span.second.second;
        EXPECT_GE(step, 20e-6 - 1e-9);
        EXPECT_LE(times.size(), 1000001u);
        EXPECT_NEAR(from, times.front(), 1e-9) << "channel " << span.first;
        EXPECT_NEAR(to, times.back(), 1e-9) << "channel " << span.first << ": its last row is not at its last sample";
        for (size_t k = 1; k + 1 < times.size(); ++k)
            ASSERT_NEAR(step, times[k] - times[k - 1], 2.5e-9) << "channel " << span.first << " row " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorTapRows, ::testing::ValuesIn(kTapCases), NameFromWhat());

}  // namespace
