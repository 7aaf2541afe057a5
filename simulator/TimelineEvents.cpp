// TimelineEvents.cpp - the timeline's JSON events of each kind of record.
#include "simulator/TimelineEvents.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "simulator/Clock.h"
#include "simulator/JsonText.h"

namespace kestro_sim {

namespace {

// Text longer than 511 characters is cut here without notice, so strings of open length, such as a
// path, a message or a program's name, go through JsonString and += instead. The attribute stands
// on a separate declaration because GCC does not take it after the declarator of a definition;
// with it the compiler checks each call's arguments against its format.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, not what fitted, so the count is
    // capped at what the buffer holds; a negative result is a formatting error and appends
    // nothing.
    if (n > 0)
        out.append(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

// Microseconds with three decimals, "12.345"; a negative time as 0.
std::string Micros(int64_t ticks)
{
    double us = std::max(0.0, TicksToSeconds(ticks) * 1e6);
    char text[64];
    // to_chars writes a point whatever the locale, which JSON needs; 12345 ns gives "12.345".
    std::to_chars_result r = std::to_chars(text, text + sizeof text, us, std::chars_format::fixed, 3);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("0.000");
}

// The date and time of `ticks` in UTC, "2026-12-25T10:15:00.123456Z": from
// one reading of the system's time beside the tick clock, taken once in the
// process, so that the same ticks always give the same text.
std::string UtcText(int64_t ticks)
{
    struct Pair {
        int64_t ticks;
        ULONGLONG units;  // of 100 ns since 1601
    };
    // A function's static is initialised once even with several threads calling, and the two
    // clocks are read one right after the other so that they name the same moment.
    static const Pair known = [] {
        FILETIME now;
        GetSystemTimePreciseAsFileTime(&now);
        return Pair{ClockTicks(), (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime};
    }();
    ULARGE_INTEGER units;
    // The distance from the known reading is turned into units of 100 ns: ticks 2 s before it
    // subtract 20000000. For ticks after it the distance is negative, and the unsigned subtraction
    // wraps round to an addition.
    units.QuadPart = known.units - static_cast<ULONGLONG>(std::llround(TicksToSeconds(known.ticks - ticks) * 1e7));
    FILETIME then;
    then.dwLowDateTime = units.LowPart;
    then.dwHighDateTime = units.HighPart;
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&then, &t))
        return "unknown";
    char text[64];
    // SYSTEMTIME stops at milliseconds, so the microseconds come from the units themselves: a
    // remainder of 1234567 within the second prints as 123456.
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%06uZ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, static_cast<unsigned>(units.QuadPart % 10000000 / 10));
    return text;
}

}  // namespace

// A time before the origin comes out as 0.000, since Micros clamps it.
std::string TimelineEvents::Stamp(int64_t ticks) const
{
    return Micros(ticks - m_origin);
}

// Replaces any text still held. The array's opening bracket is never closed here and each event
// ends with a comma and a line break; viewers of the Trace Event Format accept that, so the file
// can end after any event.
void TimelineEvents::Begin(int64_t origin, const std::string& program, DWORD mainTid)
{
    m_origin = origin;
    m_pid = GetCurrentProcessId();
    m_text = "[\n";
    AppendFormat(m_text, "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":%lu,\"tid\":%lu,\"args\":{\"name\":", m_pid,
                 mainTid);
    m_text += JsonString(program) + "}},\n";
    // The origin's date and time, so that a run's times can be told as
    // times of day: once, from the clock of the first Begin.
    if (m_originUtc.empty())
        m_originUtc = UtcText(origin);
    AppendFormat(m_text, "{\"name\":\"origin\",\"ph\":\"M\",\"pid\":%lu,\"tid\":%lu,\"args\":{\"utc\":\"%s\"}},\n",
                 m_pid, mainTid, m_originUtc.c_str());
    NameThread(mainTid, "main");
}

// Undoes what was formatted since the mark, so that adding the same record again neither repeats
// its event nor counts its samples twice: with a total of 1000 at the mark, a delivery of 200
// gives 1200 both times.
void TimelineEvents::Restore(const Mark& mark)
{
    // A text already shorter than the mark must not be resized, which would pad it with null
    // characters.
    if (mark.text < m_text.size())
        m_text.resize(mark.text);
    m_named.resize(mark.named);
    // The written count may not exceed the list's length, or Written(false) would lengthen the
    // list with thread ids of 0.
    m_namedWritten = std::min(m_namedWritten, m_named.size());
    m_total = mark.total;
}

// Keeps the list of named threads in step with the file. After a write that was not whole, names
// added since the last whole one are forgotten, and those threads are named again at their next
// record: with 3 named and 2 written, the third is dropped.
void TimelineEvents::Written(bool whole)
{
    if (whole)
        m_namedWritten = m_named.size();
    else
        m_named.resize(m_namedWritten);
}

bool TimelineEvents::Named(DWORD tid) const
{
    return std::find(m_named.begin(), m_named.end(), tid) != m_named.end();
}

// Writes a thread's name at most once while it stays in m_named; a later call with another name
// changes nothing.
void TimelineEvents::NameThread(DWORD tid, const std::string& name)
{
    if (Named(tid))
        return;
    m_named.push_back(tid);
    AppendFormat(m_text, "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":%lu,\"tid\":%lu,\"args\":{\"name\":", m_pid,
                 tid);
    m_text += JsonString(name) + "}},\n";
}

void TimelineEvents::Add(const TimelineRecord& r, const TimelineBatch& batch)
{
    // Gives the thread its board's name before the callback's own driver calls are recorded, which
    // would otherwise name it "thread" and its number. No event is written for the beginning
    // itself.
    if (r.kind == TimelineRecord::kCallbackBegins) {
        if (!Named(r.tid))
            NameThread(r.tid, "event thread (board " + std::to_string(r.board) + ")");
        return;
    }
    // A name is made only for a thread not yet named: nearly every record's is.
    if (!Named(r.tid))
        NameThread(r.tid, r.kind == TimelineRecord::kDropped ? "timeline writer" : "thread " + std::to_string(r.tid));
    switch (r.kind) {
    case TimelineRecord::kCall:
        AddCall(r, batch);
        break;
    case TimelineRecord::kDelivery:
        // The counter event carries the running total, not this fetch's count, which is why
        // Restore has to put m_total back.
        m_total += r.count;
        AppendFormat(m_text,
                     "{\"name\":\"samples delivered\",\"ph\":\"C\",\"ts\":%s,\"pid\":%lu,\"tid\":%lu,"
                     "\"args\":{\"samples\":%llu}},\n",
                     Stamp(r.ended).c_str(), m_pid, r.tid, static_cast<unsigned long long>(m_total));
        break;
    case TimelineRecord::kCallback:
        AppendFormat(m_text,
                     "{\"name\":\"due\",\"cat\":\"block\",\"ph\":\"i\",\"s\":\"t\",\"ts\":%s,\"pid\":%lu,\"tid\":%lu,"
                     "\"args\":{\"board\":%u,\"block\":%llu}},\n",
                     Stamp(r.dueTicks).c_str(), m_pid, r.tid, r.board, static_cast<unsigned long long>(r.block));
        // For a block due at 1000 us whose callback ran from 1012.5 to 1020, ts is 1012.500, dur
        // 7.500 and due 1000.000, so the lateness of 12.5 us can be read from this one event.
        AppendFormat(m_text,
                     "{\"name\":\"callback\",\"cat\":\"callback\",\"ph\":\"X\",\"ts\":%s,\"dur\":%s,\"pid\":%lu,"
                     "\"tid\":%lu,\"args\":{\"board\":%u,\"block\":%llu,\"due\":%s}},\n",
                     Stamp(r.began).c_str(), Micros(r.ended - r.began).c_str(), m_pid, r.tid, r.board,
                     static_cast<unsigned long long>(r.block), Stamp(r.dueTicks).c_str());
        break;
    case TimelineRecord::kFiniteDue:
        AppendFormat(m_text,
                     "{\"name\":\"due\",\"cat\":\"block\",\"ph\":\"i\",\"s\":\"t\",\"ts\":%s,\"pid\":%lu,"
                     "\"tid\":%lu,\"args\":{\"board\":%u,\"block\":0}},\n",
                     Stamp(r.dueTicks).c_str(), m_pid, r.tid, r.board);
        break;
    case TimelineRecord::kProblem:
        AppendFormat(m_text,
                     "{\"name\":\"board file problem\",\"cat\":\"problem\",\"ph\":\"i\",\"s\":\"t\",\"ts\":%s,"
                     "\"pid\":%lu,\"tid\":%lu,\"args\":{\"message\":",
                     Stamp(r.ended).c_str(), m_pid, r.tid);
        m_text += JsonString(batch.texts[r.messageAt]) + "}},\n";
        break;
    case TimelineRecord::kDropped:
        // This kind carries the number of lost records in block and the number of lost samples in
        // count.
        AppendFormat(m_text,
                     "{\"name\":\"records dropped\",\"cat\":\"problem\",\"ph\":\"i\",\"s\":\"g\",\"ts\":%s,"
                     "\"pid\":%lu,\"tid\":%lu,\"args\":{\"records\":%llu,\"samples\":%lu}},\n",
                     Stamp(r.ended).c_str(), m_pid, r.tid, static_cast<unsigned long long>(r.block),
                     static_cast<unsigned long>(r.count));
        break;
    case TimelineRecord::kCallbackBegins:
    case TimelineRecord::kClosed:  // the tap's reference rows only
        break;
    }
}

// Has no record to take a thread from, so the event goes under the calling thread; it is placed at
// `from`, with the end of the gap in its arguments. `role` is pasted in unescaped and must hold no
// quote or backslash.
void TimelineEvents::WriteLost(const char* role, const std::string& path, const std::string& reason, int64_t from,
                               int64_t to, uint64_t bytes)
{
    const DWORD tid = GetCurrentThreadId();
    if (!Named(tid))
        NameThread(tid, "timeline writer");
    AppendFormat(m_text,
                 "{\"name\":\"write failed\",\"cat\":\"problem\",\"ph\":\"i\",\"s\":\"g\",\"ts\":%s,\"pid\":%lu,"
                 "\"tid\":%lu,\"args\":{\"file\":\"%s\",\"path\":",
                 Stamp(from).c_str(), m_pid, tid, role);
    m_text += JsonString(path) + ",\"reason\":" + JsonString(reason);
    AppendFormat(m_text, ",\"until\":%s,\"bytes\":%llu}},\n", Stamp(to).c_str(), static_cast<unsigned long long>(bytes));
}

// Each argument ends with a comma and the status, always written last, has none, so the object is
// valid JSON even for a call without arguments.
void TimelineEvents::AddCall(const TimelineRecord& r, const TimelineBatch& batch)
{
    std::string& out = m_text;
    out += "{\"name\":\"";
    out += r.name;
    out += "\",\"cat\":\"call\",\"ph\":\"X\",\"ts\":" + Stamp(r.began) + ",\"dur\":" + Micros(r.ended - r.began);
    AppendFormat(out, ",\"pid\":%lu,\"tid\":%lu,\"args\":{", m_pid, r.tid);
    for (uint8_t i = 0; i < r.argCount; ++i) {
        const TimelineRecord::Arg& a = r.args[i];
        AppendFormat(out, "\"%s\":", a.name);
        // hasModel is set only for a call that returned kOk; after a failure the argument is shown
        // as a plain pointer.
        if (r.hasModel && std::strcmp(a.name, "modelName") == 0) {
            // The name buffer shows what the call wrote into it.
            out += JsonString(std::string(r.model, r.modelLength)) + ",";
            continue;
        }
        switch (a.kind) {
        case CallArg::kInt:
            AppendFormat(out, "%llu", static_cast<unsigned long long>(a.value));
            break;
        case CallArg::kPtr:
            out += a.value ? "\"ptr\"" : "\"null\"";
            break;
        case CallArg::kRate:
            if (std::isfinite(a.rate))
                AppendFormat(out, "%.9g", static_cast<double>(a.rate));
            else
                out += JsonString(TraceRate(a.rate));  // "nan", "inf": JSON has no such numbers
            break;
        case CallArg::kList:
            if (!a.hasList) {  // null, or longer than a scan may be: as the trace shows it
                out += JsonString(a.value ? kUnreadList : "null");
                break;
            }
            out += '[';
            // The entries lie in the batch's shared words from listAt on; channels 0, 1 and 5
            // print as [0,1,5], and a list of no entries as [].
            for (uint32_t k = 0; k < a.listCount; ++k)
                AppendFormat(out, k ? ",%u" : "%u", batch.words[a.listAt + k]);
            out += ']';
            break;
        }
        out += ',';
    }
    if (r.bits)  // the resolution of the board described, for reading a sample's code back
        AppendFormat(out, "\"bits\":%u,", r.bits);
    // The status is printed in decimal: kOverrun, 0x0306, appears as 774.
    AppendFormat(out, "\"status\":%u}},\n", r.status);
}

}  // namespace kestro_sim
