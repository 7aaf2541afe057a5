// CounterCode.h - reading a counter signal back: the converter code that a
// sample of a board with `bits` bits reads as in the range of configuration
// code 0 (+/-10 V), or -1 for a value off the converter's grid or outside
// the range.
#pragma once

#include <cmath>

inline long CounterCode(float volts, int bits)
{
    const double step = 20.0 / std::ldexp(1.0, bits);
    const double k = (static_cast<double>(volts) + 10.0) / step;
    const double code = std::floor(k + 0.5);
    if (!(code >= 0.0 && code < std::ldexp(1.0, bits)) || std::fabs(k - code) > 0.25)
        return -1;
    return static_cast<long>(code);
}
