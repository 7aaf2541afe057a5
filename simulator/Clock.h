// The performance counter as the simulator's clock: every sample time,
// deadline and wait is computed from it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace kestro_sim {

inline int64_t ClockTicks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

inline int64_t ClockFrequency()
{
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return frequency;
}

inline double TicksToSeconds(int64_t ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(ClockFrequency());
}

inline int64_t SecondsToTicks(double seconds)
{
    return static_cast<int64_t>(seconds * static_cast<double>(ClockFrequency()));
}

// Deadlines are met in two stages: a blocking wait of whole milliseconds
// that ends a little before the deadline, then spinning until it has
// passed. A wait of whole milliseconds alone would end up to a millisecond
// late; spinning alone would keep a core busy for the whole wait; giving up
// the processor in the last stretch instead of spinning lets a loaded
// machine run something else for a whole time slice, several milliseconds.
// The spinning stage lasts at most YieldTicks().
inline int64_t YieldTicks()
{
    return ClockFrequency() * 11 / 10000;
}  // 1.1 ms

// Milliseconds of the blocking stage: 0 once the deadline is nearer than the
// yielding stage, else a wait that ends 0.1 to 1.1 ms before the deadline.
inline DWORD MillisecondsBefore(int64_t deadline, int64_t now)
{
    int64_t left = deadline - now;
    if (left <= YieldTicks())
        return 0;
    int64_t f = ClockFrequency();
    int64_t ms = (left - f / 10000) * 1000 / f;  // rounded down, 0.1 ms short
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms);
}

// Spins until `deadline`, or until `*stop` is set.
inline void SpinUntil(int64_t deadline, const std::atomic<bool>* stop = nullptr)
{
    while (ClockTicks() < deadline) {
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        YieldProcessor();
    }
}

}  // namespace kestro_sim
