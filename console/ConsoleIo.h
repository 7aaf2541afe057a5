// ConsoleIo.h - the console dialogue's building blocks that need no console:
// whole prints shared by two threads, safe reading of a typed number, and the
// rows of the board table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "driver/Kestro.h"

// Formats like printf and writes the text to `stream` in one piece, then
// flushes it. One lock serves every stream, so a print from one thread never
// lands inside a print from another, and a text without a line break still
// reaches the console at once.
void PrintWhole(std::FILE* stream, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));

// A print as a console takes it: the text decoded from the console's output
// code page (a character of a multibyte code page may take several bytes),
// with each line break as the text mode writes it ("\r\n"). A console
// written in these UTF-16 units reports how many of them it took, which a
// write of the bytes could not say on a multibyte code page: there the
// console counts characters, not bytes.
std::wstring ConsoleText(std::string_view text, unsigned codePage);

// Writes `text` whole through `write`, which writes the units from a given
// one on and reports how many it took. A short write goes on from where it
// stopped, so nothing comes out twice. False when a write fails or takes
// nothing; what was written stays written.
using ConsoleWrite = std::function<bool(const wchar_t* units, std::size_t count, std::size_t& taken)>;
bool WriteAll(std::wstring_view text, const ConsoleWrite& write);

// PrintWhole to the standard output.
void ConsolePrint(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// Converts one typed answer the way a decimal read does: blanks are skipped,
// then an optional sign and the digits; whatever follows the digits is
// ignored. An answer that does not start with a number, or whose number does
// not fit a 32-bit signed integer, is 0. Any length is taken without a
// buffer.
class DecimalAnswer {
public:
    void Feed(char c);
    int32_t Value() const;

private:
    enum class State { Blanks, Signed, Digits, Ended, Bad };
    State m_state = State::Blanks;
    bool m_negative = false;
    int64_t m_magnitude = 0;  // stays below 2^32: beyond the range the answer is Bad
};

int32_t ParseAnswer(std::string_view line);

// Reads one whole line from `in` (up to and including its line break, or to
// the end of the input) and converts it with ParseAnswer. The rest of the
// line is consumed, so it never becomes the answer to the next question.
int32_t ReadAnswer(std::FILE* in);

// One row of the board table: the model name cut to 15 characters (the
// buffer need not hold a terminating NUL within its 20 bytes), then the model
// number and the five identifiers in lower-case hexadecimal, each after "0x".
std::string FormatBoardRow(const char (&modelName)[kModelNameSize], const CardInfo& card,
                           const DeviceInfo& device);
