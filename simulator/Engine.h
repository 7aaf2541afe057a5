// The simulated driver: boards, their acquisition state, the timing of every
// sample and the event thread. One Engine is one driver; the DLL holds one for
// the process, tests make their own.
//
// Samples are not produced ahead of time: sample j of an acquisition is
// acquired at start + j / rate, so the engine knows at any moment how many
// samples exist and computes each one from its channel's signal when it is
// fetched. The ring of the configured buffer size is therefore virtual, and
// a reader that lets more than that many samples pile up has lost some.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/Kestro.h"
#include "simulator/BoardFile.h"
#include "simulator/Boards.h"
#include "simulator/Status.h"

namespace kestro_sim {

constexpr uint32_t kMaxBufferSize = 1048576;  // samples of a Qlem_ConfigAI buffer
constexpr uint32_t kMaxPollCount = 65536;     // samples of one Qlem_PollAI
constexpr uint16_t kMaxScanEntries = 64;      // entries of a scan list
constexpr double kMinRate = 1.0;              // Hz
constexpr uint32_t kEarlySamples = 4096;      // a fetch up to this size computes its samples while it waits

// A slim reader/writer lock used as a plain mutex, with the condition
// variable that goes with it. Their timed waits end within a fraction of a
// millisecond of the timeout, which a paced fetch's return time depends on.
class SrwMutex {
public:
    void lock() { AcquireSRWLockExclusive(&m_lock); }
    void unlock() { ReleaseSRWLockExclusive(&m_lock); }
    SRWLOCK* Native() { return &m_lock; }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
};

class Condition {
public:
    Condition() { InitializeConditionVariable(&m_cv); }
    // Waits at most `ms` milliseconds for a notification; `lock` is held by
    // the caller, released during the wait and held again after it.
    void Wait(std::unique_lock<SrwMutex>& lock, DWORD ms)
    {
        SleepConditionVariableSRW(&m_cv, lock.mutex()->Native(), ms, 0);
    }
    void NotifyAll() { WakeAllConditionVariable(&m_cv); }

private:
    CONDITION_VARIABLE m_cv;
};

class Engine {
public:
    // Samples that a successful fetch delivered, and what their times are
    // made of: sample `first + i` of the acquisition was acquired at signal
    // time t0 + (first + i) * secondsPerSample, on channel
    // channels[(first + i) % entries].
    struct Delivery {
        uint16_t board = 0;
        const float* samples = nullptr;
        uint32_t count = 0;
        uint64_t first = 0;
        double t0 = 0.0;  // seconds since the driver was opened
        double secondsPerSample = 0.0;
        size_t entries = 0;
        uint16_t channels[kMaxScanEntries] = {};
    };

    struct Options {
        // The board file to load at every open; empty for the default boards.
        std::function<std::string()> configPath;
        // Receives the message about a board file that cannot be used.
        std::function<void(const std::string&)> report;
        // If set, called on the driver's thread just before each callback,
        // with the board, the block's number (from 1) and when the block was
        // complete.
        std::function<void(uint16_t board, uint64_t block, int64_t dueTicks)> callbackBegins;
        // If set, read at every open: each paced acquisition runs at its
        // rate times this factor (1 when it gives no number above 0), so a
        // benchmark can run a program of fixed rate at another one.
        std::function<double()> rateScale;
    };

    // What a recorder of the run is told, each hook if set.
    struct Observers {
        // On the driver's thread just after each callback returns, with what
        // callbackBegins gets and when the callback began.
        std::function<void(uint16_t board, uint64_t block, int64_t dueTicks, int64_t beganTicks)> callbackEnded;
        // On the fetching thread after each successful Qlem_GetAIBuffer and
        // Qlem_PollAI, once the samples are in place.
        std::function<void(const Delivery&)> delivered;
        // On the starting thread when a paced acquisition of a fixed count
        // without events starts, with when its last sample will be complete.
        std::function<void(uint16_t board, int64_t lastDueTicks)> finiteStarted;
    };

    explicit Engine(Options options, Observers observers = Observers());
    ~Engine();  // stops every acquisition and waits for the event threads
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // `callTicks`: when the call began, which is then the origin of the
    // signals' time (the first form takes it as it begins).
    StatusCode OpenDriver(uint16_t* boardCount);
    StatusCode OpenDriver(uint16_t* boardCount, int64_t callTicks);
    StatusCode CloseDriver();
    // `nameWritten`, if given, says whether a model name was written (a
    // board described without one leaves the buffer as it was).
    StatusCode GetCardInfo(uint16_t board, DeviceInfo* device, CardInfo* card, char* modelName,
                           bool* nameWritten = nullptr);
    StatusCode SetAIEvent(uint16_t board, uint32_t mode, uint32_t enable, uint32_t* registration,
                          KestroEventCallback callback, uint32_t blockSize);
    StatusCode PollAI(uint16_t board, uint16_t channel, uint16_t config, uint32_t count, float* samples);
    StatusCode ConfigAI(uint16_t board, uint32_t trigger, uint32_t bufferSize, uint16_t gainType, uint32_t reserved);
    StatusCode StartAI(uint16_t board, uint16_t channel, uint16_t config, float rate, uint32_t count);
    StatusCode StartScanAI(uint16_t board, uint16_t channelCount, const uint16_t* channels, const uint16_t* configs,
                           float rate, uint32_t count);
    StatusCode GetAIBuffer(uint16_t board, uint32_t count, float* samples);
    StatusCode StopAI(uint16_t board);
    StatusCode ClearAIEvent(uint16_t board, uint32_t mode);

    // Seconds since the driver was opened: the time axis of every signal.
    double SignalTime(int64_t ticks) const;

    // Copies the boards of the last open (their signals among them). With
    // `wait` false it gives up, returning false, when the engine is busy.
    bool CopyBoards(std::vector<Board>& boards, bool wait);

    struct EventThread;  // the driver's thread of one event-driven acquisition

private:
    // What one scan entry's samples are made of: its signal, input range and
    // channel (for the noise), copied from the board when the acquisition
    // starts.
    struct EntrySource {
        Signal signal;
        InputRange range;
        uint16_t channel;
    };
    // Everything a fetch needs to compute its samples, copied out of the
    // state under the lock; the samples are then computed without it, with
    // no allocation and no lookup, into the caller's buffer.
    struct SampleMaker {
        EntrySource sources[kMaxScanEntries];
        size_t entries = 0;
        double t0 = 0.0;  // signal time of the start, seconds
        double secondsPerSample = 0.0;
        uint64_t keyBase = 0;
        int bits = 0;

        void Make(uint64_t from, uint32_t n, float* out) const;
    };

    struct BoardState {
        bool configured = false;
        uint32_t bufferSize = 0;
        uint16_t gainType = 0;
        bool polling = false;

        bool eventEnabled = false;
        KestroEventCallback callback = nullptr;
        uint32_t blockSize = 0;

        bool started = false;
        uint64_t serial = 0;  // changes at every start and stop
        int64_t startTicks = 0;
        double ticksPerSample = 0.0;
        uint32_t total = 0;              // 0: continuous
        std::vector<uint16_t> channels;  // scan list (one entry for a single channel)
        std::vector<uint16_t> configs;
        std::vector<EntrySource> sources;  // per scan entry, resolved at the start
        uint64_t readPos = 0;
        bool overrun = false;

        std::shared_ptr<EventThread> eventThread;
    };

    using Lock = std::unique_lock<SrwMutex>;

    bool Injected(Op op, StatusCode& status);  // counts the call; lock held
    // The opening of every operation but the open, lock held: counts the
    // call, then answers its injected failure, a closed driver or (with a
    // board) a board number out of range, else kOk.
    StatusCode Enter(Op op);
    StatusCode Enter(Op op, uint16_t board);
    StatusCode Start(Lock& lock, uint16_t board, std::vector<uint16_t> channels, std::vector<uint16_t> configs,
                     float rate, uint32_t count);
    // Ends the board's event thread, and with kAcquisitionAndEventThread its
    // acquisition too; waits for the thread unless it is the caller's own.
    // Releases the lock while it waits.
    enum StopWhat { kEventThread, kAcquisitionAndEventThread };
    void StopBoard(Lock& lock, uint16_t board, StopWhat what);
    void StopAll(Lock& lock);
    int64_t DueTicks(const BoardState& st, uint64_t n) const;                        // when sample n-1 is complete
    uint64_t AcquiredAt(const BoardState& st, int64_t now) const;                    // samples complete at `now`
    void CopyMaker(uint16_t board, const BoardState& st, SampleMaker& maker) const;  // lock held
    // What options.delivered gets about a fetch from `from`; lock held.
    void FillDelivery(uint16_t board, const BoardState& st, uint64_t from, uint32_t count, const float* samples,
                      Delivery& delivery) const;

    Options m_options;
    Observers m_observers;
    SrwMutex m_mutex;
    Condition m_changed;  // a start, stop or close happened

    bool m_open = false;
    uint64_t m_session = 0;  // changes at every open and close
    int64_t m_openTicks = 0;
    double m_rateScale = 1.0;
    std::vector<Board> m_boards;
    std::vector<BoardState> m_states;
    std::vector<FailRule> m_failures;
    uint32_t m_calls[kOpCount] = {};
};

}  // namespace kestro_sim
