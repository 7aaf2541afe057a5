// SamplingRate.cpp - see SamplingRate.h.
#include "acquisition/SamplingRate.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The letters that start an exponent: the runtime that the programs run on
// also takes `d` and `D` ("5d3" is 5000).
bool IsExponentLetter(char c)
{
    return c == 'e' || c == 'E' || c == 'd' || c == 'D';
}

// Where the decimal number at the start of `text` ends: blanks, an optional
// sign, digits with an optional decimal point (at least one digit), and an
// optional exponent that counts only with a digit. 0 when the text does not
// start with such a number. An exponent's `d` or `D` is written as `e`, which
// every runtime reads.
std::size_t DecimalNumberEnd(char* text)
{
    std::size_t i = 0;
    while (text[i] != '\0' && std::strchr(" \t\n\v\f\r", text[i]) != nullptr)
        ++i;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    std::size_t digits = 0;
    for (; IsDigit(text[i]); ++i)
        ++digits;
    if (text[i] == '.')
        for (++i; IsDigit(text[i]); ++i)
            ++digits;
    if (digits == 0)
        return 0;
    if (IsExponentLetter(text[i])) {
        std::size_t e = i + 1;
        if (text[e] == '+' || text[e] == '-')
            ++e;
        if (IsDigit(text[e])) {
            text[i] = 'e';
            while (IsDigit(text[e]))
                ++e;
            i = e;
        }
    }
    return i;
}

// Halfway between the largest float and 2^128, the next power of two: the
// rounding to nearest (ties to even, and the largest float's last bit is odd)
// takes every magnitude from here on to infinity.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// The float nearest to `value`, as the rounding to nearest gives it, also
// beyond the float's range, where a plain conversion of the double is
// undefined: infinity from halfway past the largest float on, and the largest
// float itself below that.
float NearestFloat(double value)
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const double magnitude = std::fabs(value);
    if (magnitude >= kFloatOverflow)
        return value < 0 ? -kInfinity : kInfinity;
    if (magnitude > FLT_MAX)
        return value < 0 ? -FLT_MAX : FLT_MAX;
    return static_cast<float>(value);
}

} // namespace

float SamplingRateFromText(const std::string& text)
{
    // A rate of up to 11 characters is converted from the 12-byte buffer. A
    // longer text is converted whole, through a buffer as large as it is:
    // someone who types a long number means all of it.
    char rateText[12];
    std::vector<char> longText;
    char* buffer = rateText;
    if (text.size() >= sizeof rateText) {
        longText.resize(text.size() + 1);
        buffer = longText.data();
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    // The conversion sees the decimal number alone, with an `e` for its
    // exponent: the runtimes' atof differ beyond that (some read "inf", "nan"
    // and hexadecimal numbers, some no `d` exponent), which would give one
    // text different rates on different machines. The programs' own runtime
    // reads exactly this number, so there the rate is its atof's.
    buffer[DecimalNumberEnd(buffer)] = '\0';
    return NearestFloat(std::atof(buffer));
}
