// ConsoleIo.cpp - see ConsoleIo.h.
#include "console/ConsoleIo.h"

#include <windows.h>

#include <io.h>

#include <atomic>
#include <cstdarg>
#include <limits>
#include <mutex>
#include <vector>

namespace {

std::mutex printLock;

// Writes the text to the console behind `stream` in one call, with each
// line break as the text mode would write it ("\r\n"), and says whether
// it did; false when the stream is not a console. The runtime library
// writes a console one character at a time, each a round trip to the
// console's server, so one short print would otherwise take several
// milliseconds while the other thread also talks to the console.
bool WriteToConsole(std::FILE* stream, const char* text, int length)
{
    const int fd = _fileno(stream);
    if (fd < 0)
        return false;
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (console == INVALID_HANDLE_VALUE)
        return false;
    // Whether the standard streams are consoles is asked once: each question
    // is a round trip to the console's server too.
    static std::atomic<int> isConsole[3] = {{-1}, {-1}, {-1}};
    int known = fd < 3 ? isConsole[fd].load() : -1;
    if (known < 0) {
        DWORD mode = 0;
        known = GetConsoleMode(console, &mode) ? 1 : 0;
        if (fd < 3)
            isConsole[fd].store(known);
    }
    if (!known)
        return false;
    char small[512];
    std::vector<char> large;
    char* out = small;
    if (2 * static_cast<std::size_t>(length) > sizeof small) {
        large.resize(2 * static_cast<std::size_t>(length));
        out = large.data();
    }
    DWORD n = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '\n')
            out[n++] = '\r';
        out[n++] = text[i];
    }
    DWORD written = 0;
    return WriteConsoleA(console, out, n, &written, nullptr) && written == n;
}

void PrintWholeV(std::FILE* stream, const char* format, va_list args)
{
    // Format first, outside the lock; most prints fit the stack buffer.
    char small[256];
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    const char* text = small;
    std::vector<char> large;
    if (length >= static_cast<int>(sizeof small)) {
        large.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        text = large.data();
    }
    va_end(again);
    if (length <= 0)
        return;

    std::lock_guard<std::mutex> hold(printLock);
    std::fflush(stream);  // whatever the stream still holds goes first
    if (WriteToConsole(stream, text, length))
        return;
    std::fwrite(text, 1, static_cast<std::size_t>(length), stream);
    std::fflush(stream);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

void PrintWhole(std::FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintWholeV(stream, format, args);
    va_end(args);
}

void ConsolePrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintWholeV(stdout, format, args);
    va_end(args);
}

void DecimalAnswer::Feed(char c)
{
    const bool digit = c >= '0' && c <= '9';
    switch (state_) {
    case State::Blanks:
        if (IsBlank(c))
            return;
        if (c == '+' || c == '-') {
            negative_ = c == '-';
            state_ = State::Signed;
            return;
        }
        break;
    case State::Signed:
        break;
    case State::Digits:
        if (!digit) {
            state_ = State::Ended;
            return;
        }
        break;
    case State::Ended:
    case State::Bad:
        return;
    }
    if (!digit) {
        state_ = State::Bad;
        return;
    }
    state_ = State::Digits;
    magnitude_ = magnitude_ * 10 + (c - '0');
    // -2147483648 is the largest magnitude that fits; more is a bad answer.
    if (magnitude_ > int64_t{std::numeric_limits<int32_t>::max()} + 1)
        state_ = State::Bad;
}

int32_t DecimalAnswer::Value() const
{
    if (state_ != State::Digits && state_ != State::Ended)
        return 0;
    const int64_t value = negative_ ? -magnitude_ : magnitude_;
    if (value > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(value);
}

int32_t ParseAnswer(std::string_view line)
{
    DecimalAnswer answer;
    for (char c : line)
        answer.Feed(c);
    return answer.Value();
}

int32_t ReadAnswer(std::FILE* in)
{
    DecimalAnswer answer;
    for (int c = std::getc(in); c != EOF && c != '\n'; c = std::getc(in))
        answer.Feed(static_cast<char>(c));
    return answer.Value();
}

std::string FormatBoardRow(const char (&modelName)[kModelNameSize], const CardInfo& card,
                           const DeviceInfo& device)
{
    char row[160];
    int length = std::snprintf(row, sizeof row, "%.15s 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x\n",
                               modelName, static_cast<unsigned>(card.ModelNo),
                               static_cast<unsigned>(device.VendorID),
                               static_cast<unsigned>(device.DeviceID),
                               static_cast<unsigned>(device.SubVendor),
                               static_cast<unsigned>(device.SubDevice),
                               static_cast<unsigned>(device.SubAux));
    return std::string(row, length > 0 ? static_cast<std::size_t>(length) : 0);
}
