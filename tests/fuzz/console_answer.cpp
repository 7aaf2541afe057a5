// Fuzz target: the console program's answer reader. Every answer, from a
// string (ParseAnswer) or line by line from a stream (ReadAnswer), equals a
// plain reading of the same bytes, and ReadAnswer consumes exactly one line.
#include "console/ConsoleIo.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The answer read plainly: skip blanks, take a sign, take the digits; no
// digits, or a number outside the 32-bit signed range, is 0.
int32_t ReferenceAnswer(const std::string& s)
{
    const std::string blanks = " \t\r\n\v\f";
    std::size_t i = 0;
    while (i < s.size() && s[i] != '\0' && blanks.find(s[i]) != std::string::npos)
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t firstDigit = i;
    uint64_t magnitude = 0;
    bool tooLarge = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (!tooLarge)
            magnitude = magnitude * 10 + static_cast<uint64_t>(s[i] - '0');
        if (magnitude > 2147483648u)
            tooLarge = true;
    }
    if (i == firstDigit || tooLarge)
        return 0;
    if (negative)
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    return magnitude > 2147483647u ? 0 : static_cast<int32_t>(magnitude);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const int32_t parsed = ParseAnswer(bytes);
    const int32_t expected = ReferenceAnswer(bytes);
    Require(parsed == expected, [&] {
        return "ParseAnswer(" + Shown(bytes) + ") = " + std::to_string(parsed) + ", expected " +
               std::to_string(expected);
    });

    if (size == 0)
        return 0;
    // The same bytes as typed input: one answer per line, and each call
    // leaves the stream at the start of the next line.
    std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    Require(in != nullptr, "fmemopen failed");
    std::size_t lineStart = 0;
    for (;;) {
        const std::size_t nl = bytes.find('\n', lineStart);
        const std::string line =
            bytes.substr(lineStart, nl == std::string::npos ? std::string::npos : nl - lineStart);
        const int32_t read = ReadAnswer(in);
        const int32_t want = ReferenceAnswer(line);
        Require(read == want, [&] {
            return "ReadAnswer of line " + Shown(line) + " = " + std::to_string(read) + ", expected " +
                   std::to_string(want);
        });
        if (nl == std::string::npos)
            break;
        lineStart = nl + 1;
        Require(std::ftell(in) == static_cast<long>(lineStart),
                "ReadAnswer did not stop after the line break");
    }
    Require(std::getc(in) == EOF, "input left after the last line");
    std::fclose(in);
    return 0;
}
