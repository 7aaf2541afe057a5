// bench_floor - the pace of live runs of the real programs against the
// platform's floor for their dialog, measured by turns in one run.
//
// A pass cannot be shorter than its block (the samples' own time, or the
// conversions and the pause of a polled block) plus the repaint that each
// pass asks of the platform: the whole dialog invalidated with erase,
// updated, and one PeekMessage. floor_<program> (floor_dialog.cpp) is that
// repaint alone: the program's own dialog template in a plain DialogBox,
// showing the same texts as the running program, no frame, no driver, no
// plot. The machine is shared and its speed varies between runs, so the
// real program and its floor run by turns, round after round, each in a
// process of its own and never both at once; each figure below is pooled
// over the rounds of one run. The floor is taken twice: looping, and with
// an idle wait as long as the block before each repaint, since a repaint
// that follows a wait costs more than one in a tight loop.
//
// For each case: our passes per second (counted from the driver's trace),
// the limit from the block alone and from the block plus each floor, our
// ratio to each (goal: 0.98 of block plus the idle floor), and what a pass
// spends beyond block plus idle floor. Then the parts of a pass that are ours, measured
// in this process: one paint of the plot into a memory bitmap of the plot
// frame's size, the pump with nothing waiting, and the fetch's lateness
// beyond its samples' time (the simulated driver, without a trace file).
//
// The cases are each windowed program at its preset, and each program with
// a rate at board 0's maximum.
//
//     bench_floor [seconds per turn] [rounds] [program]
//         default 2 s, 5 rounds, every windowed program
//     KESTRO_PROBE_FILE=<file>: run probe_<program> (probe.cpp) in place of
//         each program and print where its passes' time goes
#include "bench/support/BenchPrograms.h"
#include "tests/support/Clock.h"
#include "tests/support/ProgramProcess.h"

#include "dialog/WaveformPlot.h"
#include "driver/Kestro.h"
#include "frame/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UINT kFloorRepaint = WM_APP + 10;  // as floor_dialog.cpp
constexpr UINT kFloorResult = WM_APP + 11;

struct Case {
    const ProgramFacts* program;
    const char* rate;  // null: the program's preset (or no rate)
    double hz;         // the rate, for the driver's own figures (0: polling)
    double blockUs;    // the samples' own time, plus the pause

    const char* Name() const { return program->name; }
    const char* RateText() const { return rate != nullptr ? rate : "preset"; }
    const char* PassCall() const { return program->PassEnd(); }  // traced once per pass
};

// Each program at its preset; each program with a rate also at board 0's maximum.
std::vector<Case> Cases(const std::vector<const ProgramFacts*>& programs)
{
    std::vector<Case> cases;
    for (const ProgramFacts* program : programs) {
        for (const char* rate : {static_cast<const char*>(nullptr), kBoard0Maximum}) {
            if (rate != nullptr && program->kind == RunKind::Polling)
                continue;
            const double hz = RunRate(*program, rate);
            cases.push_back({program, rate, hz, PassFloorUs(*program, hz)});
        }
    }
    return cases;
}

bool IsDialog(HWND window)
{
    char cls[32] = {};
    GetClassNameA(window, cls, sizeof cls);
    return std::string(cls) == "#32770";
}

// The floor dialog shows what the running program's dialog shows: every
// control's text and its enabled state, copied over by control number.
void MirrorControls(HWND from, HWND to)
{
    for (HWND child = GetWindow(from, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(child);
        HWND twin = GetDlgItem(to, id);
        if (id == 0 || id == -1 || twin == nullptr)
            continue;  // the labels share one number; their texts are fixed anyway
        wchar_t text[256] = {};
        SendMessageW(child, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(twin, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &ignored);
        EnableWindow(twin, IsWindowEnabled(child));
    }
}

// The dialog whose turn it is goes to the top left corner, the other one
// below the screen's bottom edge: each repaints in full, on the screen, and
// neither covers the other.
void TakeTurn(HWND active, HWND idle)
{
    SetWindowPos(idle, HWND_BOTTOM, 0, GetSystemMetrics(SM_CYSCREEN), 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(active, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

struct Turns {
    long passes = 0;
    double seconds = 0;
    double repaintSeconds = 0;  // the floor's repaints alone
    double RepaintUsPerPass() const
    {
        return passes > 0 ? repaintSeconds * 1e6 / static_cast<double>(passes) : 0.0;
    }
    double UsPerPass() const { return passes > 0 ? seconds * 1e6 / static_cast<double>(passes) : 0.0; }
};

// Waits for the next pass of the program to be traced after `count` passes,
// looking every millisecond; its number and the time it was seen.
bool NextPass(const ProgramProcess& program, const char* passCall, long count, long& passes, double& at)
{
    const double start = Seconds();
    for (;;) {
        passes = program.CountCalls(passCall);
        at = Seconds();
        if (passes > count)
            return true;
        if (at - start > 10.0)
            return false;
        Sleep(1);
    }
}

// One turn of the real program: a run started, and counted from one traced
// pass to another about `seconds` later, so that the time counted spans
// whole passes whatever their length; then stopped.
bool RealTurn(const ProgramProcess& program, const Case& c, double seconds, Turns& turns)
{
    const long before = program.CountCalls(c.PassCall());
    program.ClickActive();
    if (!program.WaitForCalls(c.PassCall(), before + 3, 20000))
        return false;
    long n0 = 0, n1 = 0;
    double t0 = 0, t1 = 0;
    if (!NextPass(program, c.PassCall(), program.CountCalls(c.PassCall()), n0, t0))
        return false;
    Sleep(static_cast<DWORD>(seconds * 1000));
    if (!NextPass(program, c.PassCall(), program.CountCalls(c.PassCall()), n1, t1))
        return false;
    program.ClickActive();
    // The stop press is taken at the end of the pass under way: wait for
    // "&ACTIVE" so that the next turn starts from an idle program.
    program.WaitForText(program.Facts().activeButton, "&ACTIVE", 10000);
    turns.passes += n1 - n0;
    turns.seconds += t1 - t0;
    return n1 > n0;
}

// One turn of the floor: its own loop, timed inside it; each pass first
// waits idle for `idleUs`, when that is not 0.
bool FloorTurn(HWND floor, double seconds, double idleUs, Turns& turns)
{
    PostMessageA(floor, kFloorRepaint, static_cast<WPARAM>(seconds * 1000), static_cast<LPARAM>(idleUs));
    Sleep(static_cast<DWORD>(seconds * 1000));
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD_PTR passes = 0, us = 0, repaintUs = 0;
        if (!SendMessageTimeoutA(floor, kFloorResult, 0, 0, SMTO_NORMAL, 5000, &passes))
            return false;
        if (static_cast<LONG>(passes) >= 0) {
            SendMessageTimeoutA(floor, kFloorResult, 1, 0, SMTO_NORMAL, 5000, &us);
            SendMessageTimeoutA(floor, kFloorResult, 2, 0, SMTO_NORMAL, 5000, &repaintUs);
            turns.passes += static_cast<LONG>(passes);
            turns.seconds += static_cast<LONG>(us) / 1e6;
            turns.repaintSeconds += static_cast<LONG>(repaintUs) / 1e6;
            return true;
        }
        if (GetTickCount() - start > 20000)
            return false;
        Sleep(20);
    }
}

struct CaseFigures {
    bool measured = false;
    Turns ours, floor, idleFloor;
    SIZE plot{0, 0};
};

CaseFigures MeasureCase(const Case& c, double seconds, int rounds)
{
    CaseFigures figures;
    // With KESTRO_PROBE_FILE set, the program is its probe build, which
    // writes where its passes' time goes into that file as it ends.
    ProgramFacts controls = *c.program;
    const std::string probe = std::string("probe_") + c.Name();
    if (std::getenv("KESTRO_PROBE_FILE") != nullptr)
        controls.name = probe.c_str();
    ProgramProcess program(ProgramFolder(), controls);
    ChildProgram floor;
    floor.Start(ProgramFolder() + "\\floor_" + c.Name() + ".exe", ProgramFolder());
    HWND floorDialog = floor.WaitForWindow(IsDialog, 10000);
    if (program.Dialog() == nullptr) {
        std::printf("%-8s could not start %s\n", c.Name(), program.StartFailure().c_str());
        return figures;
    }
    if (floorDialog == nullptr) {
        std::printf("%-8s could not start its floor: %s\n", c.Name(), floor.WhyNoWindow("its dialog").c_str());
        return figures;
    }
    if (!program.ChooseBoard(0) || !program.TakeRate(c.rate)) {
        std::printf("%-8s the program did not take its board or its rate\n", c.Name());
        return figures;
    }
    RECT client{};
    GetClientRect(program.Item(controls.plotFrame), &client);
    figures.plot = SIZE{client.right, client.bottom};

    // The texts of a run (the button reads "&STOP", "&EXIT" is disabled),
    // copied while the first run is under way.
    program.ClickActive();
    if (!program.WaitForCalls(c.PassCall(), 3, 20000)) {
        std::printf("%-8s could not start a run\n", c.Name());
        return figures;
    }
    MirrorControls(program.Dialog(), floorDialog);
    program.ClickActive();
    program.WaitForText(controls.activeButton, "&ACTIVE", 10000);

    for (int r = 0; r < rounds; ++r) {
        TakeTurn(program.Dialog(), floorDialog);
        const bool ours = RealTurn(program, c, seconds, figures.ours);
        TakeTurn(floorDialog, program.Dialog());
        if (!ours || !FloorTurn(floorDialog, seconds, 0, figures.floor) ||
            !FloorTurn(floorDialog, seconds, c.blockUs, figures.idleFloor)) {
            std::printf("%-8s a turn failed\n", c.Name());
            return figures;
        }
    }
    PostMessageA(floorDialog, WM_COMMAND, IDCANCEL, 0);
    floor.WaitForExit(5000);
    figures.measured = true;
    return figures;
}

// The probe build's figures of the case just measured, if it was a probe
// build's case; false when the probe wrote none.
bool PrintProbeFigures()
{
    const char* path = std::getenv("KESTRO_PROBE_FILE");
    if (path == nullptr)
        return true;
    FILE* in = std::fopen(path, "r");
    if (in == nullptr) {
        std::printf("    probe: no figures in %s\n", path);
        return false;
    }
    char line[256];
    while (std::fgets(line, sizeof line, in) != nullptr)
        std::printf("    probe: %s", line);
    std::fclose(in);
    DeleteFileA(path);
    return true;
}

// The parts of a pass that are ours, measured in this process.

// One paint of the program's plot, as its facts give it, with a busy block.
double PlotPaintUs(const ProgramFacts& facts, SIZE size)
{
    const PlotAppearance look = PlotOf(facts);
    CMemoryBitmap bitmap(size.cx, size.cy);
    const HDC dc = bitmap.Handle();
    if (dc == nullptr)
        return -1;
    const std::vector<float> block = BusyBlock(facts);
    const RECT client{0, 0, size.cx, size.cy};
    const int paints = 2000;
    for (int i = 0; i < paints / 10; ++i)
        DrawWaveformPlot(dc, client, look, block.data(), static_cast<int>(block.size()));
    const double t0 = Seconds();
    for (int i = 0; i < paints; ++i)
        DrawWaveformPlot(dc, client, look, block.data(), static_cast<int>(block.size()));
    GdiFlush();
    return (Seconds() - t0) * 1e6 / paints;
}

double PumpUs()
{
    MSG message;
    const int peeks = 20000;
    const double t0 = Seconds();
    for (int i = 0; i < peeks; ++i)
        PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    return (Seconds() - t0) * 1e6 / peeks;
}

// Start to return of a block's acquisition, less the samples' own time: the
// program's block, on as many channels as it has selectors, on board 0.
double FetchLatenessUs(const Case& c)
{
    const ProgramFacts& facts = *c.program;
    const uint32_t samples = static_cast<uint32_t>(facts.samples);
    std::vector<float> block(samples);
    const ScanLists lists = FirstChannelsOf(facts);
    const int rounds = facts.kind == RunKind::Polling ? 10 : 30;
    double total = 0;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = Seconds();
        if (facts.kind == RunKind::Polling) {
            Qlem_PollAI(0, 0, 0, samples, block.data());
        } else {
            const float hz = static_cast<float>(c.hz);
            if (facts.kind == RunKind::Scan)
                Qlem_StartScanAI(0, lists.Count(), lists.channels.data(), lists.configs.data(), hz,
                                 samples);
            else
                Qlem_StartAI(0, 0, 0, hz, samples);
            Qlem_GetAIBuffer(0, samples, block.data());
        }
        total += Seconds() - t0;
        if (facts.kind != RunKind::Polling)
            Qlem_StopAI(0);
    }
    return total * 1e6 / rounds - BlockOwnUs(facts, c.hz);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (!(seconds > 0.0) || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_floor [seconds per turn] [rounds] [program]  (positive numbers)\n");
        return 2;
    }
    std::vector<const ProgramFacts*> programs;
    if (!BenchPrograms("bench_floor", argc > 3 ? argv[3] : "", programs))
        return 2;
    const std::vector<Case> cases = Cases(programs);
    std::printf("passes of a live run against the floor of its dialog, %d rounds of %.1f s each by turns, "
                "board 0\n",
                rounds, seconds);
    std::printf(
        "block: the samples' own time (and a polled pass's pause); floor: the bare dialog's repaint of a pass,\n"
        "looping (busy) or after an idle wait as long as the block (idle); limits in passes/s; goal: 0.98 of\n"
        "the limit from block + idle floor; beyond: a pass of ours less block and idle floor\n\n");
    std::printf("%-8s %-7s %8s %8s %8s %8s %8s | %8s %6s | %8s %6s | %8s %6s %6s | %8s\n", "program", "rate",
                "passes/s", "block ms", "busy ms", "idle ms", "ours ms", "lim blk", "ratio", "lim b+bf", "ratio",
                "lim b+if", "ratio", "goal", "beyond us");

    bool ran = true;
    std::vector<CaseFigures> figures(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        figures[i] = MeasureCase(c, seconds, rounds);
        if (!figures[i].measured) {
            ran = false;
            continue;
        }
        const double ours = figures[i].ours.UsPerPass();
        const double busy = figures[i].floor.RepaintUsPerPass();
        const double idle = figures[i].idleFloor.RepaintUsPerPass();
        const double passes = 1e6 / ours;
        const double limitBlock = 1e6 / c.blockUs;
        const double limitBusy = 1e6 / (c.blockUs + busy);
        const double limitIdle = 1e6 / (c.blockUs + idle);
        std::printf("%-8s %-7s %8.2f %8.2f %8.2f %8.2f %8.2f | %8.2f %6.3f | %8.2f %6.3f | %8.2f %6.3f %6s | %8.0f\n",
                    c.Name(), c.RateText(), passes, c.blockUs / 1000, busy / 1000, idle / 1000, ours / 1000, limitBlock,
                    passes / limitBlock, limitBusy, passes / limitBusy, limitIdle, passes / limitIdle,
                    passes / limitIdle >= 0.98 ? "met" : "missed", ours - c.blockUs - idle);
        ran = PrintProbeFigures() && ran;
    }

    // The parts of a pass that are ours.
    SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
    SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
    uint16_t boards = 0;
    const bool opened = Qlem_OpenDriver(&boards) == 0 && Qlem_ConfigAI(0, 2, 2048, 0, 0) == 0;
    std::printf("\nours in a pass, in this process (us)\n");
    std::printf("%-8s %-7s %12s %12s %16s\n", "program", "rate", "plot paint", "pump, empty", "fetch lateness");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const SIZE plot = figures[i].plot.cx > 0 ? figures[i].plot : SIZE{430, 150};
        std::printf("%-8s %-7s %12.1f %12.2f %16.1f\n", c.Name(), c.RateText(), PlotPaintUs(*c.program, plot), PumpUs(),
                    opened ? FetchLatenessUs(c) : -1.0);
    }
    if (opened)
        Qlem_CloseDriver();
    std::printf("(plot paint: goal 100 us for three traces)\n");
    return ran && opened ? 0 : 1;
}
