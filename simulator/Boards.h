// What the simulator knows about a board: its identity, its converter and the
// signal on each of its channels, and how one sample of a channel is formed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "simulator/Recording.h"

namespace kestro_sim {

// Counter is not a function of time: a sample of it is its own number in
// the acquisition, as a converter code (see SampleValue). Recorded plays a
// column of a recording.
enum class Wave { Sine, Triangle, Square, Sawtooth, Dc, Counter, Recorded };

// The signal on one channel, in volts: offset + amp * wave(freq * t) + noise,
// where the noise is uniform in [-noise, +noise] and deterministic. A
// recorded wave is the recording's column at t itself (freq is not used).
struct Signal {
    Wave wave = Wave::Sine;
    double freq = 100.0;                                   // Hz
    double amp = 1.0;                                      // V
    double offset = 0.0;                                   // V
    double noise = 0.0;                                    // V
    std::shared_ptr<const Recording> recording = nullptr;  // Recorded only
    size_t column = 0;                                     // of the recording
};

struct Board {
    std::string name;      // model name, as given (cut to 19 characters when written)
    bool hasName = true;   // false: Qlem_GetCardInfo writes no name
    bool readable = true;  // false: Qlem_GetCardInfo fails and writes nothing
    uint16_t channels = 16;
    int bits = 12;
    double maxRate = 100000.0;    // samples per second, all channels together
    double conversionUs = 100.0;  // time of one polled conversion
    uint32_t model = 0;
    uint16_t vendor = 0, device = 0, subVendor = 0, subDevice = 0;
    uint8_t subAux = 0;
    std::map<unsigned, Signal> signals;  // channels whose signal is not their default

    const Signal& SignalOf(unsigned channel) const;
};

// The input range of a configuration code.
struct InputRange {
    double low, high;
};
constexpr uint16_t kRangeCodeCount = 23;
InputRange InputRangeOf(uint16_t rangeCode);  // rangeCode < kRangeCodeCount

// The default signal of channel `channel` on a board described without
// signals of its own.
const Signal& DefaultSignal(unsigned channel);

// The two boards the driver reports without a board file.
std::vector<Board> DefaultBoards();

// Board 0 of the default set: the template a board file's settings start from.
Board DefaultBoardTemplate();

// One sample: the channel's signal at time `t` (seconds), plus its noise,
// clipped to the range and quantised to `bits` over the range's span.
// `noiseKey` picks the noise value; the same key gives the same noise.
// `index` is the sample's number in its acquisition (0 at its start; in a
// scan it counts every entry's samples), which only a counter shows.
float SampleValue(const Signal& signal, double t, uint64_t index, uint64_t noiseKey, InputRange range, int bits);

// The same without noise, clipping or quantising: the signal's own value at
// `t` (0 for a counter, which has no value of its own at a time).
double IdealValue(const Signal& signal, double t);

// A counter's sample: converter code `index` mod 2^bits, in volts, so the
// low end of the range is sample 0 and the code wraps to it after the top.
double CounterVolts(uint64_t index, InputRange range, int bits);

// The volts a converter of `bits` over `range` reports for the input `volts`.
double Quantise(double volts, InputRange range, int bits);

}  // namespace kestro_sim
