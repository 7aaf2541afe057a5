// PollingMode.cpp - orvane's run: one channel read by software polling.
//
// Driver call shown: Qlem_PollAI, after the Qlem_ConfigAI that starts every
// run.
//
// The program's whole sequence of driver calls, in order, and where each
// stands (the shared steps are one call away from the function named):
//   1. Qlem_OpenDriver     the dialog opens: FillBoardCatalogue (driver/BoardCatalogue.cpp)
//   2. Qlem_GetCardInfo    the same, once per board, in board order
//   3. Qlem_ConfigAI       "&ACTIVE": OnActive (acquisition/AcquisitionRun.cpp)
//   4. Qlem_PollAI         each pass: PollOneBlock, below
//   5. Qlem_CloseDriver    "&EXIT", Escape, the close box: OnCancel (dialog/AcquisitionDialog.cpp)
// Step 4 repeats until "&STOP"; a failed call ends the run and the dialog
// (steps 3 and 4), and 5 is then not called. A description's own steps
// (ProgramSteps, dialog/AcquisitionProgram.h) would add their calls at the
// opening, at a board change and after step 4; orvane has none.
//
// Each pass:
//   1. read the range and the channel chosen at this moment;
//   2. poll a block of samples of that channel of the current board (the
//      description's count: 100 in orvane), converted to volts, into the
//      SampleBuffer;
//   3. pause 100 ms (the run frame does it, before the plot is updated).
// A range or channel changed during a run applies from the next pass.
#include "acquisition/AcquisitionRun.h"

#include "driver/BoardCatalogue.h"

namespace {

constexpr DWORD kPauseMs = 100;

bool PollOneBlock(AcquisitionDialog& dialog)
{
    // A selector without a current item gives -1, 0xFFFF as 16 bits: the
    // driver's status decides what becomes of it.
    const uint16_t range = static_cast<uint16_t>(dialog.m_cbRange.GetCurSel());
    const uint16_t channel = static_cast<uint16_t>(dialog.m_cbChannel.GetCurSel());

    if (Qlem_PollAI(CurrentBoard, channel, range, BlockSamples(), SampleBuffer) != 0)
        return ShowRunFailure(dialog, "AI Polling Error!");
    return true;
}

} // namespace

const RunMode PollingMode = {nullptr, PollOneBlock, kPauseMs};
