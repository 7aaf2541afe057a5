// ProcessFigures.h - what the benchmarks read off their own process: the
// clock (tests/support/Clock.h), the working set and private bytes, and the
// GDI headroom (Wine's GetGuiResources always says 0, so the headroom is
// counted as the pens that can still be made, then given back).
#pragma once

#include <windows.h>

#include <psapi.h>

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
    double workingSetKb, privateKb;
};

inline Memory MemoryNow()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return {counters.WorkingSetSize / 1024.0, counters.PagefileUsage / 1024.0};
}
