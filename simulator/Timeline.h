// The timeline and the tap: what a run did, for a viewer and a spreadsheet.
//
// The timeline (Trace Event Format, the JSON array form) holds one complete
// event per driver call, each callback of the event thread, the due time of
// each block, the running total of samples delivered and the board file's
// problems; the tap (CSV) every sample delivered to the program with its
// acquisition time, and at each close the signal that was there. Both count
// time from the start of the process's first driver call.
//
// The calling threads only put small records (and a fetch's samples) into a
// queue under a slim lock; a thread of the simulator formats and writes them
// at least every 50 ms, so a killed run leaves a file that reads up to its
// last moments. At the end of the process what is still queued is written by
// the exiting thread (see FinishAtExit).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/Kestro.h"
#include "simulator/Boards.h"
#include "simulator/Engine.h"
#include "simulator/Trace.h"

namespace kestro_sim {

class Timeline {
public:
    Timeline() = default;
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // The time of a call's start. The first call of the process opens the
    // files named by `timelinePath` and `tapPath` (empty: none; a file that
    // cannot be created is left out and the calls go on as before) and makes
    // its start the origin of both files' times.
    int64_t CallBegins(const std::string& timelinePath, const std::string& tapPath);
    bool Active() const { return m_active; }

    // A driver call that began at `began` has returned `status`. `modelName`:
    // the model name it wrote (shown in place of its buffer's "ptr"), or null.
    void Call(const char* name, int64_t began, uint16_t status, std::initializer_list<CallArg> args,
              const char* modelName = nullptr);
    // A successful open that began at `began`: the signals' time of what it
    // acquires counts from there.
    void Opened(int64_t began);
    // The driver was closed: the reference rows of what was acquired since
    // the last close, from the signals of `boards`. Returns once everything
    // queued up to the close is written (at most 10 s).
    void Closed(std::vector<Board> boards);
    void Problem(const std::string& message);
    void CallbackBegins(uint16_t board);
    void CallbackEnded(uint16_t board, uint64_t block, int64_t dueTicks, int64_t beganTicks);
    void FiniteStarted(uint16_t board, int64_t lastDueTicks);
    void Delivered(const Engine::Delivery& delivery);

    // At the end of the process, on the exiting thread: writes what is
    // queued, and the reference rows of a driver never closed (from `boards`,
    // if it could copy them). Other threads may not all have ended yet (under
    // Wine), so it waits at most a second for the writer's current batch, and
    // for no thread.
    void FinishAtExit(const std::vector<Board>* boards);

    // One thing that happened, as a caller queues it: fixed in size, with
    // its samples, lists and texts in the batch's pools.
    struct Record {
        enum Kind : uint8_t { kCall, kDelivery, kCallbackBegins, kCallback, kFiniteDue, kProblem, kClosed };
        struct Arg {
            const char* name;
            CallArg::Kind kind;
            uint64_t value;
            float rate;
            bool hasList;
            uint32_t listAt;  // in words
            uint32_t listCount;
        };
        Kind kind = kCall;
        DWORD tid = 0;
        int64_t began = 0;  // ticks
        int64_t ended = 0;  // ticks: the record's time
        const char* name = nullptr;
        uint16_t status = 0;
        uint16_t board = 0;
        uint8_t argCount = 0;
        Arg args[6] = {};
        uint8_t modelLength = 0;
        bool hasModel = false;
        char model[kModelNameSize] = {};
        uint64_t block = 0;
        int64_t dueTicks = 0;
        double offset = 0.0;  // kDelivery: seconds from the origin to the signals' origin
        uint32_t count = 0;   // kDelivery
        uint32_t samplesAt = 0;
        uint64_t first = 0;
        double t0 = 0.0;
        double secondsPerSample = 0.0;
        uint32_t entries = 0;
        uint32_t channelsAt = 0;  // in words
        uint32_t textAt = 0;      // kProblem: in texts; kClosed: in boardSets
    };
    // The span of one acquired channel's delivered samples since the last close.
    struct Span {
        uint16_t board;
        uint16_t channel;
        double first, last;  // tap times, seconds
        double offset;       // from tap time to signal time
    };
    struct Batch {
        std::vector<Record> records;
        std::vector<float> samples;
        std::vector<uint16_t> words;
        std::vector<std::string> texts;
        std::vector<std::vector<Board>> boardSets;
        void Clear();
    };

private:
    // Opens the files and starts the writer; m_lock held.
    void Start(int64_t now, const std::string& timelinePath, const std::string& tapPath);
    static DWORD WINAPI WriterMain(void* param);
    void WriterLoop();
    void Push(Record& record);   // m_lock held
    void Queue(Record& record);  // a record without pool data: takes m_lock
    // Formats m_batch from m_next on and writes it.
    void WriteBatch();
    void Format(const Record& record);
    void FormatReference(const std::vector<Board>& boards);
    void NameThread(DWORD tid, const std::string& name);
    std::string Stamp(int64_t ticks) const;  // microseconds since the origin, "12.345"
    static std::string Micros(int64_t ticks);
    void Append(HANDLE file, std::string& text);

    SRWLOCK m_lock = SRWLOCK_INIT;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_active{false};
    int64_t m_origin = 0;         // ticks of the first call's start
    double m_signalOffset = 0.0;  // seconds from the origin to the last open's start
    HANDLE m_timeline = INVALID_HANDLE_VALUE;
    HANDLE m_tap = INVALID_HANDLE_VALUE;
    DWORD m_pid = 0;
    DWORD m_mainTid = 0;
    Batch m_pending;  // filled by the callers

    // The writer's own state, also used at the end of the process.
    Batch m_batch;
    struct Checkpoint {
        size_t timeline = 0, tap = 0;  // lengths of the texts
        uint64_t total = 0;
        size_t named = 0;
    };
    bool m_finishing = false;         // m_lock: the exiting thread has taken over
    bool m_busy = false;              // m_lock: the writer works on m_batch
    uint64_t m_pushed = 0;            // m_lock: records queued so far
    uint64_t m_written = 0;           // m_lock: of those, the ones written
    size_t m_next = 0;                // the record of m_batch it formats
    Checkpoint m_checkpoint;          // where it stood before that record
    volatile bool m_writing = false;  // the formatted text is being written
    std::string m_timelineText;
    std::string m_tapText;
    std::vector<DWORD> m_named;
    std::vector<Span> m_spans;
    uint64_t m_total = 0;
};

}  // namespace kestro_sim
