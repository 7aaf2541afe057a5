// Fuzz target: the sampling-rate text conversion. Every text converts to the
// float of its leading decimal number, found plainly here (blanks, sign,
// digits with an optional point, an optional exponent), or 0 when it has
// none; AddressSanitizer watches the rate buffers of every length.
#include "acquisition/SamplingRate.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the decimal number that starts `text` after its blanks, or
// 0 when it does not start with one.
std::size_t DecimalNumberEnd(const std::string& text)
{
    const std::string blanks = " \t\n\v\f\r";
    std::size_t i = 0;
    while (i < text.size() && text[i] != '\0' && blanks.find(text[i]) != std::string::npos)
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    // An exponent counts only with at least one digit.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        if (e < text.size() && IsDigit(text[e])) {
            while (e < text.size() && IsDigit(text[e]))
                ++e;
            i = e;
        }
    }
    return i;
}

// The value of a decimal number, exactly when its digits and its power of
// ten are small enough for one correctly rounded operation, else through
// the library's conversion of that number alone.
double DecimalValue(const std::string& number)
{
    std::size_t i = 0;
    while (number[i] != '+' && number[i] != '-' && number[i] != '.' && !IsDigit(number[i]))
        ++i;  // the blanks
    const std::size_t start = i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-')
        negative = number[i++] == '-';
    uint64_t mantissa = 0;
    int significant = 0, scale = 0;
    bool simple = true;
    for (bool afterPoint = false; i < number.size() && (IsDigit(number[i]) || number[i] == '.'); ++i) {
        if (number[i] == '.') {
            afterPoint = true;
            continue;
        }
        if (mantissa != 0 || number[i] != '0')
            ++significant;
        if (significant > 15)
            simple = false;
        else
            mantissa = mantissa * 10 + static_cast<uint64_t>(number[i] - '0');
        if (afterPoint)
            --scale;
    }
    if (i < number.size()) {  // the exponent
        ++i;
        bool negativeExponent = false;
        if (number[i] == '+' || number[i] == '-')
            negativeExponent = number[i++] == '-';
        long exponent = 0;
        for (; i < number.size(); ++i)
            if ((exponent = exponent * 10 + (number[i] - '0')) > 100000) {
                simple = false;
                exponent = 100000;
            }
        scale += static_cast<int>(negativeExponent ? -exponent : exponent);
    }
    if (simple && scale >= -22 && scale <= 22) {
        double power = 1.0;
        for (int k = 0; k < (scale < 0 ? -scale : scale); ++k)
            power *= 10.0;  // exact up to 10^22
        const double magnitude = scale < 0 ? static_cast<double>(mantissa) / power
                                           : static_cast<double>(mantissa) * power;
        return negative ? -magnitude : magnitude;
    }
    return std::strtod(number.c_str() + start, nullptr);
}

float ReferenceRate(const std::string& text)
{
    const std::size_t end = DecimalNumberEnd(text);
    return end == 0 ? 0.0f : static_cast<float>(DecimalValue(text.substr(0, end)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // An edit control's text holds no NUL: the text ends at the first one.
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::string text(bytes, static_cast<std::size_t>(std::find(bytes, bytes + size, '\0') - bytes));
    const float rate = SamplingRateFromText(text);
    const float expected = ReferenceRate(text);
    Require(std::memcmp(&rate, &expected, sizeof rate) == 0, [&] {
        return "the rate of " + Shown(text) + " is " + Shown(rate) + ", expected " + Shown(expected);
    });
    return 0;
}
