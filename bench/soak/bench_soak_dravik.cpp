// bench_soak_dravik - a long run of dravik's event callback in process, at
// the fastest default board's rate, where every block the callback fetches
// is checked sample by sample; then a reader that falls behind.
//
// The soak's board carries a counter on every channel (20 bits, wrapping
// after 1048576 samples, bench/support/CounterBoard.h), so sample j of the
// continuous acquisition reads as code j mod 2^20: the callback's k-th block
// must hold exactly codes 4096 k to 4096 k + 4095, with no gap and no repeat
// across callbacks. The driver calls are dravik's own (configuration 2,
// 40960, type 1, 0; block event of 4096 samples; a continuous start of
// channel 0), at 250000 Hz (or the rate given) instead of 10000 Hz; the
// buffer lasts 164 ms at 250000 Hz, and a callback held up for longer by a
// loaded machine loses its block as a real one would. Each call goes through
// AIEventCallback itself, which fetches the block into EventBuffer; the
// check runs right after it on the driver's thread, before the next call
// can come, then fills EventBuffer with a value no converter gives, so a
// call whose fetch delivered nothing shows as such.
//
// The second part lets the callback fall behind once (it sleeps for longer
// than the buffer lasts): from then on every fetch must fail with the
// overrun status (0x0306) and deliver nothing, never samples after a hole.
//
// Figures: callbacks, samples checked, mismatches, fetches that delivered
// nothing, the callback period against its ideal, the overrun part's
// statuses, and the process's working set, private bytes and GDI headroom
// at the start and end of the long part.
//
//     bench_soak_dravik [callbacks] [rate]     (default 10000, 164 s; 250000 Hz)
#include "bench/support/CounterBoard.h"
#include "bench/support/ProcessFigures.h"
#include "console/ConsoleAcquisition.h"

#include <windows.h>

#include <io.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/Kestro.h"

namespace {

constexpr uint32_t kBlock = 4096;
constexpr uint32_t kBuffer = 40960;
constexpr StatusCode kOverrunStatus = 0x0306;

// What the checking wrapper saw; written on the driver's thread only, read
// by the main thread after the acquisition has stopped.
struct Check {
    uint32_t limit = 0;        // blocks to check, then the calls only count
    uint32_t blocks = 0;       // calls whose block was checked
    uint64_t samples = 0;
    uint64_t mismatches = 0;
    uint32_t mismatchedBlocks = 0;
    uint32_t empty = 0;        // calls whose fetch delivered nothing
    uint64_t nextCode = 0;     // sample number the next block starts at
    uint32_t stallAt = 0;      // 0: never; else the call that sleeps past the buffer
    DWORD stallMs = 0;
    std::vector<double> times; // when each checked call came
};

Check TheCheck;
std::atomic<uint32_t> CallsDone{0};

void __stdcall CheckedCallback(uint32_t eventData)
{
    Check& c = TheCheck;
    const uint32_t call = CallsDone.load() + 1;
    if (call > c.limit) {
        CallsDone.store(call);
        return;
    }
    c.times.push_back(Seconds());
    if (c.stallAt == call)
        Sleep(c.stallMs);
    AIEventCallback(eventData);
    if (EventBuffer[0] == kNoBlock) {
        ++c.empty;
    } else {
        uint64_t wrong = 0;
        const uint64_t wrap = uint64_t(1) << kCounterBits;
        for (uint32_t i = 0; i < kBlock; ++i)
            wrong += static_cast<uint64_t>(CounterCode(EventBuffer[i])) != (c.nextCode + i) % wrap;
        c.mismatches += wrong;
        c.mismatchedBlocks += wrong != 0;
        c.samples += kBlock;
        ++c.blocks;
        std::fill_n(EventBuffer, kBlock, kNoBlock);
    }
    // The block that this call should have fetched is behind us either way.
    c.nextCode += kBlock;
    CallsDone.store(call);
}

// dravik's own calls, at the soak's rate, until `calls` callbacks have come.
bool RunEvents(uint32_t calls, float rate, double& seconds)
{
    BoardNo = 0;
    BlockSize = kBlock;
    uint32_t registration = 0;
    std::fill_n(EventBuffer, kBlock, kNoBlock);
    CallsDone.store(0);
    if (Qlem_ConfigAI(BoardNo, 2, kBuffer, 1, 0) != 0 ||
        Qlem_SetAIEvent(BoardNo, 3, 1, &registration, CheckedCallback, BlockSize) != 0) {
        std::fprintf(stderr, "the board could not be set up\n");
        return false;
    }
    const double t0 = Seconds();
    if (Qlem_StartAI(BoardNo, 0, 0, rate, 0) != 0) {
        std::fprintf(stderr, "the acquisition did not start\n");
        return false;
    }
    uint32_t shown = 0;
    while (CallsDone.load() < calls) {
        Sleep(100);
        const uint32_t done = CallsDone.load();
        if (done >= shown + calls / 10 && done < calls) {
            shown = done - done % (calls / 10 > 0 ? calls / 10 : 1);
            const Memory m = MemoryNow();
            std::fprintf(stderr, "  %8u callbacks %8.1f s   working set %8.0f KiB   private %8.0f KiB\n", done,
                         Seconds() - t0, m.workingSetKb, m.privateKb);
        }
    }
    seconds = Seconds() - t0;
    Qlem_StopAI(BoardNo);
    Qlem_ClearAIEvent(BoardNo, 0);
    return true;
}

// The console program prints two lines at every call; they go to the null
// device while the soak runs, so the figures stay readable.
class QuietOutput {
public:
    QuietOutput()
    {
        std::fflush(stdout);
        m_saved = _dup(1);
        const int null = _open("NUL", 0x0001 /* _O_WRONLY */);
        if (null >= 0) {
            _dup2(null, 1);
            _close(null);
        }
    }
    ~QuietOutput()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            _dup2(m_saved, 1);
            _close(m_saved);
        }
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int m_saved = -1;
};

} // namespace

int main(int argc, char** argv)
{
    const long calls = argc > 1 ? std::atol(argv[1]) : 10000;
    const double hz = argc > 2 ? std::atof(argv[2]) : static_cast<double>(kCounterBoardHz);
    if (calls <= 1 || !(hz >= 1.0 && hz <= static_cast<double>(kCounterBoardHz))) {
        std::fprintf(stderr, "usage: %s [callbacks] [rate]  (at least 2 callbacks, a rate of 1 to %ld Hz)\n", argv[0],
                     kCounterBoardHz);
        return 2;
    }
    const float rate = static_cast<float>(hz);
    const CounterBoardFile board("soak-dravik");
    uint16_t boardCount = 0;
    if (Qlem_OpenDriver(&boardCount) != 0 || boardCount != 1) {
        std::fprintf(stderr, "the driver did not open on the soak's board\n");
        return 1;
    }
    std::printf("dravik's callback: board \"%s\" (counter on channel 0, %d bits), %.0f Hz, "
                "blocks of %u, buffer %u, %ld callbacks\n",
                kCounterBoardName, kCounterBits, rate, kBlock, kBuffer, calls);
    std::fflush(stdout);

    // 1. The long run: every block checked.
    TheCheck = Check{};
    TheCheck.limit = static_cast<uint32_t>(calls);
    TheCheck.times.reserve(calls);
    const ProcessFigures before = TakeProcessFigures();
    double seconds = 0;
    bool ran;
    {
        QuietOutput quiet;
        ran = RunEvents(static_cast<uint32_t>(calls), rate, seconds);
    }
    const ProcessFigures after = TakeProcessFigures();
    if (!ran)
        return 1;
    const Check soak = TheCheck;
    const double idealPeriod = kBlock / static_cast<double>(rate);
    const double meanPeriod = (soak.times.back() - soak.times.front()) / (soak.times.size() - 1);
    double worstLate = 0;
    for (size_t k = 0; k < soak.times.size(); ++k)
        worstLate = std::max(worstLate, soak.times[k] - soak.times[0] - k * idealPeriod);

    std::printf("\n%-36s %14u\n", "callbacks (blocks checked)", soak.blocks);
    std::printf("%-36s %14llu\n", "samples checked", static_cast<unsigned long long>(soak.samples));
    std::printf("%-36s %14llu  (in %u blocks)\n", "mismatched samples",
                static_cast<unsigned long long>(soak.mismatches), soak.mismatchedBlocks);
    std::printf("%-36s %14u\n", "calls whose fetch delivered nothing", soak.empty);
    std::printf("%-36s %14.1f s\n", "run", seconds);
    std::printf("%-36s %14.3f ms  (ideal %.3f ms, ratio %.5f)\n", "callback period, mean", meanPeriod * 1e3,
                idealPeriod * 1e3, meanPeriod / idealPeriod);
    std::printf("%-36s %14.3f ms  behind the schedule of the first call\n", "latest call", worstLate * 1e3);
    PrintProcessFigures(before, after);

    // 2. A callback that falls behind: call 5 sleeps for twice the time the
    // buffer holds, so its own fetch and every later one must be refused.
    TheCheck = Check{};
    TheCheck.limit = 12;
    TheCheck.stallAt = 5;
    TheCheck.stallMs = static_cast<DWORD>(2.0 * kBuffer / rate * 1000.0);
    {
        QuietOutput quiet;
        ran = RunEvents(12, rate, seconds);
    }
    if (!ran)
        return 1;
    const Check lag = TheCheck;
    // And a plain reader: one block, then a pause longer than the buffer lasts.
    float block[kBlock];
    Qlem_ConfigAI(0, 2, kBuffer, 1, 0);
    Qlem_StartAI(0, 0, 0, rate, 0);
    const StatusCode first = Qlem_GetAIBuffer(0, kBlock, block);
    Sleep(static_cast<DWORD>(2.0 * kBuffer / rate * 1000.0));
    const StatusCode late = Qlem_GetAIBuffer(0, kBlock, block);
    const StatusCode later = Qlem_GetAIBuffer(0, 1, block);
    Qlem_StopAI(0);
    Qlem_CloseDriver();

    const bool lagRight = lag.blocks == 4 && lag.mismatches == 0 && lag.empty == 8;
    std::printf("\nfalling behind (call 5 of 12 sleeps %lu ms; the buffer lasts %.0f ms)\n", lag.stallMs,
                kBuffer / static_cast<double>(rate) * 1000.0);
    std::printf("  %-50s %u, %llu mismatched samples\n", "blocks delivered (calls 1 to 4 expected)", lag.blocks,
                static_cast<unsigned long long>(lag.mismatches));
    std::printf("  %-50s %u  (8 expected)%s\n", "calls refused, nothing delivered (5 to 12)", lag.empty,
                lagRight ? "" : "  WRONG");
    std::printf("  %-50s 0x%04x, then 0x%04x, 0x%04x (0x0000, then 0x%04x twice expected)\n",
                "a plain reader: first fetch, after the pause", first, late, later, kOverrunStatus);
    const bool readerRight = first == 0 && late == kOverrunStatus && later == kOverrunStatus;
    return soak.mismatches == 0 && soak.empty == 0 && soak.blocks == static_cast<uint32_t>(calls) && lagRight &&
                   readerRight
               ? 0
               : 1;
}
