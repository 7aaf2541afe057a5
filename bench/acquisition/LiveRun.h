// LiveRun.h - a live run of a real dialog program, as the run benchmarks
// start it: the program in a process of its own on the simulated driver, a
// board chosen, a rate typed, "ACTIVE" pressed, its passes counted from the
// driver's trace.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/Clock.h"
#include "tests/support/ProgramProcess.h"

// Chooses the board, types the rate (null: the program's preset) and starts
// the run; true once its first passes are traced.
inline bool StartRun(ProgramProcess& program, int board, const char* rate, const char* passCall)
{
    if (!program.Started() || program.Dialog() == nullptr || !program.ChooseBoard(board))
        return false;
    if (rate != nullptr && !program.SetRate(rate))
        return false;
    program.ClickActive();
    return program.WaitForCalls(passCall, 20, 10000);  // past the first passes
}
