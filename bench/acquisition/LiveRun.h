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
// the run; true once its first passes are traced. When false, `why` (if
// given) says which step failed: the program's own start with its cause
// (ProgramProcess::StartFailure), the board, the rate, or the passes that did
// not come.
inline bool StartRun(ProgramProcess& program, int board, const char* rate, const char* passCall,
                     std::string* why = nullptr)
{
    constexpr DWORD kFirstPassesMs = 10000;
    std::string failure;
    if (!program.Started() || program.Dialog() == nullptr)
        failure = program.StartFailure();
    else if (!program.ChooseBoard(board))
        failure = "the board choice " + std::to_string(board) + " was not taken";
    else if (!program.TakeRate(rate))
        failure = std::string("the rate edit shows ") + program.Text(program.Facts().rateEdit) + ", not " +
                  (rate != nullptr ? rate : program.Facts().presetRate);
    else {
        program.ClickActive();
        if (!program.WaitForCalls(passCall, 20, kFirstPassesMs))  // past the first passes
            failure = std::string("20 passes (") + passCall + ") were not traced within " +
                      std::to_string(kFirstPassesMs) + " ms of ACTIVE";
    }
    if (why != nullptr)
        *why = failure;
    return failure.empty();
}
