// LeftoversTest.cpp - the leftover check tells what a program left behind
// from Wine's own session. A helper program starts a process and ends at
// once, leaving that process running: a child of its own is reported, one
// under the name of a process of Wine's session is not.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "tests/support/CaseNames.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/Leftovers.h"

namespace {

struct Leftover {
    const char* what;
    const char* child;  // what the helper starts, from the test's folder; "none": nothing
    const char* found;  // the one line the check reports; null: none
};

const Leftover kLeftovers[] = {
    {"nothing started", "none", nullptr},
    {"a child of its own left running", "leftover_helper.exe", "a process it started, leftover_helper.exe, still runs"},
    {"Wine's desktop left running", "wine-session-names\\explorer.exe", nullptr},
    {"Wine's services left running", "wine-session-names\\services.exe", nullptr},
};

struct Process {
    DWORD id;
    std::string name;
};

// The processes that run now, started by `parent` since `before`.
std::vector<Process> ChildrenOf(DWORD parent, const ProcessIds& before)
{
    std::vector<Process> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32 process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32First(snapshot, &process); more; more = Process32Next(snapshot, &process)) {
        if (process.th32ParentProcessID == parent && before.count(process.th32ProcessID) == 0)
            children.push_back({process.th32ProcessID, process.szExeFile});
    }
    CloseHandle(snapshot);
    return children;
}

// Ends the helper's children when the test ends, however it ends.
struct ChildrenEnder {
    DWORD parent;
    const ProcessIds& before;
    ~ChildrenEnder()
    {
        for (const Process& child : ChildrenOf(parent, before)) {
            HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child.id);
            if (process != nullptr) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 10000);
                CloseHandle(process);
            }
        }
    }
};

class LeftoverCheck : public ::testing::TestWithParam<Leftover> {};

TEST_P(LeftoverCheck, ReportsTheProgramsOwnChildrenButNotWinesSession)
{
    const Leftover& c = GetParam();
    const std::string folder = ProgramFolder();
    const bool starts = std::string(c.child) != "none";
    const std::string child = starts ? folder + "\\" + c.child : c.child;

    const ProcessIds before = RunningProcesses();
    ChildProgram helper;
    ASSERT_TRUE(helper.Start(folder + "\\leftover_helper.exe", {},
                             "start \"" + child + "\" " + std::to_string(GetCurrentProcessId())));
    const DWORD pid = GetProcessId(helper.Process());
    const ChildrenEnder ender{pid, before};
    ASSERT_EQ(helper.WaitForExitCode(10000), 0) << "the helper did not start its child and end";

    // The child runs: it waits for this test's process to end.
    const std::vector<Process> children = ChildrenOf(pid, before);
    if (starts) {
        const std::string name = child.substr(child.find_last_of('\\') + 1);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(lstrcmpiA(children[0].name.c_str(), name.c_str()), 0) << children[0].name;
    } else {
        EXPECT_TRUE(children.empty());
    }

    const std::vector<std::string> expected =
        c.found != nullptr ? std::vector<std::string>{c.found} : std::vector<std::string>{};
    EXPECT_EQ(LeftBehind(pid, "leftover_helper.exe", before), expected);
}

INSTANTIATE_TEST_SUITE_P(Each, LeftoverCheck, ::testing::ValuesIn(kLeftovers), NameFromWhat());

}  // namespace
