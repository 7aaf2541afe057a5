// ConsoleIo.cpp - see ConsoleIo.h.
#include "console/ConsoleIo.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <limits>
#include <mutex>
#include <vector>

namespace {

std::mutex printLock;

// The console behind `stream`, or null when the stream is not a console.
HANDLE ConsoleOf(std::FILE* stream)
{
    const int fd = _fileno(stream);
    if (fd < 0)
        return nullptr;
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (console == INVALID_HANDLE_VALUE)
        return nullptr;
    // Whether the standard streams are consoles is asked once: each question
    // is a round trip to the console's server.
    static std::atomic<int> isConsole[3] = {{-1}, {-1}, {-1}};
    int known = fd < 3 ? isConsole[fd].load() : -1;
    if (known < 0) {
        DWORD mode = 0;
        known = GetConsoleMode(console, &mode) ? 1 : 0;
        if (fd < 3)
            isConsole[fd].store(known);
    }
    return known ? console : nullptr;
}

// Writes the text to the console in one call where the console takes it
// all. The runtime library writes a console one character at a time, each a
// round trip to the console's server, so one short print would otherwise
// take several milliseconds while the other thread also talks to the
// console. Every console code page is a superset of ASCII, so the code page
// (one more round trip) is asked only for a text with other bytes; it is
// asked at each such print, since a command the program runs may change it.
void WriteToConsole(HANDLE console, std::string_view text)
{
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::wstring units = ConsoleText(text, ascii ? CP_UTF8 : GetConsoleOutputCP());
    WriteAll(units, [console](const wchar_t* from, std::size_t count, std::size_t& taken) {
        DWORD written = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
        if (!WriteConsoleW(console, from, ask, &written, nullptr))
            return false;
        taken = written;
        return true;
    });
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
    if (const HANDLE console = ConsoleOf(stream)) {
        WriteToConsole(console, std::string_view(text, static_cast<std::size_t>(length)));
        return;
    }
    std::fwrite(text, 1, static_cast<std::size_t>(length), stream);
    std::fflush(stream);
}

// The white space that a decimal read skips before a number: the C
// locale's six, line breaks included.
bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::wstring ConsoleText(std::string_view text, unsigned codePage)
{
    std::wstring units;
    if (text.empty())
        return units;
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int decoded = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring plain;
    if (decoded > 0) {
        plain.resize(static_cast<std::size_t>(decoded));
        MultiByteToWideChar(codePage, 0, text.data(), size, plain.data(), decoded);
    } else {
        // A code page the system cannot decode: each byte stands for itself,
        // so the text still comes out, with its ASCII as it is.
        for (std::size_t i = 0; i < static_cast<std::size_t>(size); ++i)
            plain += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    }
    units.reserve(plain.size() + plain.size() / 8);
    for (wchar_t unit : plain) {
        if (unit == L'\n')
            units += L'\r';
        units += unit;
    }
    return units;
}

bool WriteAll(std::wstring_view text, const ConsoleWrite& write)
{
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t taken = 0;
        if (!write(text.data() + done, text.size() - done, taken) || taken == 0)
            return false;
        done += std::min(taken, text.size() - done);
    }
    return true;
}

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
    switch (m_state) {
    case State::Blanks:
        if (IsWhiteSpace(c))
            return;
        if (c == '+' || c == '-') {
            m_negative = c == '-';
            m_state = State::Signed;
            return;
        }
        break;
    case State::Signed:
        break;
    case State::Digits:
        if (!digit) {
            m_state = State::Ended;
            return;
        }
        break;
    case State::Ended:
    case State::Bad:
        return;
    }
    if (!digit) {
        m_state = State::Bad;
        return;
    }
    m_state = State::Digits;
    m_magnitude = m_magnitude * 10 + (c - '0');
    // -2147483648 is the largest magnitude that fits; more is a bad answer.
    if (m_magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1)
        m_state = State::Bad;
}

int32_t DecimalAnswer::Value() const
{
    if (m_state != State::Digits && m_state != State::Ended)
        return 0;
    const int64_t value = m_negative ? -m_magnitude : m_magnitude;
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
