// bench_run - the pace of live runs of the real windowed programs (each in a
// process of its own on the simulated driver), and their memory over a long
// run.
//
// A paced pass cannot be shorter than its acquisition (quillet's 100 samples
// at 5000 Hz take 20 ms), and a polled pass lasts its conversions plus the
// pause after them; so each case has a limit of passes per second. For each
// case the benchmark prints the passes per second it measured, their ratio
// to the limit, and the time a pass spends outside the acquisition
// (configuring is once per run; per pass: start, fetch beyond the samples'
// own time, stop, repaint, pump), in microseconds. The cases are each
// program at its preset, and each program with a rate at board 0's maximum.
//
// Passes are counted from the driver's trace file: the call that ends a
// pass appears once per pass. The trace costs its share of every call (one
// line appended and flushed); bench_run_parts prints that cost.
//
// The long run: each paced program for at least 10000 passes at board 1's
// maximum rate, with the process's memory (GetProcessMemoryInfo of the
// child) at the start and at the end. GDI objects: GetGuiResources gives 0
// under Wine, so bench_run_parts measures the GDI handle headroom in
// process instead.
//
//     bench_run [seconds per case] [passes of a long run] [program]
//         default 5 s, 10000 passes, every windowed program
#include "bench/acquisition/LiveRun.h"
#include "bench/support/BenchPrograms.h"
#include "bench/support/ProcessFigures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// A long run's memory is read after this many passes, when the program has settled.
constexpr long kSettlingPasses = 200;

struct Case {
    const ProgramFacts* program;
    const char* rate;  // null: the program's preset (or no rate)
};

// Each program at its preset; each program with a rate also at board 0's maximum.
std::vector<Case> PaceCases(const std::vector<const ProgramFacts*>& programs)
{
    std::vector<Case> cases;
    for (const ProgramFacts* program : programs) {
        cases.push_back({program, nullptr});
        if (program->kind != RunKind::Polling)
            cases.push_back({program, kBoard0Maximum});
    }
    return cases;
}

bool Pace(const Case& c, double seconds)
{
    const ProgramFacts& facts = *c.program;
    const char* passCall = facts.PassEnd();
    ProgramProcess program(ProgramFolder(), facts);
    std::string why;
    if (!StartRun(program, 0, c.rate, passCall, &why)) {
        std::printf("%-8s could not start a run: %s\n", facts.name, why.c_str());
        return false;
    }
    const long n0 = program.CountCalls(passCall);
    const double t0 = Seconds();
    Sleep(static_cast<DWORD>(seconds * 1000));
    const long n1 = program.CountCalls(passCall);
    const double t1 = Seconds();
    program.ClickActive();
    if (n1 <= n0) {
        std::printf("%-8s made no pass in %.1f s\n", facts.name, seconds);
        return false;
    }

    const double floorUs = PassFloorUs(facts, RunRate(facts, c.rate));
    const double passes = static_cast<double>(n1 - n0) / (t1 - t0);
    const double limit = 1e6 / floorUs;
    const double outside = (t1 - t0) * 1e6 / static_cast<double>(n1 - n0) - floorUs;
    std::printf("%-8s %-8s %8ld %10.2f %10.2f %8.3f %12.0f\n", facts.name, c.rate != nullptr ? c.rate : "preset",
                n1 - n0, passes, limit, passes / limit, outside);
    return true;
}

bool LongRun(const ProgramFacts& facts, long passes)
{
    ProgramProcess program(ProgramFolder(), facts);
    const char* passCall = facts.PassEnd();
    std::string why;
    if (!StartRun(program, 1, kBoard1Maximum, passCall, &why)) {
        std::printf("%-8s could not start a run: %s\n", facts.name, why.c_str());
        return false;
    }
    program.WaitForCalls(passCall, std::min(kSettlingPasses, passes), 10000);
    const long n0 = program.CountCalls(passCall);
    const Memory start = MemoryOf(program.Process());
    const double t0 = Seconds();
    const bool reached = program.WaitForCalls(passCall, n0 + passes, 600000);
    const double t1 = Seconds();
    const long n1 = program.CountCalls(passCall);
    const Memory end = MemoryOf(program.Process());
    program.ClickActive();
    std::printf("%-8s %-8s %8ld %9.1f %12.0f %12.0f %12.0f %12.0f %s\n", facts.name, kBoard1Maximum, n1 - n0,
                static_cast<double>(n1 - n0) / (t1 - t0), start.workingSetKb, end.workingSetKb, start.privateKb,
                end.privateKb, reached ? "" : "(did not reach the passes)");
    return reached;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const long passes = argc > 2 ? std::atol(argv[2]) : 10000;
    if (!(seconds > 0.0) || passes <= 0) {
        std::fprintf(stderr, "usage: bench_run [seconds per case] [passes of a long run] [program]  "
                             "(positive numbers)\n");
        return 2;
    }
    std::vector<const ProgramFacts*> programs;
    if (!BenchPrograms("bench_run", argc > 3 ? argv[3] : "", programs))
        return 2;

    bool ran = true;
    std::printf("passes per second of a live run, %.1f s per case, default boards, board 0\n", seconds);
    std::printf("%-8s %-8s %8s %10s %10s %8s %12s\n", "program", "rate", "passes", "passes/s", "limit/s",
                "ratio", "outside(us)");
    for (const Case& c : PaceCases(programs))
        ran = Pace(c, seconds) && ran;

    std::printf("\nlong runs on board 1: memory of the program's process after %ld passes and at the end (KiB)\n",
                std::min(kSettlingPasses, passes));
    std::printf("%-8s %-8s %8s %9s %12s %12s %12s %12s\n", "program", "rate", "passes", "passes/s", "ws start",
                "ws end", "private st", "private end");
    for (const ProgramFacts* program : programs) {
        if (program->kind != RunKind::Polling)
            ran = LongRun(*program, passes) && ran;
    }
    const Memory own = MemoryNow();
    std::printf("(for comparison, this benchmark's own process: ws %.0f KiB, private %.0f KiB)\n", own.workingSetKb,
                own.privateKb);
    return ran ? 0 : 1;
}
