// Through the DLL: bin/Kestro.dll called by ordinal as the programs call it,
// with its environment variables, its trace file and a process that ends
// while acquiring.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/Kestro.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/Clock.h"
#include "tests/support/TempFiles.h"
#include "tests/support/TraceFile.h"

namespace {

// Each test starts from the default boards, no trace, and a closed driver.
class SimulatorDll : public ::testing::Test {
protected:
    void SetUp() override { ResetEnvironment(); }
    void TearDown() override
    {
        // The status is ignored on purpose, because a test may already have closed the driver and
        // a second close only returns 257. The close comes before the fixture's members are
        // destroyed, so it precedes the deletion of the files in `files`.
        Qlem_CloseDriver();
        ResetEnvironment();
    }
    static void ResetEnvironment()
    {
        // A null value removes the variable from the process environment; it does not set it to an
        // empty string.
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
    }
    // A fresh trace file for this test.
    std::string StartTrace(const char* name)
    {
        std::string path = files.Add(UniqueTempStem("sim") + "-" + name);
        // Lines left from an earlier run would shift the indexes the tests compare. The delete
        // fails harmlessly when there is no such file. Tests call StartTrace before their first
        // driver call, so that the open is the first line traced.
        DeleteFileA(path.c_str());
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", path.c_str());
        return path;
    }
    TempFilesMade files;  // the test's traces and board files, deleted at its end
};

// The default boards, as Qlem_GetCardInfo describes them.
struct DefaultBoard {
    const char* what;
    uint16_t board;
    const char* name;
    uint16_t channels;
    uint32_t model;
    uint16_t vendor, device, subVendor, subDevice;
    uint8_t subAux;
};

const DefaultBoard kDefaultBoards[] = {
    {"board 0", 0, "KA-1608 Sim", 16, 0x1608, 0x1d7a, 0x1608, 0x1d7a, 0x0001, 0x01},
    {"board 1", 1, "KA-0416 Sim", 4, 0x0416, 0x1d7a, 0x0416, 0x1d7a, 0x0002, 0x02},
};

class SimulatorDllDefaultBoard : public SimulatorDll, public ::testing::WithParamInterface<DefaultBoard> {};

TEST_P(SimulatorDllDefaultBoard, DescribesItself)
{
    const DefaultBoard& expected = GetParam();
    uint16_t count = 0;
    ASSERT_EQ(0, Qlem_OpenDriver(&count));
    ASSERT_EQ(2, count);
    DeviceInfo device;
    CardInfo card;
    // Filled beforehand, so a call that succeeds without writing the name fails the comparison
    // below instead of reading uninitialised memory.
    char name[kModelNameSize] = "Unknow Device";
    ASSERT_EQ(0, Qlem_GetCardInfo(expected.board, &device, &card, name));
    EXPECT_STREQ(expected.name, name);
    EXPECT_EQ(expected.channels, card.AIChannels);
    EXPECT_EQ(expected.model, card.ModelNo);
    EXPECT_EQ(expected.vendor, device.VendorID);
    EXPECT_EQ(expected.device, device.DeviceID);
    EXPECT_EQ(expected.subVendor, device.SubVendor);
    EXPECT_EQ(expected.subDevice, device.SubDevice);
    EXPECT_EQ(expected.subAux, device.SubAux);
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorDllDefaultBoard, ::testing::ValuesIn(kDefaultBoards), NameFromWhat());

TEST_F(SimulatorDll, ThePacerProgramsRoundsTakeTheirTime)
{
    uint16_t count = 0;
    ASSERT_EQ(0, Qlem_OpenDriver(&count));
    ASSERT_EQ(0, Qlem_ConfigAI(0, 2, 2048, 0, 0));
    float samples[300];
    // Taken before the start, so the measured time covers the whole acquisition and the wait in
    // the fetch.
    double t0 = Seconds();
    ASSERT_EQ(0, Qlem_StartAI(0, 0, 0, 1000.0f, 100));
    ASSERT_EQ(0, Qlem_GetAIBuffer(0, 100, samples));
    // 100 samples at 1000 Hz take 100 ms; the bound leaves 5 ms of tolerance. A fetch that
    // returned without waiting for its samples would fail here.
    EXPECT_GE(Seconds() - t0, 0.095);
    ASSERT_EQ(0, Qlem_StopAI(0));
    const uint16_t channels[3] = {0, 1, 2}, configs[3] = {0, 0, 0};
    t0 = Seconds();
    // The rate and the count are totals over the scan: 300 samples at 3000 Hz are 100 rounds of
    // three channels in 100 ms. Were the rate per channel, the block would be complete in about 33
    // ms and miss the bound.
    ASSERT_EQ(0, Qlem_StartScanAI(0, 3, channels, configs, 3000.0f, 300));
    ASSERT_EQ(0, Qlem_GetAIBuffer(0, 300, samples));
    EXPECT_GE(Seconds() - t0, 0.095);
    ASSERT_EQ(0, Qlem_StopAI(0));
}

TEST_F(SimulatorDll, TheTraceHasOneLinePerCall)
{
    std::string trace = StartTrace("trace.txt");
    uint16_t count = 0;
    DeviceInfo d;
    CardInfo c;
    char name[kModelNameSize];
    float s[300];
    uint32_t reg = 0;
    const uint16_t channels[3] = {0, 1, 2}, configs[3] = {0, 0, 0}, many[100] = {};
    // The statuses are not asserted call by call: each is part of its trace line, and several of
    // these calls are meant to be refused.
    Qlem_OpenDriver(&count);
    Qlem_GetCardInfo(0, &d, &c, name);
    Qlem_GetCardInfo(9, &d, nullptr, name);
    Qlem_ConfigAI(0, 2, 2048, 0, 0);
    Qlem_StartAI(0, 1, 0, 5000.0f, 100);
    Qlem_GetAIBuffer(0, 100, s);
    Qlem_StopAI(0);
    Qlem_StartScanAI(0, 3, channels, configs, 30000.0f, 300);
    Qlem_GetAIBuffer(0, 300, s);
    Qlem_StopAI(0);
    Qlem_StartScanAI(0, 3, nullptr, configs, 2.5f, 300);
    // The three-entry lists above are traced in full, while this 100-entry list must appear as
    // [...].
    Qlem_StartScanAI(0, 100, many, many, 1000.0f, 300);
    Qlem_PollAI(0, 0xFFFF, 0, 100, s);
    // This registration is refused with 260, so the clear after it has no event to remove and must
    // still return 0.
    Qlem_SetAIEvent(0, 3, 1, &reg, nullptr, 4096);
    Qlem_ClearAIEvent(0, 0);
    Qlem_CloseDriver();
    // A call on a closed driver is traced as well, with its status 257.
    Qlem_CloseDriver();
    const std::vector<std::string> expected = {
        "Qlem_OpenDriver(ptr) = 0",
        "Qlem_GetCardInfo(0, ptr, ptr, ptr) = 0",
        "Qlem_GetCardInfo(9, ptr, null, ptr) = 258",
        "Qlem_ConfigAI(0, 2, 2048, 0, 0) = 0",
        "Qlem_StartAI(0, 1, 0, 5000, 100) = 0",
        "Qlem_GetAIBuffer(0, 100, ptr) = 0",
        "Qlem_StopAI(0) = 0",
        "Qlem_StartScanAI(0, 3, [0,1,2], [0,0,0], 30000, 300) = 0",
        "Qlem_GetAIBuffer(0, 300, ptr) = 0",
        "Qlem_StopAI(0) = 0",
        "Qlem_StartScanAI(0, 3, null, [0,0,0], 2.5, 300) = 260",
        "Qlem_StartScanAI(0, 100, [...], [...], 1000, 300) = 519",
        "Qlem_PollAI(0, 65535, 0, 100, ptr) = 513",
        "Qlem_SetAIEvent(0, 3, 1, ptr, null, 4096) = 260",
        "Qlem_ClearAIEvent(0, 0) = 0",
        "Qlem_CloseDriver() = 0",
        "Qlem_CloseDriver() = 257",
    };
    // Comparing the whole list also catches an extra, missing or misplaced line. The stamps are
    // not part of these texts.
    EXPECT_EQ(expected, ReadTraceLines(trace));
}

// Every line starts with its time stamp, in milliseconds since the file was
// opened: the stamps never go back, and the time between two lines lies
// within what this test saw between the two calls (a fetch of 100 samples at
// 5000 Hz returns no earlier than 20 ms after the start).
TEST_F(SimulatorDll, TheTraceStampsEachLineWithItsTime)
{
    std::string trace = StartTrace("stamp-trace.txt");
    uint16_t count = 0;
    float s[100];
    ASSERT_EQ(0, Qlem_OpenDriver(&count));
    // This reading and afterFetch enclose both the configuration and the fetch, so the time
    // between those two stamps cannot exceed the time between the readings.
    double beforeConfig = Seconds();
    ASSERT_EQ(0, Qlem_ConfigAI(0, 2, 2048, 0, 0));
    ASSERT_EQ(0, Qlem_StartAI(0, 1, 0, 5000.0f, 100));
    ASSERT_EQ(0, Qlem_GetAIBuffer(0, 100, s));
    double afterFetch = Seconds();
    ASSERT_EQ(0, Qlem_StopAI(0));
    std::vector<TraceEntry> entries = ReadTraceEntries(trace);
    // Open, configure, start, fetch and stop give five lines, which puts the configuration at
    // index 1 and the fetch at index 3.
    ASSERT_EQ(5u, entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_GE(entries[i].ms, 0.0) << "line " << i << " has no time stamp: " << entries[i].text;
        if (i > 0) {
            EXPECT_GE(entries[i].ms, entries[i - 1].ms) << "line " << i << " goes back in time";
        }
    }
    EXPECT_EQ("Qlem_ConfigAI(0, 2, 2048, 0, 0) = 0", entries[1].text);
    EXPECT_EQ("Qlem_GetAIBuffer(0, 100, ptr) = 0", entries[3].text);
    double stamped = entries[3].ms - entries[1].ms;
    // 100 samples at 5000 Hz take 20 ms, and the configuration is stamped before the start. The
    // difference reaches 20 only if the fetch is stamped after its wait; a stamp made on entry
    // would give nearly 0. The slack is 0.002 ms.
    EXPECT_GE(stamped, 20.0 - 0.002) << "the fetch is stamped before its last sample was due";
    EXPECT_LE(stamped, (afterFetch - beforeConfig) * 1000.0 + 0.002) << "the stamps run faster than the clock";
}

TEST_F(SimulatorDll, TheBoardFileIsReadAtEveryOpen)
{
    const std::string one = files.Add(UniqueTempStem("sim") + "-one.txt");
    const std::string three = files.Add(UniqueTempStem("sim") + "-three.txt");
    const std::string bad = files.Add(UniqueTempStem("sim") + "-bad.txt");
    WriteTextFile(one, "board \"Only\" channels=2\n");
    WriteTextFile(three, "board \"A\"\nboard \"B\"\nboard noname\n");
    // The first line is valid and the fault is on the second, so the message has to carry the
    // right line number.
    WriteTextFile(bad, "board \"A\"\nboard \"B\" bits=99\n");
    std::string trace = StartTrace("open-trace.txt");
    // The steps borrow the strings' c_str() pointers, so the strings must outlive the loop. A null
    // file removes the variable and brings back the two default boards.
    struct Step {
        const char* file;
        StatusCode status;
        uint16_t boards;
    } steps[] = {{one.c_str(), 0, 1}, {three.c_str(), 0, 3}, {nullptr, 0, 2}, {bad.c_str(), 0x0F01, 0}};
    // There is no close between the steps: an open on an already open driver must succeed and take
    // the new file's boards, here 1, then 3, then 2.
    for (const Step& st : steps) {
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", st.file);
        uint16_t count = 0;
        EXPECT_EQ(st.status, Qlem_OpenDriver(&count)) << (st.file ? st.file : "no file");
        EXPECT_EQ(st.boards, count) << (st.file ? st.file : "no file");
    }
    std::vector<std::string> lines = ReadTraceLines(trace);
    // Four opens give four lines, and the malformed file adds its message just before the line of
    // the open it refused. 0x0F01 is traced in decimal, as 3841.
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("Kestro simulator: " + bad + ":2: bad value \"99\" for bits (1 to 24)", lines[3]);
    EXPECT_EQ("Qlem_OpenDriver(ptr) = 3841", lines[4]);
    // The three earlier opens succeeded, so 257 here shows that the refused open also ended the
    // driver's open state. The trace was read before this close, which therefore adds nothing to
    // the five lines.
    EXPECT_EQ(257, Qlem_CloseDriver()) << "a malformed file leaves the driver closed";
}

// The console program's way: a block event of 4096 at 10000 Hz, each block
// fetched from inside the callback on the driver's thread, then stop, clear
// and close.
std::atomic<int> consoleCalls{0};
// Atomic because the driver's thread adds to the counters while the test's thread reads them.
std::atomic<int> consoleFetchFailures{0};
void __stdcall ConsoleCallback(uint32_t)
{
    // Static, to keep 16 KB off the stack of the driver's thread. One buffer is enough only while
    // callbacks do not overlap.
    static float block[4096];
    if (Qlem_GetAIBuffer(0, 4096, block) != 0)
        ++consoleFetchFailures;
    // Counted after the fetch, so a count of 3 means that three fetches have returned.
    ++consoleCalls;
}

TEST_F(SimulatorDll, TheConsoleProgramsEventRun)
{
    std::string trace = StartTrace("event-trace.txt");
    uint16_t count = 0;
    uint32_t reg = 0;
    ASSERT_EQ(0, Qlem_OpenDriver(&count));
    ASSERT_EQ(0, Qlem_ConfigAI(0, 2, 40960, 1, 0));
    ASSERT_EQ(0, Qlem_SetAIEvent(0, 3, 1, &reg, ConsoleCallback, 4096));
    double t0 = Seconds();
    // The count of 0 lets the acquisition run until it is stopped, instead of ending after a set
    // number of samples.
    ASSERT_EQ(0, Qlem_StartAI(0, 0, 1, 10000.0f, 0));
    // The 5 s limit turns an event that never fires into a failed check instead of a hang.
    while (consoleCalls < 3 && Seconds() - t0 < 5.0)
        Sleep(10);
    double third = Seconds() - t0;
    EXPECT_EQ(0, Qlem_StopAI(0));
    EXPECT_EQ(0, Qlem_ClearAIEvent(0, 0));
    EXPECT_EQ(0, Qlem_CloseDriver());
    // More than three is allowed, since another block can complete between the last poll and the
    // stop.
    EXPECT_GE(consoleCalls, 3);
    EXPECT_EQ(0, consoleFetchFailures);
    // Three blocks of 4096 at 10000 Hz are due after 1.2288 s. The slack here is 2 ms, since these
    // times are in seconds; the upper bound leaves half a second for the polling and the machine's
    // load.
    EXPECT_GE(third, 3 * 0.4096 - 0.002);  // no block before it is complete
    EXPECT_LT(third, 3 * 0.4096 + 0.5);
    std::vector<std::string> lines = ReadTraceLines(trace);
    int fetchLines = 0;
    for (const std::string& l : lines)
        fetchLines += l == "Qlem_GetAIBuffer(0, 4096, ptr) = 0";
    EXPECT_EQ(consoleCalls.load(), fetchLines) << "the callbacks' fetches are traced too";
    // Each callback is traced before it runs, with its block and due time:
    // blocks count from 1, no callback starts and no fetch returns before
    // the block is due.
    std::vector<TraceEntry> entries = ReadTraceEntries(trace);
    // Starting from 0 makes the first callback line have to say block 1. Each later line must then
    // follow its predecessor by one, so a skipped or repeated block fails.
    unsigned long long block = 0;
    double due = -1.0;
    for (const TraceEntry& e : entries) {
        unsigned long long k = 0;
        double d = 0.0;
        // The result is 2 only when both numbers were read; the lines of ordinary calls do not
        // match the leading text and fall through.
        if (std::sscanf(e.text.c_str(), "callback(0) block=%llu due=%lf", &k, &d) == 2) {
            EXPECT_EQ(block + 1, k) << e.text;
            EXPECT_GE(e.ms, d - 0.002) << "a callback before its block was due: " << e.text;
            block = k;
            due = d;
        } else if (e.text == "Qlem_GetAIBuffer(0, 4096, ptr) = 0") {
            // The fetches in this test are made from inside the callback, so the last callback
            // line seen holds the due time of the block being fetched.
            EXPECT_GE(e.ms, due - 0.002) << "a fetch returned before its block was due";
        }
    }
    EXPECT_EQ((unsigned long long)consoleCalls.load(), block) << "one callback line per call";
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("Qlem_SetAIEvent(0, 3, 1, ptr, ptr, 4096) = 0", lines[2]);
    EXPECT_EQ("Qlem_StartAI(0, 0, 1, 10000, 0) = 0", lines[3]);
    EXPECT_EQ("Qlem_CloseDriver() = 0", lines.back());
}

// A process that ends while acquiring, in each of the helper's states.
class SimulatorDllExit : public SimulatorDll, public ::testing::WithParamInterface<const char*> {};

TEST_P(SimulatorDllExit, AProcessEndsCleanlyWhileAcquiring)
{
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(simtest::StartBesideThis("simulator_exit_helper.exe", GetParam(), pi));
    // 15 s exceeds the helper's own longest wait of 5 s, but is far below the 100 s its pending
    // fetch would need. A process that waited for that fetch to finish would time out here.
    DWORD waited = WaitForSingleObject(pi.hProcess, 15000);
    DWORD exitCode = 0;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    // A helper that hangs is ended so that it does not outlive the test. The exit code was read
    // before this, so 99 never reaches the check below.
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), waited) << "the process did not end";
    // The helper returns 42 only at the end of main; 1, 2 and 3 mean that its own setup failed.
    EXPECT_EQ(42u, exitCode);
}

// Each value is passed to the helper as its mode. CaseName is needed because GoogleTest accepts no
// hyphens in the names of cases.
INSTANTIATE_TEST_SUITE_P(Each, SimulatorDllExit, ::testing::Values("running", "in-callback", "waiting-fetch"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return CaseName(info.param); });

}  // namespace
