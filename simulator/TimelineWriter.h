// TimelineWriter.h - the queue of a run's records and the thread that
// formats and writes them, at least every 50 ms, as the timeline's events
// and the tap's rows. At the end of the process what is still queued is
// written by the exiting thread, which takes over a batch that the writer
// left in its middle.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/Hold.h"
#include "simulator/TapRows.h"
#include "simulator/TimelineEvents.h"
#include "simulator/TimelineRecord.h"

namespace kestro_sim {

// A file the run's records go to: its handle (INVALID_HANDLE_VALUE: none),
// its path, and the error that kept it from being created (0: none).
struct OutputFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path;
    DWORD openError = 0;
};

// The files and what is formatted for them: a batch of records is formatted
// and written one step at a time, with a checkpoint before each step, so
// that another thread can take the batch over from a writer that ended at
// any point of it and write each row once.
class BatchWriter {
public:
    // Takes the files (either may have no handle) and formats their starts:
    // times count from `origin` (ticks), and `mainTid` is the thread named
    // "main" in the process named `program`. A file that could not be
    // created loses the whole run, which the timeline tells at its end.
    void Open(const OutputFile& timeline, const OutputFile& tap, int64_t origin, DWORD mainTid,
              const std::string& program);
    bool HasTap() const { return m_tapOut.file != INVALID_HANDLE_VALUE; }

    // The batch it writes: filled (or swapped in) only while no batch is
    // under way, followed by Begin().
    TimelineBatch& Batch() { return m_batch; }
    void Begin();
    // Formats the next record, or the next part of a long close's reference
    // rows (and writes that part); at the batch's end writes what it
    // formatted and clears the batch. False once the batch is written.
    bool Step();
    void WriteBatch()
    {
        while (Step()) {
        }
    }
    // Goes back to the last checkpoint of a writer that ended in the middle
    // of the batch, and writes the rest of it.
    void TakeOver();
    // Writes the reference rows of spans not yet closed, from `boards`, and
    // what else is formatted.
    void CloseSpans(const std::vector<Board>* boards);

private:
    // What a writer ended at any point leaves to be done: the record it is
    // on, how far the texts were formatted, and how long each file was
    // before a write of them began (a write may have reached its file in
    // whole, in part or not at all).
    struct Checkpoint {
        size_t record = 0;
        TimelineEvents::Mark events;
        TapRows::Mark tap;
        uint64_t timelineBytes = 0, tapBytes = 0;
    };
    void Publish(size_t record);
    // A file's text that did not reach it: the records' times from the first
    // to the last text lost, and the system's error.
    struct Loss {
        int64_t from = 0, to = 0;
        DWORD error = 0;
        uint64_t bytes = 0;
    };
    struct Output {
        HANDLE file = INVALID_HANDLE_VALUE;
        const char* role = "";  // "timeline" or "tap", in what is said
        std::string path;
        uint64_t bytes = 0;  // written to it so far, each write whole
        bool losing = false;       // the last write failed: `loss` goes on
        Loss loss;
        std::vector<Loss> ended;   // losses that ended, not yet told in the timeline
        bool said = false;         // its first failure was said to the user
        // The timeline's array is closed after each write, so that the file
        // is strict JSON between writes: the last event's ",\n" (the last 2
        // of `bytes`) is then "\n]\n" on the disk, and the file pointer
        // stays at `bytes`. The next write first puts the comma back.
        bool closed = false;
        void CloseArray();
        bool OpenArray();  // false: the comma could not be put back
        // Writes `text` (whole lines, of the records from the time `from`
        // to `to`) and clears it. A write that fails is taken back to where
        // the file's last whole line ends, so that the next write starts a
        // line, and its text is counted lost over its records' times.
        // True when the text reached the file whole (or there was none).
        bool Append(std::string& text, int64_t from, int64_t to);
        void Lose(DWORD error, int64_t from, int64_t to, uint64_t bytes);
        // Drops from `text`, formatted to `length` when a write of it may
        // have begun at `before`, what the file already holds.
        void DropWritten(uint64_t before, size_t length, std::string& text);
    };
    // Write the timeline's text and the tap's. After a write refused before
    // anything reached the file, the file's start (the timeline's array and
    // names, the tap's header) is made again, so that the file begins with
    // it once a write goes through.
    void WriteTimeline(int64_t from, int64_t to);
    void WriteTap(int64_t from, int64_t to);
    // The time of the batch's first record that has one, and of its last
    // (now if none).
    int64_t BatchFrom() const;
    int64_t BatchTo() const;
    // Formats each loss that ended (at the end, `all`: each one) as a
    // timeline event, once the timeline itself is written again.
    void TellLosses(bool all);

    Output m_timeline, m_tapOut;
    int64_t m_origin = 0;  // what the timeline's start is made of
    std::string m_program;
    DWORD m_mainTid = 0;
    TimelineEvents m_events;
    TapRows m_tap;
    TimelineBatch m_batch;
    size_t m_next = 0;  // the record it formats
    // Two checkpoints, one published and one being written, so that a
    // writer ended while writing one leaves the other whole.
    Checkpoint m_checkpoints[2];
    std::atomic<int> m_published{0};
};

class TimelineWriter {
public:
    TimelineWriter() = default;
    TimelineWriter(const TimelineWriter&) = delete;
    TimelineWriter& operator=(const TimelineWriter&) = delete;

    // Takes the files (either may have no handle), formats their starts and
    // starts the thread. Times count from `origin` (ticks), and `mainTid` is
    // the thread named "main". False: no thread, and what the files hold is
    // their start.
    bool Start(const OutputFile& timeline, const OutputFile& tap, int64_t origin, DWORD mainTid);
    bool HasTap() const { return m_files.HasTap(); }

    // Queues `record`, from the calling thread, with the pool data that
    // `fill(batch, record)` adds under the queue's lock, unless the queue is
    // full: then the record is dropped and counted (the timeline says how
    // many at its next write), and the caller never waits for the writer.
    // A close's record is always queued. Returns the number of records
    // queued so far.
    template <class Fill>
    uint64_t Queue(TimelineRecord& record, Fill&& fill)
    {
        record.tid = GetCurrentThreadId();
        Hold hold(&m_lock);
        if (record.kind != TimelineRecord::kClosed && !Admits(record))
            return m_pushed;
        fill(m_pending, record);
        m_pending.records.push_back(record);
        return ++m_pushed;
    }
    uint64_t Queue(TimelineRecord& record)
    {
        return Queue(record, [](TimelineBatch&, TimelineRecord&) {});
    }

    // Returns once the first `through` records are written, or the exiting
    // thread has taken over, or `seconds` have passed. The writer is woken
    // at once and runs above the waiting thread until then: a close is no
    // part of a run's timing, and on a busy core a writer at its own low
    // priority might not run at all.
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
    // Whether the queue takes `record`, or else counts it dropped; m_lock held.
    bool Admits(const TimelineRecord& record);
    // Hands the queue to m_files (with the count of what was dropped since
    // the last batch); m_lock held.
    void TakeQueue();

    SRWLOCK m_lock = SRWLOCK_INIT;
    TimelineBatch m_pending;   // m_lock: filled by the callers
    uint64_t m_pushed = 0;     // m_lock: records queued so far
    uint64_t m_written = 0;    // m_lock: of those, the ones written
    bool m_finishing = false;  // m_lock: the exiting thread has taken over
    bool m_busy = false;       // m_lock: the writer works on its batch
    bool m_woken = false;      // m_lock: a wake-up for the writer is due or made
    uint64_t m_dropped = 0;    // m_lock: records dropped since the last batch
    uint64_t m_droppedSamples = 0;
    int64_t m_firstDrop = 0;                                   // m_lock: ticks of the first of them
    HANDLE m_wake = nullptr;  // the writer waits on it between batches, without the lock
    CONDITION_VARIABLE m_batchDone = CONDITION_VARIABLE_INIT;  // a close waits here for its records
    HANDLE m_thread = nullptr;
    LONG m_waiters = 0;        // the closes that wait, during which the writer runs high
    BatchWriter m_files;       // the writer's, and at the end of the process the exiting thread's
};

}  // namespace kestro_sim
