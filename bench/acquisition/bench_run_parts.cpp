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
//     bench_run_parts_<program> [passes] [rate]
//         default passes: 10000 (300 in orvane, whose passes pause 100 ms);
//         default rate: the board's maximum (100000 Hz on board 0).
#include "acquisition/AcquisitionRun.h"
#include "bench/support/ProcessFigures.h"
#include "dialog/AcquisitionDialog.h"
#include "driver/BoardCatalogue.h"
#include "tests/support/TempFiles.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kMeasure = WM_APP + 1;

// The program's kind of run, as its description names it.
bool IsPolling() { return ThisProgram.runMode == &PollingMode; }
bool IsScan() { return ThisProgram.runMode == &PacerScanMode; }

class BenchDialog : public AcquisitionDialog {
public:
    BenchDialog(long passes, std::string rate) : m_passes(passes), m_rate(std::move(rate))
    {
        const MessageMap own = AcquisitionDialog::GetMessageMap();
        m_rows.push_back(MessageMapEntry{WM_PAINT, 0, 0, MapHandler<&BenchDialog::OnPaintCounted>});
        m_rows.push_back(MessageMapEntry{kMeasure, 0, 0, MapHandler<&BenchDialog::OnMeasure>});
        m_rows.insert(m_rows.end(), own.entries, own.entries + own.count);
    }

protected:
    MessageMap GetMessageMap() const override { return MessageMap{m_rows.data(), m_rows.size()}; }
    BOOL OnInitDialog() override
    {
        const BOOL result = AcquisitionDialog::OnInitDialog();
        PostMessageA(m_hWnd, kMeasure, 0, 0);
        return result;
    }

private:
    // Every paint of a run: the plot's own, counted; the N-th presses "&STOP"
    // as the nested press of the pump would.
    void OnPaintCounted()
    {
        const double t0 = Seconds();
        OnPaint();
        if (m_timingPaints)
            m_paintSeconds += Seconds() - t0;
        if (m_counting && ++m_paints == m_passes)
            OnActive();
    }

    void OnMeasure()
    {
        m_cbBoard.SetCurSel(0);
        OnSelchangeBoard();
        const char* preset = ThisProgram.ratePreset;
        std::printf("%s: default board 0 (KA-1608 Sim), preset selections%s%s\n\n", ThisProgram.name,
                    preset != nullptr ? ", preset rate " : "", preset != nullptr ? preset : "");

        // The repaint of a pass, and the share of the dialog's own paint in it
        // (its background, then the plot); the rest is the child controls',
        // which the whole-dialog invalidation repaints too.
        const int repaints = 1000;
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
            const double ownUs = (IsScan() ? 300 : 100) / std::atof(preset) * 1e6;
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
        EndDialog(IDOK);
    }

    void DriverCalls(const char* what)
    {
        const int passes = IsPolling() ? 30 : 100;
        const uint16_t gain = 0;
        double t0 = Seconds();
        Qlem_ConfigAI(CurrentBoard, 2, 2048, gain, 0);
        const double configUs = (Seconds() - t0) * 1e6;
        const float rate = IsPolling() ? 0.0f : ReadSamplingRate(m_editRate.GetDlgCtrlID());
        const uint32_t samples = IsScan() ? 300 : 100;
        const double ownUs = IsPolling() ? 100 * 100.0 : samples / rate * 1e6;
        const uint16_t channels[3] = {0, 1, 2}, configs[3] = {0, 0, 0};
        double start = 0, fetch = 0, stop = 0;
        int failures = 0;
        for (int i = 0; i < passes; ++i) {
            t0 = Seconds();
            if (IsPolling())
                failures += Qlem_PollAI(CurrentBoard, 0, 0, 100, SampleBuffer) != 0;
            else if (IsScan())
                failures += Qlem_StartScanAI(CurrentBoard, 3, channels, configs, rate, samples) != 0;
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
        const long headroomBefore = GdiHeadroom();
        const Memory before = MemoryNow();
        m_paints = 0;
        m_counting = true;
        const double t0 = Seconds();
        OnActive();  // returns when the N-th paint has pressed "&STOP"
        const double seconds = Seconds() - t0;
        m_counting = false;
        const Memory after = MemoryNow();
        const long headroomAfter = GdiHeadroom();
        std::printf("\nrun of %ld passes%s%s: %.1f s, %.1f passes/s\n", m_paints,
                    IsPolling() ? "" : " at ", IsPolling() ? "" : m_rate.c_str(), seconds, m_paints / seconds);
        std::printf("  %-30s %12s %12s %12s\n", "", "before", "after", "change");
        std::printf("  %-30s %12.0f %12.0f %12.0f\n", "working set (KiB)", before.workingSetKb, after.workingSetKb,
                    after.workingSetKb - before.workingSetKb);
        std::printf("  %-30s %12.0f %12.0f %12.0f\n", "private bytes (KiB)", before.privateKb, after.privateKb,
                    after.privateKb - before.privateKb);
        std::printf("  %-30s %12ld %12ld %12ld\n", "GDI headroom (pens)", headroomBefore, headroomAfter,
                    headroomAfter - headroomBefore);
    }

    long m_passes;
    std::string m_rate;
    bool m_timingPaints = false;
    double m_paintSeconds = 0;
    long m_paints = 0;
    bool m_counting = false;
    std::vector<MessageMapEntry> m_rows;
};

} // namespace

int main(int argc, char** argv)
{
    const long passes = argc > 1 ? std::atol(argv[1]) : (IsPolling() ? 300 : 10000);
    const std::string rate = argc > 2 ? argv[2] : "100000";
    if (passes <= 0) {
        std::fprintf(stderr, "usage: %s [passes] [rate]  (a positive number of passes)\n", ThisProgram.name);
        return 2;
    }
    const std::string trace = UniqueTempStem("bench-parts") + "-trace.txt";
    SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
    SetEnvironmentVariableA("KESTRO_SIM_TRACE", trace.c_str());
    {
        BenchDialog dialog(passes, rate);
        if (dialog.DoModal() != IDOK)
            std::fprintf(stderr, "the dialog did not run\n");
    }
    DeleteFileA(trace.c_str());
    return 0;
}
