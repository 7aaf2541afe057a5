// TapRows.cpp - the tap's rows of delivered samples and of the signals.
#include "simulator/TapRows.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kestro_sim {

namespace {

constexpr double kReferenceStep = 20e-6;       // seconds between reference rows, at least
constexpr double kMaxReferenceRows = 1000000;  // per channel and close
constexpr size_t kLongText = 8u << 20;         // bytes of reference rows made before they are written
constexpr double kTimeGrain = 1e-9;            // seconds: the tap's times have 9 decimals

// Appends one tap row, "time,board,channel,volts,source", the time with 9
// decimals and the volts with 9 significant digits, as "%.9f" and "%.9g"
// would write them but several times faster, and the same on every runtime
// ("inf" and "nan" included).
void AppendTapRow(std::string& out, double time, unsigned board, unsigned channel, double volts, const char* source)
{
    // Each field gets room of its own: a number never runs into the next.
    char fields[4][64];
    std::to_chars_result r[4] = {
        std::to_chars(fields[0], fields[0] + sizeof fields[0], time, std::chars_format::fixed, 9),
        std::to_chars(fields[1], fields[1] + sizeof fields[1], board),
        std::to_chars(fields[2], fields[2] + sizeof fields[2], channel),
        std::to_chars(fields[3], fields[3] + sizeof fields[3], volts, std::chars_format::general, 9),
    };
    for (const std::to_chars_result& field : r)
        if (field.ec != std::errc())
            return;  // only a time beyond any run's length has no room: not a row to write
    for (int k = 0; k < 4; ++k) {
        out.append(fields[k], r[k].ptr);
        out += ',';
    }
    out += source;
    out += '\n';
}

}  // namespace

void TapRows::Begin()
{
    m_text = "time_s,board,channel,volts,source\n";
}

void TapRows::Add(const TimelineRecord& r, const TimelineBatch& batch)
{
    if (r.kind != TimelineRecord::kDelivery || r.count == 0 || r.entries == 0)
        return;
    ForgetClosedSpans();
    const double base = r.offset + r.t0;
    for (uint32_t e = 0; e < r.entries && e < r.count; ++e) {
        // The span of each channel: its first and last sample in this fetch.
        uint64_t firstOf = r.first + e;
        uint64_t lastOf = r.first + e + (r.count - 1 - e) / r.entries * r.entries;
        uint16_t channel = batch.words[r.channelsAt + (firstOf % r.entries)];
        double from = base + static_cast<double>(firstOf) * r.secondsPerSample;
        double to = base + static_cast<double>(lastOf) * r.secondsPerSample;
        auto span = std::find_if(m_spans.begin(), m_spans.end(),
                                 [&](const Span& s) { return s.board == r.board && s.channel == channel; });
        if (span == m_spans.end())
            m_spans.push_back(Span{r.board, channel, from, to, r.offset});
        else
            span->last = std::max(span->last, to);
    }
    for (uint32_t i = 0; i < r.count; ++i) {
        uint64_t j = r.first + i;
        AppendTapRow(m_text, base + static_cast<double>(j) * r.secondsPerSample, r.board,
                     batch.words[r.channelsAt + j % r.entries], static_cast<double>(batch.samples[r.samplesAt + i]),
                     "program");
    }
}

bool TapRows::Reference(const std::vector<Board>& boards)
{
    ForgetClosedSpans();
    for (; m_spanAt < m_spans.size(); ++m_spanAt, m_rowAt = 0) {
        const Span& s = m_spans[m_spanAt];
        if (s.board >= boards.size() || s.channel >= boards[s.board].channels)
            continue;
        const Signal& signal = boards[s.board].SignalOf(s.channel);
        if (signal.wave == Wave::Counter)
            continue;  // a counter has no value of its own at a time
        const double length = s.last - s.first;
        const double step = std::max(kReferenceStep, length / (kMaxReferenceRows - 1));
        // A span of a whole number of steps (a sample period that is a
        // multiple of the step, the usual case) ends on a row at its last
        // sample, which the quotient's rounding error would otherwise lose;
        // the millionth of a step allowed for it puts no row beyond the span
        // by more than a nanosecond's fraction.
        const uint64_t rows = static_cast<uint64_t>(std::floor(length / step + 1e-6)) + 1;
        // A span of no whole number of steps gets one row more, at its last
        // sample, so that every delivered sample has the signal's value at
        // its own time within the rows (none is read off a clamped end).
        const bool endRow = s.first + static_cast<double>(rows - 1) * step < s.last - kTimeGrain;
        const uint64_t all = rows + (endRow ? 1 : 0);
        for (; m_rowAt < all; ++m_rowAt) {
            double t = m_rowAt < rows ? s.first + static_cast<double>(m_rowAt) * step : s.last;
            AppendTapRow(m_text, t, s.board, s.channel, IdealValue(signal, t - s.offset), "signal");
            if (m_text.size() > kLongText) {
                ++m_rowAt;
                return false;
            }
        }
    }
    m_closed = true;
    return true;
}

void TapRows::ForgetClosedSpans()
{
    if (!m_closed)
        return;
    m_spans.clear();
    m_spanAt = 0;
    m_rowAt = 0;
    m_closed = false;
}

void TapRows::Restore(const Mark& mark)
{
    if (mark.text < m_text.size())
        m_text.resize(mark.text);
    m_spanAt = mark.spanAt;
    m_rowAt = mark.rowAt;
    m_closed = mark.closed;
}

}  // namespace kestro_sim
