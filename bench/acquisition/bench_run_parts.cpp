// bench_run_parts_<program> - where the time of one pass goes, and what a
// long run leaves behind, measured in process on the program's real dialog
// (its own resources and description) against the simulated driver.
//
// Figures, in microseconds, each measured on the dialog's own thread:
//   - the repaint of a pass: InvalidateRect of the whole dialog with erase,
//     then UpdateWindow (the dialog, its controls and the plot);
//   - one paint of the plot alone is bench_plot's figure (bench/plot);
//   - the pump of a pass with nothing waiting (PeekMessage);
//   - each driver call of a pass at the preset rate, the fetch as its wait
//     beyond the samples' own time; with the trace file and without it;
//   - Qlem_ConfigAI, once per run.
// Then a real run of OnActive for N passes (counted by the paints of the
// plot; the N-th paint presses "&STOP"), with the process's memory
// (GetProcessMemoryInfo) and the GDI handle headroom before and after: how
// many pens can still be created before CreatePen fails. GetGuiResources
// gives 0 under Wine; a leak of even one object per pass would lower the
// headroom by N.
//
//     bench_run_parts_<program> [passes] [rate] [repeats]
//         default passes: 10000 (300 in a polled program, whose passes pause
//         100 ms); default rate: the board's maximum (100000 Hz on board 0);
//         repeats: how often the repaint and each pass's driver calls are
//         measured (default 1000 repaints, 100 passes of calls, 30 polled).
// Its exit status is 1 when the dialog did not run or a driver call failed.
#include "acquisition/AcquisitionRun.h"
#include "bench/support/BenchDialog.h"
#include "bench/support/BenchPrograms.h"
#include "bench/support/ProcessFigures.h"
#include "driver/BoardCatalogue.h"
#include "tests/support/TempFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The program's kind of run, as its description names it.
bool IsPolling() { return ThisProgram.runMode == &PollingMode; }
bool IsScan() { return ThisProgram.runMode == &PacerScanMode; }

class PartsDialog : public BenchDialog {
public:
    PartsDialog(long passes, std::string rate, int repeats)
        : m_passes(passes),
          m_rate(std::move(rate)),
          m_repeats(repeats)
    {}

    bool m_ran = false;
    int m_failedCalls = 0;

private:
    // Every paint of a run: the plot's own, counted; the N-th presses "&STOP"
    // as the nested press of the pump would.
    void OnBenchPaint() override
    {
        const double t0 = Seconds();
        OnPaint();
        if (m_timingPaints)
            m_paintSeconds += Seconds() - t0;
        if (m_counting && ++m_paints == m_passes)
            OnActive();
    }

    void OnBenchStart() override
    {
        ChooseFirstBoard();
        const char* preset = ThisFacts().presetRate;
        std::printf("%s: default board 0 (KA-1608 Sim), preset selections%s%s\n\n", ThisProgram.name,
                    IsPolling() ? "" : ", preset rate ", preset);

        // The repaint of a pass, and the share of the dialog's own paint in it
        // (its background, then the plot); the rest is the child controls',
        // which the whole-dialog invalidation repaints too.
        const int repaints = m_repeats > 0 ? m_repeats : 1000;
        m_paintSeconds = 0;
        m_timingPaints = true;
        double t0 = Seconds();
        for (int i = 0; i < repaints; ++i) {
            InvalidateRect(nullptr, TRUE);
            UpdateWindow();
        }
        const double repaintUs = (Seconds() - t0) * 1e6 / repaints;
        m_timingPaints = false;
        const double ownPaintUs = m_paintSeconds * 1e6 / repaints;
        int children = 0;
        for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
            ++children;

        MSG message;
        const int peeks = 20000;
        int taken = 0;
        t0 = Seconds();
        for (int i = 0; i < peeks; ++i)
            taken += PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != 0;
        const double pumpUs = (Seconds() - t0) * 1e6 / peeks;

        std::printf("%-48s %10.1f us\n", "repaint (InvalidateRect with erase + UpdateWindow)", repaintUs);
        std::printf("  %-46s %10.1f us\n", "the dialog's paint: background, then the plot", ownPaintUs);
        std::printf("  %-46s %10.1f us  (%d controls, %.1f us each)\n", "the child controls", repaintUs - ownPaintUs,
                    children, (repaintUs - ownPaintUs) / children);
        std::printf("  (one paint of the plot alone, into memory: bench_plot, bench/plot)\n");
        std::printf("%-48s %10.2f us  (%d messages were waiting)\n", "pump with nothing waiting (PeekMessage)", pumpUs,
                    taken);
        if (!IsPolling()) {
            const double ownUs = BlockOwnUs(ThisFacts(), RunRate(ThisFacts(), nullptr));
            std::printf("%-48s %10.1f us  (2%% of the block's %.0f us)\n", "budget outside the acquisition at 98%",
                        ownUs / 0.98 - ownUs, ownUs);
        }

        DriverCalls("with the trace file");
        // The same without the trace: the driver reads the variable at open.
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
        uint16_t boards = 0;
        Qlem_OpenDriver(&boards);
        DriverCalls("without the trace file");

        LongRun();
        m_ran = true;
        EndDialog(IDOK);
    }

    // Each call of a pass at the preset rate, on the channels after a board
    // change (0, 1, 2, ...), each fetch the size of the program's block.
    void DriverCalls(const char* what)
    {
        const int passes = m_repeats > 0 ? m_repeats : IsPolling() ? 30 : 100;
        const ProgramFacts& facts = ThisFacts();
        const uint16_t gain = 0;
        double t0 = Seconds();
        Qlem_ConfigAI(CurrentBoard, 2, 2048, gain, 0);
        const double configUs = (Seconds() - t0) * 1e6;
        const double hz = RunRate(facts, nullptr);
        const float rate = static_cast<float>(hz);
        const uint32_t samples = BlockFloats();
        const double ownUs = BlockOwnUs(facts, hz);
        const ScanLists lists = FirstChannelsOf(facts);
        double start = 0, fetch = 0, stop = 0;
        int failures = 0;
        for (int i = 0; i < passes; ++i) {
            t0 = Seconds();
            if (IsPolling())
                failures += Qlem_PollAI(CurrentBoard, 0, 0, samples, SampleBuffer) != 0;
            else if (IsScan())
                failures += Qlem_StartScanAI(CurrentBoard, lists.Count(), lists.channels.data(),
                                             lists.configs.data(), rate, samples) != 0;
            else
                failures += Qlem_StartAI(CurrentBoard, 0, 0, rate, samples) != 0;
            const double t1 = Seconds();
            if (!IsPolling())
                failures += Qlem_GetAIBuffer(CurrentBoard, samples, SampleBuffer) != 0;
            const double t2 = Seconds();
            if (!IsPolling())
                failures += Qlem_StopAI(CurrentBoard) != 0;
            const double t3 = Seconds();
            start += t1 - t0;
            fetch += t2 - t1;
            stop += t3 - t2;
        }
        m_failedCalls += failures;
        std::printf("\ndriver calls %s, mean of %d passes%s\n", what, passes, failures ? " (SOME FAILED)" : "");
        std::printf("  %-42s %10.1f us\n", "Qlem_ConfigAI (once per run)", configUs);
        if (IsPolling()) {
            std::printf("  %-42s %10.1f us  (own time %.0f us, beyond it %.1f us)\n", "Qlem_PollAI",
                        start * 1e6 / passes, ownUs, start * 1e6 / passes - ownUs);
            return;
        }
        std::printf("  %-42s %10.1f us\n", IsScan() ? "Qlem_StartScanAI" : "Qlem_StartAI", start * 1e6 / passes);
        std::printf("  %-42s %10.1f us  (own time %.0f us, beyond it %.1f us)\n", "Qlem_GetAIBuffer",
                    fetch * 1e6 / passes, ownUs, fetch * 1e6 / passes - ownUs);
        std::printf("  %-42s %10.1f us\n", "Qlem_StopAI", stop * 1e6 / passes);
    }

    void LongRun()
    {
        if (!IsPolling())
            m_editRate.SetWindowText(m_rate.c_str());
        const ProcessFigures before = TakeProcessFigures();
        m_paints = 0;
        m_counting = true;
        const double t0 = Seconds();
        OnActive();  // returns when the N-th paint has pressed "&STOP"
        const double seconds = Seconds() - t0;
        m_counting = false;
        const ProcessFigures after = TakeProcessFigures();
        std::printf("\nrun of %ld passes%s%s: %.1f s, %.1f passes/s\n", m_paints, IsPolling() ? "" : " at ",
                    IsPolling() ? "" : m_rate.c_str(), seconds, m_paints / seconds);
        PrintProcessFigures(before, after);
    }

    long m_passes;
    std::string m_rate;
    int m_repeats;  // 0: each part's own default
    bool m_timingPaints = false;
    double m_paintSeconds = 0;
    long m_paints = 0;
    bool m_counting = false;
};

} // namespace

int main(int argc, char** argv)
{
    const long passes = argc > 1 ? std::atol(argv[1]) : (IsPolling() ? 300 : 10000);
    const std::string rate = argc > 2 ? argv[2] : kBoard0Maximum;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 0;
    // A rate that board 0 refuses would end the run in a message box that no one answers.
    const double hz = std::atof(rate.c_str());
    if (passes <= 0 || !(hz > 0.0 && hz <= std::atof(kBoard0Maximum)) || (argc > 3 && repeats <= 0)) {
        std::fprintf(stderr,
                     "usage: bench_run_parts_%s [passes] [rate] [repeats]  (positive numbers of passes and "
                     "repeats, a rate up to board 0's %s Hz)\n",
                     ThisProgram.name, kBoard0Maximum);
        return 2;
    }
    ThisFacts();  // without a facts row the benchmark ends here, with the reason
    const std::string trace = UniqueTempStem("bench-parts") + "-trace.txt";
    SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
    SetEnvironmentVariableA("KESTRO_SIM_TRACE", trace.c_str());
    int status = 0;
    {
        PartsDialog dialog(passes, rate, repeats);
        if (dialog.DoModal() != IDOK || !dialog.m_ran) {
            std::fprintf(stderr, "the dialog did not run\n");
            status = 1;
        } else if (dialog.m_failedCalls != 0) {
            status = 1;
        }
    }
    DeleteFileA(trace.c_str());
    return status;
}
