// The timeline and the tap: what a run did, for a viewer and a spreadsheet.
//
// The timeline (Trace Event Format, the JSON array form) holds one complete
// event per driver call, each callback of the event thread, the due time of
// each block, the running total of samples delivered and the board file's
// problems; the tap (CSV) every sample delivered to the program with its
// acquisition time, and at each close the signal that was there. Both count
// time from the start of the process's first driver call.
//
// This is what the driver's calls and its threads tell: each becomes a small
// record (with a fetch's samples) in the writer's queue (TimelineWriter.h),
// whose thread formats them as events (TimelineEvents.h) and rows
// (TapRows.h), so a killed run leaves files that read up to its last
// moments.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "simulator/Boards.h"
#include "simulator/Engine.h"
#include "simulator/TimelineWriter.h"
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
    // the model name it wrote (shown in place of its buffer's "ptr"), or null;
    // `bits`: the resolution of the board it described (0: none).
    void Call(const char* name, int64_t began, uint16_t status, std::initializer_list<CallArg> args,
              const char* modelName = nullptr, int bits = 0);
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

    // At the end of the process, on the exiting thread: see
    // TimelineWriter::FinishAtExit.
    void FinishAtExit(const std::vector<Board>* boards);

private:
    // Opens the files and starts the writer; m_startLock held.
    void Start(int64_t now, const std::string& timelinePath, const std::string& tapPath);

    SRWLOCK m_startLock = SRWLOCK_INIT;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_active{false};
    int64_t m_origin = 0;                     // ticks of the first call's start
    std::atomic<double> m_signalOffset{0.0};  // seconds from the origin to the last open's start
    TimelineWriter m_writer;
};

}  // namespace kestro_sim
