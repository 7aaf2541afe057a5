// FuzzCheck.h - the checks of the fuzz targets: a broken invariant prints what
// broke and aborts, which libFuzzer reports as a fault and keeps the input
// that caused it. The message is made only when the check fails, so that
// checking costs the fuzzer no executions.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

[[noreturn]] inline void Fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

// Require(holds, [&] { return message; }), or Require(holds, "message").
template <typename Message>
inline void Require(bool holds, const Message& what)
{
    if (holds)
        return;
    if constexpr (std::is_invocable_v<Message>)
        Fail(what());
    else
        Fail(what);
}

// The bytes as a C++ literal, for the messages of failed checks.
inline std::string Shown(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out + "\"";
}

// A float with all its digits.
inline std::string Shown(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

// The line number that an error names, "<file>:<line>: <what>" with `file`
// the name the reader was given; 0 when the error does not have that form.
inline long NamedLine(const std::string& error, const std::string& file)
{
    const std::string head = file + ":";
    if (error.compare(0, head.size(), head) != 0)
        return 0;
    std::size_t at = head.size();
    long line = 0;
    std::size_t digits = 0;
    while (at < error.size() && error[at] >= '0' && error[at] <= '9' && digits < 10) {
        line = line * 10 + (error[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0 || error.compare(at, 2, ": ") != 0 || at + 2 >= error.size())
        return 0;
    return line;
}
