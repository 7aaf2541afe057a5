// bench_soak_<program> - a long run of quillet's or tessaly's real dialog in
// process, where every block the run fetches is checked sample by sample.
//
// The simulated board carries a counter on every channel (20 bits, see
// simulator/README.md), so sample j of each paced acquisition reads as code
// j: a block is right when it holds exactly codes 0, 1, 2, ... from its
// start, whichever channels and entries were chosen. The run is OnActive
// itself at the board's maximum rate (250000 Hz, all samples of a scan
// together); every paint of the plot during the run checks the SampleBuffer
// and then fills it with a value no converter gives, so a paint that did not
// follow a fetch shows as such and is not counted as a block.
//
// Figures: passes, samples checked, mismatches, paints without a new block,
// passes per second, and the process's working set, private bytes and GDI
// handle headroom (pens that can still be created) at the start and end,
// with the working set and private bytes every tenth of the run between.
//
//     bench_soak_<program> [passes]     (default 100000)
#include "acquisition/AcquisitionRun.h"
#include "bench/soak/CounterCode.h"
#include "bench/support/ProcessFigures.h"
#include "dialog/AcquisitionDialog.h"
#include "driver/BoardCatalogue.h"
#include "tests/support/TempFiles.h"

#include <psapi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UINT kSoak = WM_APP + 1;
constexpr int kBits = 20;
constexpr const char* kRate = "250000";
// Far outside every input range: never a sample.
constexpr float kNoBlock = 99.0f;

const char* const kSoakBoards =
    "# The soak's board: the fastest default board's rate, a counter on every channel.\n"
    "board \"Soak Counter\" channels=4 bits=20 maxrate=250000\n"
    "signal board=0 channel=0 wave=counter\n"
    "signal board=0 channel=1 wave=counter\n"
    "signal board=0 channel=2 wave=counter\n"
    "signal board=0 channel=3 wave=counter\n";

class SoakDialog : public AcquisitionDialog {
public:
    explicit SoakDialog(long passes) : m_passes(passes)
    {
        const MessageMap own = AcquisitionDialog::GetMessageMap();
        m_rows.push_back(MessageMapEntry{WM_PAINT, 0, 0, MapHandler<&SoakDialog::OnPaintChecked>});
        m_rows.push_back(MessageMapEntry{kSoak, 0, 0, MapHandler<&SoakDialog::OnSoak>});
        m_rows.insert(m_rows.end(), own.entries, own.entries + own.count);
    }

    long m_checked = 0;       // blocks checked
    long long m_samples = 0;  // samples checked
    long long m_mismatches = 0;
    long m_mismatchedBlocks = 0;
    long m_noBlockPaints = 0;
    bool m_ran = false;

protected:
    MessageMap GetMessageMap() const override { return MessageMap{m_rows.data(), m_rows.size()}; }
    BOOL OnInitDialog() override
    {
        const BOOL result = AcquisitionDialog::OnInitDialog();
        PostMessageA(m_hWnd, kSoak, 0, 0);
        return result;
    }

private:
    // Every paint of the run: the block the pass fetched is checked, drawn,
    // then overwritten, so that the next paint sees whether a fetch came
    // between. The N-th block presses "&STOP" as the pump's nested press would.
    void OnPaintChecked()
    {
        if (!m_counting) {
            OnPaint();
            return;
        }
        const int n = ThisProgram.sampleCount;
        if (SampleBuffer[0] == kNoBlock) {
            ++m_noBlockPaints;
            OnPaint();
            return;
        }
        long wrong = 0;
        for (int j = 0; j < n; ++j)
            wrong += CounterCode(SampleBuffer[j], kBits) != j;
        if (wrong != 0 && m_mismatchedBlocks < 5) {
            std::printf("  block %ld: %ld of %d samples are not codes 0..%d (first: %.7g %.7g %.7g)\n", m_checked,
                        wrong, n, n - 1, SampleBuffer[0], SampleBuffer[1], SampleBuffer[2]);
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

    void OnSoak()
    {
        m_cbBoard.SetCurSel(0);
        OnSelchangeBoard();
        m_editRate.SetWindowText(kRate);
        std::printf("%s: board \"Soak Counter\" (counter on every channel, 20 bits), range +/-10 V, %s Hz, %ld passes\n",
                    ThisProgram.name, kRate, m_passes);

        const long headroomBefore = GdiHeadroom();
        const Memory before = MemoryNow();
        std::fill_n(SampleBuffer, ThisProgram.sampleCount, kNoBlock);
        m_counting = true;
        m_t0 = Seconds();
        OnActive();  // returns when the N-th block has pressed "&STOP"
        const double seconds = Seconds() - m_t0;
        m_counting = false;
        m_ran = true;
        const Memory after = MemoryNow();
        const long headroomAfter = GdiHeadroom();

        std::printf("\n%-34s %14ld\n", "passes (blocks checked)", m_checked);
        std::printf("%-34s %14lld\n", "samples checked", m_samples);
        std::printf("%-34s %14lld  (in %ld blocks)\n", "mismatched samples", m_mismatches, m_mismatchedBlocks);
        std::printf("%-34s %14ld\n", "paints without a new block", m_noBlockPaints);
        std::printf("%-34s %14.1f s, %.1f passes/s\n", "run", seconds, m_checked / seconds);
        std::printf("\n%-34s %12s %12s %12s\n", "", "start", "end", "change");
        std::printf("%-34s %12.0f %12.0f %12.0f\n", "working set (KiB)", before.workingSetKb, after.workingSetKb,
                    after.workingSetKb - before.workingSetKb);
        std::printf("%-34s %12.0f %12.0f %12.0f\n", "private bytes (KiB)", before.privateKb, after.privateKb,
                    after.privateKb - before.privateKb);
        std::printf("%-34s %12ld %12ld %12ld\n", "GDI headroom (pens)", headroomBefore, headroomAfter,
                    headroomAfter - headroomBefore);
        EndDialog(IDOK);
    }

    long m_passes;
    bool m_counting = false;
    double m_t0 = 0;
    std::vector<MessageMapEntry> m_rows;
};

} // namespace

int main(int argc, char** argv)
{
    const long passes = argc > 1 ? std::atol(argv[1]) : 100000;
    if (passes <= 0) {
        std::fprintf(stderr, "usage: %s [passes]  (a positive number of passes)\n", argv[0]);
        return 2;
    }
    const std::string boards = UniqueTempStem(std::string("soak-") + ThisProgram.name) + "-boards.txt";
    WriteTextFile(boards, kSoakBoards);
    SetEnvironmentVariableA("KESTRO_SIM_CONFIG", boards.c_str());
    SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
    int status = 0;
    {
        SoakDialog dialog(passes);
        if (dialog.DoModal() != IDOK || !dialog.m_ran) {
            std::fprintf(stderr, "the dialog did not run\n");
            status = 1;
        } else if (dialog.m_mismatches != 0 || dialog.m_checked != passes) {
            status = 1;
        }
    }
    DeleteFileA(boards.c_str());
    return status;
}
