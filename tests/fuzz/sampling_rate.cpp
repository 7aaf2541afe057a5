// Fuzz target: the sampling-rate text conversion. Every text converts to the
// float of its leading decimal number, found here by a state machine of its
// own (blanks, sign, digits with an optional point, an optional exponent
// after e, E, d or D), or 0 when it has none; AddressSanitizer watches the
// rate buffers of every length.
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

// The number at the start of a text, read by a state machine: the states
// are the parts of the number seen so far, each character moves to the next
// state by the table in Next, and the number is the longest prefix that ends
// in an accepting state (digits of the mantissa or of the exponent). Written
// apart from the program's reader, so that a fault in one does not hide in
// the other.
enum class State { Blanks, Sign, Digits, Point, PointFirst, Fraction, Letter, ExponentSign, Exponent, Out };

enum class Symbol { Blank, Sign, Digit, Point, ExponentLetter, Other };

Symbol SymbolOf(char c)
{
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        return Symbol::Blank;
    if (c == '+' || c == '-')
        return Symbol::Sign;
    if (c >= '0' && c <= '9')
        return Symbol::Digit;
    if (c == '.')
        return Symbol::Point;
    // The programs' runtime takes d and D for the exponent as well as e.
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D')
        return Symbol::ExponentLetter;
    return Symbol::Other;
}

State Next(State state, Symbol symbol)
{
    switch (state) {
    case State::Blanks:
        return symbol == Symbol::Blank   ? State::Blanks
               : symbol == Symbol::Sign  ? State::Sign
               : symbol == Symbol::Digit ? State::Digits
               : symbol == Symbol::Point ? State::PointFirst
                                         : State::Out;
    case State::Sign:
        return symbol == Symbol::Digit ? State::Digits : symbol == Symbol::Point ? State::PointFirst : State::Out;
    case State::Digits:
        return symbol == Symbol::Digit            ? State::Digits
               : symbol == Symbol::Point          ? State::Point
               : symbol == Symbol::ExponentLetter ? State::Letter
                                                  : State::Out;
    case State::PointFirst:  // a point with no digit before it yet
        return symbol == Symbol::Digit ? State::Fraction : State::Out;
    case State::Point:
    case State::Fraction:
        return symbol == Symbol::Digit            ? State::Fraction
               : symbol == Symbol::ExponentLetter ? State::Letter
                                                  : State::Out;
    case State::Letter:
        return symbol == Symbol::Digit ? State::Exponent : symbol == Symbol::Sign ? State::ExponentSign : State::Out;
    case State::ExponentSign:
    case State::Exponent:
        return symbol == Symbol::Digit ? State::Exponent : State::Out;
    case State::Out:
        break;
    }
    return State::Out;
}

bool Accepts(State state)
{
    return state == State::Digits || state == State::Point || state == State::Fraction || state == State::Exponent;
}

struct LeadingNumber {
    std::size_t end = 0;                     // 0: the text starts with no number
    std::size_t letter = std::string::npos;  // where its exponent's letter stands
};

LeadingNumber FindLeadingNumber(const std::string& text)
{
    LeadingNumber number;
    State state = State::Blanks;
    std::size_t letter = std::string::npos;
    for (std::size_t i = 0; i < text.size() && state != State::Out; ++i) {
        state = Next(state, SymbolOf(text[i]));
        if (state == State::Letter)
            letter = i;
        if (Accepts(state)) {
            number.end = i + 1;
            number.letter = state == State::Exponent ? letter : std::string::npos;
        }
    }
    return number;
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
    const LeadingNumber found = FindLeadingNumber(text);
    if (found.end == 0)
        return 0.0f;
    std::string number = text.substr(0, found.end);
    if (found.letter != std::string::npos)
        number[found.letter] = 'e';  // the library's conversion knows e alone
    return static_cast<float>(DecimalValue(number));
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
