// Timeline.cpp - the records of a run, their queue, and the thread that
// writes them as the timeline's events and the tap's rows.
#include "simulator/Timeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "simulator/Clock.h"
#include "simulator/Hold.h"
#include "simulator/JsonText.h"

namespace kestro_sim {

namespace {

constexpr DWORD kFlushMs = 50;                 // the longest a record waits to be written
constexpr double kReferenceStep = 20e-6;       // seconds between reference rows, at least
constexpr double kMaxReferenceRows = 1000000;  // per channel and close
constexpr int64_t kCloseWaitSeconds = 10;      // the longest a close waits for its records to be written

HANDLE CreateOutput(const std::string& path)
{
    if (path.empty())
        return INVALID_HANDLE_VALUE;
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The program's file name without its folder and extension, in UTF-8.
std::string ProgramName()
{
    wchar_t path[4096];
    DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    std::wstring name(path, n);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0)
        name.erase(dot);
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), &text[0], bytes, nullptr, nullptr);
    return text;
}

void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0)
        out.append(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

// Appends one tap row, "time,board,channel,volts,source", the time with 9
// decimals and the volts with 9 significant digits, as "%.9f" and "%.9g"
// would write them but several times faster, and the same on every runtime
// ("inf" and "nan" included).
void AppendTapRow(std::string& out, double time, unsigned board, unsigned channel, double volts, const char* source)
{
    // Each field gets room of its own: a number never runs into the next.
    char fields[4][64];
    std::to_chars_result r[4] = {
        std::to_chars(fields[0], fields[0] + sizeof fields[0], time, std::chars_format::fixed, 9),
        std::to_chars(fields[1], fields[1] + sizeof fields[1], board),
        std::to_chars(fields[2], fields[2] + sizeof fields[2], channel),
        std::to_chars(fields[3], fields[3] + sizeof fields[3], volts, std::chars_format::general, 9),
    };
    for (const std::to_chars_result& field : r)
        if (field.ec != std::errc())
            return;  // only a time beyond any run's length has no room: not a row to write
    for (int k = 0; k < 4; ++k) {
        out.append(fields[k], r[k].ptr);
        out += ',';
    }
    out += source;
    out += '\n';
}

}  // namespace

void Timeline::Batch::Clear()
{
    records.clear();
    samples.clear();
    words.clear();
    texts.clear();
    boardSets.clear();
}

int64_t Timeline::CallBegins(const std::string& timelinePath, const std::string& tapPath)
{
    const int64_t now = ClockTicks();
    if (m_started)  // set once, at the end of the first call's work here
        return now;
    Hold hold(&m_lock);
    if (m_started)
        return now;
    Start(now, timelinePath, tapPath);
    m_started = true;
    return now;
}

void Timeline::Start(int64_t now, const std::string& timelinePath, const std::string& tapPath)
{
    m_origin = now;
    m_pid = GetCurrentProcessId();
    m_mainTid = GetCurrentThreadId();
    m_timeline = CreateOutput(timelinePath);
    m_tap = CreateOutput(tapPath);
    if (m_timeline == INVALID_HANDLE_VALUE && m_tap == INVALID_HANDLE_VALUE)
        return;
    if (m_timeline != INVALID_HANDLE_VALUE) {
        m_timelineText = "[\n";
        AppendFormat(m_timelineText,
                     "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":%lu,\"tid\":%lu,\"args\":{\"name\":", m_pid,
                     m_mainTid);
        m_timelineText += JsonString(ProgramName()) + "}},\n";
        NameThread(m_mainTid, "main");
    }
    if (m_tap != INVALID_HANDLE_VALUE)
        m_tapText = "time_s,board,channel,volts,source\n";
    // The writer keeps the module loaded while it runs, like the event threads.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Timeline::WriterMain),
                       &module);
    HANDLE thread = CreateThread(nullptr, 0, &Timeline::WriterMain, this, 0, nullptr);
    if (thread) {
        // Below the threads whose timing it shows: a run's own calls and
        // callbacks come first on a busy machine.
        SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
        CloseHandle(thread);
    }
    // Without its writer nothing is queued: what the files hold is their start.
    m_active = thread != nullptr;
    if (!m_active) {
        Append(m_timeline, m_timelineText);
        Append(m_tap, m_tapText);
    }
}

void Timeline::Push(Record& record)
{
    record.tid = GetCurrentThreadId();
    m_pending.records.push_back(record);
    ++m_pushed;
}

void Timeline::Queue(Record& record)
{
    Hold hold(&m_lock);
    Push(record);
}

void Timeline::Call(const char* name, int64_t began, uint16_t status, std::initializer_list<CallArg> args,
                    const char* modelName)
{
    if (!m_active)
        return;
    Record r;
    r.kind = Record::kCall;
    r.name = name;
    r.began = began;
    r.ended = ClockTicks();
    r.status = status;
    if (modelName && status == kOk) {  // what the call wrote; nothing else of the program's buffer is read
        r.hasModel = true;
        r.modelLength = static_cast<uint8_t>(strnlen(modelName, kModelNameSize));
        std::memcpy(r.model, modelName, r.modelLength);
    }
    Hold hold(&m_lock);
    for (const CallArg& a : args) {
        if (r.argCount == sizeof r.args / sizeof r.args[0])
            break;
        Record::Arg& to = r.args[r.argCount++];
        to = Record::Arg{a.name, a.kind, a.value, a.rate, false, 0, 0};
        // A list is copied as far as the driver reads it: never beyond a scan's length.
        if (a.kind == CallArg::kList && a.list && a.count <= kMaxScanEntries) {
            to.hasList = true;
            to.listAt = static_cast<uint32_t>(m_pending.words.size());
            to.listCount = a.count;
            m_pending.words.insert(m_pending.words.end(), a.list, a.list + a.count);
        }
    }
    Push(r);
}

void Timeline::Opened(int64_t began)
{
    if (!m_active)
        return;
    Hold hold(&m_lock);
    m_signalOffset = TicksToSeconds(began - m_origin);
}

void Timeline::Closed(std::vector<Board> boards)
{
    if (!m_active)
        return;
    Record r;
    r.kind = Record::kClosed;
    r.ended = ClockTicks();
    uint64_t through = 0;
    {
        Hold hold(&m_lock);
        r.textAt = static_cast<uint32_t>(m_pending.boardSets.size());
        m_pending.boardSets.push_back(std::move(boards));
        Push(r);
        through = m_pushed;
    }
    // A program usually ends right after its close, and what the end of a
    // process can still write is only what its other threads left it. So
    // the close returns once the writer has written everything up to it,
    // the signal's rows included (a close is no part of a run's timing).
    const int64_t deadline = ClockTicks() + kCloseWaitSeconds * ClockFrequency();
    for (;;) {
        {
            Hold hold(&m_lock);
            if (m_written >= through || m_finishing)
                return;
        }
        if (ClockTicks() > deadline)
            return;
        Sleep(1);
    }
}

void Timeline::Problem(const std::string& message)
{
    if (!m_active)
        return;
    Record r;
    r.kind = Record::kProblem;
    r.ended = ClockTicks();
    Hold hold(&m_lock);
    r.textAt = static_cast<uint32_t>(m_pending.texts.size());
    m_pending.texts.push_back(message);
    Push(r);
}

void Timeline::CallbackBegins(uint16_t board)
{
    if (!m_active)
        return;
    Record r;
    r.kind = Record::kCallbackBegins;
    r.board = board;
    Queue(r);
}

void Timeline::CallbackEnded(uint16_t board, uint64_t block, int64_t dueTicks, int64_t beganTicks)
{
    if (!m_active)
        return;
    Record r;
    r.kind = Record::kCallback;
    r.board = board;
    r.block = block;
    r.dueTicks = dueTicks;
    r.began = beganTicks;
    r.ended = ClockTicks();
    Queue(r);
}

void Timeline::FiniteStarted(uint16_t board, int64_t lastDueTicks)
{
    if (!m_active)
        return;
    Record r;
    r.kind = Record::kFiniteDue;
    r.board = board;
    r.dueTicks = lastDueTicks;
    Queue(r);
}

void Timeline::Delivered(const Engine::Delivery& d)
{
    if (!m_active)
        return;
    Record r;
    r.kind = Record::kDelivery;
    r.board = d.board;
    r.ended = ClockTicks();
    r.count = d.count;
    r.first = d.first;
    r.t0 = d.t0;
    r.secondsPerSample = d.secondsPerSample;
    r.entries = static_cast<uint32_t>(d.entries);
    Hold hold(&m_lock);
    r.offset = m_signalOffset;
    r.samplesAt = static_cast<uint32_t>(m_pending.samples.size());
    if (m_tap != INVALID_HANDLE_VALUE)
        m_pending.samples.insert(m_pending.samples.end(), d.samples, d.samples + d.count);
    r.channelsAt = static_cast<uint32_t>(m_pending.words.size());
    m_pending.words.insert(m_pending.words.end(), d.channels, d.channels + d.entries);
    Push(r);
}

DWORD WINAPI Timeline::WriterMain(void* param)
{
    static_cast<Timeline*>(param)->WriterLoop();
    return 0;
}

void Timeline::WriterLoop()
{
    for (;;) {
        // A plain sleep, not a wait that a caller would have to end: the
        // callers' side then has nothing to signal.
        Sleep(kFlushMs);
        AcquireSRWLockExclusive(&m_lock);
        if (m_finishing) {  // the exiting thread writes the rest
            ReleaseSRWLockExclusive(&m_lock);
            return;
        }
        // The pools keep their room from one turn to the next, so a steady
        // run allocates nothing here.
        std::swap(m_pending, m_batch);
        const uint64_t through = m_pushed;
        m_busy = true;
        ReleaseSRWLockExclusive(&m_lock);
        WriteBatch();
        AcquireSRWLockExclusive(&m_lock);
        m_busy = false;
        m_written = through;
        ReleaseSRWLockExclusive(&m_lock);
    }
}

void Timeline::WriteBatch()
{
    for (; m_next < m_batch.records.size(); ++m_next) {
        // Where the writer stands before each record, so that the exiting
        // thread can take a batch over from a writer ended in its middle.
        m_checkpoint = Checkpoint{m_timelineText.size(), m_tapText.size(), m_total, m_named.size()};
        Format(m_batch.records[m_next]);
    }
    m_writing = true;
    Append(m_timeline, m_timelineText);
    Append(m_tap, m_tapText);
    m_batch.Clear();
    m_next = 0;
    m_checkpoint = Checkpoint{};
    m_writing = false;
}

void Timeline::Append(HANDLE file, std::string& text)
{
    if (file != INVALID_HANDLE_VALUE && !text.empty()) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    text.clear();
}

std::string Timeline::Stamp(int64_t ticks) const
{
    return Micros(ticks - m_origin);
}

std::string Timeline::Micros(int64_t ticks)
{
    double us = std::max(0.0, TicksToSeconds(ticks) * 1e6);
    char text[64];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, us, std::chars_format::fixed, 3);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("0.000");
}

void Timeline::NameThread(DWORD tid, const std::string& name)
{
    if (std::find(m_named.begin(), m_named.end(), tid) != m_named.end())
        return;
    m_named.push_back(tid);
    AppendFormat(m_timelineText,
                 "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":%lu,\"tid\":%lu,\"args\":{\"name\":", m_pid, tid);
    m_timelineText += JsonString(name) + "}},\n";
}

void Timeline::Format(const Record& r)
{
    const bool timeline = m_timeline != INVALID_HANDLE_VALUE;
    if (timeline && r.kind != Record::kCallbackBegins)
        NameThread(r.tid, "thread " + std::to_string(r.tid));
    std::string& out = m_timelineText;
    switch (r.kind) {
    case Record::kCall: {
        if (!timeline)
            break;
        out += "{\"name\":\"";
        out += r.name;
        out += "\",\"cat\":\"call\",\"ph\":\"X\",\"ts\":" + Stamp(r.began) + ",\"dur\":" + Micros(r.ended - r.began);
        AppendFormat(out, ",\"pid\":%lu,\"tid\":%lu,\"args\":{", m_pid, r.tid);
        for (uint8_t i = 0; i < r.argCount; ++i) {
            const Record::Arg& a = r.args[i];
            AppendFormat(out, "\"%s\":", a.name);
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
                for (uint32_t k = 0; k < a.listCount; ++k)
                    AppendFormat(out, k ? ",%u" : "%u", m_batch.words[a.listAt + k]);
                out += ']';
                break;
            }
            out += ',';
        }
        AppendFormat(out, "\"status\":%u}},\n", r.status);
        break;
    }
    case Record::kDelivery: {
        m_total += r.count;
        if (timeline)
            AppendFormat(out,
                         "{\"name\":\"samples delivered\",\"ph\":\"C\",\"ts\":%s,\"pid\":%lu,\"tid\":%lu,"
                         "\"args\":{\"samples\":%llu}},\n",
                         Stamp(r.ended).c_str(), m_pid, r.tid, static_cast<unsigned long long>(m_total));
        if (m_tap == INVALID_HANDLE_VALUE || r.count == 0 || r.entries == 0)
            break;
        const double base = r.offset + r.t0;
        for (uint32_t e = 0; e < r.entries && e < r.count; ++e) {
            // The span of each channel: its first and last sample in this fetch.
            uint64_t firstOf = r.first + e;
            uint64_t lastOf = r.first + e + (r.count - 1 - e) / r.entries * r.entries;
            uint16_t channel = m_batch.words[r.channelsAt + (firstOf % r.entries)];
            double from = base + static_cast<double>(firstOf) * r.secondsPerSample;
            double to = base + static_cast<double>(lastOf) * r.secondsPerSample;
            auto span = std::find_if(m_spans.begin(), m_spans.end(),
                                     [&](const Span& s) { return s.board == r.board && s.channel == channel; });
            if (span == m_spans.end())
                m_spans.push_back(Span{r.board, channel, from, to, r.offset});
            else
                span->last = std::max(span->last, to);
        }
        for (uint32_t i = 0; i < r.count; ++i) {
            uint64_t j = r.first + i;
            AppendTapRow(m_tapText, base + static_cast<double>(j) * r.secondsPerSample, r.board,
                         m_batch.words[r.channelsAt + j % r.entries],
                         static_cast<double>(m_batch.samples[r.samplesAt + i]), "program");
        }
        break;
    }
    case Record::kCallbackBegins:
        if (timeline)
            NameThread(r.tid, "event thread (board " + std::to_string(r.board) + ")");
        break;
    case Record::kCallback:
        if (!timeline)
            break;
        AppendFormat(out,
                     "{\"name\":\"due\",\"cat\":\"block\",\"ph\":\"i\",\"s\":\"t\",\"ts\":%s,\"pid\":%lu,\"tid\":%lu,"
                     "\"args\":{\"board\":%u,\"block\":%llu}},\n",
                     Stamp(r.dueTicks).c_str(), m_pid, r.tid, r.board, static_cast<unsigned long long>(r.block));
        AppendFormat(out,
                     "{\"name\":\"callback\",\"cat\":\"callback\",\"ph\":\"X\",\"ts\":%s,\"dur\":%s,\"pid\":%lu,"
                     "\"tid\":%lu,\"args\":{\"board\":%u,\"block\":%llu,\"due\":%s}},\n",
                     Stamp(r.began).c_str(), Micros(r.ended - r.began).c_str(), m_pid, r.tid, r.board,
                     static_cast<unsigned long long>(r.block), Stamp(r.dueTicks).c_str());
        break;
    case Record::kFiniteDue:
        if (timeline)
            AppendFormat(out,
                         "{\"name\":\"due\",\"cat\":\"block\",\"ph\":\"i\",\"s\":\"t\",\"ts\":%s,\"pid\":%lu,"
                         "\"tid\":%lu,\"args\":{\"board\":%u,\"block\":0}},\n",
                         Stamp(r.dueTicks).c_str(), m_pid, r.tid, r.board);
        break;
    case Record::kProblem:
        if (!timeline)
            break;
        AppendFormat(out,
                     "{\"name\":\"board file problem\",\"cat\":\"problem\",\"ph\":\"i\",\"s\":\"t\",\"ts\":%s,"
                     "\"pid\":%lu,\"tid\":%lu,\"args\":{\"message\":",
                     Stamp(r.ended).c_str(), m_pid, r.tid);
        out += JsonString(m_batch.texts[r.textAt]) + "}},\n";
        break;
    case Record::kClosed:
        FormatReference(m_batch.boardSets[r.textAt]);
        break;
    }
}

void Timeline::FormatReference(const std::vector<Board>& boards)
{
    if (m_tap != INVALID_HANDLE_VALUE) {
        for (const Span& s : m_spans) {
            if (s.board >= boards.size() || s.channel >= boards[s.board].channels)
                continue;
            const Signal& signal = boards[s.board].SignalOf(s.channel);
            if (signal.wave == Wave::Counter)
                continue;  // a counter has no value of its own at a time
            const double length = s.last - s.first;
            const double step = std::max(kReferenceStep, length / (kMaxReferenceRows - 1));
            const uint64_t rows = static_cast<uint64_t>(std::floor(length / step)) + 1;
            for (uint64_t k = 0; k < rows; ++k) {
                double t = s.first + static_cast<double>(k) * step;
                AppendTapRow(m_tapText, t, s.board, s.channel, IdealValue(signal, t - s.offset), "signal");
                if (m_tapText.size() > (8u << 20)) {
                    Append(m_tap, m_tapText);  // a long span is written as it is made
                    m_checkpoint.tap = 0;
                }
            }
        }
    }
    m_spans.clear();
}

void Timeline::FinishAtExit(const std::vector<Board>* boards)
{
    if (!m_active)
        return;
    // Other threads end at process exit, but on some systems not all at once:
    // the writer may still finish the batch it has (a bounded wait for that,
    // not for the thread), or may have ended in the middle of it, which is
    // then taken over from the writer's last checkpoint. A lock never
    // released (its holder ended under it) leaves the rest unwritten.
    const int64_t deadline = ClockTicks() + ClockFrequency();
    bool locked = false;
    for (;;) {
        locked = TryAcquireSRWLockExclusive(&m_lock) != 0;
        if ((locked && !m_busy) || ClockTicks() > deadline)
            break;
        if (locked)
            ReleaseSRWLockExclusive(&m_lock);
        Sleep(1);
    }
    if (!locked)
        return;
    m_finishing = true;
    if (m_busy) {
        if (m_writing) {  // its text is written: the batch is done
            m_timelineText.clear();
            m_tapText.clear();
            m_batch.Clear();
            m_next = 0;
        } else {
            m_timelineText.resize(m_checkpoint.timeline);
            m_tapText.resize(m_checkpoint.tap);
            m_total = m_checkpoint.total;
            m_named.resize(m_checkpoint.named);
        }
        WriteBatch();
    }
    std::swap(m_pending, m_batch);
    m_next = 0;
    WriteBatch();
    if (!m_spans.empty() && boards)
        FormatReference(*boards);
    Append(m_tap, m_tapText);
    ReleaseSRWLockExclusive(&m_lock);
}

}  // namespace kestro_sim
