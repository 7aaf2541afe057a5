// PacerMode.cpp - quillet's run: one channel sampled by the board's pacer at
// the typed rate.
//
// Driver calls shown: Qlem_StartAI, Qlem_GetAIBuffer, Qlem_StopAI, after the
// Qlem_ConfigAI that starts every run.
//
// The program's whole sequence of driver calls, in order, and where each
// stands (the shared steps are one call away from the function named):
//   1. Qlem_OpenDriver     the dialog opens: FillBoardCatalogue (driver/BoardCatalogue.cpp)
//   2. Qlem_GetCardInfo    the same, once per board, in board order
//   3. Qlem_ConfigAI       "&ACTIVE": OnActive (acquisition/AcquisitionRun.cpp)
//   4. Qlem_StartAI        each pass: AcquirePacedBlock, below
//   5. Qlem_GetAIBuffer    each pass: AcquirePacedBlock, below
//   6. Qlem_StopAI         each pass: AcquirePacedBlock, below
//   7. Qlem_CloseDriver    "&EXIT", Escape, the close box: OnCancel (dialog/AcquisitionDialog.cpp)
// Steps 4 to 6 repeat until "&STOP"; a failed call ends the run and the
// dialog (steps 3 to 6; the stop still follows a failed fetch), and 7 is
// then not called. A description's own steps (ProgramSteps,
// dialog/AcquisitionProgram.h) would add their calls at the opening, at a
// board change and after step 6; quillet has none.
//
// Each pass:
//   1. read the range and the channel chosen at this moment, and the rate;
//   2. start a paced acquisition of a block of samples of that channel (the
//      description's count: 100 in quillet);
//   3. fetch the block, in volts, into the SampleBuffer;
//   4. stop the acquisition.
// Every pass starts and stops an acquisition of its own, so nothing runs in
// the driver between passes and the stop press needs no driver call. The
// range, the channel and the rate apply from the next pass when changed.
#include "acquisition/AcquisitionRun.h"

#include "driver/BoardCatalogue.h"

namespace {

bool AcquirePacedBlock(AcquisitionDialog& dialog)
{
    // A selector without a current item gives -1, 0xFFFF as 16 bits: the
    // driver's status decides what becomes of it.
    const uint16_t range = static_cast<uint16_t>(dialog.m_cbRange.GetCurSel());
    const uint16_t channel = static_cast<uint16_t>(dialog.m_cbChannel.GetCurSel());
    const float rate = dialog.ReadSamplingRate(dialog.m_editRate.GetDlgCtrlID());
    const uint16_t board = CurrentBoard;

    if (Qlem_StartAI(board, channel, range, rate, BlockSamples()) != 0)
        return ShowRunFailure(dialog, "AI Start Error!");

    if (Qlem_GetAIBuffer(board, BlockSamples(), SampleBuffer) != 0) {
        ShowRunFailure(dialog, "Get AI Buffer Error!");
        // The acquisition started above still runs: stop it before the run
        // ends.
        if (Qlem_StopAI(board) != 0)
            ShowRunFailure(dialog, "Stop AI Error!");
        return false;
    }

    if (Qlem_StopAI(board) != 0)
        return ShowRunFailure(dialog, "Stop AI Error!");
    return true;
}

} // namespace

const RunMode PacerMode = {nullptr, AcquirePacedBlock, 0};
