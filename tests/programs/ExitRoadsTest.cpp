// ExitRoadsTest.cpp - every road out of each real windowed program, taken
// with an acquisition run going: "&EXIT", Escape, the close box and Enter
// (refused during the run, taken after the stop), each failure road (the
// driver left open, and after a failed stop an acquisition still running),
// and a quit request to the program's thread. Each time the process ends by
// itself with exit code 0, its trace is a legal life that ends as the road
// says, and nothing of it is left in the Wine session. Also: clicks queued
// while a failure's box is up start nothing.
//
// The time from the road's last action to the end of the process is
// printed ("exit took"); bench/monkey shows it against its 2 s limit.
#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "tests/support/DialogControls.h"
#include "tests/support/Leftovers.h"
#include "tests/support/ProgramFacts.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/RunSupport.h"
#include "tests/support/TraceRules.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using trace_rules::End;

constexpr DWORD kWaitMs = 10000;

HWND FocusOf(const ProgramProcess& p)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(p.Dialog(), nullptr);
    return GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr ? info.hwndFocus : p.Dialog();
}

// A road that a user takes from the idle dialog; during a run it is refused.
struct UserRoad {
    const char* what;
    void (*act)(const ProgramProcess& p, const ProgramFacts& program);
    End end;
};

const UserRoad kUserRoads[] = {
    {"\"&EXIT\"", [](const ProgramProcess& p, const ProgramFacts&) { p.Exit(); }, End::Closed},
    {"Escape", [](const ProgramProcess& p, const ProgramFacts&) { PostKey(FocusOf(p), VK_ESCAPE); }, End::Closed},
    {"close box",
     [](const ProgramProcess& p, const ProgramFacts&) { PostMessageA(p.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); },
     End::Closed},
    {"Enter on the Range selector",
     [](const ProgramProcess& p, const ProgramFacts& program) {
         DWORD_PTR ignored = 0;
         SendMessageTimeoutA(p.Dialog(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(p.Item(program.rangeSelector)),
                             TRUE, SMTO_NORMAL, 5000, &ignored);
         PostKey(FocusOf(p), VK_RETURN);
     },
     End::Open},
};

// A failure injected into a run; the boxes it shows, answered with OK.
struct FailureRoad {
    const char* what;
    const char* fails;  // board-file lines; %s: the call a pass starts with
    std::vector<std::string> boxes;
    bool pacedOnly;
    bool leavesAcquisitionRunning;
};

const FailureRoad kFailureRoads[] = {
    {"failed configuration", "fail Qlem_ConfigAI status=0x0123 call=1\n", {"AI Config Error!"}, false, false},
    {"failed third poll or start", "fail %s status=0x0123 call=3\n", {}, false, false},
    {"failed third fetch, then its stop", "fail Qlem_GetAIBuffer status=0x0123 call=3\n", {"Get AI Buffer Error!"},
     true, false},
    {"failed third fetch and its stop",
     "fail Qlem_GetAIBuffer status=0x0123 call=3\nfail Qlem_StopAI status=0x0456 call=3\n",
     {"Get AI Buffer Error!", "Stop AI Error!"}, true, true},
    {"failed third stop", "fail Qlem_StopAI status=0x0123 call=3\n", {"Stop AI Error!"}, true, true},
};

// Waits for a message box of the program; null if none came in time.
HWND WaitForBox(const ProgramProcess& p)
{
    const DWORD thread = GetWindowThreadProcessId(p.Dialog(), nullptr);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kWaitMs) {
        if (HWND box = FindMessageBox(thread, p.Dialog()))
            return box;
        if (WaitForSingleObject(p.Process(), 2) == WAIT_OBJECT_0)
            return nullptr;
    }
    return nullptr;
}

std::string BoxText(HWND box)
{
    return ControlText(GetDlgItem(box, 0xFFFF));
}

// Waits for the end of the process and checks what it leaves: exit code 0,
// a legal trace that ends as expected with the expected boxes, nothing left
// behind. `since`: GetTickCount of the road's last action.
void ExpectCleanEnd(const ProgramProcess& p, const ProgramFacts& program, const ProcessIds& before, DWORD since,
                    End end, const std::vector<std::string>& boxes, bool acquisitionLeftRunning)
{
    ASSERT_EQ(WaitForSingleObject(p.Process(), kWaitMs), WAIT_OBJECT_0) << "the program did not end";
    const DWORD took = GetTickCount() - since;
    std::printf("exit took %lu ms\n", static_cast<unsigned long>(took));
    DWORD code = 1;
    GetExitCodeProcess(p.Process(), &code);
    EXPECT_EQ(code, 0u);
    const trace_rules::Verdict v = trace_rules::CheckTrace(program, p.Trace(), true);
    for (const std::string& violation : v.violations)
        ADD_FAILURE() << violation;
    EXPECT_EQ(v.end, end);
    EXPECT_EQ(v.boxes, boxes);
    EXPECT_EQ(v.acquisitionLeftRunning, acquisitionLeftRunning);
    EXPECT_GE(v.passes, 1);
    const std::string exe = std::string(program.name) + ".exe";
    EXPECT_EQ(LeftBehind(GetProcessId(p.Process()), exe, before), std::vector<std::string>{});
}

// Starts the program with `boards`, chooses board 0, starts a run and waits
// for its second pass.
bool StartRun(const ProgramProcess& p, const ProgramFacts& program, long passes = 2)
{
    return p.Started() && p.Dialog() != nullptr && p.ChooseBoard(0) &&
           (p.ClickActive(), p.WaitForCalls(program.PassEnd(), passes, kWaitMs));
}

// A road taken in one program.
template <class Road>
struct ProgramRoad {
    const ProgramFacts* program;
    const Road* road;
};

bool AppliesTo(const UserRoad&, const ProgramFacts&)
{
    return true;
}

bool AppliesTo(const FailureRoad& road, const ProgramFacts& program)
{
    return !(road.pacedOnly && program.kind == RunKind::Polling);
}

// The programs x the roads, leaving out the roads that do not apply to a
// program: a polling program has no fetch or stop to fail.
template <class Road, std::size_t n>
std::vector<ProgramRoad<Road>> EachProgramsRoads(const Road (&roads)[n])
{
    std::vector<ProgramRoad<Road>> cases;
    for (const ProgramFacts& program : EachProgramFacts()) {
        for (const Road& road : roads) {
            if (AppliesTo(road, program))
                cases.push_back({&program, &road});
        }
    }
    return cases;
}

// "quillet" and "failed third stop" give "Quillet_FailedThirdStop".
struct ProgramAndRoadName {
    template <class Road>
    std::string operator()(const ::testing::TestParamInfo<ProgramRoad<Road>>& info) const
    {
        return CaseName(info.param.program->name) + "_" + CaseName(info.param.road->what);
    }
};

struct ProgramName {
    std::string operator()(const ::testing::TestParamInfo<ProgramFacts>& info) const
    {
        return CaseName(info.param.name);
    }
};

class ExitRoadsUser : public ::testing::TestWithParam<ProgramRoad<UserRoad>> {};

TEST_P(ExitRoadsUser, IsRefusedDuringARunAndEndsTheProgramAfterTheStop)
{
    const ProgramFacts& program = *GetParam().program;
    const UserRoad& road = *GetParam().road;
    const ProcessIds before = RunningProcesses();
    ProgramProcess p(ProgramFolder(), program, "board \"Eight\" channels=8\n");
    ASSERT_TRUE(StartRun(p, program)) << p.StartFailure();
    road.act(p, program);
    // The run goes on past the refused road.
    const long passes = p.CountCalls(program.PassEnd());
    ASSERT_TRUE(p.WaitForCalls(program.PassEnd(), passes + 3, kWaitMs)) << "the run did not go on";
    EXPECT_FALSE(p.WaitForExit(0));
    p.ClickActive();
    ASSERT_TRUE(p.WaitForEnabled(program.exitButton, kWaitMs)) << "the stop press did not stop";
    ASSERT_TRUE(p.Settle());
    road.act(p, program);
    ExpectCleanEnd(p, program, before, GetTickCount(), road.end, {}, false);
}

INSTANTIATE_TEST_SUITE_P(Each, ExitRoadsUser, ::testing::ValuesIn(EachProgramsRoads(kUserRoads)),
                         ProgramAndRoadName());

class ExitRoadsFailure : public ::testing::TestWithParam<ProgramRoad<FailureRoad>> {};

TEST_P(ExitRoadsFailure, EndsTheProgramWithTheDriverOpen)
{
    const ProgramFacts& program = *GetParam().program;
    const FailureRoad& road = *GetParam().road;
    char fails[256];
    std::snprintf(fails, sizeof fails, road.fails, program.PassStart());
    std::vector<std::string> boxes = road.boxes;
    if (boxes.empty())
        boxes.push_back(trace_rules::BoxTextOf(program.PassStart()));

    const ProcessIds before = RunningProcesses();
    ProgramProcess p(ProgramFolder(), program,
                     (std::string("board \"Eight\" channels=8\n") + fails).c_str());
    ASSERT_TRUE(p.Started() && p.Dialog() != nullptr && p.ChooseBoard(0)) << p.StartFailure();
    p.ClickActive();
    DWORD answered = GetTickCount();
    for (const std::string& expected : boxes) {
        HWND box = WaitForBox(p);
        ASSERT_NE(box, nullptr) << "no box \"" << expected << "\"";
        EXPECT_EQ(BoxText(box), expected);
        char caption[64] = {};
        GetWindowTextA(box, caption, sizeof caption);
        EXPECT_STREQ(caption, program.name);
        PostClick(GetDlgItem(box, IDOK));
        answered = GetTickCount();
        const DWORD start = GetTickCount();
        while (IsWindow(box) && GetTickCount() - start < kWaitMs)
            Sleep(2);
    }
    const bool failedFirst = std::strstr(fails, "call=1") != nullptr;
    if (failedFirst) {
        // A failed configuration ends the program before any pass.
        ASSERT_EQ(WaitForSingleObject(p.Process(), kWaitMs), WAIT_OBJECT_0);
        const trace_rules::Verdict v = trace_rules::CheckTrace(program, p.Trace(), true);
        EXPECT_TRUE(v.violations.empty());
        EXPECT_EQ(v.end, End::Failed);
        EXPECT_EQ(LeftBehind(GetProcessId(p.Process()), std::string(program.name) + ".exe", before),
                  std::vector<std::string>{});
        return;
    }
    ExpectCleanEnd(p, program, before, answered, End::Failed, boxes, road.leavesAcquisitionRunning);
}

INSTANTIATE_TEST_SUITE_P(Each, ExitRoadsFailure, ::testing::ValuesIn(EachProgramsRoads(kFailureRoads)),
                         ProgramAndRoadName());

class ExitRoadsProgram : public ::testing::TestWithParam<ProgramFacts> {};

TEST_P(ExitRoadsProgram, AQuitRequestDuringARunEndsTheProgram)
{
    const ProgramFacts& program = GetParam();
    const ProcessIds before = RunningProcesses();
    ProgramProcess p(ProgramFolder(), program, "board \"Eight\" channels=8\n");
    ASSERT_TRUE(StartRun(p, program)) << p.StartFailure();
    PostThreadMessageA(GetWindowThreadProcessId(p.Dialog(), nullptr), WM_QUIT, 0, 0);
    ExpectCleanEnd(p, program, before, GetTickCount(), End::Open, {}, false);
}

// Clicks queued for "&ACTIVE" while a failure's box is up (a stop press and
// a new start) are dispatched by the box's own loop; they must start no run.
TEST_P(ExitRoadsProgram, ClicksQueuedWhileAFailuresBoxIsUpStartNothing)
{
    const ProgramFacts& program = GetParam();
    const char* failing = program.kind == RunKind::Polling ? "Qlem_PollAI" : "Qlem_GetAIBuffer";
    const std::string boards = std::string("board \"Eight\" channels=8\nfail ") + failing + " status=7 call=3\n";
    const ProcessIds before = RunningProcesses();
    ProgramProcess p(ProgramFolder(), program, boards.c_str());
    ASSERT_TRUE(p.Started() && p.Dialog() != nullptr && p.ChooseBoard(0)) << p.StartFailure();
    p.ClickActive();
    HWND box = WaitForBox(p);
    ASSERT_NE(box, nullptr);
    p.ClickActive();
    p.ClickActive();
    PostClick(GetDlgItem(box, IDOK));
    const std::vector<std::string> boxes = {trace_rules::BoxTextOf(failing)};
    ExpectCleanEnd(p, program, before, GetTickCount(), End::Failed, boxes, false);
}

INSTANTIATE_TEST_SUITE_P(Each, ExitRoadsProgram, ::testing::ValuesIn(EachProgramFacts()), ProgramName());

} // namespace
