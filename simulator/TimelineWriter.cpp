// TimelineWriter.cpp - the writer thread, its batches, and the exiting
// thread's takeover.
#include "simulator/TimelineWriter.h"

#include <algorithm>

#include "simulator/Clock.h"
#include "simulator/Say.h"

namespace kestro_sim {

namespace {

constexpr DWORD kFlushMs = 50;  // the longest a record waits to be written
// The queue's bound, far beyond what a run queues between two batches: a
// writer that does not run costs the callers at most this much memory
// (about 20 MB of records and 16 MB of samples), then records are dropped.
constexpr size_t kMaxQueuedRecords = 1u << 16;
constexpr size_t kMaxQueuedSamples = 1u << 22;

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

}  // namespace

void BatchWriter::Open(const OutputFile& timeline, const OutputFile& tap, int64_t origin, DWORD mainTid,
                       const std::string& program)
{
    m_timeline.file = timeline.handle;
    m_timeline.role = "timeline";
    m_timeline.path = timeline.path;
    m_origin = origin;
    m_program = program;
    m_mainTid = mainTid;
    m_tapOut.file = tap.handle;
    m_tapOut.role = "tap";
    m_tapOut.path = tap.path;
    // (Said to the user when it was refused.)
    if (tap.openError != 0) {
        m_tapOut.said = true;
        m_tapOut.Lose(tap.openError, origin, origin, 0);
    }
    if (m_timeline.file != INVALID_HANDLE_VALUE)
        m_events.Begin(origin, program, mainTid);
    if (m_tapOut.file != INVALID_HANDLE_VALUE)
        m_tap.Begin();
    Begin();
}

void BatchWriter::Publish(size_t record)
{
    const int next = 1 - m_published.load(std::memory_order_relaxed);
    m_checkpoints[next] = Checkpoint{record, m_events.Where(), m_tap.Where(), m_timeline.bytes, m_tapOut.bytes};
    m_published.store(next, std::memory_order_release);
}

void BatchWriter::Begin()
{
    m_next = 0;
    Publish(0);
}

bool BatchWriter::Step()
{
    Publish(m_next);
    // (Beyond the end only when taken over from a writer ended as it cleared
    // the batch it had written.)
    if (m_next >= m_batch.records.size()) {
        const int64_t from = BatchFrom(), to = BatchTo();
        WriteTimeline(from, to);
        WriteTap(from, to);
        TellLosses(false);
        m_batch.Clear();
        Begin();
        return false;
    }
    const TimelineRecord& record = m_batch.records[m_next];
    // A close's events are its thread's name only, which a second time
    // leaves as it was: a close made in parts comes here once per part.
    if (m_timeline.file != INVALID_HANDLE_VALUE)
        m_events.Add(record, m_batch);
    if (m_tapOut.file != INVALID_HANDLE_VALUE) {
        if (record.kind != TimelineRecord::kClosed) {
            m_tap.Add(record, m_batch);
        } else if (!m_tap.Reference(m_batch.boardSets[record.boardsAt])) {
            // The part made is written; the next step goes on after it.
            Publish(m_next);
            WriteTap(BatchFrom(), BatchTo());
            return true;
        }
    }
    ++m_next;
    return true;
}

void BatchWriter::TakeOver()
{
    const Checkpoint c = m_checkpoints[m_published.load(std::memory_order_acquire)];
    m_events.Restore(c.events);
    m_tap.Restore(c.tap);
    m_timeline.DropWritten(c.timelineBytes, c.events.text, m_events.Text());
    m_tapOut.DropWritten(c.tapBytes, c.tap.text, m_tap.Text());
    m_next = c.record;
    WriteBatch();
}

void BatchWriter::CloseSpans(const std::vector<Board>* boards)
{
    const int64_t now = ClockTicks();
    if (m_tapOut.file != INVALID_HANDLE_VALUE && m_tap.HasSpans() && boards) {
        while (!m_tap.Reference(*boards))
            WriteTap(now, now);
    }
    WriteTap(now, now);
    TellLosses(true);
    WriteTimeline(now, now);
}

void BatchWriter::WriteTimeline(int64_t from, int64_t to)
{
    bool whole = false;
    if (m_events.Text().empty() || m_timeline.OpenArray()) {
        whole = m_timeline.Append(m_events.Text(), from, to);
    } else {  // written after the bracket, the text would not be JSON
        m_timeline.Lose(GetLastError(), from, to, m_events.Text().size());
        m_events.Text().clear();
    }
    m_events.Written(whole);
    if (!whole && m_timeline.bytes == 0)
        m_events.Begin(m_origin, m_program, m_mainTid);
    m_timeline.CloseArray();
}

void BatchWriter::WriteTap(int64_t from, int64_t to)
{
    if (!m_tapOut.Append(m_tap.Text(), from, to) && m_tapOut.bytes == 0)
        m_tap.Begin();
}

int64_t BatchWriter::BatchFrom() const
{
    for (const TimelineRecord& r : m_batch.records) {
        if (r.ended != 0)
            return r.ended;
    }
    return ClockTicks();
}

int64_t BatchWriter::BatchTo() const
{
    for (auto r = m_batch.records.rbegin(); r != m_batch.records.rend(); ++r) {
        if (r->ended != 0)
            return r->ended;
    }
    return ClockTicks();
}

void BatchWriter::TellLosses(bool all)
{
    if (m_timeline.file == INVALID_HANDLE_VALUE || (m_timeline.losing && !all))
        return;
    for (Output* o : {&m_timeline, &m_tapOut}) {
        if (all && o->losing) {  // it lost everything to the end
            o->loss.to = ClockTicks();
            o->ended.push_back(o->loss);
            o->losing = false;
        }
        for (const Loss& loss : o->ended)
            m_events.WriteLost(o->role, o->path, SystemReason(loss.error), loss.from, loss.to, loss.bytes);
        o->ended.clear();
    }
}

bool BatchWriter::Output::Append(std::string& text, int64_t from, int64_t to)
{
    if (file == INVALID_HANDLE_VALUE || text.empty()) {
        text.clear();
        return true;
    }
    size_t done = 0;
    DWORD error = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr)) {
            error = GetLastError();
            break;
        }
        if (written == 0) {  // a write that takes nothing and says nothing
            error = ERROR_WRITE_FAULT;
            break;
        }
        done += written;
    }
    if (done == text.size()) {
        bytes += done;
        if (losing) {
            ended.push_back(loss);
            losing = false;
        }
    } else {
        LARGE_INTEGER at = {};
        at.QuadPart = static_cast<LONGLONG>(bytes);
        if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
            SetEndOfFile(file);
        Lose(error, from, to, text.size());
    }
    const bool whole = done == text.size();
    text.clear();
    return whole;
}

namespace {

// Writes `text` at `at` of `file`, then leaves the file pointer at `end`.
bool WriteAt(HANDLE file, uint64_t at, const char* text, DWORD length, uint64_t end)
{
    LARGE_INTEGER where = {};
    where.QuadPart = static_cast<LONGLONG>(at);
    DWORD written = 0;
    const bool ok = SetFilePointerEx(file, where, nullptr, FILE_BEGIN) &&
                    WriteFile(file, text, length, &written, nullptr) && written == length;
    where.QuadPart = static_cast<LONGLONG>(end);
    return SetFilePointerEx(file, where, nullptr, FILE_BEGIN) && ok;
}

}  // namespace

void BatchWriter::Output::CloseArray()
{
    // (A file of its start alone still ends with an event's ",\n": the
    // process's name.) Only a file on a disk can be written back into; a
    // pipe stays open. Marked closed before the write, so that one cut
    // short is put right by the next OpenArray. A close that fails leaves
    // the array open, which a reader of the array form still reads.
    if (file == INVALID_HANDLE_VALUE || closed || bytes < 4 || GetFileType(file) != FILE_TYPE_DISK)
        return;
    closed = true;
    WriteAt(file, bytes - 2, "\n]\n", 3, bytes);
}

bool BatchWriter::Output::OpenArray()
{
    if (file == INVALID_HANDLE_VALUE || !closed)
        return true;
    if (WriteAt(file, bytes - 2, ",\n", 2, bytes) && SetEndOfFile(file))
        closed = false;
    return !closed;
}

void BatchWriter::Output::Lose(DWORD error, int64_t from, int64_t to, uint64_t lost)
{
    if (!losing) {
        losing = true;
        loss = Loss{from, to, error, 0};
        if (!said) {
            said = true;
            Say("Kestro simulator: cannot write the " + std::string(role) + " " + path + ": " + SystemReason(error) +
                "; what it loses is marked in the timeline");
        }
    }
    loss.to = to;
    loss.error = error;
    loss.bytes += lost;
}

void BatchWriter::Output::DropWritten(uint64_t before, size_t length, std::string& text)
{
    // The file's own position says how much of a begun write it holds; an
    // output without one (a pipe) is taken to hold none of it.
    LARGE_INTEGER zero = {}, at = {};
    uint64_t held = 0;
    if (file != INVALID_HANDLE_VALUE && SetFilePointerEx(file, zero, &at, FILE_CURRENT) &&
        static_cast<uint64_t>(at.QuadPart) > before)
        held = std::min<uint64_t>(static_cast<uint64_t>(at.QuadPart) - before, length);
    if (text.size() < length) {  // cleared after its write: all of it is there
        text.clear();
        held = length;
    }
    text.erase(0, static_cast<size_t>(held));
    bytes = before + held;
}

bool TimelineWriter::Start(const OutputFile& timeline, const OutputFile& tap, int64_t origin, DWORD mainTid)
{
    m_files.Open(timeline, tap, origin, mainTid, ProgramName());
    // The writer keeps the module loaded while it runs, like the event threads.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&TimelineWriter::ThreadMain),
                       &module);
    m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = m_wake ? CreateThread(nullptr, 0, &TimelineWriter::ThreadMain, this, 0, nullptr) : nullptr;
    if (!thread) {
        m_files.WriteBatch();
        return false;
    }
    // Below the threads whose timing it shows: a run's own calls and
    // callbacks come first on a busy machine.
    SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
    m_thread = thread;
    return true;
}

bool TimelineWriter::Admits(const TimelineRecord& record)
{
    const size_t samples = record.kind == TimelineRecord::kDelivery && HasTap() ? record.count : 0;
    if (m_pending.records.size() < kMaxQueuedRecords && m_pending.samples.size() + samples <= kMaxQueuedSamples) {
        // Half full: the writer is woken rather than left to its interval.
        if (!m_woken && (m_pending.records.size() >= kMaxQueuedRecords / 2 ||
                         m_pending.samples.size() + samples >= kMaxQueuedSamples / 2)) {
            m_woken = true;
            SetEvent(m_wake);
        }
        return true;
    }
    if (m_dropped == 0)
        m_firstDrop = ClockTicks();
    ++m_dropped;
    if (record.kind == TimelineRecord::kDelivery)
        m_droppedSamples += record.count;
    return false;
}

void TimelineWriter::TakeQueue()
{
    // The pools keep their room from one turn to the next, so a steady run
    // allocates nothing here.
    std::swap(m_pending, m_files.Batch());
    if (m_dropped > 0) {
        TimelineRecord dropped;
        dropped.kind = TimelineRecord::kDropped;
        dropped.tid = GetCurrentThreadId();
        dropped.ended = m_firstDrop;
        dropped.block = m_dropped;
        dropped.count = static_cast<uint32_t>(std::min<uint64_t>(m_droppedSamples, UINT32_MAX));
        m_files.Batch().records.push_back(dropped);
        m_dropped = 0;
        m_droppedSamples = 0;
    }
    m_files.Begin();
}

void TimelineWriter::WaitWritten(uint64_t through, int64_t seconds)
{
    if (InterlockedIncrement(&m_waiters) == 1)
        SetThreadPriority(m_thread, THREAD_PRIORITY_HIGHEST);
    const int64_t deadline = ClockTicks() + seconds * ClockFrequency();
    {
        Hold hold(&m_lock);
        m_woken = true;
        SetEvent(m_wake);
        for (;;) {
            const int64_t left = deadline - ClockTicks();
            if (m_written >= through || m_finishing || left <= 0)
                break;
            const DWORD ms = static_cast<DWORD>(std::min<int64_t>(left * 1000 / ClockFrequency() + 1, 1000));
            SleepConditionVariableSRW(&m_batchDone, &m_lock, ms, 0);
        }
    }
    if (InterlockedDecrement(&m_waiters) == 0)
        SetThreadPriority(m_thread, THREAD_PRIORITY_LOWEST);
}

DWORD WINAPI TimelineWriter::ThreadMain(void* param)
{
    static_cast<TimelineWriter*>(param)->Loop();
    return 0;
}

void TimelineWriter::Loop()
{
    for (;;) {
        // Its interval, unless a close or a filling queue wakes it sooner
        // (the callers' side otherwise has nothing to signal). It waits
        // without the lock, so a writer ended there at the end of the
        // process leaves the lock free.
        WaitForSingleObject(m_wake, kFlushMs);
        AcquireSRWLockExclusive(&m_lock);
        m_woken = false;
        if (m_finishing) {  // the exiting thread writes the rest
            ReleaseSRWLockExclusive(&m_lock);
            return;
        }
        TakeQueue();
        const uint64_t through = m_pushed;
        m_busy = true;
        ReleaseSRWLockExclusive(&m_lock);
        m_files.WriteBatch();
        AcquireSRWLockExclusive(&m_lock);
        m_busy = false;
        m_written = through;
        WakeAllConditionVariable(&m_batchDone);
        ReleaseSRWLockExclusive(&m_lock);
    }
}

void TimelineWriter::FinishAtExit(const std::vector<Board>* boards)
{
    // Other threads end at process exit, but on some systems not all at once:
    // the writer may still finish the batch it has (a bounded wait for that,
    // not for the thread to end), or may have ended in the middle of it,
    // which is then taken over from its last checkpoint at once. A lock
    // never released (its holder ended under it) leaves the rest unwritten.
    // A writer that still runs does so at the top, to end its batch soon; one
    // that has not ended it within the second is left to it, and nothing is
    // written beside it. It is never suspended for a takeover: stopped
    // inside the heap's lock, it would hang every allocation of the
    // takeover, and so the process's end.
    SetThreadPriority(m_thread, THREAD_PRIORITY_HIGHEST);
    const int64_t deadline = ClockTicks() + ClockFrequency();
    bool locked = false, ended = false;
    for (;;) {
        locked = TryAcquireSRWLockExclusive(&m_lock) != 0;
        ended = WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0;
        if ((locked && (!m_busy || ended)) || ClockTicks() > deadline)
            break;
        if (locked)
            ReleaseSRWLockExclusive(&m_lock);
        Sleep(1);
    }
    if (!locked)
        return;
    if (m_busy && !ended) {
        SetEvent(m_wake);  // what is still queued then follows at once
        ReleaseSRWLockExclusive(&m_lock);
        return;
    }
    m_finishing = true;
    if (m_busy)
        m_files.TakeOver();
    TakeQueue();
    m_files.WriteBatch();
    m_files.CloseSpans(boards);
    ReleaseSRWLockExclusive(&m_lock);
}

}  // namespace kestro_sim
