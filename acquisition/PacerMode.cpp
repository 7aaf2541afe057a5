// PacerMode.cpp - quillet's run: one channel sampled by the board's pacer at
// the typed rate.
//
// Driver calls shown: Qlem_StartAI, Qlem_GetAIBuffer, Qlem_StopAI (after the
// Qlem_ConfigAI that starts every run). Each pass:
//   1. read the range and the channel chosen at this moment, and the rate;
//   2. start a paced acquisition of a block of samples of that channel (the
//      description's count: 100 in quillet);
//   3. fetch the block, in volts, into the SampleBuffer;
//   4. stop the acquisition.
// Every pass starts and stops an acquisition of its own, so nothing runs in
// the driver between passes and the stop press needs no driver call. The
// range, the channel and the rate apply from the next pass when changed.
//
// The whole program's driver calls, in order, and where each stands:
//   Qlem_OpenDriver, Qlem_GetCardInfo  the dialog opens: FillBoardCatalogue
//                                      (driver/BoardCatalogue.cpp)
//   Qlem_ConfigAI                      "&ACTIVE": OnActive (AcquisitionRun.cpp)
//   Qlem_StartAI                       each pass: AcquirePacedBlock, below
//   Qlem_GetAIBuffer, Qlem_StopAI      each pass: FetchBlockThenStop (PacedBlock.cpp)
//   Qlem_CloseDriver                   "&EXIT", Escape, the close box: OnCancel
//                                      (dialog/AcquisitionDialog.cpp)
#include "acquisition/AcquisitionRun.h"

#include "driver/BoardCatalogue.h"

namespace {

bool AcquirePacedBlock(AcquisitionDialog& dialog)
{
    const uint16_t range = static_cast<uint16_t>(dialog.m_cbRange.GetCurSel());
    const uint16_t channel = static_cast<uint16_t>(dialog.m_cbChannel.GetCurSel());
    const float rate = dialog.ReadSamplingRate(dialog.m_editRate.GetDlgCtrlID());
    const uint16_t board = CurrentBoard;

    if (Qlem_StartAI(board, channel, range, rate, BlockSamples()) != 0)
        return ShowRunFailure(dialog, "AI Start Error!");

    return FetchBlockThenStop(dialog, board, BlockSamples());
}

} // namespace

const RunMode PacerMode = {nullptr, AcquirePacedBlock, 0};
