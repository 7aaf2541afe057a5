// BenchDialog.h - the linked program's real dialog (its resources, its
// description ThisProgram) in the benchmark's own process, for the
// benchmarks that measure or check a run from inside it.
//
// Two rows of the benchmark's own come before the program's message map:
// every WM_PAINT goes to OnBenchPaint (by default the program's OnPaint),
// and a message posted as the dialog opens calls OnBenchStart once, on the
// dialog's own thread, with the dialog shown. A benchmark ends the dialog
// with EndDialog(IDOK) when it is done; any other end means it did not run.
#pragma once

#include "dialog/AcquisitionDialog.h"
#include "tests/support/ProgramFacts.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// The floats of one block in the program's SampleBuffer: every fetch of the
// benchmark is sized by it, so that none writes past the buffer the
// program allocated.
inline uint32_t BlockFloats()
{
    return static_cast<uint32_t>(ThisProgram.sampleCount);
}

// The linked program's row of the facts; the benchmark ends, with the
// reason, when there is none.
inline const ProgramFacts& ThisFacts()
{
    const ProgramFacts* facts = FactsOf(ThisProgram.name);
    if (facts == nullptr) {
        std::fprintf(stderr, "%s has no row in the program facts\n", ThisProgram.name);
        std::exit(2);
    }
    return *facts;
}

class BenchDialog : public AcquisitionDialog {
public:
    BenchDialog()
    {
        const MessageMap own = AcquisitionDialog::GetMessageMap();
        m_rows.push_back(MessageMapEntry{WM_PAINT, 0, 0, MapHandler<&BenchDialog::PaintRow>});
        m_rows.push_back(MessageMapEntry{kStart, 0, 0, MapHandler<&BenchDialog::StartRow>});
        m_rows.insert(m_rows.end(), own.entries, own.entries + own.count);
    }

protected:
    virtual void OnBenchStart() = 0;
    virtual void OnBenchPaint() { OnPaint(); }

    // Board 0 chosen as a user chooses it: its channels listed and preset.
    void ChooseFirstBoard()
    {
        m_cbBoard.SetCurSel(0);
        OnSelchangeBoard();
    }

    MessageMap GetMessageMap() const override { return MessageMap{m_rows.data(), m_rows.size()}; }
    BOOL OnInitDialog() override
    {
        const BOOL result = AcquisitionDialog::OnInitDialog();
        PostMessageA(m_hWnd, kStart, 0, 0);
        return result;
    }

private:
    static constexpr UINT kStart = WM_APP + 1;

    void PaintRow() { OnBenchPaint(); }
    void StartRow() { OnBenchStart(); }

    std::vector<MessageMapEntry> m_rows;
};
