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
// Each figure with the timeline and tap is printed beside the one without,
// with their ratio (the goal: at least 0.98; for passes the median of the
// rounds' ratios) and, for lateness, the change of the median (the goal:
// within 0.05 ms); and how fast each file grows.
//
//     bench_observe [rounds] [blocks per dravik turn] [seconds per program turn]   (default 5, 20, 5)
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/acquisition/LiveRun.h"
#include "bench/simulator/CallbackLateness.h"
#include "driver/Kestro.h"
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

void PrintLatenessRow(const char* what, const std::vector<double>& off, const std::vector<double>& on)
{
    const double medianOff = Percentile(off, 0.5), medianOn = Percentile(on, 0.5);
    const double p99Off = Percentile(off, 0.99), p99On = Percentile(on, 0.99);
    const double change = medianOn - medianOff;
    const bool met = std::fabs(change) <= kGoalMedianMs || medianOff / medianOn >= kGoalRatio;
    std::printf("   %-15s (%zu/%zu) median %.3f / %.3f ms (ratio %.3f, change %+.3f ms)   p99 %.3f / %.3f ms "
                "(ratio %.3f)   %s\n",
                what, off.size(), on.size(), medianOff, medianOn, medianOff / medianOn, change, p99Off, p99On,
                p99Off / p99On, met ? "goal met" : "goal MISSED");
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
double ProgramTurn(const ProgramCase& c, bool on, double seconds, Growth& growth)
{
    ObservedFiles files(on);
    ProgramProcess program(ProgramFolder(), *FactsOf(c.program));
    if (!StartRun(program, 0, nullptr, c.passCall))
        return -1.0;
    const long n0 = program.CountCalls(c.passCall);
    const double t0 = Seconds(), timeline0 = files.TimelineBytes(), tap0 = files.TapBytes();
    Sleep(static_cast<DWORD>(seconds * 1000));
    const long n1 = program.CountCalls(c.passCall);
    const double t1 = Seconds();
    growth.timelineBytes += files.TimelineBytes() - timeline0;
    growth.tapBytes += files.TapBytes() - tap0;
    growth.seconds += t1 - t0;
    program.ClickActive();
    return static_cast<double>(n1 - n0) / (t1 - t0);
}

void PrintGrowth(const char* what, const Growth& g)
{
    if (g.seconds > 0)
        std::printf("   %-8s timeline %8.1f KB/s, tap %8.1f KB/s\n", what, g.timelineBytes / g.seconds / 1000.0,
                    g.tapBytes / g.seconds / 1000.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--dravik") == 0)
        return DravikCalls(std::atoi(argv[2]));
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 20;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    if (rounds <= 0 || blocks <= 0 || !(seconds > 0.0)) {
        std::fprintf(stderr, "usage: bench_observe [rounds] [blocks per dravik turn] [seconds per program turn]\n");
        return 2;
    }
    SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
    std::printf("The timeline and the tap against none, %d rounds of turns without and with them (%d-bit)\n\n", rounds,
                static_cast<int>(8 * sizeof(void*)));

    std::printf("1. dravik's calls, %d blocks of 4096 at 10000 Hz a turn: lateness against the due time, "
                "without / with\n",
                blocks);
    Lateness off, on;
    Growth dravikGrowth;
    for (int r = 0; r < rounds; ++r) {
        Growth unused;
        if (!DravikTurn(false, blocks, off, unused) || !DravikTurn(true, blocks, on, dravikGrowth))
            std::printf("   (round %d: a turn did not finish)\n", r + 1);
    }
    PrintLatenessRow("callback start", off.callbackMs, on.callbackMs);
    PrintLatenessRow("fetch return", off.fetchMs, on.fetchMs);

    std::printf("\n2. passes per second of the real programs at their preset rates, board 0, %.1f s a turn, "
                "without / with\n",
                seconds);
    Growth growth[sizeof kPrograms / sizeof kPrograms[0]];
    for (size_t p = 0; p < sizeof kPrograms / sizeof kPrograms[0]; ++p) {
        const ProgramCase& c = kPrograms[p];
        // Each round's two turns run side by side in time, so the ratio of
        // a round is the fair one; their median sets a round that a burst
        // of the machine's other work hit apart.
        std::vector<double> off, on, ratios;
        std::string turns;
        for (int r = 0; r < rounds; ++r) {
            Growth unused;
            double a = ProgramTurn(c, false, seconds, unused), b = ProgramTurn(c, true, seconds, growth[p]);
            if (a > 0 && b > 0) {
                off.push_back(a);
                on.push_back(b);
                ratios.push_back(b / a);
                char text[48];
                std::snprintf(text, sizeof text, " %.1f/%.1f", a, b);
                turns += text;
            }
        }
        if (ratios.empty()) {
            std::printf("   %-8s could not start a run\n", c.program);
            continue;
        }
        const double ratio = Percentile(ratios, 0.5);
        std::printf("   %-8s median %8.2f / %8.2f passes/s   median ratio %.3f   %s   (rounds:%s)\n", c.program,
                    Percentile(off, 0.5), Percentile(on, 0.5), ratio, ratio >= kGoalRatio ? "goal met" : "goal MISSED",
                    turns.c_str());
    }

    std::printf("\n3. how fast the files grow\n");
    PrintGrowth("dravik", dravikGrowth);
    for (size_t p = 0; p < sizeof kPrograms / sizeof kPrograms[0]; ++p)
        PrintGrowth(kPrograms[p].program, growth[p]);
    return 0;
}
