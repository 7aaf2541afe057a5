// LinkedProgram.h - the windowed program that a dialog or run test
// executable is linked with (its description ThisProgram and its globals):
// its row of the program facts, its globals as the program starts, and a
// board chosen as the user chooses one.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "acquisition/AcquisitionRun.h"
#include "dialog/AcquisitionDialog.h"
#include "driver/BoardCatalogue.h"
#include "tests/dialog/ModalRun.h"
#include "tests/support/ProgramFacts.h"

// What this program must show and do: its row of the program facts.
inline const ProgramFacts& This()
{
    if (const ProgramFacts* facts = FactsOf(ThisProgram.name))
        return *facts;
    static const ProgramFacts none{};
    ADD_FAILURE() << "no facts for " << ThisProgram.name;
    return none;
}

// The globals as the program starts: an empty catalogue, no board chosen, no
// run, and a sample block that the dialog has not touched yet (7 V
// everywhere, so the dialog's zero fill shows).
inline void ResetProgramGlobals()
{
    std::memset(&BoardCatalogue, 0, sizeof BoardCatalogue);
    std::strcpy(BoardCatalogue.ModelName, "Unknow Device");
    CurrentBoard = 0;
    RunningFlag = 0;
    std::fill_n(SampleBuffer, ThisProgram.sampleCount, 7.0f);
}

// Chooses board `index` as the user does: the selection, then the
// notification.
inline void ChooseBoard(const ModalRun<AcquisitionDialog>& run, int index)
{
    HWND board = run.Item(This().boardSelector);
    SendMessageA(board, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(run.Window(), WM_COMMAND, MAKEWPARAM(This().boardSelector, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(board));
}
