// PollingMode.cpp - orvane's run: one channel read by software polling.
//
// Driver calls shown: Qlem_PollAI (after the Qlem_ConfigAI that starts every
// run). Each pass:
//   1. read the range and the channel chosen at this moment;
//   2. poll a block of samples of that channel of the current board (the
//      description's count: 100 in orvane), converted to volts, into the
//      SampleBuffer;
//   3. pause 100 ms (the run frame does it, before the plot is updated).
// A range or channel changed during a run applies from the next pass.
//
// The whole program's driver calls, in order, and where each stands:
//   Qlem_OpenDriver, Qlem_GetCardInfo  the dialog opens: FillBoardCatalogue
//                                      (driver/BoardCatalogue.cpp)
//   Qlem_ConfigAI                      "&ACTIVE": OnActive (AcquisitionRun.cpp)
//   Qlem_PollAI                        each pass: PollOneBlock, below
//   Qlem_CloseDriver                   "&EXIT", Escape, the close box: OnCancel
//                                      (dialog/AcquisitionDialog.cpp)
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
