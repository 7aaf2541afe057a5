// Boards.cpp - the default boards, the input ranges, the channels' signals,
// and the value of a sample: signal plus noise, clipped and quantised.
#include "simulator/Boards.h"

#include <cmath>

#include "simulator/Mix.h"

namespace kestro_sim {

namespace {

const InputRange kRanges[kRangeCodeCount] = {
    {-10.0, 10.0},   {-5.0, 5.0},   {-2.5, 2.5},     {-1.25, 1.25}, {-0.625, 0.625}, {-0.3125, 0.3125},
    {-0.5, 0.5},     {-0.05, 0.05}, {-0.005, 0.005}, {-1.0, 1.0},   {-0.1, 0.1},     {-0.01, 0.01},
    {-0.001, 0.001}, {0.0, 20.0},   {0.0, 10.0},     {0.0, 5.0},    {0.0, 2.5},      {0.0, 1.25},
    {0.0, 0.625},    {0.0, 1.0},    {0.0, 0.1},      {0.0, 0.01},   {0.0, 0.001},
};

const double kPi = 3.14159265358979323846;

}  // namespace

InputRange InputRangeOf(uint16_t rangeCode)
{
    return kRanges[rangeCode];
}

const Signal& DefaultSignal(unsigned channel)
{
    // Four wave shapes in turn; 100 Hz to 400 Hz and 8 V down to 4.25 V over
    // 16 channels, so neighbouring channels look different in a plot. The
    // pattern repeats every 16 channels.
    static const std::vector<Signal> kSignals = [] {
        const Wave kWaves[4] = {Wave::Sine, Wave::Triangle, Wave::Square, Wave::Sawtooth};
        std::vector<Signal> v;
        for (unsigned k = 0; k < 16; ++k)
            v.push_back({kWaves[k % 4], 100.0 + 20.0 * k, 8.0 - 0.25 * k, 0.0, 0.02});
        return v;
    }();
    return kSignals[channel % 16];
}

const Signal& Board::SignalOf(unsigned channel) const
{
    auto it = signals.find(channel);
    return it != signals.end() ? it->second : DefaultSignal(channel);
}

Board DefaultBoardTemplate()
{
    Board b;  // the converter of Board's defaults
    b.name = "KA-1608 Sim";
    b.model = 0x1608;
    b.vendor = 0x1d7a;
    b.device = 0x1608;
    b.subVendor = 0x1d7a;
    b.subDevice = 0x0001;
    b.subAux = 0x01;
    return b;
}

std::vector<Board> DefaultBoards()
{
    Board b0 = DefaultBoardTemplate();

    Board b1;
    b1.name = "KA-0416 Sim";
    b1.channels = 4;
    b1.bits = 16;
    b1.maxRate = 250000.0;
    b1.model = 0x0416;
    b1.vendor = 0x1d7a;
    b1.device = 0x0416;
    b1.subVendor = 0x1d7a;
    b1.subDevice = 0x0002;
    b1.subAux = 0x02;
    const Signal kSignals1[4] = {
        {Wave::Sawtooth, 125.0, 9.0, 0.0, 0.01},
        {Wave::Sine, 200.0, 7.0, 0.0, 0.01},
        {Wave::Triangle, 275.0, 5.0, 0.0, 0.01},
        {Wave::Square, 350.0, 3.0, 0.0, 0.01},
    };
    for (unsigned c = 0; c < 4; ++c)
        b1.signals[c] = kSignals1[c];
    return {b0, b1};
}

double IdealValue(const Signal& s, double t)
{
    if (s.wave == Wave::Recorded)
        return s.offset + s.amp * (s.recording ? s.recording->ValueAt(s.column, t) : 0.0);
    double cycles = s.freq * t;
    double p = cycles - std::floor(cycles);  // phase in [0, 1)
    double w = 0.0;
    switch (s.wave) {
    case Wave::Sine:
        w = std::sin(2.0 * kPi * p);
        break;
    case Wave::Triangle:
        w = p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
        break;
    case Wave::Square:
        w = p < 0.5 ? 1.0 : -1.0;
        break;
    case Wave::Sawtooth:
        w = 2.0 * p - 1.0;
        break;
    case Wave::Dc:
        w = 1.0;
        break;
    case Wave::Counter:
        return 0.0;
    case Wave::Recorded:
        break;  // above
    }
    return s.offset + s.amp * w;
}

double Quantise(double volts, InputRange range, int bits)
{
    // Codes 0 .. 2^bits - 1 step evenly from the range's low end; a code
    // stands for low + code * step, so the low end and (for bipolar ranges)
    // zero are exact, and the top code is one step below the high end.
    double levels = std::ldexp(1.0, bits);
    double step = (range.high - range.low) / levels;
    if (!(volts > range.low))
        return range.low;  // also catches NaN
    if (volts > range.high)
        volts = range.high;
    double code = std::floor((volts - range.low) / step + 0.5);
    if (code > levels - 1.0)
        code = levels - 1.0;
    return range.low + code * step;
}

double CounterVolts(uint64_t index, InputRange range, int bits)
{
    // Whole codes times a power-of-two fraction of the span: exact in a
    // double for every index, and the float of the sample rounds to the
    // nearest code for up to 22 bits in every range.
    uint64_t code = index & ((uint64_t(1) << bits) - 1);
    double step = (range.high - range.low) / std::ldexp(1.0, bits);
    return range.low + static_cast<double>(code) * step;
}

float SampleValue(const Signal& s, double t, uint64_t index, uint64_t noiseKey, InputRange range, int bits)
{
    // A counter carries no noise: its codes must read back exactly.
    if (s.wave == Wave::Counter)
        return static_cast<float>(CounterVolts(index, range, bits));
    double v = IdealValue(s, t);
    if (s.noise > 0.0) {
        double u = static_cast<double>(Mix(noiseKey) >> 11) * (1.0 / 9007199254740992.0);  // [0, 1)
        v += s.noise * (2.0 * u - 1.0);
    }
    return static_cast<float>(Quantise(v, range, bits));
}

}  // namespace kestro_sim
