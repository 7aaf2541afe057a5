// The performance counter as the simulator's clock: every sample time,
// deadline and wait is computed from it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kestro_sim {

inline int64_t clockTicks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

inline int64_t clockFrequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return frequency;
}

inline double ticksToSeconds(int64_t ticks) { return (double)ticks / (double)clockFrequency(); }

inline int64_t secondsToTicks(double seconds) { return (int64_t)(seconds * (double)clockFrequency()); }

// Whole milliseconds to wait so that a wait of that length does not end
// before `deadline` (a wait may be cut short by a signal; callers loop).
inline DWORD millisecondsUntil(int64_t deadline, int64_t now) {
    if (deadline <= now) return 0;
    int64_t f = clockFrequency();
    int64_t ms = ((deadline - now) * 1000 + f - 1) / f;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : (DWORD)ms;
}

}  // namespace kestro_sim
