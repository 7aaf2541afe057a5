// bench_observe - what the timeline and the tap cost the runs they show. In
// one run, turns without and with KESTRO_SIM_TIMELINE and KESTRO_SIM_TAP
// alternate, so that the machine's noise hits both alike; the text trace,
// from which every figure is read, is on in both.
//   1. dravik's calls (board 0, 10000 Hz, blocks of 4096 fetched in the
//      callback, the main thread spinning as its key loop does), each turn a
//      process of its own: how late each callback starts and its fetch
//      returns against the block's due time, median and 99th percentile;
//   2. the real quillet.exe and tessaly.exe at their preset rates (and
//      orvane.exe): passes per second.
// The rounds are paired: each round runs one turn without and one with, in
// alternating order (without first in odd rounds, with first in even ones),
// so that a drift of the machine's load cancels, and each figure is the
// median of the rounds' own ratios (or, for lateness, of their changes of
// the median), printed with its spread (the lowest and highest round) and
// the half-width of the 95% interval of that median (1.58 IQR / sqrt(n)):
// what one run of the benchmark can resolve on this machine as loaded. The
// verdict is "goal met" or "goal MISSED" only when the interval lies on one
// side of the goal, else "not resolved". The machine's load average (from
// /proc/loadavg, when Wine shows it) is printed at the start and the end.
//
//     bench_observe [rounds] [blocks per dravik turn] [seconds per program turn] [part...]
//         (default 5, 20, 5, every part: dravik quillet tessaly orvane)
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/acquisition/LiveRun.h"
#include "bench/simulator/CallbackLateness.h"
#include "driver/Kestro.h"
#include "simulator/Timeline.h"
#include "tests/support/TempFiles.h"

namespace {

constexpr double kGoalRatio = 0.98;
constexpr double kGoalMedianMs = 0.05;

std::string TempName(const char* what)
{
    return UniqueTempStem("observe") + "-" + what;
}

double FileBytes(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0.0;
    return static_cast<double>(data.nFileSizeHigh) * 4294967296.0 + data.nFileSizeLow;
}

// The two files of a turn with them, named in this process's environment
// (and so in the children it starts) for the object's life, then deleted.
class ObservedFiles {
public:
    explicit ObservedFiles(bool on) : m_on(on)
    {
        if (!m_on)
            return;
        m_timeline = TempName("timeline.json");
        m_tap = TempName("tap.csv");
        SetEnvironmentVariableA("KESTRO_SIM_TIMELINE", m_timeline.c_str());
        SetEnvironmentVariableA("KESTRO_SIM_TAP", m_tap.c_str());
    }
    ~ObservedFiles()
    {
        SetEnvironmentVariableA("KESTRO_SIM_TIMELINE", nullptr);
        SetEnvironmentVariableA("KESTRO_SIM_TAP", nullptr);
        if (m_on) {
            DeleteFileA(m_timeline.c_str());
            DeleteFileA(m_tap.c_str());
        }
    }
    ObservedFiles(const ObservedFiles&) = delete;
    ObservedFiles& operator=(const ObservedFiles&) = delete;

    double TimelineBytes() const { return m_on ? FileBytes(m_timeline) : 0.0; }
    double TapBytes() const { return m_on ? FileBytes(m_tap) : 0.0; }

private:
    bool m_on;
    std::string m_timeline, m_tap;
};

// The machine's load averages over 1, 5 and 15 minutes, as Linux shows
// them through Wine's Z: drive, or "unknown".
std::string LoadAverage()
{
    std::ifstream in("Z:\\proc\\loadavg");
    double one = 0, five = 0, fifteen = 0;
    if (!(in >> one >> five >> fifteen))
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", one, five, fifteen);
    return text;
}

// The median of the rounds' figures, their spread, and what the median can
// resolve: the half-width of its 95% interval, 1.58 IQR / sqrt(n).
struct Summary {
    double median = 0, low = 0, high = 0, resolution = 0;
};

Summary Summarise(const std::vector<double>& rounds)
{
    Summary s;
    if (rounds.empty())
        return s;
    s.median = Percentile(rounds, 0.5);
    s.low = *std::min_element(rounds.begin(), rounds.end());
    s.high = *std::max_element(rounds.begin(), rounds.end());
    s.resolution = 1.58 * (Percentile(rounds, 0.75) - Percentile(rounds, 0.25)) / std::sqrt(rounds.size());
    return s;
}

// "goal met" when the median's interval lies at or above `goal`, "goal
// MISSED" when it lies below, else "not resolved".
const char* Verdict(const Summary& s, double goal)
{
    if (s.median - s.resolution >= goal)
        return "goal met";
    if (s.median + s.resolution < goal)
        return "goal MISSED";
    return s.median >= goal ? "goal met at the median, not resolved" : "goal missed at the median, not resolved";
}

// Whether part `name` runs: every part when none is named.
bool Runs(const std::vector<std::string>& parts, const char* name)
{
    return parts.empty() || std::find(parts.begin(), parts.end(), name) != parts.end();
}

// ---- the child: dravik's calls -------------------------------------------

std::atomic<int> callbacks{0};
float block[4096];

void __stdcall OnBlock(uint32_t board)
{
    Qlem_GetAIBuffer(static_cast<uint16_t>(board), 4096, block);
    ++callbacks;
}

int DravikCalls(int blocks)
{
    uint16_t count = 0;
    uint32_t registration = 0;
    if (Qlem_OpenDriver(&count) != 0 || Qlem_ConfigAI(0, 2, 40960, 1, 0) != 0 ||
        Qlem_SetAIEvent(0, 3, 1, &registration, OnBlock, 4096) != 0 || Qlem_StartAI(0, 0, 0, 10000.0f, 0) != 0)
        return 1;
    const double limit = Seconds() + blocks * 4096.0 / 10000.0 + 10.0;
    volatile int seen = 0;
    while (callbacks < blocks && Seconds() < limit)
        seen = callbacks;
    (void)seen;
    Qlem_StopAI(0);
    Qlem_ClearAIEvent(0, 0);
    Qlem_CloseDriver();
    return 0;
}

// ---- 1. dravik's lateness ------------------------------------------------

struct Growth {
    double timelineBytes = 0, tapBytes = 0, seconds = 0;
    void Add(const ObservedFiles& files, double t)
    {
        timelineBytes += files.TimelineBytes();
        tapBytes += files.TapBytes();
        seconds += t;
    }
};

bool DravikTurn(bool on, int blocks, Lateness& into, Growth& growth)
{
    const std::string trace = TempName("trace.txt");
    SetEnvironmentVariableA("KESTRO_SIM_TRACE", trace.c_str());
    ObservedFiles files(on);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = "\"" + std::string(self) + "\" --dravik " + std::to_string(blocks);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    const double t0 = Seconds();
    bool ok = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE;
    SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
    if (ok) {
        ok = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(blocks * 4096 / 10 + 30000)) == WAIT_OBJECT_0;
        if (!ok)
            TerminateProcess(pi.hProcess, 99);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    growth.Add(files, Seconds() - t0);
    Lateness l = ReadLateness(trace.c_str());
    into.callbackMs.insert(into.callbackMs.end(), l.callbackMs.begin(), l.callbackMs.end());
    into.fetchMs.insert(into.fetchMs.end(), l.fetchMs.begin(), l.fetchMs.end());
    DeleteFileA(trace.c_str());
    return ok && !l.callbackMs.empty();
}

// Each round's median lateness without and with; the figure is the median
// of the rounds' changes (with minus without).
struct LatenessRounds {
    std::vector<double> off, on, change;
    void Add(const std::vector<double>& a, const std::vector<double>& b)
    {
        off.push_back(Percentile(a, 0.5));
        on.push_back(Percentile(b, 0.5));
        change.push_back(on.back() - off.back());
    }
};

void PrintLatenessRow(const char* what, const LatenessRounds& r, const std::vector<double>& allOff,
                      const std::vector<double>& allOn)
{
    const Summary change = Summarise(r.change);
    // Within the goal either way: the interval of the change lies inside
    // +-kGoalMedianMs (or, for a slower run, the ratio of the medians is kept).
    const double medianOff = Percentile(r.off, 0.5), medianOn = Percentile(r.on, 0.5);
    const bool ratioKept = medianOn <= 0 || medianOff / medianOn >= kGoalRatio;
    const char* verdict = std::fabs(change.median) + change.resolution <= kGoalMedianMs || ratioKept ? "goal met"
                          : std::fabs(change.median) - change.resolution > kGoalMedianMs             ? "goal MISSED"
                                                                                                     : "not resolved";
    std::printf("   %-15s median %.3f / %.3f ms, change per round: median %+.3f ms (rounds %+.3f to %+.3f, "
                "resolves +-%.3f ms)   p99 %.3f / %.3f ms   %s\n",
                what, medianOff, medianOn, change.median, change.low, change.high, change.resolution,
                Percentile(allOff, 0.99), Percentile(allOn, 0.99), verdict);
}

// ---- 2. the programs' passes ---------------------------------------------

struct ProgramCase {
    const char* program;
    const char* passCall;
};

const ProgramCase kPrograms[] = {
    {"quillet", "Qlem_GetAIBuffer("},  // preset 5000 Hz, 100 samples a pass
    {"tessaly", "Qlem_GetAIBuffer("},  // preset 30000 Hz, 300 samples a pass
    {"orvane", "Qlem_PollAI("},        // 100 conversions and a 100 ms pause
};

// Passes per second of one turn, or -1.
struct Turn {
    double passes = -1.0;
};

Turn ProgramTurn(const ProgramCase& c, bool on, double seconds, Growth& growth)
{
    ObservedFiles files(on);
    ProgramProcess program(ProgramFolder(), *FactsOf(c.program));
    if (!StartRun(program, 0, nullptr, c.passCall))
        return Turn();
    const long n0 = program.CountCalls(c.passCall);
    const double t0 = Seconds(), timeline0 = files.TimelineBytes(), tap0 = files.TapBytes();
    Sleep(static_cast<DWORD>(seconds * 1000));
    const long n1 = program.CountCalls(c.passCall);
    const double t1 = Seconds();
    growth.timelineBytes += files.TimelineBytes() - timeline0;
    growth.tapBytes += files.TapBytes() - tap0;
    growth.seconds += t1 - t0;
    program.ClickActive();
    Turn turn;
    turn.passes = static_cast<double>(n1 - n0) / (t1 - t0);
    return turn;
}

void PrintGrowth(const char* what, const Growth& g)
{
    if (g.seconds > 0)
        std::printf("   %-8s timeline %8.1f KB/s, tap %8.1f KB/s\n", what, g.timelineBytes / g.seconds / 1000.0,
                    g.tapBytes / g.seconds / 1000.0);
}

// ---- 4. the timeline's own costs, in this process ------------------------

// CPU time, user and kernel, in microseconds.
double CpuUs(const FILETIME& kernel, const FILETIME& user)
{
    auto us = [](const FILETIME& t) {
        return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 10.0;
    };
    return us(kernel) + us(user);
}
double ThreadCpuUs()
{
    FILETIME created, exited, kernel, user;
    return GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) ? CpuUs(kernel, user) : 0.0;
}
double ProcessCpuUs()
{
    FILETIME created, exited, kernel, user;
    return GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) ? CpuUs(kernel, user) : 0.0;
}

// A request to Wine's server, in microseconds: a wait on an event with no
// time-out is one round trip.
double RoundTripUs(HANDLE event, int n)
{
    const double t0 = Seconds();
    for (int i = 0; i < n; ++i)
        WaitForSingleObject(event, 0);
    return (Seconds() - t0) * 1e6 / n;
}

// What tessaly's passes cost with the timeline and tap on, on a timeline of
// this process's own with the records of `passes` passes (a scan's start, a
// fetch of 300 samples with its delivery, a stop), queued as fast as they
// come: the calling thread's time per pass, and of it the block's copy into
// the queue; the writer thread's CPU time per pass (all but this thread's);
// its wake-ups' CPU time while nothing is queued; and a round trip to Wine's
// server (which a dialog's repaint needs many of) while the writer writes,
// against one while it sleeps. `passMs`: a pass's time, for the shares.
void PrintTimelineCosts(int passes, double passMs)
{
    using namespace kestro_sim;
    const std::string timelinePath = TempName("cost-timeline.json"), tapPath = TempName("cost-tap.csv");
    Timeline& timeline = *new Timeline();  // its writer thread lives as long as the process, as in the driver
    const int64_t began = timeline.CallBegins(timelinePath, tapPath);
    static float samples[300];
    Engine::Delivery delivery;
    delivery.samples = samples;
    delivery.count = 300;
    delivery.entries = 3;
    delivery.secondsPerSample = 1.0 / 30000.0;
    const uint16_t list[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i)
        delivery.channels[i] = list[i];
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // The writer's wake-ups with nothing to write.
    double cpu0 = ProcessCpuUs() - ThreadCpuUs();
    Sleep(2000);
    const double idleWriterUsPerSecond = (ProcessCpuUs() - ThreadCpuUs() - cpu0) / 2.0;
    const double roundTripIdle = RoundTripUs(event, 5000);

    cpu0 = ProcessCpuUs() - ThreadCpuUs();
    double callerSeconds = 0, copySeconds = 0;
    for (int i = 0; i < passes; ++i) {
        const double t0 = Seconds();
        timeline.Call("Qlem_StartScanAI", began, 0,
                      {IntArg("board", 0), IntArg("channelCount", 3), ListArg("channels", list, 3),
                       ListArg("configs", list, 3), RateArg("rate", 30000.0f), IntArg("count", 300)});
        const double t1 = Seconds();
        delivery.first = static_cast<uint64_t>(i) * 300;
        timeline.Delivered(delivery);
        const double t2 = Seconds();
        timeline.Call("Qlem_GetAIBuffer", began, 0,
                      {IntArg("board", 0), IntArg("count", 300), PtrArg("samples", samples)});
        timeline.Call("Qlem_StopAI", began, 0, {IntArg("board", 0)});
        callerSeconds += Seconds() - t0;
        copySeconds += t2 - t1;
        if (i % 100 == 99)
            Sleep(1);  // the writer's batches stay of a run's size
    }
    // While the writer formats and writes what was queued.
    const double roundTripBusy = RoundTripUs(event, 5000);
    timeline.Closed({});  // returns once everything is written
    const double writerUs = ProcessCpuUs() - ThreadCpuUs() - cpu0;
    CloseHandle(event);
    DeleteFileA(timelinePath.c_str());
    DeleteFileA(tapPath.c_str());

    const double callerUs = callerSeconds * 1e6 / passes, copyUs = copySeconds * 1e6 / passes;
    const double writerPassUs = writerUs / passes;
    std::printf("   calling thread %.1f us a pass (the block's delivery record and copy %.1f us of it)\n", callerUs,
                copyUs);
    std::printf("   writer thread  %.1f us of CPU a pass (formatting and writing), on a thread of its own\n",
                writerPassUs);
    // Wine counts a process's CPU time in the kernel's 10 ms ticks: over 2 s,
    // one tick is 5000 us a second.
    std::printf("   writer's wake-ups with nothing queued: %.0f us of CPU a second%s\n", idleWriterUsPerSecond,
                idleWriterUsPerSecond <= 5000.0 ? " (at most one 10 ms tick of the CPU clock in the 2 s)" : "");
    std::printf("   a server round trip: %.1f us while the writer sleeps, %.1f us while it writes (ratio %.2f)\n",
                roundTripIdle, roundTripBusy, roundTripBusy / roundTripIdle);
    if (passMs > 0)
        std::printf("   against a pass of %.2f ms: the calling thread's share %.3f%%, the writer's CPU %.3f%% of a "
                    "core\n",
                    passMs, callerUs / (passMs * 10.0), writerPassUs / (passMs * 10.0));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--dravik") == 0)
        return DravikCalls(std::atoi(argv[2]));
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 20;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    const std::vector<std::string> parts(argv + std::min(argc, 4), argv + argc);
    if (rounds <= 0 || blocks <= 0 || !(seconds > 0.0)) {
        std::fprintf(stderr,
                     "usage: bench_observe [rounds] [blocks per dravik turn] [seconds per program turn] [part...]\n");
        return 2;
    }
    SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    std::printf("The timeline and the tap against none, %d paired rounds (%d-bit); %lu processors, load average %s\n\n",
                rounds, static_cast<int>(8 * sizeof(void*)), system.dwNumberOfProcessors, LoadAverage().c_str());

    Growth dravikGrowth;
    if (Runs(parts, "dravik")) {
        std::printf("1. dravik's calls, %d blocks of 4096 at 10000 Hz a turn: lateness against the due time, "
                    "without / with\n",
                    blocks);
        Lateness off, on;
        LatenessRounds callbackRounds, fetchRounds;
        for (int r = 0; r < rounds; ++r) {
            Growth unused;
            Lateness a, b;
            bool ok = false;
            if (r % 2 == 0)
                ok = DravikTurn(false, blocks, a, unused) && DravikTurn(true, blocks, b, dravikGrowth);
            else
                ok = DravikTurn(true, blocks, b, dravikGrowth) && DravikTurn(false, blocks, a, unused);
            if (!ok) {
                std::printf("   (round %d: a turn did not finish)\n", r + 1);
                continue;
            }
            callbackRounds.Add(a.callbackMs, b.callbackMs);
            fetchRounds.Add(a.fetchMs, b.fetchMs);
            off.callbackMs.insert(off.callbackMs.end(), a.callbackMs.begin(), a.callbackMs.end());
            on.callbackMs.insert(on.callbackMs.end(), b.callbackMs.begin(), b.callbackMs.end());
            off.fetchMs.insert(off.fetchMs.end(), a.fetchMs.begin(), a.fetchMs.end());
            on.fetchMs.insert(on.fetchMs.end(), b.fetchMs.begin(), b.fetchMs.end());
        }
        PrintLatenessRow("callback start", callbackRounds, off.callbackMs, on.callbackMs);
        PrintLatenessRow("fetch return", fetchRounds, off.fetchMs, on.fetchMs);
    }

    std::printf("\n2. passes per second of the real programs at their preset rates, board 0, %.1f s a turn, "
                "without / with\n",
                seconds);
    Growth growth[sizeof kPrograms / sizeof kPrograms[0]];
    double tessalyPassMs = 0;
    for (size_t p = 0; p < sizeof kPrograms / sizeof kPrograms[0]; ++p) {
        const ProgramCase& c = kPrograms[p];
        if (!Runs(parts, c.program))
            continue;
        std::vector<double> off, on, ratios;
        std::string turns;
        for (int r = 0; r < rounds; ++r) {
            Growth unused;
            Turn a, b;
            if (r % 2 == 0) {
                a = ProgramTurn(c, false, seconds, unused);
                b = ProgramTurn(c, true, seconds, growth[p]);
            } else {
                b = ProgramTurn(c, true, seconds, growth[p]);
                a = ProgramTurn(c, false, seconds, unused);
            }
            if (a.passes > 0 && b.passes > 0) {
                off.push_back(a.passes);
                on.push_back(b.passes);
                ratios.push_back(b.passes / a.passes);
                char text[48];
                std::snprintf(text, sizeof text, " %.3f", b.passes / a.passes);
                turns += text;
            }
        }
        if (ratios.empty()) {
            std::printf("   %-8s could not start a run\n", c.program);
            continue;
        }
        const Summary ratio = Summarise(ratios);
        if (std::strcmp(c.program, "tessaly") == 0)
            tessalyPassMs = 1000.0 / Percentile(on, 0.5);
        std::printf("   %-8s median %6.2f / %6.2f passes/s   ratio: median %.3f, rounds %.3f to %.3f, resolves "
                    "+-%.3f   %s\n      (ratio of each round:%s)\n",
                    c.program, Percentile(off, 0.5), Percentile(on, 0.5), ratio.median, ratio.low, ratio.high,
                    ratio.resolution, Verdict(ratio, kGoalRatio), turns.c_str());
    }

    if (Runs(parts, "costs")) {
        std::printf("\n4. the timeline's own costs for tessaly's passes (3000 passes), in this process\n");
        PrintTimelineCosts(3000, tessalyPassMs);
    }

    std::printf("\n3. how fast the files grow\n");
    PrintGrowth("dravik", dravikGrowth);
    for (size_t p = 0; p < sizeof kPrograms / sizeof kPrograms[0]; ++p)
        PrintGrowth(kPrograms[p].program, growth[p]);
    std::printf("\nload average at the end %s\n", LoadAverage().c_str());
    return 0;
}
