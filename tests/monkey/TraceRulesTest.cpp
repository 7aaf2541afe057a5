// TraceRulesTest.cpp - the rules the monkey reads a program's driver trace
// by: legal lives of each kind of run pass, and each kind of illegal
// sequence is caught, with the boxes the failures call for.
#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "tests/support/TraceRules.h"

namespace {

using trace_rules::End;

// The passes of the three kinds of run, with the blocks of the programs.
const trace_rules::PassShape kPolling{RunKind::Polling, 100, 1};
// The 100 is the block: it must be the last number of Qlem_StartAI and the count of
// Qlem_GetAIBuffer. Reading the same 100-sample lines with a shape of 200 is one of the illegal
// rows below.
const trace_rules::PassShape kPacer{RunKind::Pacer, 100, 1};
// The block covers all channels together, so 3 channels of 100 samples make 300. The 3 must also
// be the count in Qlem_StartScanAI and the length of its lists.
const trace_rules::PassShape kScan3{RunKind::Scan, 300, 3};
// A pacer program with steps of its own: a card information call at the
// initialisation (board 0), at each board change and after each pass, whose
// failure in a pass shows its box.
const trace_rules::PassShape kPacerSteps{RunKind::Pacer, 100, 1,
                                         {{StepMoment::AtInit, "Qlem_GetCardInfo", "{board}, ptr, ptr, ptr", nullptr},
                                          {StepMoment::AtBoardChange, "Qlem_GetCardInfo", "{board}, ptr, ptr, ptr",
                                           nullptr},
                                          {StepMoment::EachPass, "Qlem_GetCardInfo", "{board}, ptr, ptr, ptr",
                                           "Card Info Error!"}}};

// One trace and the verdict expected for it. The table fills the fields by position, so their
// order matters. An illegal row passes on any violation at all, so its trace should hold just the
// one fault it is named after, or another fault could hide a rule that has stopped working.
struct Case {
    // Also the source of the test's name, so each row needs its own text: gtest refuses two tests
    // of one name in a suite.
    const char* what;
    trace_rules::PassShape mode;
    std::vector<std::string> lines;
    bool legal;
    // Compared as a whole, so order and number count. A failed open adds no box: the row with 291
    // and then 257 expects just the configuration's.
    std::vector<std::string> boxes;
    // Where the trace leaves the program, checked for illegal rows too. A caught line can still
    // move this state: a start with changed scan lists counts as a violation and yet ends in
    // MidPass, while a close inside a pass leaves it at MidPass.
    End end;
};

// A trace line is the call, its arguments and the value it returned, where 0 is success and the
// other values used here are failures. These strings must stay above kCases: objects in one source
// file are constructed in order of definition, and the table copies them.
const std::string kOpen = "Qlem_OpenDriver(ptr) = 0";
// The same line can mean two things. With kPacerSteps the first one after the open belongs to the
// listing of the boards and the next is the program's own initialisation call, which is why kOpen,
// kCard0 alone is caught as ending too early.
const std::string kCard0 = "Qlem_GetCardInfo(0, ptr, ptr, ptr) = 0";
const std::string kCard1 = "Qlem_GetCardInfo(1, ptr, ptr, ptr) = 0";
// The 2048 is fixed, so 4096 in its place is caught, but the fourth argument may differ: a legal
// row has 65535 there.
const std::string kConfig = "Qlem_ConfigAI(0, 2, 2048, 0, 0) = 0";
// Legal after a failed open as well, but not between a start and its stop, and no call may follow
// it. A trace may also end without it, as in "Enter while idle", and then ends Open.
const std::string kClose = "Qlem_CloseDriver() = 0";
// A poll is a whole pass in one call, with no fetch or stop to follow.
const std::string kPoll = "Qlem_PollAI(0, 1, 0, 100, ptr) = 0";
const std::string kStart = "Qlem_StartAI(0, 1, 0, 5000, 100) = 0";
const std::string kFetch = "Qlem_GetAIBuffer(0, 100, ptr) = 0";
// Owed after every successful start, even when the fetch failed: a new start in its place is a
// violation.
const std::string kStop = "Qlem_StopAI(0) = 0";
// Both lists need as many entries as the count, and the second list must hold one value
// throughout: [4,4,4] passes, [0,1,0] is caught. The lists may change at a new run, after another
// configuration, but not from pass to pass.
const std::string kScan = "Qlem_StartScanAI(0, 3, [0,1,2], [0,0,0], 30000, 300) = 0";
const std::string kScanFetch = "Qlem_GetAIBuffer(0, 300, ptr) = 0";

const Case kCases[] = {
    // Legal lives.
    {"runs, stop, exit", kPolling, {kOpen, kCard0, kCard1, kConfig, kPoll, kPoll, kConfig, kPoll, kClose}, true,
     {}, End::Closed},
    {"Enter while idle", kPacer, {kOpen, kCard0, kConfig, kStart, kFetch, kStop}, true, {}, End::Open},
    {"a failed open, then a run whose configuration fails", kPacer,
     {"Qlem_OpenDriver(ptr) = 291", "Qlem_ConfigAI(0, 2, 2048, 65535, 0) = 257"}, true, {"AI Config Error!"},
     End::Failed},
    {"a failed poll", kPolling, {kOpen, kCard0, kConfig, kPoll, "Qlem_PollAI(0, 1, 0, 100, ptr) = 7"}, true,
     {"AI Polling Error!"}, End::Failed},
    {"a failed start", kPacer, {kOpen, kConfig, kStart, kFetch, kStop, "Qlem_StartAI(0, 1, 0, 0, 100) = 516"},
     true, {"AI Start Error!"}, End::Failed},
    {"a failed fetch, then its stop", kPacer,
     {kOpen, kConfig, kStart, "Qlem_GetAIBuffer(0, 100, ptr) = 9", kStop}, true, {"Get AI Buffer Error!"},
     End::Failed},
    {"a failed fetch and a failed stop", kScan3,
     {kOpen, kConfig, kScan, "Qlem_GetAIBuffer(0, 300, ptr) = 9", "Qlem_StopAI(0) = 9"}, true,
     {"Get AI Buffer Error!", "Stop AI Error!"}, End::Failed},
    {"a failed stop", kScan3, {kOpen, kConfig, kScan, kScanFetch, "Qlem_StopAI(0) = 3"}, true,
     {"Stop AI Error!"}, End::Failed},
    {"a board chosen during a run is used without a configuration", kPacer,
     {kOpen, kCard0, kCard1, kConfig, kStart, kFetch, kStop, "Qlem_StartAI(1, 0, 0, 5000, 100) = 769"}, true,
     {"AI Start Error!"}, End::Failed},
    {"scan lists kept through a run, new ones at the next run", kScan3,
     {kOpen, kConfig, kScan, kScanFetch, kStop, kScan, kScanFetch, kStop, kConfig,
      "Qlem_StartScanAI(0, 3, [3,1,2], [4,4,4], 30000, 300) = 0", kScanFetch, kStop, kClose},
     true, {}, End::Closed},

    {"a scan of two channels, its blocks of 200", {RunKind::Scan, 200, 2},
     {kOpen, kConfig, "Qlem_StartScanAI(0, 2, [0,1], [0,0], 30000, 200) = 0", "Qlem_GetAIBuffer(0, 200, ptr) = 0",
      kStop, kClose},
     true, {}, End::Closed},

    {"a program's own calls at the initialisation, at board changes and after each pass", kPacerSteps,
     {kOpen, kCard0, kCard1, kCard0, kCard1, kConfig, kStart, kFetch, kStop, kCard0, kCard0, kStart, kFetch, kStop,
      kCard0, kClose},
     true, {}, End::Closed},
    {"a failed call of a program's own pass step shows its box", kPacerSteps,
     {kOpen, kCard0, kCard0, kConfig, kStart, kFetch, kStop, "Qlem_GetCardInfo(0, ptr, ptr, ptr) = 5"}, true,
     {"Card Info Error!"}, End::Failed},
    {"a failed open: no call of the program's own initialisation", kPacerSteps,
     {"Qlem_OpenDriver(ptr) = 291", kClose}, true, {}, End::Closed},

    // Illegal lives.
    {"a pass without the program's own pass call", kPacerSteps,
     {kOpen, kCard0, kCard0, kConfig, kStart, kFetch, kStop, kStart, kFetch, kStop, kCard0}, false, {}, End::Open},
    {"the program's own pass call inside the pass", kPacerSteps,
     {kOpen, kCard0, kCard0, kConfig, kStart, kCard0, kFetch, kStop, kCard0}, false, {}, End::Open},
    {"the program's own pass call on another board than the pass's", kPacerSteps,
     {kOpen, kCard0, kCard1, kCard0, kConfig, kStart, kFetch, kStop, kCard1}, false, {}, End::Open},
    {"no call of the program's own initialisation", kPacerSteps, {kOpen, kCard0, kConfig, kStart, kFetch, kStop, kCard0},
     false, {}, End::Open},
    {"the program ended before its own initialisation call", kPacerSteps, {kOpen, kCard0}, false, {}, End::Open},
    {"a board change's call in a program without steps", kPacer, {kOpen, kCard0, kCard1, kCard1}, false, {},
     End::Open},
    {"a pass's call in a program without steps", kPacer, {kOpen, kCard0, kConfig, kStart, kFetch, kStop, kCard0}, false,
     {}, End::Open},
    {"a block other than the program's", {RunKind::Pacer, 200, 1}, {kOpen, kConfig, kStart, kFetch, kStop}, false, {},
     End::Open},
    {"a scan of other channels than the program's", {RunKind::Scan, 200, 2},
     {kOpen, kConfig, "Qlem_StartScanAI(0, 3, [0,1,2], [0,0,0], 30000, 200) = 0"}, false, {}, End::MidPass},
    {"scan lists of other entries than the program's channels", {RunKind::Scan, 200, 2},
     {kOpen, kConfig, "Qlem_StartScanAI(0, 2, [0,1,2], [0,0,0], 30000, 200) = 0"}, false, {}, End::MidPass},
    {"a fetch without a start", kPacer, {kOpen, kConfig, kFetch}, false, {}, End::Open},
    {"a start while the last one was not stopped", kPacer, {kOpen, kConfig, kStart, kFetch, kStart}, false, {},
     End::MidPass},
    {"a second start before the fetch", kPacer, {kOpen, kConfig, kStart, kStart}, false, {}, End::MidPass},
    {"no stop after a failed fetch", kPacer,
     {kOpen, kConfig, kStart, "Qlem_GetAIBuffer(0, 100, ptr) = 9", kStart}, false, {"Get AI Buffer Error!"},
     End::MidPass},
    {"a call after a failure's box", kPolling,
     {kOpen, kConfig, "Qlem_PollAI(0, 1, 0, 100, ptr) = 7", kConfig}, false, {"AI Polling Error!"}, End::Failed},
    {"a run after a failed configuration", kPacer,
     {kOpen, "Qlem_ConfigAI(0, 2, 2048, 0, 0) = 1", kConfig}, false, {"AI Config Error!"}, End::Failed},
    {"the close inside a pass", kPacer, {kOpen, kConfig, kStart, kClose}, false, {}, End::MidPass},
    {"a call after the close", kPolling, {kOpen, kClose, kConfig}, false, {}, End::Closed},
    {"the process ended with its acquisition started", kScan3, {kOpen, kConfig, kScan, kScanFetch}, false, {},
     End::MidPass},
    {"scan lists changed within a run", kScan3,
     {kOpen, kConfig, kScan, kScanFetch, kStop, "Qlem_StartScanAI(0, 3, [0,1,3], [0,0,0], 30000, 300) = 0"}, false,
     {}, End::MidPass},
    {"a scan whose channels have different ranges", kScan3,
     {kOpen, kConfig, "Qlem_StartScanAI(0, 3, [0,1,2], [0,1,0], 30000, 300) = 0"}, false, {}, End::MidPass},
    {"a fetch of another board than the start's", kPacer,
     {kOpen, kConfig, kStart, "Qlem_GetAIBuffer(1, 100, ptr) = 0"}, false, {}, End::MidPass},
    {"other configuration settings", kPolling, {kOpen, "Qlem_ConfigAI(0, 2, 4096, 0, 0) = 0"}, false, {},
     End::Open},
    {"boards asked out of order", kPolling, {kOpen, kCard1}, false, {}, End::Open},
    {"a poll in a paced program", kPacer, {kOpen, kConfig, kPoll}, false, {}, End::Open},
    {"a line that is no call", kPolling, {kOpen, "Kestro simulator: boards.txt:3: unknown wave"}, false, {},
     End::Open},
};

class TraceRulesLife : public ::testing::TestWithParam<Case> {};

TEST_P(TraceRulesLife, IsLegalOrCaughtWithTheBoxesItCallsFor)
{
    const Case& c = GetParam();
    // The last argument says that the process has ended, so a pass still open at the end of the
    // lines is a violation.
    const trace_rules::Verdict v = trace_rules::CheckTrace(c.mode, c.lines, true);
    if (c.legal) {
        // gtest evaluates the streamed message only when the check fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(v.violations.empty()) << v.violations.front();
    } else {
        EXPECT_FALSE(v.violations.empty());
    }
    // Checked for illegal rows too: a failed fetch calls for its box even if the stop after it
    // never comes.
    EXPECT_EQ(v.boxes, c.boxes);
    EXPECT_EQ(v.end, c.end);
}

INSTANTIATE_TEST_SUITE_P(Each, TraceRulesLife, ::testing::ValuesIn(kCases), NameFromWhat());

TEST(TraceRules, ATraceCutInsideAPassIsLegalWhileTheProgramRuns)
{
    // These lines stop between fetch and stop. With false the stop may still come, so nothing is
    // violated; the scan row that ends at the same point is illegal because the table is checked
    // with true.
    const trace_rules::Verdict v = trace_rules::CheckTrace(kPacer, {kOpen, kConfig, kStart, kFetch}, false);
    EXPECT_TRUE(v.violations.empty());
    EXPECT_EQ(v.end, End::MidPass);
}

TEST(TraceRules, AFailedStopLeavesTheAcquisitionRunning)
{
    // The trace is legal and would end as Failed, like one with a failed poll, so End alone can't
    // tell that the board is still acquiring. The separate flag does.
    EXPECT_TRUE(trace_rules::CheckTrace(kPacer, {kOpen, kConfig, kStart, kFetch, "Qlem_StopAI(0) = 3"}, true)
                    .acquisitionLeftRunning);
    // The same trace but for the stop's result, 0 instead of 3, which shows that the flag follows
    // that value and not the mere presence of a stop.
    EXPECT_FALSE(trace_rules::CheckTrace(kPacer, {kOpen, kConfig, kStart, kFetch, kStop}, true)
                     .acquisitionLeftRunning);
}

} // namespace
