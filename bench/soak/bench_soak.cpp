// bench_soak_<program> - a long run of a windowed program's real dialog in
// process, where every block the run fetches is checked sample by sample.
//
// The soak's board carries a counter on every channel
// (bench/support/CounterBoard.h), so sample j of each acquisition reads as
// code j: a block is right when it holds exactly codes 0, 1, 2, ... from its
// start, whichever channels and entries were chosen. The run is OnActive
// itself, at the board's maximum rate (250000 Hz, all samples of a scan
// together) for a paced program; every paint of the plot during the run
// checks the SampleBuffer and then fills it with a value no converter gives,
// so a paint that did not follow a fetch shows as such and is not counted as
// a block.
//
// Figures: passes, samples checked, mismatches, paints without a new block,
// passes per second, and the process's working set, private bytes and GDI
// handle headroom (pens that can still be created) at the start and end,
// with the working set and private bytes every tenth of the run between.
//
//     bench_soak_<program> [passes]     (default 100000; 1000 polled, whose passes pause 100 ms)
// Its exit status is 1 when the dialog did not run, a sample was wrong or
// the run ended short of its passes.
#include "acquisition/AcquisitionRun.h"
#include "bench/support/BenchDialog.h"
#include "bench/support/CounterBoard.h"
#include "bench/support/ProcessFigures.h"
#include "driver/BoardCatalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool IsPolling()
{
    return ThisProgram.runMode == &PollingMode;
}

class SoakDialog : public BenchDialog {
public:
    explicit SoakDialog(long passes) : m_passes(passes) {}

    long m_checked = 0;       // blocks checked
    long long m_samples = 0;  // samples checked
    long long m_mismatches = 0;
    long m_mismatchedBlocks = 0;
    long m_noBlockPaints = 0;
    bool m_ran = false;

private:
    // Every paint of the run: the block the pass fetched is checked, drawn,
    // then overwritten, so that the next paint sees whether a fetch came
    // between. The N-th block presses "&STOP" as the pump's nested press would.
    void OnBenchPaint() override
    {
        if (!m_counting) {
            OnPaint();
            return;
        }
        const long n = static_cast<long>(BlockFloats());
        if (SampleBuffer[0] == kNoBlock) {
            ++m_noBlockPaints;
            OnPaint();
            return;
        }
        long wrong = 0;
        for (long j = 0; j < n; ++j)
            wrong += CounterCode(SampleBuffer[j]) != j;
        if (wrong != 0 && m_mismatchedBlocks < 5) {
            std::printf("  block %ld: %ld of %ld samples are not codes 0..%ld (first: %.7g %.7g)\n", m_checked, wrong,
                        n, n - 1, SampleBuffer[0], n > 1 ? SampleBuffer[1] : 0.0f);
        }
        m_mismatches += wrong;
        m_mismatchedBlocks += wrong != 0;
        m_samples += n;
        ++m_checked;
        OnPaint();
        std::fill_n(SampleBuffer, n, kNoBlock);
        if (m_checked % (m_passes / 10 > 0 ? m_passes / 10 : 1) == 0 && m_checked != m_passes) {
            const Memory now = MemoryNow();
            std::printf("  %8ld passes %8.1f s   working set %8.0f KiB   private %8.0f KiB\n", m_checked,
                        Seconds() - m_t0, now.workingSetKb, now.privateKb);
            std::fflush(stdout);
        }
        if (m_checked == m_passes)
            OnActive();
    }

    void OnBenchStart() override
    {
        ChooseFirstBoard();
        const std::string rate = CounterBoardRateText();
        if (!IsPolling())
            m_editRate.SetWindowText(rate.c_str());
        std::printf("%s: board \"%s\" (counter on every channel, %d bits), range +/-10 V, %s%s, %ld passes\n",
                    ThisProgram.name, kCounterBoardName, kCounterBits, IsPolling() ? "polled" : rate.c_str(),
                    IsPolling() ? "" : " Hz", m_passes);

        const ProcessFigures before = TakeProcessFigures();
        std::fill_n(SampleBuffer, BlockFloats(), kNoBlock);
        m_counting = true;
        m_t0 = Seconds();
        OnActive();  // returns when the N-th block has pressed "&STOP"
        const double seconds = Seconds() - m_t0;
        m_counting = false;
        m_ran = true;
        const ProcessFigures after = TakeProcessFigures();

        std::printf("\n%-36s %12ld\n", "passes (blocks checked)", m_checked);
        std::printf("%-36s %12lld\n", "samples checked", m_samples);
        std::printf("%-36s %12lld  (in %ld blocks)\n", "mismatched samples", m_mismatches, m_mismatchedBlocks);
        std::printf("%-36s %12ld\n", "paints without a new block", m_noBlockPaints);
        std::printf("%-36s %12.1f s, %.1f passes/s\n", "run", seconds, m_checked / seconds);
        PrintProcessFigures(before, after);
        EndDialog(IDOK);
    }

    long m_passes;
    bool m_counting = false;
    double m_t0 = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const long passes = argc > 1 ? std::atol(argv[1]) : IsPolling() ? 1000 : 100000;
    if (passes <= 0) {
        std::fprintf(stderr, "usage: %s [passes]  (a positive number of passes)\n", argv[0]);
        return 2;
    }
    const CounterBoardFile board(std::string("soak-") + ThisProgram.name);
    SoakDialog dialog(passes);
    if (dialog.DoModal() != IDOK || !dialog.m_ran) {
        std::fprintf(stderr, "the dialog did not run\n");
        return 1;
    }
    return dialog.m_mismatches == 0 && dialog.m_checked == passes ? 0 : 1;
}
