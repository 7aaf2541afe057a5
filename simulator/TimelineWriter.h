// TimelineWriter.h - the queue of a run's records and the thread that
// formats and writes them, at least every 50 ms, as the timeline's events
// and the tap's rows. At the end of the process what is still queued is
// written by the exiting thread, which takes over a batch that the writer
// left in its middle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/Hold.h"
#include "simulator/TapRows.h"
#include "simulator/TimelineEvents.h"
#include "simulator/TimelineRecord.h"

namespace kestro_sim {

class TimelineWriter {
public:
    TimelineWriter() = default;
    TimelineWriter(const TimelineWriter&) = delete;
    TimelineWriter& operator=(const TimelineWriter&) = delete;

    // Takes the files (either may be INVALID_HANDLE_VALUE), writes their
    // starts and starts the thread. Times count from `origin` (ticks), and
    // `mainTid` is the thread named "main". False: no thread, and what the
    // files hold is their start.
    bool Start(HANDLE timeline, HANDLE tap, int64_t origin, DWORD mainTid);
    bool HasTap() const { return m_tapFile != INVALID_HANDLE_VALUE; }

    // Queues `record`, from the calling thread, with the pool data that
    // `fill(batch, record)` adds under the queue's lock. Returns the number
    // of records queued so far, this one included.
    template <class Fill>
    uint64_t Queue(TimelineRecord& record, Fill&& fill)
    {
        record.tid = GetCurrentThreadId();
        Hold hold(&m_lock);
        fill(m_pending, record);
        m_pending.records.push_back(record);
        return ++m_pushed;
    }
    uint64_t Queue(TimelineRecord& record)
    {
        return Queue(record, [](TimelineBatch&, TimelineRecord&) {});
    }

    // Returns once the first `through` records are written, or the exiting
    // thread has taken over, or `seconds` have passed.
    void WaitWritten(uint64_t through, int64_t seconds);

    // At the end of the process, on the exiting thread: writes what is
    // queued, and the reference rows of a driver never closed (from
    // `boards`, if it could copy them). Other threads may not all have ended
    // yet (under Wine), so it waits at most a second for the writer's
    // current batch, and for no thread.
    void FinishAtExit(const std::vector<Board>* boards);

private:
    static DWORD WINAPI ThreadMain(void* param);
    void Loop();
    // Formats m_batch from m_next on and writes it.
    void WriteBatch();
    void Format(const TimelineRecord& record);
    void Reference(const std::vector<Board>& boards);
    static void Append(HANDLE file, std::string& text);

    SRWLOCK m_lock = SRWLOCK_INIT;
    TimelineBatch m_pending;   // m_lock: filled by the callers
    uint64_t m_pushed = 0;     // m_lock: records queued so far
    uint64_t m_written = 0;    // m_lock: of those, the ones written
    bool m_finishing = false;  // m_lock: the exiting thread has taken over
    bool m_busy = false;       // m_lock: the writer works on m_batch

    // The writer's own state, also used at the end of the process.
    HANDLE m_timelineFile = INVALID_HANDLE_VALUE;
    HANDLE m_tapFile = INVALID_HANDLE_VALUE;
    TimelineEvents m_events;
    TapRows m_tap;
    TimelineBatch m_batch;
    struct Checkpoint {
        TimelineEvents::Mark events;
        TapRows::Mark tap;
    };
    size_t m_next = 0;                // the record of m_batch it formats
    Checkpoint m_checkpoint;          // where it stood before that record
    volatile bool m_writing = false;  // the formatted text is being written
};

}  // namespace kestro_sim
