// Trace.cpp - the trace lines of driver calls and the trace file they are
// appended to.
#include "simulator/Trace.h"

#include <cstdio>

#include "simulator/Clock.h"
#include "simulator/Hold.h"
#include "simulator/Engine.h"
#include "simulator/Say.h"

namespace kestro_sim {

std::string TraceInt(uint64_t value)
{
    return std::to_string(value);
}

std::string TracePtr(const void* p)
{
    return p ? "ptr" : "null";
}

std::string TraceRate(float rate)
{
    char text[48];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(rate));
    return text;
}

std::string TraceList(const uint16_t* list, unsigned count)
{
    if (!list)
        return "null";
    // The driver reads no list longer than a scan may be, so neither does the trace.
    if (count > kMaxScanEntries)
        return kUnreadList;
    std::string text = "[";
    for (unsigned i = 0; i < count; ++i) {
        if (i)
            text += ",";
        text += std::to_string(list[i]);
    }
    return text + "]";
}

std::string TraceLine(const char* name, const std::vector<std::string>& args, uint16_t status)
{
    std::string line = name;
    line += "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            line += ", ";
        line += args[i];
    }
    line += ") = ";
    line += std::to_string(status);
    return line;
}

CallArg IntArg(const char* name, uint64_t value)
{
    return CallArg{name, CallArg::kInt, value, 0.0f, nullptr, 0};
}

CallArg PtrArg(const char* name, const void* p)
{
    return CallArg{name, CallArg::kPtr, p ? 1u : 0u, 0.0f, nullptr, 0};
}

CallArg RateArg(const char* name, float rate)
{
    return CallArg{name, CallArg::kRate, 0, rate, nullptr, 0};
}

CallArg ListArg(const char* name, const uint16_t* list, unsigned count)
{
    return CallArg{name, CallArg::kList, list ? 1u : 0u, 0.0f, list, count};
}

std::string TraceText(const CallArg& arg)
{
    switch (arg.kind) {
    case CallArg::kInt:
        return TraceInt(arg.value);
    case CallArg::kPtr:
        return arg.value ? "ptr" : "null";
    case CallArg::kRate:
        return TraceRate(arg.rate);
    case CallArg::kList:
        return TraceList(arg.list, arg.count);
    }
    return std::string();
}

namespace {

// Writes the milliseconds of `ticks` with three decimals ("12.345") at `out`
// and returns the end. By hand, without the runtime's formatting (and its
// locale), so the driver's thread calls nothing of the runtime here.
char* PutMilliseconds(char* out, int64_t ticks)
{
    if (ticks < 0) {
        *out++ = '-';
        ticks = -ticks;
    }
    uint64_t us = static_cast<uint64_t>(TicksToSeconds(ticks) * 1e6 + 0.5);
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + us % 10);
        us /= 10;
    } while (us > 0 || n < 4);  // at least "0.000"
    for (int i = n - 1; i >= 0; --i) {
        *out++ = digits[i];
        if (i == 3)
            *out++ = '.';
    }
    return out;
}

char* PutUnsigned(char* out, uint64_t value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

char* PutText(char* out, const char* text)
{
    while (*text)
        *out++ = *text++;
    return out;
}

}  // namespace

TraceFile::~TraceFile()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
}

void TraceFile::SetPath(const std::string& path)
{
    Hold hold(&m_lock);
    if (path == m_path)
        return;
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_failed = false;
    m_said = false;
    m_rest.clear();
    m_path = path;
}

bool TraceFile::OpenLocked()
{
    if (m_path.empty() || m_failed)
        return false;
    if (m_file == INVALID_HANDLE_VALUE) {
        // Append-only access: every write lands at the end, even when another
        // process appends to the same file.
        m_file = CreateFileA(m_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == INVALID_HANDLE_VALUE) {
            m_failed = true;
            SayOnce("create", GetLastError(), "the run goes on without it");
            return false;
        }
        m_openTicks = ClockTicks();
    }
    return true;
}

void TraceFile::AppendLocked(const char* text, size_t length)
{
    // A line cut short by a failed write is finished first, so that every
    // line the file holds is whole (the lines between are lost, and said).
    // It is not taken back: other processes may have appended after it.
    if (!m_rest.empty()) {
        size_t done = WriteAll(m_rest.data(), m_rest.size());
        m_rest.erase(0, done);
        if (!m_rest.empty())
            return;
    }
    size_t done = WriteAll(text, length);
    if (done > 0 && done < length)
        m_rest.assign(text + done, length - done);
}

size_t TraceFile::WriteAll(const char* text, size_t length)
{
    size_t done = 0;
    while (done < length) {
        DWORD written = 0;
        const BOOL wrote = WriteFile(m_file, text + done, static_cast<DWORD>(length - done), &written, nullptr);
        const DWORD error = wrote ? 0 : GetLastError();
        done += written;
        if (!wrote || written == 0) {
            SayOnce("write", error == 0 ? ERROR_WRITE_FAULT : error, "the lines it cannot take are lost");
            break;
        }
    }
    return done;
}

void TraceFile::SayOnce(const char* what, DWORD error, const char* after)
{
    if (m_said)
        return;
    m_said = true;
    Say("Kestro simulator: cannot " + std::string(what) + " the trace " + m_path + ": " + SystemReason(error) + "; " +
        after);
}

void TraceFile::Write(const std::string& line)
{
    Hold hold(&m_lock);
    if (!OpenLocked())
        return;
    char stamp[32];
    char* end = PutMilliseconds(stamp, ClockTicks() - m_openTicks);
    *end++ = ' ';
    std::string text(stamp, end);
    text += line;
    text += '\n';
    AppendLocked(text.data(), text.size());
}

void TraceFile::WriteCallback(uint16_t board, uint64_t block, int64_t dueTicks)
{
    Hold hold(&m_lock);
    if (!OpenLocked())
        return;
    char text[128];  // two stamps and two numbers of at most 20 digits each, and the words
    char* end = PutMilliseconds(text, ClockTicks() - m_openTicks);
    end = PutText(end, " callback(");
    end = PutUnsigned(end, board);
    end = PutText(end, ") block=");
    end = PutUnsigned(end, block);
    end = PutText(end, " due=");
    end = PutMilliseconds(end, dueTicks - m_openTicks);
    *end++ = '\n';
    AppendLocked(text, static_cast<size_t>(end - text));
}

}  // namespace kestro_sim
