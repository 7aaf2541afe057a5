// PacedBlock.cpp - the end of a paced pass, shared by the pacer and the
// pacer-scan runs: fetch the block that the pass started, then stop it.
//
// Driver calls shown: Qlem_GetAIBuffer, Qlem_StopAI. Kept in an object of its
// own so that only the paced programs link these operations.
#include "acquisition/AcquisitionRun.h"

#include "driver/BoardCatalogue.h"

bool FetchBlockThenStop(AcquisitionDialog& dialog, uint16_t board, uint32_t samples)
{
    if (Qlem_GetAIBuffer(board, samples, SampleBuffer) != 0) {
        ShowRunFailure(dialog, "Get AI Buffer Error!");
        // The acquisition that the pass started is still running: stop it
        // before the run ends.
        if (Qlem_StopAI(board) != 0)
            ShowRunFailure(dialog, "Stop AI Error!");
        return false;
    }

    if (Qlem_StopAI(board) != 0)
        return ShowRunFailure(dialog, "Stop AI Error!");
    return true;
}
