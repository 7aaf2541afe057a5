// Fuzz target: the simulator's board file reader. Any text gets a defined
// outcome: a configuration within the limits the reader promises, whose
// numbers are all written as the format's numbers are and whose signals give
// samples within every range; or an error that names a line of the text, the
// first line that is wrong.
#include "simulator/BoardFile.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kestro_sim::Board;
using kestro_sim::FailRule;
using kestro_sim::ParseResult;
using kestro_sim::Signal;

const std::string kFileName = "boards.txt";

// Recordings that a board file names are served from memory, never read from
// the disk: whatever path the text names reads as one small valid recording
// of two columns (the recording reader has a target of its own).
bool ReadRecording(const std::string& path, std::string& text)
{
    text = "rate=1000\n0.5,-2\n1.5,4\n-3,0\n";
    return true;
}

ParseResult Parse(const std::string& text)
{
    return kestro_sim::ParseBoardFile(text, kFileName, ReadRecording);
}

bool WithinMagnitude(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

void CheckBoard(const Board& b)
{
    Require(b.bits >= 1 && b.bits <= 24, "bits outside 1 to 24");
    Require(b.maxRate >= 1.0 && b.maxRate <= 1e8, "maxrate outside 1 to 1e8");
    Require(b.conversionUs > 0.0 && b.conversionUs <= 1e6, "conversion_us outside (0, 1e6]");
    Require(b.hasName || b.name.empty(), "a board without a name keeps a name");
    for (const auto& entry : b.signals) {
        const Signal& s = entry.second;
        Require(entry.first < b.channels, "a signal for a channel the board does not have");
        Require(WithinMagnitude(s.freq, 1e9) && s.freq >= 0.0, "freq outside [0, 1e9]");
        Require(WithinMagnitude(s.noise, 1e9) && s.noise >= 0.0, "noise outside [0, 1e9]");
        Require(WithinMagnitude(s.amp, 1e9), "amp outside +/-1e9");
        Require(WithinMagnitude(s.offset, 1e9), "offset outside +/-1e9");
    }
}

// What the simulator makes of an accepted signal: every sample, at any time
// and in every range, is a number within the range (its ends rounded to
// floats, as the sample is).
void CheckSamples(const Board& b, unsigned channel)
{
    const Signal& s = b.SignalOf(channel);
    const double times[] = {0.0, 1.234567e-4, 3.0e5};
    for (uint16_t code = 0; code < kestro_sim::kRangeCodeCount; ++code) {
        const kestro_sim::InputRange range = kestro_sim::InputRangeOf(code);
        for (double t : times) {
            const float v = kestro_sim::SampleValue(s, t, 977u * code, channel * 31u + code, range, b.bits);
            // The sample is a float: the range's ends as floats bound it.
            Require(v >= static_cast<float>(range.low) && v <= static_cast<float>(range.high), [&] {
                return "sample " + Shown(v) + " outside range " + std::to_string(code) + " for channel " +
                       std::to_string(channel);
            });
        }
    }
}

void CheckRule(const FailRule& r)
{
    Require(static_cast<int>(r.op) >= 0 && static_cast<int>(r.op) < kestro_sim::kOpCount,
            "an operation outside the driver's table");
    Require(r.status != 0, "a failure with status 0");
    Require(r.call >= 1, "a failure on call 0");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The numbers of the board file: decimal, or 0x hexadecimal digits.
bool IsWholeNumber(const std::string& v)
{
    std::size_t i = 0;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        for (i = 2; i < v.size(); ++i)
            if (!IsDigit(v[i]) && !((v[i] >= 'a' && v[i] <= 'f') || (v[i] >= 'A' && v[i] <= 'F')))
                return false;
        return true;
    }
    for (; i < v.size(); ++i)
        if (!IsDigit(v[i]))
            return false;
    return !v.empty();
}

// A whole number, or a decimal number with a sign, a point and an exponent.
bool IsRealNumber(const std::string& v)
{
    if (IsWholeNumber(v))
        return true;
    std::size_t i = 0, digits = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        ++i;
    for (; i < v.size() && IsDigit(v[i]); ++i)
        ++digits;
    if (i < v.size() && v[i] == '.')
        for (++i; i < v.size() && IsDigit(v[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        ++i;
        if (i < v.size() && (v[i] == '+' || v[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        for (; i < v.size() && IsDigit(v[i]); ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == v.size();
}

// Every number in an accepted file is written as the format's numbers are:
// the unquoted key=value words of each line, found plainly (blanks split
// words, quotes hold a name, '#' starts a comment), checked by their key.
void CheckNumbers(const std::string& text)
{
    const std::string whole[] = {"channels", "bits", "model", "vendor", "device", "subvendor",
                                 "subdevice", "subaux", "board", "channel", "status"};
    const std::string real[] = {"maxrate", "conversion_us", "freq", "amp", "offset", "noise"};
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '"') {
            i = text.find('"', i + 1) + 1;  // an accepted file closes every quote on its line
        } else {
            const std::size_t start = i;
            while (i < text.size() && std::string(" \t\r\n#").find(text[i]) == std::string::npos)
                ++i;
            const std::string word = text.substr(start, i - start);
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            bool good = true;
            for (const std::string& k : whole)
                if (key == k)
                    good = IsWholeNumber(value);
            for (const std::string& k : real)
                if (key == k)
                    good = IsRealNumber(value);
            if (key == "call")
                good = IsWholeNumber(value.size() > 1 && value.back() == '+'
                                         ? value.substr(0, value.size() - 1)
                                         : value);
            Require(good,
                    [&] { return "accepted " + Shown(word) + ", which is not a number of the format"; });
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ParseResult result = Parse(text);

    if (result.ok) {
        Require(result.error.empty(), "an accepted file with an error message");
        Require(result.config.boards.size() <= 65535, "more than 65535 boards accepted");
        // The boards' own signals, a few per file so that a long file stays fast.
        int sampled = 0;
        for (const Board& b : result.config.boards) {
            CheckBoard(b);
            for (auto it = b.signals.begin(); it != b.signals.end() && sampled < 8; ++it, ++sampled)
                CheckSamples(b, it->first);
        }
        for (const FailRule& r : result.config.failures)
            CheckRule(r);
        CheckNumbers(text);
        return 0;
    }

    // Where each line starts: line n (from 1) starts at lineStart[n - 1].
    std::vector<std::size_t> lineStart{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            lineStart.push_back(i + 1);

    const long line = NamedLine(result.error, kFileName);
    Require(line >= 1 && static_cast<std::size_t>(line) <= lineStart.size(), [&] {
        return "error " + Shown(result.error) + " names no line of the text (it has " +
               std::to_string(lineStart.size()) + ")";
    });

    // The named line is the first wrong one: the lines before it are read
    // without complaint, and the text up to its end fails with the same error.
    const std::size_t start = lineStart[static_cast<std::size_t>(line) - 1];
    const std::size_t next = static_cast<std::size_t>(line) < lineStart.size()
                                 ? lineStart[static_cast<std::size_t>(line)]
                                 : text.size();
    const ParseResult before = Parse(text.substr(0, start));
    Require(before.ok, [&] {
        return "the lines before line " + std::to_string(line) + " fail: " + Shown(before.error);
    });
    const ParseResult upTo = Parse(text.substr(0, next));
    Require(!upTo.ok && upTo.error == result.error, [&] {
        return "the text up to line " + std::to_string(line) + " gives " + Shown(upTo.error) +
               " instead of " + Shown(result.error);
    });
    return 0;
}
