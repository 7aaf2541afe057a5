// OwnStepsTest.cpp - the steps a description adds of its own, on the
// test-only program "ownsteps" (OwnStepsProgram.cpp): each runs at its
// moment and sees the dialog as that moment leaves it, a failed pass step
// takes the failure road, and the trace rules take the steps' calls from
// the program's facts. The run tests of RunTest.cpp run on the same program
// beside these, with the same expectations as for the three programs.
#include <gtest/gtest.h>

#include "tests/acquisition/OwnStepsProgram.h"
#include "tests/dialog/LinkedProgram.h"
#include "tests/dialog/ModalRun.h"
#include "tests/dialog/SimulatorSession.h"
#include "tests/support/RunSupport.h"
#include "tests/support/TraceRules.h"

#include <string>
#include <vector>

namespace {

using Session = ModalRun<AcquisitionDialog>;

class OwnSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramGlobals();
        OwnStepsLog.clear();
    }
};

TEST_F(OwnSteps, EachStepRunsAtItsMoment)
{
    SimulatorSession sim(nullptr, "steps");  // two boards: 8 and 4 channels
    const ProgramFacts& p = This();
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ASSERT_TRUE(run.Flush());
    // The initialisation's step runs last: the boards listed, the presets set.
    EXPECT_EQ(OwnStepsLog, (std::vector<std::string>{"init: 2 boards, range 0, rate 5000, status 0"}));

    // A board change's step runs after the channels are refilled; a
    // notification without a selection chooses no board and runs nothing.
    ChooseBoard(run, 1);
    ChooseBoard(run, -1);
    ASSERT_TRUE(run.Flush());
    ASSERT_EQ(OwnStepsLog.size(), 2u);
    EXPECT_EQ(OwnStepsLog[1], "board 1: 4 channels, channel 0");

    // A pass's step runs after the block is fetched, while the run loops.
    PostMessageA(run.Item(p.activeButton), BM_CLICK, 0, 0);
    PostMessageA(run.Window(), WM_NULL, 0, 0);
    PostMessageA(run.Item(p.activeButton), BM_CLICK, 0, 0);
    ASSERT_TRUE(run.Flush());
    EXPECT_EQ(std::vector<std::string>(OwnStepsLog.begin() + 2, OwnStepsLog.end()),
              (std::vector<std::string>{"pass: running, block live", "pass: running, block live"}));

    const std::vector<std::string> pass = {"Qlem_StartAI(1, 0, 0, 5000, 100) = 0", "Qlem_GetAIBuffer(1, 100, ptr) = 0",
                                           "Qlem_StopAI(1) = 0", "Qlem_GetCardInfo(1, ptr, ptr, ptr) = 0"};
    std::vector<std::string> expected = {"Qlem_OpenDriver(ptr) = 0", "Qlem_GetCardInfo(0, ptr, ptr, ptr) = 0",
                                         "Qlem_GetCardInfo(1, ptr, ptr, ptr) = 0",
                                         "Qlem_GetCardInfo(0, ptr, ptr, ptr) = 0",  // the initialisation's
                                         "Qlem_GetCardInfo(1, ptr, ptr, ptr) = 0",  // the board change's
                                         "Qlem_ConfigAI(1, 2, 2048, 0, 0) = 0"};
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.insert(expected.end(), pass.begin(), pass.end());
    const std::vector<std::string> trace = sim.Trace();
    EXPECT_EQ(trace, expected);

    const trace_rules::Verdict verdict = trace_rules::CheckTrace(p, trace, false);
    EXPECT_TRUE(verdict.violations.empty()) << verdict.violations.front();
    EXPECT_EQ(verdict.passes, 2);
    EXPECT_EQ(verdict.end, trace_rules::End::Open);
}

TEST_F(OwnSteps, AFailedPassStepEndsTheRunOnTheFailureRoad)
{
    // Calls of the card information: 1 the listing, 2 the initialisation's,
    // 3 the board change's, 4 and 5 the passes': the second pass's fails.
    SimulatorSession sim("board \"Eight\" channels=8\nfail Qlem_GetCardInfo status=0x0123 call=5\n", "steps");
    const ProgramFacts& p = This();
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ChooseBoard(run, 0);
    ASSERT_TRUE(run.Flush());
    const DWORD thread = GetWindowThreadProcessId(run.Window(), nullptr);
    const HWND dialog = run.Window(), active = run.Item(p.activeButton), exit = run.Item(p.exitButton);
    PostMessageA(active, BM_CLICK, 0, 0);
    PostMessageA(dialog, WM_NULL, 0, 0);  // taken by the first pass; no stop press follows
    const std::vector<ShownBox> boxes = AnswerBoxesUntilEnd(thread, dialog, active, exit, [&] { return run.Ended(); });
    INT_PTR result = 0;
    ASSERT_TRUE(run.WaitForEnd(&result)) << "the dialog did not end";
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Card Info Error!");
    EXPECT_EQ(RunningFlag, 0);

    const std::vector<std::string> trace = sim.Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "Qlem_GetCardInfo(0, ptr, ptr, ptr) = 291") << "no call after the failed step";
    const trace_rules::Verdict verdict = trace_rules::CheckTrace(p, trace, true);
    EXPECT_TRUE(verdict.violations.empty()) << verdict.violations.front();
    EXPECT_EQ(verdict.boxes, (std::vector<std::string>{"Card Info Error!"}));
    EXPECT_EQ(verdict.end, trace_rules::End::Failed);
    EXPECT_EQ(verdict.passes, 2);
}

} // namespace
