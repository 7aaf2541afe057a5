// PacerScanMode.cpp - tessaly's run: the channels of the description's
// channel selectors (three in tessaly) scanned in turn by the board's pacer at
// the typed sampling rate.
//
// Driver calls shown: Qlem_StartScanAI, Qlem_GetAIBuffer, Qlem_StopAI, after
// the Qlem_ConfigAI that starts every run.
//
// The program's whole sequence of driver calls, in order, and where each
// stands (the shared steps are one call away from the function named):
//   1. Qlem_OpenDriver     the dialog opens: FillBoardCatalogue (driver/BoardCatalogue.cpp)
//   2. Qlem_GetCardInfo    the same, once per board, in board order
//   3. Qlem_ConfigAI       "&ACTIVE": OnActive (acquisition/AcquisitionRun.cpp),
//                          which then calls FillScanLists, below (no driver call)
//   4. Qlem_StartScanAI    each pass: AcquireScannedBlock, below
//   5. Qlem_GetAIBuffer    each pass: AcquireScannedBlock, below
//   6. Qlem_StopAI         each pass: AcquireScannedBlock, below
//   7. Qlem_CloseDriver    "&EXIT", Escape, the close box: OnCancel (dialog/AcquisitionDialog.cpp)
// Steps 4 to 6 repeat until "&STOP"; a failed call ends the run and the
// dialog (steps 3 to 6; the stop still follows a failed fetch), and 7 is
// then not called. A description's own steps (ProgramSteps,
// dialog/AcquisitionProgram.h) would add their calls at the opening, at a
// board change and after step 6; tessaly has none.
//
// Once per run, after the configuration:
//   1. ChannelList = the chosen channels, in the order of the selectors
//      (first, second, third);
//   2. ConfigList = the chosen range, once per channel: the channels share it.
// Each pass:
//   1. read the rate;
//   2. start a paced scan of the listed channels, a block of samples in all
//      (the description's count: 300 in tessaly, 100 per channel);
//   3. fetch the block, in volts and interleaved (sample k of list entry c at
//      k * channels + c), into the SampleBuffer;
//   4. stop the scan.
// The lists are kept for the whole run: channels and range changed during a
// run apply from the next run; the rate and the board from the next pass.
#include "acquisition/AcquisitionRun.h"

#include "driver/BoardCatalogue.h"

uint16_t ChannelList[kMaxChannels];
uint16_t ConfigList[kMaxChannels];

namespace {

// The channels of the scan: one per channel selector of the description.
// Each program checks that it has no more than the lists hold; the bound
// keeps the lists' writes inside them even so.
uint16_t ScanChannels()
{
    const std::size_t count = ThisProgram.channelSelectors.count;
    return static_cast<uint16_t>(count < kMaxChannels ? count : kMaxChannels);
}

void FillScanLists(AcquisitionDialog& dialog)
{
    // A selector without a current item gives -1, 0xFFFF as 16 bits: the
    // driver's status decides what becomes of it.
    const uint16_t range = static_cast<uint16_t>(dialog.m_cbRange.GetCurSel());
    for (uint16_t entry = 0; entry < ScanChannels(); ++entry) {
        const ChannelSelector& selector = ThisProgram.channelSelectors.rows[entry];
        ChannelList[entry] = static_cast<uint16_t>(selector.selector(dialog).GetCurSel());
        ConfigList[entry] = range;
    }
}

bool AcquireScannedBlock(AcquisitionDialog& dialog)
{
    const float rate = dialog.ReadSamplingRate(dialog.m_editRate.GetDlgCtrlID());
    const uint16_t board = CurrentBoard;

    if (Qlem_StartScanAI(board, ScanChannels(), ChannelList, ConfigList, rate, BlockSamples()) != 0)
        return ShowRunFailure(dialog, "AI Start Error!");

    if (Qlem_GetAIBuffer(board, BlockSamples(), SampleBuffer) != 0) {
        ShowRunFailure(dialog, "Get AI Buffer Error!");
        // The scan started above still runs: stop it before the run ends.
        if (Qlem_StopAI(board) != 0)
            ShowRunFailure(dialog, "Stop AI Error!");
        return false;
    }

    if (Qlem_StopAI(board) != 0)
        return ShowRunFailure(dialog, "Stop AI Error!");
    return true;
}

} // namespace

const RunMode PacerScanMode = {FillScanLists, AcquireScannedBlock, 0};
