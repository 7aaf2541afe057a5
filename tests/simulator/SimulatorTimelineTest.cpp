// The timeline and the tap of real runs: simulator_timeline_helper runs as a
// process of its own with both files set, and the files are read as a viewer
// and a spreadsheet would (the timeline by a JSON parser, with the array
// form's rule for an end without its bracket).
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/simulator/SimTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TempFiles.h"
#include "tests/support/TraceFile.h"

using nlohmann::json;

namespace {

// The timeline of a process that ended, as a strict JSON parser reads it:
// the whole file is one array. Throws if it is not JSON.
json ReadEndedTimeline(const std::string& path)
{
    return json::parse(ReadWholeFile(path));
}

// The timeline of a killed process, read as the array form allows: a last
// line cut short is dropped, a trailing comma and a missing "]" are
// accepted. Throws if what remains is not JSON.
json ReadKilledTimeline(const std::string& path)
{
    std::string text = ReadWholeFile(path);
    size_t end = text.rfind('\n');
    text.resize(end == std::string::npos ? 0 : end);  // everything up to the last complete line
    while (!text.empty() && (text.back() == ',' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty() || text.back() != ']')
        text += "]";
    return json::parse(text);
}

struct TapRow {
    double time;
    unsigned board, channel;
    double volts;
    std::string source;
};

// The tap's complete rows (a row cut short at the end is dropped), after
// checking its header.
std::vector<TapRow> ReadTap(const std::string& path)
{
    std::istringstream in(ReadWholeFile(path));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ("time_s,board,channel,volts,source", line);
    std::vector<TapRow> rows;
    while (std::getline(in, line) && !in.eof()) {
        TapRow row;
        char source[16] = {};
        if (std::sscanf(line.c_str(), "%lf,%u,%u,%lf,%15s", &row.time, &row.board, &row.channel, &row.volts, source) !=
            5)
            ADD_FAILURE() << "unreadable tap row: " << line;
        row.source = source;
        rows.push_back(row);
    }
    return rows;
}

// The helper run with its files, each file named after the test.
struct HelperRun {
    std::string timeline, tap, trace;
    std::string boards;  // board file, empty for the default boards
    PROCESS_INFORMATION process = {};

    explicit HelperRun(const std::string& name)
        : timeline(UniqueTempStem("sim") + "-" + name + "-timeline.json"),
          tap(UniqueTempStem("sim") + "-" + name + "-tap.csv"),
          trace(UniqueTempStem("sim") + "-" + name + "-trace.txt")
    {
        DeleteFileA(trace.c_str());
    }
    ~HelperRun()
    {
        if (process.hProcess) {
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, 10000);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        for (const std::string* file : {&timeline, &tap, &trace, &boards})
            if (!file->empty())
                DeleteFileA(file->c_str());
    }

    void Start(const char* mode)
    {
        SetEnvironmentVariableA("KESTRO_SIM_TIMELINE", timeline.c_str());
        SetEnvironmentVariableA("KESTRO_SIM_TAP", tap.c_str());
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", trace.c_str());
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", boards.empty() ? nullptr : boards.c_str());
        bool started = simtest::StartBesideThis("simulator_timeline_helper.exe", mode, process);
        for (const char* name : {"KESTRO_SIM_TIMELINE", "KESTRO_SIM_TAP", "KESTRO_SIM_TRACE", "KESTRO_SIM_CONFIG"})
            SetEnvironmentVariableA(name, nullptr);
        ASSERT_TRUE(started);
    }

    // The helper's exit code, or -1 if it did not end within a minute.
    long Run(const char* mode)
    {
        Start(mode);
        if (!process.hProcess || WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return static_cast<long>(code);
    }

    // The trace's call lines, "Name = status".
    std::vector<std::string> TracedCalls() const
    {
        std::vector<std::string> calls;
        for (const std::string& line : ReadTraceLines(trace))
            if (line.rfind("Qlem_", 0) == 0)
                calls.push_back(line.substr(0, line.find('(')) + " = " + line.substr(line.rfind(' ') + 1));
        return calls;
    }
};

std::vector<json> EventsNamed(const json& events, const std::string& name)
{
    std::vector<json> found;
    for (const json& e : events)
        if (e.value("name", "") == name)
            found.push_back(e);
    return found;
}

// What every timeline holds: its times, its process and threads named, and
// one call event per call line of the trace with the same name and status.
void CheckTimelineBasics(const json& events, const HelperRun& run)
{
    ASSERT_TRUE(events.is_array());
    const unsigned pid = events.at(0).at("pid").get<unsigned>();
    std::vector<unsigned> tids, named;
    std::vector<std::string> calls;
    for (const json& e : events) {
        EXPECT_EQ(pid, e.at("pid").get<unsigned>()) << e;
        tids.push_back(e.at("tid").get<unsigned>());
        if (e.at("ph") == "M") {
            if (e.at("name") == "thread_name")
                named.push_back(e.at("tid").get<unsigned>());
            continue;
        }
        EXPECT_GE(e.at("ts").get<double>(), 0.0) << e;
        if (e.value("cat", "") == "call") {
            EXPECT_EQ("X", e.at("ph")) << e;
            EXPECT_GE(e.at("dur").get<double>(), 0.0) << e;
            calls.push_back(e.at("name").get<std::string>() + " = " +
                            std::to_string(e.at("args").at("status").get<int>()));
        }
    }
    for (unsigned tid : tids)
        EXPECT_EQ(1, std::count(named.begin(), named.end(), tid)) << "thread " << tid << " is named once";
    std::vector<json> process = EventsNamed(events, "process_name");
    ASSERT_EQ(1u, process.size());
    EXPECT_EQ("simulator_timeline_helper", process[0].at("args").at("name"));
    // The first call's thread is "main"; it makes the first call at the origin.
    const json first = EventsNamed(events, "Qlem_OpenDriver").at(0);
    EXPECT_EQ(0.0, first.at("ts").get<double>());
    for (const json& e : EventsNamed(events, "thread_name")) {
        if (e.at("tid") == first.at("tid")) {
            EXPECT_EQ("main", e.at("args").at("name"));
        }
    }
    // The trace and the timeline see the same calls, and the main thread's
    // in the same order; across threads the order of the lines is the order
    // of two writers, so all of them are compared sorted.
    std::vector<std::string> traced = run.TracedCalls(), mainCalls, tracedMain;
    std::vector<std::string> otherNames;
    for (const json& e : events) {
        if (e.value("cat", "") != "call")
            continue;
        std::string call =
            e.at("name").get<std::string>() + " = " + std::to_string(e.at("args").at("status").get<int>());
        if (e.at("tid") == first.at("tid"))
            mainCalls.push_back(call);
        else
            otherNames.push_back(e.at("name").get<std::string>());
    }
    for (const std::string& call : traced) {
        if (std::find(otherNames.begin(), otherNames.end(), call.substr(0, call.find(' '))) == otherNames.end())
            tracedMain.push_back(call);
    }
    EXPECT_EQ(tracedMain, mainCalls);
    std::sort(traced.begin(), traced.end());
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(traced, calls);
}

// What every tap holds: each sample delivered, per channel in growing time,
// and as many as the timeline's counter counted.
void CheckTapBasics(const std::vector<TapRow>& rows, const json& events, size_t delivered)
{
    std::map<std::pair<unsigned, unsigned>, double> last;
    size_t program = 0;
    for (const TapRow& row : rows) {
        EXPECT_TRUE(row.source == "program" || row.source == "signal") << row.source;
        if (row.source != "program")
            continue;
        ++program;
        auto key = std::make_pair(row.board, row.channel);
        if (last.count(key)) {
            EXPECT_LT(last[key], row.time) << "board " << row.board << " channel " << row.channel;
        }
        last[key] = row.time;
    }
    EXPECT_EQ(delivered, program);
    std::vector<json> counter = EventsNamed(events, "samples delivered");
    ASSERT_FALSE(counter.empty());
    EXPECT_EQ(delivered, counter.back().at("args").at("samples").get<size_t>());
}

// The system's time now, in 100 ns units since 1601.
uint64_t SystemTimeNow()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// "2026-12-25T10:15:00.123456Z" in the same units; 0 for any other text.
uint64_t UtcUnits(const std::string& text)
{
    SYSTEMTIME t = {};
    unsigned year, month, day, hour, minute, second, micros;
    char zone = 0;
    if (std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u.%6u%c", &year, &month, &day, &hour, &minute, &second,
                    &micros, &zone) != 8 || zone != 'Z' || text.size() != 27)
        return 0;
    t.wYear = static_cast<WORD>(year), t.wMonth = static_cast<WORD>(month), t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour), t.wMinute = static_cast<WORD>(minute), t.wSecond = static_cast<WORD>(second);
    FILETIME f;
    if (!SystemTimeToFileTime(&t, &f))
        return 0;
    return ((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) + micros * 10ull;
}

// A board whose channel 1 has a noiseless sine and 16 bits, so a sample and
// the signal at its tap time differ by at most one step of the converter.
const char* const kQuietBoard = "board \"Quiet\" channels=8 bits=16\n"
                                "signal board=0 channel=1 wave=sine freq=50 amp=4 noise=0\n"
                                "signal board=0 channel=0 wave=sine freq=70 amp=3 noise=0\n";
constexpr double kQuietStep = 20.0 / 65536.0;  // +/-10 V over 16 bits

TEST(SimulatorTimeline, APacedRunShowsItsCallsDueTimesAndSamples)
{
    HelperRun run("paced");
    run.boards = UniqueTempStem("sim") + "-paced-boards.txt";
    WriteTextFile(run.boards, kQuietBoard);
    const uint64_t before = SystemTimeNow();
    ASSERT_EQ(0, run.Run("paced"));
    const uint64_t after = SystemTimeNow();
    json events = ReadEndedTimeline(run.timeline);
    CheckTimelineBasics(events, run);
    // The origin's date and time, once, between the helper's start and end.
    std::vector<json> origin = EventsNamed(events, "origin");
    ASSERT_EQ(1u, origin.size());
    const uint64_t at = UtcUnits(origin[0].at("args").at("utc").get<std::string>());
    EXPECT_LE(before, at) << origin[0];
    EXPECT_LE(at, after) << origin[0];

    // The two finite acquisitions each have the due time of their last sample.
    std::vector<json> dues = EventsNamed(events, "due");
    ASSERT_EQ(2u, dues.size());
    for (const json& due : dues)
        EXPECT_EQ(0, due.at("args").at("block").get<int>());
    // The scan's arguments are numbers and lists; the model name the card
    // info wrote is there.
    std::vector<json> scans = EventsNamed(events, "Qlem_StartScanAI");
    ASSERT_EQ(2u, scans.size());
    json scan = scans[0].at("args");
    EXPECT_EQ(json::parse("[2,0,5]"), scan.at("channels"));
    EXPECT_EQ(30000.0, scan.at("rate").get<double>());
    // A list longer than a scan may be is shown as the trace shows it.
    EXPECT_EQ("[...]", scans[1].at("args").at("channels"));
    EXPECT_EQ("[...]", scans[1].at("args").at("configs"));
    EXPECT_EQ("Quiet", EventsNamed(events, "Qlem_GetCardInfo").at(0).at("args").at("modelName"));
    EXPECT_EQ(16, EventsNamed(events, "Qlem_GetCardInfo").at(0).at("args").at("bits"));

    std::vector<TapRow> rows = ReadTap(run.tap);
    CheckTapBasics(rows, events, 1000 + 600 + 100);
    // The single channel's samples come at the rate's step.
    std::vector<TapRow> single;
    for (const TapRow& r : rows)
        if (r.source == "program" && r.channel == 1)
            single.push_back(r);
    ASSERT_EQ(1000u, single.size());
    EXPECT_NEAR(1e-4, single[999].time - single[998].time, 1e-8);
    EXPECT_NEAR(0.0999, single[999].time - single[0].time, 1e-8);
    // Its block is due when its last sample is complete: one period after
    // that sample's time.
    EXPECT_TRUE(std::any_of(dues.begin(), dues.end(), [&](const json& due) {
        return std::fabs(due.at("ts").get<double>() - (single[999].time + 1e-4) * 1e6) < 0.01;
    })) << "no due at " << (single[999].time + 1e-4) * 1e6 << " us";
    // Each sample agrees with the signal at its tap time, which is where
    // the reference rows start: the times of both are the signal's.
    std::map<std::pair<unsigned, double>, double> reference;
    for (const TapRow& r : rows)
        if (r.source == "signal")
            reference[{r.channel, r.time}] = r.volts;
    size_t compared = 0;
    for (const TapRow& r : rows) {
        if (r.source != "program" || r.channel > 1)  // the other channels have their default noise
            continue;
        auto ref = reference.find({r.channel, r.time});
        if (ref == reference.end())
            continue;
        EXPECT_NEAR(ref->second, r.volts, kQuietStep) << "channel " << r.channel << " at " << r.time;
        ++compared;
    }
    EXPECT_GE(compared, 2u) << "each acquired channel's first sample has a reference row";
    // The reference rows reach each channel's last delivered sample.
    std::map<unsigned, double> lastSample, lastReference;
    for (const TapRow& r : rows)
        (r.source == "signal" ? lastReference : lastSample)[r.channel] = r.time;
    for (const auto& channel : lastReference)
        EXPECT_EQ(lastSample[channel.first], channel.second) << "channel " << channel.first;
    // The scan's channel 2 and 5 and the polled channel 3 keep their
    // default signals; every acquired channel has its reference rows.
    for (unsigned channel : {0u, 1u, 2u, 3u, 5u})
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&](const TapRow& r) { return r.source == "signal" && r.channel == channel; }))
            << "channel " << channel;
}

TEST(SimulatorTimeline, AnEventRunShowsEachCallbackWithItsCallsInside)
{
    HelperRun run("events");
    ASSERT_EQ(0, run.Run("events"));
    json events = ReadEndedTimeline(run.timeline);
    CheckTimelineBasics(events, run);

    std::vector<json> callbacks = EventsNamed(events, "callback");
    ASSERT_GE(callbacks.size(), 3u);
    const unsigned eventThread = callbacks[0].at("tid").get<unsigned>();
    for (const json& e : EventsNamed(events, "thread_name")) {
        if (e.at("tid").get<unsigned>() == eventThread) {
            EXPECT_EQ("event thread (board 0)", e.at("args").at("name"));
        }
    }
    std::vector<json> dues = EventsNamed(events, "due");
    for (const json& cb : callbacks) {
        const json& args = cb.at("args");
        EXPECT_EQ(eventThread, cb.at("tid").get<unsigned>());
        // A callback comes at or after its block's due time, which has an
        // instant of its own on the same thread.
        EXPECT_GE(cb.at("ts").get<double>(), args.at("due").get<double>());
        EXPECT_TRUE(std::any_of(dues.begin(), dues.end(), [&](const json& d) {
            return d.at("args").at("block") == args.at("block") && d.at("ts") == args.at("due") &&
                   d.at("tid") == cb.at("tid");
        })) << cb;
        // The callback's fetch is a call event of its thread within it.
        const double from = cb.at("ts").get<double>(), to = from + cb.at("dur").get<double>();
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const json& e) {
            return e.value("name", "") == "Qlem_GetAIBuffer" && e.at("tid") == cb.at("tid") &&
                   e.at("ts").get<double>() >= from && e.at("ts").get<double>() + e.at("dur").get<double>() <= to;
        })) << cb;
    }
    std::vector<TapRow> rows = ReadTap(run.tap);
    CheckTapBasics(rows, events, 256 * EventsNamed(events, "Qlem_GetAIBuffer").size());
}

TEST(SimulatorTimeline, AProcessThatNeverClosesTheDriverLeavesBothFilesWhole)
{
    HelperRun run("never-closed");
    ASSERT_EQ(0, run.Run("never-closed"));
    json events = ReadEndedTimeline(run.timeline);
    CheckTimelineBasics(events, run);
    std::vector<TapRow> rows = ReadTap(run.tap);
    CheckTapBasics(rows, events, 1000);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const TapRow& r) { return r.source == "signal"; }));
}

// A close from another thread while the main thread spins on the one
// processor, and the process ended right after it: the close returned once
// its records were written, the signal's rows included.
TEST(SimulatorTimeline, ACloseOnOneBusyProcessorWritesItsRecordsBeforeTheProcessEnds)
{
    HelperRun run("one-core");
    ASSERT_EQ(0, run.Run("one-core"));
    json events = ReadEndedTimeline(run.timeline);
    CheckTimelineBasics(events, run);
    EXPECT_EQ(1u, EventsNamed(events, "Qlem_CloseDriver").size());
    std::vector<TapRow> rows = ReadTap(run.tap);
    std::vector<json> fetches = EventsNamed(events, "Qlem_GetAIBuffer");
    const size_t fetched = std::count_if(fetches.begin(), fetches.end(),
                                         [](const json& e) { return e.at("args").at("status") == 0; });
    CheckTapBasics(rows, events, 256 * fetched);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const TapRow& r) { return r.source == "signal"; }));
}

TEST(SimulatorTimeline, AKilledRunLeavesFilesThatRead)
{
    HelperRun run("killed");
    run.Start("forever");
    // Wait for the fetches to show in the timeline, then end the writer's
    // process in the middle of its run.
    size_t fetches = 0;
    for (int i = 0; i < 3000 && fetches < 10; ++i) {
        Sleep(10);
        std::string text = ReadWholeFile(run.timeline);
        fetches = 0;
        for (size_t at = text.find("\"Qlem_GetAIBuffer\""); at != std::string::npos;
             at = text.find("\"Qlem_GetAIBuffer\"", at + 1))
            ++fetches;
    }
    ASSERT_GE(fetches, 10u);
    TerminateProcess(run.process.hProcess, 99);
    WaitForSingleObject(run.process.hProcess, 10000);
    json events;
    ASSERT_NO_THROW(events = ReadKilledTimeline(run.timeline));
    EXPECT_GE(EventsNamed(events, "Qlem_GetAIBuffer").size(), 10u);
    std::vector<TapRow> rows = ReadTap(run.tap);
    EXPECT_GE(rows.size(), 10u * 1000u);
}

TEST(SimulatorTimeline, PathsThatCannotBeOpenedLeaveTheCallsAsTheyWere)
{
    HelperRun plain("plain");
    plain.timeline.clear();
    plain.tap.clear();
    ASSERT_EQ(0, plain.Run("paced"));
    HelperRun nowhere("nowhere");
    nowhere.timeline = UniqueTempStem("sim") + "-no-such-folder\\timeline.json";
    nowhere.tap = UniqueTempStem("sim") + "-no-such-folder\\tap.csv";
    ASSERT_EQ(0, nowhere.Run("paced"));
    EXPECT_EQ(plain.TracedCalls(), nowhere.TracedCalls());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(nowhere.timeline.c_str()));
}

// Text from outside reaches the timeline as JSON whatever its bytes: a
// model name (quoted in the board file, so without '"'), and a board file's
// message, which holds quotes and the backslashes of its path.
TEST(SimulatorTimeline, TextFromOutsideIsEscaped)
{
    HelperRun named("names");
    named.boards = UniqueTempStem("sim") + "-names-boards.txt";
    // A backslash, control characters, a byte that is not UTF-8, a valid
    // "e acute" and a lead byte cut short at the end of the name.
    WriteTextFile(named.boards,
                  std::string("board \"A\\B\x01\tC\xff\xc3\xa9\x7f\xc3\" channels=2\nboard noname channels=2\n"));
    ASSERT_EQ(0, named.Run("never-closed"));
    json events = ReadEndedTimeline(named.timeline);
    std::vector<json> cardInfo = EventsNamed(events, "Qlem_GetCardInfo");
    ASSERT_EQ(2u, cardInfo.size());
    EXPECT_EQ(std::string("A\\B\x01\tC\xc3\xbf\xc3\xa9\x7f\xc3\x83"), cardInfo[0].at("args").at("modelName"))
        << "each byte that is not UTF-8 reads as the character of its value";
    EXPECT_EQ("ptr", cardInfo[1].at("args").at("modelName")) << "a board without a name writes none";

    HelperRun broken("broken");
    broken.boards = UniqueTempStem("sim") + "-broken-boards.txt";
    WriteTextFile(broken.boards, "bogus \"x\\y\"\n");
    EXPECT_EQ(1, broken.Run("paced"));  // the open fails
    events = ReadEndedTimeline(broken.timeline);
    std::vector<json> problems = EventsNamed(events, "board file problem");
    ASSERT_EQ(1u, problems.size());
    std::vector<std::string> lines = ReadTraceLines(broken.trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], problems[0].at("args").at("message")) << "the trace's message, exactly";
}

}  // namespace
