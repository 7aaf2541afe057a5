// Figures of the simulated driver, each with its ratio to the ideal:
//   1. sample generation rate on one core
//   2. callback period at 10 kHz / 4096 and at each board's maximum rate
//   3. how late Qlem_GetAIBuffer (and Qlem_PollAI) return after their last
//      sample is due
//   4. how late each callback starts, and its fetch returns, against the
//      block's due time: median, 99th percentile and worst
// Run it from bin/ beside Kestro.dll:  bench_simulator [--quick]
// (--quick takes 10 callbacks at 10 kHz / 4096 instead of 50, and 20 blocks
// instead of 200 in part 4, 5 of them at 10 kHz: about 15 s, not 4 minutes.)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/Kestro.h"
#include "simulator/Boards.h"
#include "tests/support/Clock.h"
#include "tests/support/TempFiles.h"

namespace {

const double kFastestBoard = 250000.0;  // samples/s of the fastest default board

void GenerationRate()
{
    using namespace kestro_sim;
    std::vector<Board> boards = DefaultBoards();
    const Board& b = boards[0];
    const InputRange range = InputRangeOf(0);
    const int n = 4000000;
    std::vector<float> out(4096);
    double sink = 0;
    double t0 = Seconds();
    for (int i = 0; i < n; ++i) {
        unsigned c = (unsigned)i % 3;  // a three-channel scan
        out[i & 4095] =
            SampleValue(b.SignalOf(c), i * 1e-5, static_cast<uint64_t>(i), static_cast<uint64_t>(i), range, b.bits);
        if ((i & 4095) == 4095)
            sink += out[0];
    }
    double rate = n / (Seconds() - t0);
    std::printf("1. sample generation, one core (signal + noise + clip + quantise)\n");
    std::printf("   %.3g samples/s = %.1f x the fastest board's %.0f samples/s%s\n\n", rate, rate / kFastestBoard,
                kFastestBoard, sink == 12345.0 ? " " : "");

    // The whole fetch path: samples already due, one large fetch through the DLL.
    uint16_t count = 0;
    Qlem_OpenDriver(&count);
    Qlem_ConfigAI(1, 2, 1048576, 0, 0);
    Qlem_StartAI(1, 0, 0, 250000.0f, 0);
    Sleep(500);
    std::vector<float> block(100000);
    double t1 = Seconds();
    StatusCode st = Qlem_GetAIBuffer(1, static_cast<uint32_t>(block.size()), block.data());
    double fetchRate = block.size() / (Seconds() - t1);
    Qlem_StopAI(1);
    Qlem_CloseDriver();
    std::printf("   through Qlem_GetAIBuffer (100000 samples already due, status %u):\n", st);
    std::printf("   %.3g samples/s = %.1f x the fastest board's %.0f samples/s\n\n", fetchRate,
                fetchRate / kFastestBoard, kFastestBoard);
}

std::vector<double> callTimes;
std::atomic<int> callCount{0};
int callLimit = 0;
uint32_t callBlock = 0;
uint16_t callBoard = 0;
std::vector<float> callSamples;

void __stdcall RecordCall(uint32_t)
{
    double t = Seconds();
    int k = callCount.load();
    if (k < callLimit) {
        callTimes[k] = t;
        Qlem_GetAIBuffer(callBoard, callBlock, callSamples.data());  // as the console program does
        callCount = k + 1;
    }
}

void CallbackPeriod(uint16_t board, float rate, uint32_t block, int calls)
{
    callTimes.assign(calls, 0.0);
    callSamples.assign(block, 0.0f);
    callCount = 0;
    callLimit = calls;
    callBlock = block;
    callBoard = board;
    uint16_t count = 0;
    uint32_t reg = 0;
    Qlem_OpenDriver(&count);
    Qlem_ConfigAI(board, 2, 40960, 1, 0);
    Qlem_SetAIEvent(board, 3, 1, &reg, RecordCall, block);
    double t0 = Seconds();
    Qlem_StartAI(board, 0, 0, rate, 0);
    double ideal = block / static_cast<double>(rate);
    while (callCount < calls && Seconds() - t0 < ideal * calls + 5.0)
        Sleep(5);
    Qlem_StopAI(board);
    Qlem_ClearAIEvent(board, 0);
    Qlem_CloseDriver();
    int got = callCount;
    if (got < 2) {
        std::printf("   board %u, %.0f Hz, block %u: only %d calls\n", board, rate, block, got);
        return;
    }
    double worstPeriod = 0, worstLate = 0, early = 0;
    for (int k = 0; k < got; ++k) {
        double late = callTimes[k] - (t0 + (k + 1) * ideal);
        worstLate = std::max(worstLate, late);
        early = std::min(early, late);
        if (k > 0)
            worstPeriod = std::max(worstPeriod, std::fabs(callTimes[k] - callTimes[k - 1] - ideal));
    }
    double mean = (callTimes[got - 1] - callTimes[0]) / (got - 1);
    std::printf("   board %u, %6.0f Hz, block %u, %d calls: ideal period %.3f ms\n", board, rate, block, got,
                ideal * 1e3);
    std::printf("      mean period %.4f ms (ratio %.5f), worst period deviation %.3f ms (%.2f%% of the period)\n",
                mean * 1e3, mean / ideal, worstPeriod * 1e3, 100 * worstPeriod / ideal);
    std::printf("      worst lateness against start + k * block / rate: %.3f ms; earliest %.3f ms; "
                "last call at %.5f x its due time\n",
                worstLate * 1e3, early * 1e3, (callTimes[got - 1] - t0) / (got * ideal));
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[i == 0 ? 0 : i - 1];
}

// CPU time of the calling thread so far, in seconds. Wine counts it in
// steps of 10 ms, so only a sum over many calls says something.
double ThreadCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

void FetchLateness(const char* what, uint16_t board, float rate, uint32_t n, int channels, bool poll)
{
    const int rounds = 100;
    uint16_t count = 0;
    Qlem_OpenDriver(&count);
    Qlem_ConfigAI(board, 2, 2048, 0, 0);
    std::vector<float> s(n);
    const uint16_t list[3] = {0, 1, 2}, configs[3] = {0, 0, 0};
    double ideal = poll ? n * 100e-6 : n / static_cast<double>(rate);
    double sum = 0, worst = 0, best = 1e9;
    std::vector<double> lates;
    int failures = 0;
    const double cpu0 = ThreadCpuSeconds();
    for (int r = 0; r < rounds; ++r) {
        double t0 = Seconds();
        StatusCode st;
        if (poll) {
            st = Qlem_PollAI(board, 0, 0, n, s.data());
        } else {
            st = channels == 1 ? Qlem_StartAI(board, 0, 0, rate, n)
                               : Qlem_StartScanAI(board, static_cast<uint16_t>(channels), list, configs, rate, n);
            if (st == 0)
                st = Qlem_GetAIBuffer(board, n, s.data());
        }
        double late = Seconds() - t0 - ideal;
        if (!poll)
            Qlem_StopAI(board);
        if (st != 0)
            ++failures;
        sum += late;
        lates.push_back(late);
        worst = std::max(worst, late);
        best = std::min(best, late);
    }
    const double cpu = (ThreadCpuSeconds() - cpu0) / rounds;
    Qlem_CloseDriver();
    double mean = sum / rounds;
    std::printf("   %-40s ideal %6.2f ms: late by mean %.3f ms (%.2f x goal 0.02 ms), median %.3f ms, worst %.3f ms, "
                "least %.3f ms; ratio to ideal %.4f (worst %.4f); CPU %.3f ms per call (%.1f%% of its wait)%s\n",
                what, ideal * 1e3, mean * 1e3, mean * 1e3 / 0.02, Percentile(lates, 0.5) * 1e3, worst * 1e3, best * 1e3,
                (ideal + mean) / ideal, (ideal + worst) / ideal, cpu * 1e3, 100 * cpu / ideal,
                failures ? " FAILURES" : "");
}

// ---- 4. callback start and fetch return against the block's due time -----
//
// Taken from the driver's own time-stamped trace, as for the console program
// run in a console (bench/simulator/bench-console.sh): each callback line
// carries the block's due time and its own stamp, and the fetch made from the
// callback is the next fetch line.

struct Lateness {
    std::vector<double> callbackMs, fetchMs;  // stamp minus due, per block
};

Lateness ReadLateness(const char* path)
{
    Lateness l;
    FILE* f = std::fopen(path, "r");
    if (!f)
        return l;
    char line[512];
    double due = -1.0;
    while (std::fgets(line, sizeof line, f)) {
        double stamp = 0, d = 0;
        unsigned board = 0;
        unsigned long long block = 0;
        char text[400];
        if (std::sscanf(line, "%lf %399[^\n]", &stamp, text) != 2)
            continue;
        if (std::sscanf(text, "callback(%u) block=%llu due=%lf", &board, &block, &d) == 3) {
            l.callbackMs.push_back(stamp - d);
            due = d;
        } else if (due >= 0 && std::strncmp(text, "Qlem_GetAIBuffer(", 17) == 0) {
            l.fetchMs.push_back(stamp - due);
            due = -1.0;
        }
    }
    std::fclose(f);
    return l;
}

void PrintLateness(const char* what, const Lateness& l)
{
    const double goal99 = 1.0, goalWorst = 5.0;  // ms
    struct Row {
        const char* name;
        const std::vector<double>* v;
    } rows[] = {{"callback start", &l.callbackMs}, {"fetch return  ", &l.fetchMs}};
    for (const Row& r : rows) {
        double p99 = Percentile(*r.v, 0.99), worst = Percentile(*r.v, 1.0), median = Percentile(*r.v, 0.5);
        std::printf(
            "   %-34s %s (%zu): median %.3f ms, p99 %.3f ms (%.2f x goal 1 ms), worst %.3f ms (%.2f x goal 5 ms)\n",
            what, r.name, r.v->size(), median, p99, p99 / goal99, worst, worst / goalWorst);
    }
}

std::atomic<int> timedCalls{0};
std::atomic<bool> spinStop{false};
uint16_t timedBoard = 0;
float timedBlock[4096];

void __stdcall TimedCallback(uint32_t)
{
    Qlem_GetAIBuffer(timedBoard, 4096, timedBlock);
    ++timedCalls;
}

// `spin`: the main thread polls the call count without a pause meanwhile, as
// the console program's key loop does (without its console).
void EventTiming(uint16_t board, float rate, int calls, bool spin)
{
    const std::string path = UniqueTempStem("bench") + "-events.txt";
    DeleteFileA(path.c_str());
    SetEnvironmentVariableA("KESTRO_SIM_TRACE", path.c_str());
    timedCalls = 0;
    timedBoard = board;
    uint16_t count = 0;
    uint32_t reg = 0;
    Qlem_OpenDriver(&count);
    Qlem_ConfigAI(board, 2, 40960, 1, 0);
    Qlem_SetAIEvent(board, 3, 1, &reg, TimedCallback, 4096);
    Qlem_StartAI(board, 0, 0, rate, 0);
    double limit = Seconds() + calls * 4096.0 / rate + 10.0;
    if (spin) {
        volatile int seen = 0;
        while (timedCalls < calls && Seconds() < limit)
            seen = timedCalls;
        (void)seen;
    } else {
        while (timedCalls < calls && Seconds() < limit)
            Sleep(20);
    }
    Qlem_StopAI(board);
    Qlem_ClearAIEvent(board, 0);
    Qlem_CloseDriver();
    SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
    Qlem_OpenDriver(&count);  // lets go of the trace file
    Qlem_CloseDriver();
    char what[80];
    std::snprintf(what, sizeof what, "board %u, %6.0f Hz / 4096, main %s", board, rate, spin ? "spins" : "sleeps");
    PrintLateness(what, ReadLateness(path.c_str()));
    DeleteFileA(path.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
    std::printf("Simulated Kestro.dll (%d-bit)\n\n", static_cast<int>(8 * sizeof(void*)));
    GenerationRate();

    std::printf("2. callback period (each call fetches its block)\n");
    CallbackPeriod(0, 10000.0f, 4096, quick ? 10 : 50);
    CallbackPeriod(0, 100000.0f, 4096, 50);
    CallbackPeriod(1, 250000.0f, 4096, 50);
    std::printf("\n");

    std::printf("3. return of a fetch after its last sample is due (100 rounds each, start to return), and the CPU "
                "time of the\n   calling thread per call\n");
    FetchLateness("100 samples at 5000 Hz (pacer)", 0, 5000.0f, 100, 1, false);
    FetchLateness("300 samples, 3-channel scan at 30000 Hz", 0, 30000.0f, 300, 3, false);
    FetchLateness("100 samples at 1000 Hz", 0, 1000.0f, 100, 1, false);
    FetchLateness("2048 samples at 100000 Hz", 0, 100000.0f, 2048, 1, false);
    FetchLateness("Qlem_PollAI 100 samples, 100 us each", 0, 0.0f, 100, 1, true);
    std::printf("\n");

    const int timed = quick ? 20 : 200;
    std::printf("4. callback start and its fetch's return against the block's due time, %d blocks each\n", timed);
    std::printf("   (from the trace; the console program in a console: bench/simulator/bench-console.sh)\n");
    for (bool spin : {false, true}) {
        EventTiming(0, 10000.0f, quick ? 5 : timed, spin);
        EventTiming(1, 250000.0f, timed, spin);
    }
    return 0;
}
