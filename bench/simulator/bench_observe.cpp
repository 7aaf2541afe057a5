// bench_observe - what the timeline and the tap cost the runs they show:
// runs without and with KESTRO_SIM_TIMELINE and KESTRO_SIM_TAP compared in
// one run of the benchmark; the text trace, from which every figure is
// read, is on in both.
//   1. dravik's calls (board 0, 10000 Hz, blocks of 4096 fetched in the
//      callback, the main thread spinning as its key loop does), each a
//      process of its own: how late each callback starts and its fetch
//      returns against the block's due time, median and 99th percentile;
//   2. the build's windowed programs (quillet, tessaly and orvane), the real
//      programs at their preset rates: passes per second, and where a
//      pass's time goes (the wait in the pass's call for its samples, and
//      the rest);
//   3. how fast the timeline and the tap grow in the runs with them, from
//      the parts above;
//   4. the timeline's own costs for the passes of the program with the
//      largest block (tessaly's 300 samples), measured in this process
//      (part "costs").
// Each round runs the program (or dravik's calls) without and with the
// files side by side, at the same time: on a shared machine whose speed
// drifts by tens of percent from one second to the next, only runs over the
// same stretch of time see the same machine. The dialogs stand one above
// the other, and which one starts first (and stands at the top) alternates
// from round to round. KESTRO_OBSERVE_PAIRS=alternate runs the two one
// after the other instead, in alternating order.
// Each figure is the median of the rounds' own ratios (or, for lateness, of
// their changes of the median), printed with its spread (the lowest and
// highest round) and the 95% interval of that median, read from the order
// of the rounds (see Summary): what one run of the benchmark can resolve on
// this machine as loaded; it needs 6 rounds at least, and about 20 to
// resolve a 2% cost here. The verdict is "goal met" or "goal MISSED" only
// when the interval lies on one side of the goal, else "not resolved". The
// machine's load average (from /proc/loadavg, when Wine shows it) is
// printed at the start and the end.
//
//     bench_observe [rounds] [blocks per dravik turn] [seconds per program turn] [part...]
//         (default 20, 20, 5, every part: dravik, each windowed program, costs)
// It exits with 1 when a part could not run at all, 2 on a wrong argument.
// KESTRO_OBSERVE_FILES=timeline or =tap turns on only that one of the two
// in the runs "with", to tell their costs apart (=none turns on neither, to
// see what the pairing makes of two equal runs); KESTRO_OBSERVE_FOLDER
// names the folder their files go to (the temporary folder by default), to
// tell the cost of the disk they are on.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/acquisition/LiveRun.h"
#include "bench/simulator/CallbackLateness.h"
#include "bench/simulator/ObserveSummary.h"
#include "bench/support/BenchPrograms.h"
#include "driver/Kestro.h"
#include "simulator/Say.h"
#include "simulator/Timeline.h"
#include "tests/support/TempFiles.h"

namespace {

std::string TempName(const char* what)
{
    return UniqueTempStem("observe") + "-" + what;
}

// A name for one of the observed files, in KESTRO_OBSERVE_FOLDER when set.
std::string ObservedName(const char* what)
{
    char folder[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA("KESTRO_OBSERVE_FOLDER", folder, sizeof folder);
    const std::string in = n == 0 || n >= sizeof folder ? std::string() : std::string(folder) + "\\";
    return UniqueTempStem("observe", in) + "-" + what;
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
// A file not made has an empty name.
class ObservedFiles {
public:
    explicit ObservedFiles(bool on)
    {
        if (!on)
            return;
        const std::string which = Which();
        if (which != "tap" && which != "none") {
            m_timeline = ObservedName("timeline.json");
            SetEnvironmentVariableA("KESTRO_SIM_TIMELINE", m_timeline.c_str());
        }
        if (which != "timeline" && which != "none") {
            m_tap = ObservedName("tap.csv");
            SetEnvironmentVariableA("KESTRO_SIM_TAP", m_tap.c_str());
        }
    }
    ~ObservedFiles()
    {
        StopNaming();
        for (const std::string* file : {&m_timeline, &m_tap})
            if (!file->empty())
                DeleteFileA(file->c_str());
    }
    // Children started from now on get neither file; the files stay (their
    // sizes are read and they are deleted as before).
    void StopNaming() const
    {
        SetEnvironmentVariableA("KESTRO_SIM_TIMELINE", nullptr);
        SetEnvironmentVariableA("KESTRO_SIM_TAP", nullptr);
    }
    // Which files the turns "with" have: "timeline", "tap", "none" (the
    // two runs alike: what the pairing itself makes of two equal runs), or
    // both.
    static std::string Which()
    {
        char text[16] = {};
        GetEnvironmentVariableA("KESTRO_OBSERVE_FILES", text, sizeof text);
        return text;
    }
    ObservedFiles(const ObservedFiles&) = delete;
    ObservedFiles& operator=(const ObservedFiles&) = delete;

    double TimelineBytes() const { return m_timeline.empty() ? 0.0 : FileBytes(m_timeline); }
    double TapBytes() const { return m_tap.empty() ? 0.0 : FileBytes(m_tap); }

private:
    std::string m_timeline, m_tap;
};

// Whether the rounds run side by side (the default) or one turn after the
// other (KESTRO_OBSERVE_PAIRS=alternate).
bool SideBySide()
{
    char text[16] = {};
    GetEnvironmentVariableA("KESTRO_OBSERVE_PAIRS", text, sizeof text);
    return std::strcmp(text, "alternate") != 0;
}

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
    // What the files grew by over `t` seconds, from the sizes they had then.
    void Add(const ObservedFiles& files, double t, double timelineFrom = 0, double tapFrom = 0)
    {
        timelineBytes += files.TimelineBytes() - timelineFrom;
        tapBytes += files.TapBytes() - tapFrom;
        seconds += t;
    }
};

// One child running dravik's calls, with its own trace, and with the
// timeline and tap when `on`; Finish waits for it and reads its lateness.
class DravikChild {
public:
    DravikChild(bool on, int blocks) : m_files(on), m_blocks(blocks)
    {
        m_trace = TempName("trace.txt");
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", m_trace.c_str());
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string command = "\"" + std::string(self) + "\" --dravik " + std::to_string(blocks);
        m_t0 = Seconds();
        m_started = StartProcess(command, nullptr, m_pi, m_startError);
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
        m_files.StopNaming();
    }
    ~DravikChild() { DeleteFileA(m_trace.c_str()); }
    DravikChild(const DravikChild&) = delete;
    DravikChild& operator=(const DravikChild&) = delete;

    // Waits for the child and reads its lateness; false, with the cause
    // printed, when it could not be started, did not end in time, or
    // traced no callback.
    bool Finish(Lateness& into, Growth& growth)
    {
        bool ok = m_started;
        const DWORD limitMs = static_cast<DWORD>(m_blocks * 4096 / 10 + 30000);
        if (!m_started)
            std::printf("   (the dravik child could not be started: CreateProcess failed with error %lu (%s))\n",
                        static_cast<unsigned long>(m_startError), kestro_sim::SystemReason(m_startError).c_str());
        if (ok) {
            ok = WaitForSingleObject(m_pi.hProcess, limitMs) == WAIT_OBJECT_0;
            if (!ok) {
                std::printf("   (the dravik child did not end within %lu ms)\n", static_cast<unsigned long>(limitMs));
                TerminateProcess(m_pi.hProcess, 99);
            }
            CloseHandle(m_pi.hThread);
            CloseHandle(m_pi.hProcess);
        }
        growth.Add(m_files, Seconds() - m_t0);
        Lateness l = ReadLateness(m_trace.c_str());
        into.callbackMs.insert(into.callbackMs.end(), l.callbackMs.begin(), l.callbackMs.end());
        into.fetchMs.insert(into.fetchMs.end(), l.fetchMs.begin(), l.fetchMs.end());
        return ok && !l.callbackMs.empty();
    }

private:
    ObservedFiles m_files;
    int m_blocks;
    std::string m_trace;
    PROCESS_INFORMATION m_pi = {};
    bool m_started = false;
    DWORD m_startError = 0;  // CreateProcess's error when the start failed
    double m_t0 = 0;
};

bool DravikTurn(bool on, int blocks, Lateness& into, Growth& growth)
{
    return DravikChild(on, blocks).Finish(into, growth);
}

// One round side by side: both children at once, the one with the files
// started first when `withFirst`.
bool DravikPair(bool withFirst, int blocks, Lateness& without, Lateness& with, Growth& growth)
{
    Growth unused;
    std::unique_ptr<DravikChild> first(new DravikChild(withFirst, blocks));
    std::unique_ptr<DravikChild> second(new DravikChild(!withFirst, blocks));
    DravikChild& off = withFirst ? *second : *first;
    DravikChild& on = withFirst ? *first : *second;
    const bool a = off.Finish(without, unused);
    const bool b = on.Finish(with, growth);
    return a && b;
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
    const double medianOff = Percentile(r.off, 0.5), medianOn = Percentile(r.on, 0.5);
    const char* verdict = LatenessVerdict(change, medianOff);
    std::printf("   %-15s median %.3f / %.3f ms, change per round: median %+.3f ms (rounds %+.3f to %+.3f, "
                "%s ms)   p99 %.3f / %.3f ms   %s\n",
                what, medianOff, medianOn, change.median, change.low, change.high,
                IntervalText(change, "%+.3f").c_str(),
                Percentile(allOff, 0.99), Percentile(allOn, 0.99), verdict);
}

// ---- 2. the programs' passes ---------------------------------------------

// The call of a pass that waits for its samples, traced once a pass: a
// paced pass's fetch, a polled pass's poll. Its lines count the passes.
const char* WaitCall(const ProgramFacts& facts)
{
    return facts.kind == RunKind::Polling ? "Qlem_PollAI(" : "Qlem_GetAIBuffer(";
}

// Passes per second of one turn, or -1; and where a pass's time went, from
// the trace's stamps (each written as its call returns): the medians of the
// time from the call before the pass's call to the pass's call (the fetch's
// or the poll's wait for its samples) and of the rest of the pass (the
// program's own work: the dialog's paint and messages, the other calls).
struct Turn {
    double passes = -1.0;
    double inCallMs = 0, restMs = 0;
};

void SplitPasses(const std::vector<TraceEntry>& entries, const char* passCall, Turn& turn)
{
    const std::size_t length = std::strlen(passCall);
    std::vector<double> inCall, rest;
    double previousPassEnd = -1;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].text.compare(0, length, passCall) != 0 || entries[i - 1].ms < 0 || entries[i].ms < 0)
            continue;
        // A pass of one call (orvane's poll, then its pause) has no split.
        if (entries[i - 1].text.compare(0, length, passCall) == 0)
            return;
        const double in = entries[i].ms - entries[i - 1].ms;
        if (previousPassEnd >= 0) {
            inCall.push_back(in);
            rest.push_back(entries[i].ms - previousPassEnd - in);
        }
        previousPassEnd = entries[i].ms;
    }
    if (!inCall.empty()) {
        turn.inCallMs = Percentile(inCall, 0.5);
        turn.restMs = Percentile(rest, 0.5);
    }
}

Turn ProgramTurn(const ProgramFacts& facts, bool on, double seconds, Growth& growth)
{
    ObservedFiles files(on);
    ProgramProcess program(ProgramFolder(), facts);
    const char* passCall = WaitCall(facts);
    std::string why;
    if (!StartRun(program, 0, nullptr, passCall, &why)) {
        std::printf("   (%s: a turn could not start its run: %s)\n", facts.name, why.c_str());
        return Turn();
    }
    const long n0 = program.CountCalls(passCall);
    const double t0 = Seconds(), timeline0 = files.TimelineBytes(), tap0 = files.TapBytes();
    Sleep(static_cast<DWORD>(seconds * 1000));
    const long n1 = program.CountCalls(passCall);
    const double t1 = Seconds();
    growth.Add(files, t1 - t0, timeline0, tap0);
    program.ClickActive();
    Turn turn;
    turn.passes = static_cast<double>(n1 - n0) / (t1 - t0);
    SplitPasses(program.TraceEntries(), passCall, turn);
    return turn;
}

// One round side by side: the program without and the program with the
// files run at the same time, their dialogs one above the other on the
// screen (neither covers the other's plot, which would make its paint
// cheaper), and their passes are counted over the same stretch of time, so
// that whatever else the machine does meanwhile falls on both alike.
// `withFirst` starts the one with the files first.
struct Pair {
    Turn without, with;
};

void PlaceAt(const ProgramProcess& program, int y)
{
    SetWindowPos(program.Dialog(), nullptr, 0, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Pair ProgramPair(const ProgramFacts& facts, bool withFirst, double seconds, Growth& growth)
{
    Pair pair;
    const char* passCall = WaitCall(facts);
    // Each child's files (none for the one without) are named for it alone.
    ObservedFiles firstFiles(withFirst);
    std::unique_ptr<ProgramProcess> first(new ProgramProcess(ProgramFolder(), facts));
    firstFiles.StopNaming();
    ObservedFiles secondFiles(!withFirst);
    std::unique_ptr<ProgramProcess> second(new ProgramProcess(ProgramFolder(), facts));
    secondFiles.StopNaming();
    const ObservedFiles& observed = withFirst ? firstFiles : secondFiles;
    Turn& firstTurn = withFirst ? pair.with : pair.without;
    Turn& secondTurn = withFirst ? pair.without : pair.with;
    if (!first->Dialog() || !second->Dialog()) {
        std::printf("   (%s: a round could not start: %s)\n", facts.name,
                    (first->Dialog() ? second : first)->StartFailure().c_str());
        return pair;
    }
    // The first started at the top, the other in the lower half of the
    // 1024 x 768 screen: the places alternate with the order.
    PlaceAt(*first, 0);
    PlaceAt(*second, 384);
    // The first started runs first, its passes are counted first: the order
    // alternates with the roles too (an A/A run, KESTRO_OBSERVE_FILES=none,
    // showed the run started first about 1% faster).
    std::string why;
    if (!StartRun(*first, 0, nullptr, passCall, &why) || !StartRun(*second, 0, nullptr, passCall, &why)) {
        std::printf("   (%s: a round could not start its runs: %s)\n", facts.name, why.c_str());
        return pair;
    }
    const long f0 = first->CountCalls(passCall), s0 = second->CountCalls(passCall);
    const double t0 = Seconds(), timeline0 = observed.TimelineBytes(), tap0 = observed.TapBytes();
    Sleep(static_cast<DWORD>(seconds * 1000));
    const long f1 = first->CountCalls(passCall), s1 = second->CountCalls(passCall);
    const double t1 = Seconds();
    growth.Add(observed, t1 - t0, timeline0, tap0);
    first->ClickActive();
    second->ClickActive();
    firstTurn.passes = static_cast<double>(f1 - f0) / (t1 - t0);
    secondTurn.passes = static_cast<double>(s1 - s0) / (t1 - t0);
    SplitPasses(first->TraceEntries(), passCall, firstTurn);
    SplitPasses(second->TraceEntries(), passCall, secondTurn);
    return pair;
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

// What the passes of `facts` (the program with the largest block: the most
// tap rows a pass) cost with the timeline and tap on, on a timeline of this
// process's own with the records of `passes` passes (a scan's start over its
// channels, a fetch of its block with its delivery, a stop), queued as fast
// as they come: the calling thread's time per pass, and of it the block's copy into
// the queue; the writer thread's CPU time per pass (all but this thread's);
// its wake-ups' CPU time while nothing is queued; and a round trip to Wine's
// server (which a dialog's repaint needs many of) while the writer writes,
// against one while it sleeps. `passMs`: a pass's time, for the shares.
void PrintTimelineCosts(const ProgramFacts& facts, int passes, double passMs)
{
    using namespace kestro_sim;
    const std::string timelinePath = TempName("cost-timeline.json"), tapPath = TempName("cost-tap.csv");
    Timeline& timeline = *new Timeline();  // its writer thread lives as long as the process, as in the driver
    const int64_t began = timeline.CallBegins(timelinePath, tapPath);
    const uint32_t count = static_cast<uint32_t>(facts.samples);
    const unsigned channels = static_cast<unsigned>(facts.Channels());
    const float rate = static_cast<float>(std::atof(facts.presetRate));
    std::vector<float> samples(count);
    Engine::Delivery delivery;
    delivery.samples = samples.data();
    delivery.count = count;
    delivery.entries = channels;
    delivery.secondsPerSample = rate > 0 ? 1.0 / rate : 1e-4;
    const ScanLists lists = FirstChannelsOf(facts);
    for (unsigned i = 0; i < channels; ++i)
        delivery.channels[i] = lists.channels[i];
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
                      {IntArg("board", 0), IntArg("channelCount", channels), ListArg("channels", lists.channels.data(), channels),
                       ListArg("configs", lists.configs.data(), channels), RateArg("rate", rate), IntArg("count", count)});
        const double t1 = Seconds();
        delivery.first = static_cast<uint64_t>(i) * count;
        timeline.Delivered(delivery);
        const double t2 = Seconds();
        timeline.Call("Qlem_GetAIBuffer", began, 0,
                      {IntArg("board", 0), IntArg("count", count), PtrArg("samples", samples.data())});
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
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 20;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    const std::vector<std::string> parts(argv + std::min(argc, 4), argv + argc);
    std::vector<const ProgramFacts*> programs;
    if (!BenchPrograms("bench_observe", "", programs))
        return 2;
    bool partsKnown = true;
    for (const std::string& part : parts) {
        const bool known = part == "dravik" || part == "costs" ||
                           std::any_of(programs.begin(), programs.end(),
                                       [&part](const ProgramFacts* f) { return part == f->name; });
        if (!known)
            std::fprintf(stderr, "bench_observe: %s is not a part (dravik, costs or a windowed program)\n",
                         part.c_str());
        partsKnown = partsKnown && known;
    }
    if (rounds <= 0 || blocks <= 0 || !(seconds > 0.0) || !partsKnown) {
        std::fprintf(stderr,
                     "usage: bench_observe [rounds] [blocks per dravik turn] [seconds per program turn] [part...]\n");
        return 2;
    }
    SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::string which = ObservedFiles::Which();
    std::printf("%s against none, %d paired rounds %s (%d-bit); %lu processors, load average %s\n\n",
                which == "timeline" ? "The timeline alone"
                : which == "tap"    ? "The tap alone"
                : which == "none"   ? "No files (both runs alike)"
                                    : "The timeline and the tap",
                rounds, SideBySide() ? "side by side" : "one turn after the other", static_cast<int>(8 * sizeof(void*)),
                system.dwNumberOfProcessors, LoadAverage().c_str());

    bool allRan = true;  // false once a case could not run at all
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
            if (SideBySide())
                ok = DravikPair(r % 2 == 1, blocks, a, b, dravikGrowth);
            else if (r % 2 == 0)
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
        if (callbackRounds.change.empty()) {
            std::printf("   no round finished\n");
            allRan = false;
        }
        PrintLatenessRow("callback start", callbackRounds, off.callbackMs, on.callbackMs);
        PrintLatenessRow("fetch return", fetchRounds, off.fetchMs, on.fetchMs);
    }

    const bool anyProgram = std::any_of(programs.begin(), programs.end(),
                                        [&parts](const ProgramFacts* f) { return Runs(parts, f->name); });
    if (anyProgram)
        std::printf("\n2. passes per second of the real programs at their preset rates, board 0, %.1f s a turn, "
                    "without / with\n",
                    seconds);
    // The costs part models the passes of the program with the largest block.
    const ProgramFacts& heaviest = **std::max_element(
        programs.begin(), programs.end(), [](const ProgramFacts* a, const ProgramFacts* b) { return a->samples < b->samples; });
    std::vector<Growth> growth(programs.size());
    double heaviestPassMs = 0;
    for (size_t p = 0; p < programs.size(); ++p) {
        const ProgramFacts& facts = *programs[p];
        if (!Runs(parts, facts.name))
            continue;
        std::vector<double> off, on, ratios, inCallOff, inCallOn, restOff, restOn;
        std::string turns;
        for (int r = 0; r < rounds; ++r) {
            Growth unused;
            Turn a, b;
            if (SideBySide()) {
                const Pair pair = ProgramPair(facts, r % 2 == 1, seconds, growth[p]);
                a = pair.without;
                b = pair.with;
            } else if (r % 2 == 0) {
                a = ProgramTurn(facts, false, seconds, unused);
                b = ProgramTurn(facts, true, seconds, growth[p]);
            } else {
                b = ProgramTurn(facts, true, seconds, growth[p]);
                a = ProgramTurn(facts, false, seconds, unused);
            }
            if (a.passes > 0 && b.passes > 0) {
                off.push_back(a.passes);
                on.push_back(b.passes);
                ratios.push_back(b.passes / a.passes);
                inCallOff.push_back(a.inCallMs);
                inCallOn.push_back(b.inCallMs);
                restOff.push_back(a.restMs);
                restOn.push_back(b.restMs);
                char text[48];
                std::snprintf(text, sizeof text, " %.3f", b.passes / a.passes);
                turns += text;
            }
        }
        if (ratios.empty()) {
            std::printf("   %-8s could not start a run\n", facts.name);
            allRan = false;
            continue;
        }
        const Summary ratio = Summarise(ratios);
        if (&facts == &heaviest)
            heaviestPassMs = 1000.0 / Percentile(on, 0.5);
        std::printf("   %-8s median %6.2f / %6.2f passes/s   ratio: median %.3f, rounds %.3f to %.3f, %s   "
                    "%s\n      (ratio of each round:%s)\n",
                    facts.name, Percentile(off, 0.5), Percentile(on, 0.5), ratio.median, ratio.low, ratio.high,
                    IntervalText(ratio, "%.3f").c_str(), Verdict(ratio, kGoalRatio), turns.c_str());
        if (Percentile(inCallOff, 0.5) > 0)
            std::printf("      a pass, median of the rounds: in %s) %.3f / %.3f ms, the rest %.3f / %.3f ms\n",
                        WaitCall(facts), Percentile(inCallOff, 0.5), Percentile(inCallOn, 0.5), Percentile(restOff, 0.5),
                        Percentile(restOn, 0.5));
    }

    if (anyProgram || Runs(parts, "dravik"))
        std::printf("\n3. how fast the files grow in the runs with them\n");
    PrintGrowth("dravik", dravikGrowth);
    for (size_t p = 0; p < programs.size(); ++p)
        PrintGrowth(programs[p]->name, growth[p]);

    if (Runs(parts, "costs")) {
        std::printf("\n4. the timeline's own costs for %s's passes (3000 passes), in this process\n", heaviest.name);
        PrintTimelineCosts(heaviest, 3000, heaviestPassMs);
    }
    std::printf("\nload average at the end %s\n", LoadAverage().c_str());
    return allRan ? 0 : 1;
}
