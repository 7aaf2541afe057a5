// ProcessFigures.h - what the benchmarks read off a process: the clock
// (tests/support/Clock.h), the working set and private bytes, and the GDI
// headroom (Wine's GetGuiResources always says 0, so the headroom is
// counted as the pens that can still be made, then given back); and the
// table of a long run's figures at its start and end.
#pragma once

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <vector>

#include "tests/support/Clock.h"

inline long GdiHeadroom()
{
    std::vector<HPEN> pens;
    pens.reserve(70000);
    for (int i = 0; i < 200000; ++i) {
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(i & 255, 0, 0));
        if (pen == nullptr)
            break;
        pens.push_back(pen);
    }
    for (HPEN pen : pens)
        DeleteObject(pen);
    return static_cast<long>(pens.size());
}

struct Memory {
    double workingSetKb, privateKb;  // -1 when the process could not be read
};

inline Memory MemoryOf(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        return {-1, -1};
    return {counters.WorkingSetSize / 1024.0, counters.PagefileUsage / 1024.0};
}

inline Memory MemoryNow()
{
    return MemoryOf(GetCurrentProcess());
}

// What a long run in this process is judged by. The headroom is counted
// first each time, so that the pens' own memory weighs on both readings
// alike.
struct ProcessFigures {
    long gdiHeadroom;
    Memory memory;
};

inline ProcessFigures TakeProcessFigures()
{
    const long headroom = GdiHeadroom();
    return {headroom, MemoryNow()};
}

// The three rows of a long run: working set, private bytes and GDI headroom
// at its start and end, and their change. A leak of even one GDI object per
// pass lowers the headroom by the number of passes.
inline void PrintProcessFigures(const ProcessFigures& start, const ProcessFigures& end)
{
    std::printf("\n%-36s %12s %12s %12s\n", "", "start", "end", "change");
    std::printf("%-36s %12.0f %12.0f %12.0f\n", "working set (KiB)", start.memory.workingSetKb, end.memory.workingSetKb,
                end.memory.workingSetKb - start.memory.workingSetKb);
    std::printf("%-36s %12.0f %12.0f %12.0f\n", "private bytes (KiB)", start.memory.privateKb, end.memory.privateKb,
                end.memory.privateKb - start.memory.privateKb);
    std::printf("%-36s %12ld %12ld %12ld\n", "GDI headroom (pens)", start.gdiHeadroom, end.gdiHeadroom,
                end.gdiHeadroom - start.gdiHeadroom);
}
