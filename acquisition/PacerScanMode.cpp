// PacerScanMode.cpp - tessaly's run: three channels scanned in turn by the
// board's pacer at the typed rate.
//
// Driver calls shown: Qlem_StartScanAI, Qlem_GetAIBuffer, Qlem_StopAI (after
// the Qlem_ConfigAI that starts every run).
// Once per run, after the configuration:
//   1. ChannelList = the three chosen channels, first, second, third;
//   2. ConfigList = the chosen range, three times: the channels share it.
// Each pass:
//   1. read the rate;
//   2. start a paced scan of the listed channels, 300 samples in all;
//   3. fetch the 300 samples, in volts and interleaved (sample k of list
//      entry c at 3k + c), into the SampleBuffer;
//   4. stop the scan.
// The lists are kept for the whole run: channels and range changed during a
// run apply from the next run; the rate and the board from the next pass.
#include "acquisition/AcquisitionRun.h"

#include "driver/BoardCatalogue.h"

uint16_t ChannelList[3];
uint16_t ConfigList[3];

namespace {

constexpr uint16_t kScanChannels = 3;
constexpr uint32_t kBlockSamples = 300;  // 100 per channel

void FillScanLists(AcquisitionDialog& dialog)
{
    // A selector without a current item gives -1, 0xFFFF as 16 bits: the
    // driver's status decides what becomes of it.
    ChannelList[0] = static_cast<uint16_t>(dialog.m_cbChannel1.GetCurSel());
    ChannelList[1] = static_cast<uint16_t>(dialog.m_cbChannel2.GetCurSel());
    ChannelList[2] = static_cast<uint16_t>(dialog.m_cbChannel3.GetCurSel());

    const uint16_t range = static_cast<uint16_t>(dialog.m_cbRange.GetCurSel());
    ConfigList[0] = range;
    ConfigList[1] = range;
    ConfigList[2] = range;
}

bool AcquireScannedBlock(AcquisitionDialog& dialog)
{
    const float rate = dialog.ReadSamplingRate(ThisProgram.rateEdit);
    const uint16_t board = CurrentBoard;

    if (Qlem_StartScanAI(board, kScanChannels, ChannelList, ConfigList, rate, kBlockSamples) != 0)
        return ShowRunFailure(dialog, "AI Start Error!");

    return FetchBlockThenStop(dialog, board, kBlockSamples);
}

} // namespace

const RunMode PacerScanMode = {FillScanLists, AcquireScannedBlock, 0};
