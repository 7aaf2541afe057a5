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

bool TimelineWriter::Start(HANDLE timeline, HANDLE tap, int64_t origin, DWORD mainTid)
{
    m_timelineFile = timeline;
    m_tapFile = tap;
    if (m_timelineFile != INVALID_HANDLE_VALUE)
        m_events.Begin(origin, ProgramName(), mainTid);
    if (m_tapFile != INVALID_HANDLE_VALUE)
        m_tap.Begin();
    // The writer keeps the module loaded while it runs, like the event threads.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&TimelineWriter::ThreadMain),
                       &module);
    HANDLE thread = CreateThread(nullptr, 0, &TimelineWriter::ThreadMain, this, 0, nullptr);
    if (!thread) {
        Append(m_timelineFile, m_events.Text());
        Append(m_tapFile, m_tap.Text());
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

void TimelineWriter::WriteBatch()
{
    for (; m_next < m_batch.records.size(); ++m_next) {
        // Where the writer stands before each record, so that the exiting
        // thread can take a batch over from a writer ended in its middle.
        m_checkpoint = Checkpoint{m_events.Where(), m_tap.Where()};
        Format(m_batch.records[m_next]);
    }
    m_writing = true;
    Append(m_timelineFile, m_events.Text());
    Append(m_tapFile, m_tap.Text());
    m_batch.Clear();
    m_next = 0;
    m_checkpoint = Checkpoint{};
    m_writing = false;
}

void TimelineWriter::Format(const TimelineRecord& record)
{
    if (m_timelineFile != INVALID_HANDLE_VALUE)
        m_events.Add(record, m_batch);
    if (m_tapFile == INVALID_HANDLE_VALUE)
        return;
    if (record.kind == TimelineRecord::kClosed)
        Reference(m_batch.boardSets[record.boardsAt]);
    else
        m_tap.Add(record, m_batch);
}

void TimelineWriter::Reference(const std::vector<Board>& boards)
{
    while (!m_tap.Reference(boards)) {
        Append(m_tapFile, m_tap.Text());
        m_checkpoint.tap = TapRows::Mark{};
    }
}

void TimelineWriter::Append(HANDLE file, std::string& text)
{
    if (file != INVALID_HANDLE_VALUE && !text.empty()) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    text.clear();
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
    if (m_busy) {
        if (m_writing) {  // its text is written: the batch is done
            m_events.Text().clear();
            m_tap.Text().clear();
            m_batch.Clear();
            m_next = 0;
        } else {
            m_events.Restore(m_checkpoint.events);
            m_tap.Restore(m_checkpoint.tap);
        }
        WriteBatch();
    }
    std::swap(m_pending, m_batch);
    m_next = 0;
    WriteBatch();
    if (m_tapFile != INVALID_HANDLE_VALUE && m_tap.HasSpans() && boards)
        Reference(*boards);
    Append(m_tapFile, m_tap.Text());
    ReleaseSRWLockExclusive(&m_lock);
}

}  // namespace kestro_sim
