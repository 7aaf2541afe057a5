// bench_run - the pace of live runs of the real programs (orvane.exe,
// quillet.exe, tessaly.exe, each in a process of its own on the simulated
// driver), and their memory over a long run.
//
// A paced pass cannot be shorter than its acquisition (100 samples at 5000 Hz
// take 20 ms), and a polled pass lasts its 100 conversions plus the 100 ms
// pause; so each case has a limit of passes per second. For each case the
// benchmark prints the passes per second it measured, their ratio to the
// limit, and the time a pass spends outside the acquisition (configuring is
// once per run; per pass: start, fetch beyond the samples' own time, stop,
// repaint, pump), in microseconds.
//
// Passes are counted from the driver's trace file: the fetch (or the poll)
// appears once per pass. The trace costs its share of every call (one line
// appended and flushed); bench_run_parts prints that cost.
//
// The long run: at least 10000 passes of quillet and of tessaly at a high
// rate, with the process's memory (GetProcessMemoryInfo of the child) at the
// start and at the end. GDI objects: GetGuiResources gives 0 under Wine, so
// bench_run_parts measures the GDI handle headroom in process instead.
//
//     bench_run [seconds per case] [passes of a long run]   (default 5, 10000)
#include "bench/acquisition/LiveRun.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Case {
    const char* program;
    int board;              // default boards: 0 max 100000 Hz, 1 max 250000 Hz
    const char* rate;       // null: the program's preset (or no rate)
    double acquisitionUs;   // what one pass must take: the samples' own time
    double pauseUs;         // and the pause
    const char* passCall;
};

const Case kCases[] = {
    {"orvane", 0, nullptr, 100 * 100.0, 100000.0, "Qlem_PollAI("},        // 100 conversions of 100 us
    {"quillet", 0, nullptr, 100 / 5000.0 * 1e6, 0.0, "Qlem_GetAIBuffer("},  // preset 5000 Hz
    {"quillet", 0, "100000", 100 / 100000.0 * 1e6, 0.0, "Qlem_GetAIBuffer("},
    {"tessaly", 0, nullptr, 300 / 30000.0 * 1e6, 0.0, "Qlem_GetAIBuffer("},  // preset 30000 Hz
    {"tessaly", 0, "100000", 300 / 100000.0 * 1e6, 0.0, "Qlem_GetAIBuffer("},
};

void Pace(const Case& c, double seconds)
{
    ProgramProcess program(ProgramFolder(), *FactsOf(c.program));
    if (!StartRun(program, c.board, c.rate, c.passCall)) {
        std::printf("%-8s could not start a run\n", c.program);
        return;
    }
    const long n0 = program.CountCalls(c.passCall);
    const double t0 = Seconds();
    Sleep(static_cast<DWORD>(seconds * 1000));
    const long n1 = program.CountCalls(c.passCall);
    const double t1 = Seconds();
    program.ClickActive();

    const double passes = static_cast<double>(n1 - n0) / (t1 - t0);
    const double limit = 1e6 / (c.acquisitionUs + c.pauseUs);
    const double outside = (t1 - t0) * 1e6 / static_cast<double>(n1 - n0) - c.acquisitionUs - c.pauseUs;
    std::printf("%-8s %-8s %8ld %10.2f %10.2f %8.3f %12.0f\n", c.program, c.rate != nullptr ? c.rate : "preset",
                n1 - n0, passes, limit, passes / limit, outside);
}

struct Memory {
    double workingSetKb, privateKb;
};

Memory MemoryOf(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        return {-1, -1};
    return {counters.WorkingSetSize / 1024.0, counters.PagefileUsage / 1024.0};
}

void LongRun(const char* name, int board, const char* rate, long passes)
{
    ProgramProcess program(ProgramFolder(), *FactsOf(name));
    const char* passCall = "Qlem_GetAIBuffer(";
    if (!StartRun(program, board, rate, passCall)) {
        std::printf("%-8s could not start a run\n", name);
        return;
    }
    program.WaitForCalls(passCall, 200, 10000);
    const long n0 = program.CountCalls(passCall);
    const Memory start = MemoryOf(program.Process());
    const double t0 = Seconds();
    const bool reached = program.WaitForCalls(passCall, n0 + passes, 600000);
    const double t1 = Seconds();
    const long n1 = program.CountCalls(passCall);
    const Memory end = MemoryOf(program.Process());
    program.ClickActive();
    std::printf("%-8s %-8s %8ld %9.1f %12.0f %12.0f %12.0f %12.0f %s\n", name, rate, n1 - n0,
                static_cast<double>(n1 - n0) / (t1 - t0), start.workingSetKb, end.workingSetKb, start.privateKb,
                end.privateKb, reached ? "" : "(did not reach the passes)");
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const long passes = argc > 2 ? std::atol(argv[2]) : 10000;
    if (!(seconds > 0.0) || passes <= 0) {
        std::fprintf(stderr, "usage: bench_run [seconds per case] [passes of a long run]  (positive numbers)\n");
        return 2;
    }
    std::printf("passes per second of a live run, %.1f s per case, default boards, board 0\n", seconds);
    std::printf("%-8s %-8s %8s %10s %10s %8s %12s\n", "program", "rate", "passes", "passes/s", "limit/s",
                "ratio", "outside(us)");
    for (const Case& c : kCases)
        Pace(c, seconds);

    std::printf("\nlong runs: memory of the program's process after 200 passes and at the end (KiB)\n");
    std::printf("%-8s %-8s %8s %9s %12s %12s %12s %12s\n", "program", "rate", "passes", "passes/s", "ws start",
                "ws end", "private st", "private end");
    LongRun("quillet", 1, "250000", passes);
    LongRun("tessaly", 0, "100000", passes);
    const Memory own = MemoryOf(GetCurrentProcess());
    std::printf("(for comparison, this benchmark's own process: ws %.0f KiB, private %.0f KiB)\n", own.workingSetKb,
                own.privateKb);
    return 0;
}
