// ChildProgramTest.cpp - a start that shows no window is said with its
// cause: the failed call with the system's error, the exit code of a
// program that ended first, or the wait that ran out. The subject is
// leftover_helper, which ends at once with 2 when given no arguments and
// runs without a window with "wait <pid>".
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/ChildProgram.h"

namespace {

bool AnyWindow(HWND) { return true; }

::testing::AssertionResult Contains(const std::string& text, const std::string& part)
{
    if (text.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" does not contain \"" << part << "\"";
}

TEST(ChildProgramStartFailure, NamesTheFailedCallAndTheSystemsError)
{
    ChildProgram program;
    ASSERT_FALSE(program.Start(ProgramFolder() + "\\no_such_program.exe"));
    EXPECT_EQ(program.WaitForWindow(AnyWindow, 100), nullptr);
    const std::string why = program.WhyNoWindow("its dialog");
    EXPECT_TRUE(Contains(why, "no_such_program.exe could not be started: CreateProcess failed with error 2 ("));
    // A program that is not there is not tried again: only a start that
    // Wine failed is.
    EXPECT_TRUE(Contains(why, kestro_sim::SystemReason(ERROR_FILE_NOT_FOUND)));
    EXPECT_EQ(why.find("attempts"), std::string::npos) << why;
}

TEST(ChildProgramStartFailure, NamesTheExitCodeOfAProgramThatEndedFirst)
{
    ChildProgram program;
    ASSERT_TRUE(program.Start(ProgramFolder() + "\\leftover_helper.exe"));
    ASSERT_EQ(program.WaitForExitCode(10000), 2);
    EXPECT_EQ(program.WaitForWindow(AnyWindow, 100), nullptr);
    EXPECT_TRUE(Contains(program.WhyNoWindow("its dialog"), "leftover_helper.exe ended with exit code 0x2 after "));
    EXPECT_TRUE(Contains(program.WhyNoWindow("its dialog"), " ms, before its dialog showed"));
}

TEST(ChildProgramStartFailure, NamesTheWaitThatRanOut)
{
    ChildProgram program;
    ASSERT_TRUE(program.Start(ProgramFolder() + "\\leftover_helper.exe", {},
                              "wait " + std::to_string(GetCurrentProcessId())));
    EXPECT_EQ(program.WaitForWindow(AnyWindow, 300), nullptr);
    EXPECT_EQ(program.WhyNoWindow("its dialog"), "leftover_helper.exe runs, but its dialog did not show within 300 ms");
}

// A start that Wine fails is made again, up to four calls in all; any
// other failure is said at once. The starts are a stand-in's that fails the
// first `failures` calls with `error`, then starts nothing but says so.
struct RetryCase {
    const char* what;
    int failures;
    DWORD error;
    bool started;
    int attempts;
};

class StartRetries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(StartRetries, AreMadeForAStartThatWineFailedOnly)
{
    const RetryCase& c = GetParam();
    int calls = 0;
    const CreateCall create = [&](char*, const char*, STARTUPINFOA*, PROCESS_INFORMATION*) -> BOOL {
        if (++calls <= c.failures) {
            SetLastError(c.error);
            return FALSE;
        }
        return TRUE;
    };
    PROCESS_INFORMATION process{};
    DWORD error = 0;
    int attempts = 0;
    EXPECT_EQ(StartProcess("\"stand-in.exe\"", nullptr, process, error, &attempts, create), c.started);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(calls, c.attempts);
    EXPECT_EQ(error, c.started ? 0u : c.error);
}

INSTANTIATE_TEST_SUITE_P(Each, StartRetries,
                         ::testing::Values(RetryCase{"FirstCallStarts", 0, ERROR_INTERNAL_ERROR, true, 1},
                                           RetryCase{"WineFailedOnce", 1, ERROR_INTERNAL_ERROR, true, 2},
                                           RetryCase{"WineFailedThreeTimes", 3, ERROR_INTERNAL_ERROR, true, 4},
                                           RetryCase{"WineFailedEveryTime", 9, ERROR_INTERNAL_ERROR, false, 4},
                                           RetryCase{"NoSuchFile", 9, ERROR_FILE_NOT_FOUND, false, 1}),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.what); });

}  // namespace
