// TimelineWriter.cpp - the writer thread, its batches, and the exiting
// thread's takeover.
#include "simulator/TimelineWriter.h"

#include <algorithm>

#include "simulator/Clock.h"

namespace kestro_sim {

namespace {

constexpr DWORD kFlushMs = 50;  // the longest a record waits to be written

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

void BatchWriter::Open(HANDLE timeline, HANDLE tap, int64_t origin, DWORD mainTid, const std::string& program)
{
    m_timelineFile = timeline;
    m_tapFile = tap;
    if (m_timelineFile != INVALID_HANDLE_VALUE)
        m_events.Begin(origin, program, mainTid);
    if (m_tapFile != INVALID_HANDLE_VALUE)
        m_tap.Begin();
    Begin();
}

void BatchWriter::Publish(size_t record, bool written, const TapRows::Mark& tap)
{
    const int next = 1 - m_published.load(std::memory_order_relaxed);
    m_checkpoints[next] = Checkpoint{record, written, m_events.Where(), tap};
    m_published.store(next, std::memory_order_release);
}

void BatchWriter::Begin()
{
    m_next = 0;
    Publish(0, false, m_tap.Where());
}

bool BatchWriter::Step()
{
    if (m_next == m_batch.records.size()) {
        Publish(m_next, true, m_tap.Where());
        Append(m_timelineFile, m_events.Text());
        Append(m_tapFile, m_tap.Text());
        m_batch.Clear();
        Begin();
        return false;
    }
    Publish(m_next, false, m_tap.Where());
    const TimelineRecord& record = m_batch.records[m_next];
    // A close's events are its thread's name only, which a second time
    // leaves as it was: a close made in parts comes here once per part.
    if (m_timelineFile != INVALID_HANDLE_VALUE)
        m_events.Add(record, m_batch);
    if (m_tapFile != INVALID_HANDLE_VALUE) {
        if (record.kind != TimelineRecord::kClosed) {
            m_tap.Add(record, m_batch);
        } else if (!m_tap.Reference(m_batch.boardSets[record.boardsAt])) {
            // The part made is written, and a writer ended from here on
            // goes on after it.
            TapRows::Mark after = m_tap.Where();
            after.text = 0;
            Publish(m_next, false, after);
            Append(m_tapFile, m_tap.Text());
            return true;
        }
    }
    ++m_next;
    return true;
}

void BatchWriter::TakeOver()
{
    const Checkpoint c = m_checkpoints[m_published.load(std::memory_order_acquire)];
    if (c.written) {  // what it formatted is written: the batch is done
        m_events.Text().clear();
        m_tap.Text().clear();
        m_batch.Clear();
        Begin();
        return;
    }
    m_events.Restore(c.events);
    m_tap.Restore(c.tap);
    m_next = c.record;
    WriteBatch();
}

void BatchWriter::CloseSpans(const std::vector<Board>* boards)
{
    if (m_tapFile != INVALID_HANDLE_VALUE && m_tap.HasSpans() && boards) {
        while (!m_tap.Reference(*boards))
            Append(m_tapFile, m_tap.Text());
    }
    Append(m_timelineFile, m_events.Text());
    Append(m_tapFile, m_tap.Text());
}

void BatchWriter::Append(HANDLE file, std::string& text)
{
    if (file != INVALID_HANDLE_VALUE && !text.empty()) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    text.clear();
}

bool TimelineWriter::Start(HANDLE timeline, HANDLE tap, int64_t origin, DWORD mainTid)
{
    m_files.Open(timeline, tap, origin, mainTid, ProgramName());
    // The writer keeps the module loaded while it runs, like the event threads.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&TimelineWriter::ThreadMain),
                       &module);
    HANDLE thread = CreateThread(nullptr, 0, &TimelineWriter::ThreadMain, this, 0, nullptr);
    if (!thread) {
        m_files.WriteBatch();
        return false;
    }
    // Below the threads whose timing it shows: a run's own calls and
    // callbacks come first on a busy machine.
    SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
    CloseHandle(thread);
    return true;
}

void TimelineWriter::WaitWritten(uint64_t through, int64_t seconds)
{
    const int64_t deadline = ClockTicks() + seconds * ClockFrequency();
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

DWORD WINAPI TimelineWriter::ThreadMain(void* param)
{
    static_cast<TimelineWriter*>(param)->Loop();
    return 0;
}

void TimelineWriter::Loop()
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
        std::swap(m_pending, m_files.Batch());
        m_files.Begin();
        const uint64_t through = m_pushed;
        m_busy = true;
        ReleaseSRWLockExclusive(&m_lock);
        m_files.WriteBatch();
        AcquireSRWLockExclusive(&m_lock);
        m_busy = false;
        m_written = through;
        ReleaseSRWLockExclusive(&m_lock);
    }
}

void TimelineWriter::FinishAtExit(const std::vector<Board>* boards)
{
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
    if (m_busy)
        m_files.TakeOver();
    std::swap(m_pending, m_files.Batch());
    m_files.Begin();
    m_files.WriteBatch();
    m_files.CloseSpans(boards);
    ReleaseSRWLockExclusive(&m_lock);
}

}  // namespace kestro_sim
