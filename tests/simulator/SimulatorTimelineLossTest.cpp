// What the files lose is said, never silent: a write that fails leaves its
// file at a line's end, is said once on standard error, and is told in the
// timeline as a "write failed" event from its first record's time to its
// last (to the end of the run, where no write went through again); a tap
// that cannot be made is a loss from the origin, said at the first call.
//
// A write fails here on a pipe whose writing end never waits: under Wine a
// write that does not fit in what the pipe holds unread writes nothing and
// returns at once with 0 bytes written (measured), which the writer takes
// as a failed write; once the test has read what the pipe holds, writes go
// through again. It stands for a disk that fills and is freed.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/Clock.h"
#include "simulator/Say.h"
#include "simulator/Timeline.h"
#include "simulator/TimelineWriter.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TempFiles.h"

using namespace kestro_sim;
using nlohmann::json;

namespace {

// A pipe that refuses what does not fit in its `room`, until it is read.
class RefusingPipe {
public:
    explicit RefusingPipe(DWORD room)
    {
        static int serial = 0;
        m_name = "\\\\.\\pipe\\kestro-refusing-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++serial);
        m_reader = CreateNamedPipeA(m_name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0, room, 0,
                                    nullptr);
        m_writer = CreateFileA(m_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = PIPE_NOWAIT;
        if (m_writer != INVALID_HANDLE_VALUE)
            SetNamedPipeHandleState(m_writer, &mode, nullptr, nullptr);
    }
    ~RefusingPipe()
    {
        CloseHandle(m_writer);
        CloseHandle(m_reader);
    }
    RefusingPipe(const RefusingPipe&) = delete;
    RefusingPipe& operator=(const RefusingPipe&) = delete;

    bool Valid() const { return m_reader != INVALID_HANDLE_VALUE && m_writer != INVALID_HANDLE_VALUE; }
    HANDLE Writer() const { return m_writer; }
    const std::string& Name() const { return m_name; }
    // Reads what the pipe holds, making its room free; returns all read so far.
    const std::string& Take()
    {
        DWORD available = 0;
        while (PeekNamedPipe(m_reader, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::string part(available, '\0');
            DWORD read = 0;
            if (!ReadFile(m_reader, &part[0], available, &read, nullptr))
                break;
            m_text.append(part, 0, read);
        }
        return m_text;
    }

private:
    std::string m_name;
    HANDLE m_reader = INVALID_HANDLE_VALUE, m_writer = INVALID_HANDLE_VALUE;
    std::string m_text;
};

// What this process writes to its standard error while the object lives.
class CapturedStderr {
public:
    CapturedStderr() : m_path(UniqueTempStem("stderr") + ".txt")
    {
        std::fflush(stderr);
        m_saved = _dup(2);
        const int file = _open(m_path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
        _dup2(file, 2);
        _close(file);
    }
    ~CapturedStderr()
    {
        std::fflush(stderr);
        _dup2(m_saved, 2);
        _close(m_saved);
        DeleteFileA(m_path.c_str());
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    std::string Text() const
    {
        std::fflush(stderr);
        return ReadWholeFile(m_path);
    }

private:
    std::string m_path;
    int m_saved = -1;
};

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

int64_t Ms(double ms)
{
    return static_cast<int64_t>(ms * static_cast<double>(ClockFrequency()) / 1000.0);
}

// One batch the test writes: a call at `ms` and a delivery of `samples`
// at `ms` + 1, the last record's time. A large one does not fit in the
// refusing pipe's room, a small one does.
struct Batch {
    double ms;
    bool large;
};

void Fill(TimelineBatch& batch, const Batch& b)
{
    const uint32_t samples = b.large ? 2000 : 4;
    TimelineRecord call;
    call.kind = TimelineRecord::kCall;
    call.tid = 7;
    call.name = "Qlem_StopAI";
    call.began = Ms(b.ms);
    call.ended = Ms(b.ms);
    // A large batch's call names a problem of its own, so that the
    // timeline's text of it does not fit either.
    batch.records.push_back(call);
    if (b.large) {
        TimelineRecord problem;
        problem.kind = TimelineRecord::kProblem;
        problem.tid = 7;
        problem.ended = Ms(b.ms + 0.5);
        problem.messageAt = static_cast<uint32_t>(batch.texts.size());
        batch.texts.push_back(std::string(20000, 'x'));
        batch.records.push_back(problem);
    }
    // The deliveries after the first batch come from a thread of their
    // own, first seen in the second batch.
    TimelineRecord delivery;
    delivery.kind = TimelineRecord::kDelivery;
    delivery.tid = b.ms > 1 ? 9 : 7;
    delivery.ended = Ms(b.ms + 1);
    delivery.count = samples;
    delivery.first = static_cast<uint64_t>(b.ms * 10);
    delivery.entries = 1;
    delivery.secondsPerSample = 1e-6;
    delivery.samplesAt = static_cast<uint32_t>(batch.samples.size());
    batch.samples.insert(batch.samples.end(), samples, 0.25f);
    delivery.channelsAt = static_cast<uint32_t>(batch.words.size());
    batch.words.push_back(0);
    batch.records.push_back(delivery);
}

// A loss the timeline tells: ms of the first and last record lost (to < 0:
// to the end of the run), and whether it is in the timeline before the end
// (the timeline writes a batch after the output took one again).
struct Lost {
    double from, to;
    bool beforeTheEnd;
};

struct Road {
    const char* what;
    const char* refusing;  // "timeline" or "tap": the output that is the refusing pipe
    std::vector<Batch> batches;
    std::vector<Lost> lost;
};

// The large batches are refused, the small ones fit; the pipe is read
// after each batch.
const Road kRoads[] = {
    {"the tap refuses its first batch, then takes two", "tap", {{1, true}, {10, false}, {20, false}},
     {{1, 2, true}}},
    {"the tap refuses one batch, then takes the next", "tap", {{1, false}, {10, true}, {20, false}},
     {{10, 11, false}}},
    {"the tap refuses two batches, then takes two", "tap",
     {{1, false}, {10, true}, {20, true}, {30, false}, {40, false}}, {{10, 21, true}}},
    {"the tap refuses every batch to the end", "tap", {{1, false}, {10, true}, {20, true}}, {{10, -1, false}}},
    {"the tap refuses twice, taking two batches between", "tap",
     {{1, false}, {10, true}, {20, false}, {30, false}, {40, true}, {50, false}}, {{10, 11, true}, {40, 41, false}}},
    {"the timeline refuses one batch, then takes the next", "timeline",
     {{1, false}, {10, true}, {20, false}}, {{10, 11, false}}},
    {"the timeline refuses two batches, then takes two", "timeline",
     {{1, false}, {10, true}, {20, true}, {30, false}, {40, false}}, {{10, 21, true}}},
    {"the timeline refuses its first batch, then takes two", "timeline", {{1, true}, {10, false}, {20, false}},
     {{1, 2, true}}},
};

// The files a road writes, the texts of a writer whose files take
// everything, and what was said.
struct RoadRun {
    std::string timeline, tap, stderrText;
    std::string timelineBeforeTheEnd;
    std::vector<size_t> wholeSizes;  // of the refusing output after each batch, with files that take everything
};

RoadRun RunRoad(const Road& road)
{
    RoadRun run;
    TempFilesMade made;
    // With files that take everything: how long each batch's text is.
    {
        const std::string timelinePath = made.Add(UniqueTempStem("loss") + "-whole-timeline.json");
        const std::string tapPath = made.Add(UniqueTempStem("loss") + "-whole-tap.csv");
        HANDLE timeline = CreateFileA(timelinePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                                      nullptr);
        HANDLE tap = CreateFileA(tapPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        BatchWriter whole;
        whole.Open(OutputFile{timeline, timelinePath}, OutputFile{tap, tapPath}, 0, 7, "program");
        for (const Batch& b : road.batches) {
            Fill(whole.Batch(), b);
            whole.Begin();
            whole.WriteBatch();
            // Where its text ends: the writer's position (the timeline's
            // closing bracket, rewritten by each write, lies beyond it).
            LARGE_INTEGER zero = {}, size = {};
            SetFilePointerEx(std::string(road.refusing) == "tap" ? tap : timeline, zero, &size, FILE_CURRENT);
            run.wholeSizes.push_back(static_cast<size_t>(size.QuadPart));
        }
        CloseHandle(timeline);
        CloseHandle(tap);
    }
    RefusingPipe pipe(8192);
    EXPECT_TRUE(pipe.Valid());
    const std::string filePath = made.Add(UniqueTempStem("loss") + "-file.txt");
    HANDLE file = CreateFileA(filePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    const bool tapRefuses = std::string(road.refusing) == "tap";
    const OutputFile refusing{pipe.Writer(), pipe.Name()}, taking{file, filePath};
    {
        CapturedStderr said;
        BatchWriter writer;
        writer.Open(tapRefuses ? taking : refusing, tapRefuses ? refusing : taking, 0, 7, "program");
        for (const Batch& b : road.batches) {
            Fill(writer.Batch(), b);
            writer.Begin();
            writer.WriteBatch();
            pipe.Take();
        }
        run.timelineBeforeTheEnd = tapRefuses ? ReadWholeFile(filePath) : pipe.Take();
        writer.CloseSpans(nullptr);  // the end of the run
        pipe.Take();
        run.stderrText = said.Text();
    }
    CloseHandle(file);
    (tapRefuses ? run.tap : run.timeline) = pipe.Take();
    (tapRefuses ? run.timeline : run.tap) = ReadWholeFile(filePath);
    return run;
}

// The timeline's events, each line but the array's brackets one of them,
// followed by a comma but for the last before the closing bracket.
std::vector<json> Events(const std::string& text)
{
    std::vector<json> events;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "[" || line == "]")
            continue;
        const bool comma = !line.empty() && line.back() == ',';
        EXPECT_TRUE(line.size() > 1) << "not one event: " << line.substr(0, 200);
        events.push_back(json::parse(comma ? line.substr(0, line.size() - 1) : line));
    }
    return events;
}

class SimulatorTimelineLoss : public ::testing::TestWithParam<Road> {};

TEST_P(SimulatorTimelineLoss, AFailedWriteIsSaidOnceEndsAtALineAndIsToldWithItsTimes)
{
    const Road& road = GetParam();
    const RoadRun run = RunRoad(road);
    const bool tapRefuses = std::string(road.refusing) == "tap";

    // Both files end at a line's end, and each line is whole: an event, or
    // a tap row of five fields.
    for (const std::string* text : {&run.timeline, &run.tap})
        ASSERT_TRUE(!text->empty() && text->back() == '\n') << "a file ends in the middle of a line";
    // Each begins with its start (also after a first write refused).
    EXPECT_EQ(0u, run.timeline.rfind("[\n{\"name\":\"process_name\"", 0)) << run.timeline.substr(0, 200);
    EXPECT_EQ(1u, Count(run.timeline, "\"process_name\""));
    std::vector<json> events;
    ASSERT_NO_THROW(events = Events(run.timeline));
    std::istringstream rows(run.tap);
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ("time_s,board,channel,volts,source", row);
    size_t samples = 0;
    while (std::getline(rows, row)) {
        EXPECT_EQ(4, std::count(row.begin(), row.end(), ',')) << row;
        ++samples;
    }

    // Each thread of the events is named once, also one first named in a
    // text that was lost.
    std::map<unsigned, int> names;
    for (const json& e : events)
        if (e.value("name", "") == "thread_name")
            ++names[e.at("tid").get<unsigned>()];
    for (const json& e : events)
        EXPECT_EQ(1, names[e.at("tid").get<unsigned>()]) << "thread " << e.at("tid") << " named once";

    // What reached the refusing output: the small batches, not the large.
    size_t smallSamples = 0, calls = 0;
    for (const Batch& b : road.batches)
        smallSamples += b.large ? 0 : 4;
    for (const json& e : events)
        calls += e.value("name", "") == "Qlem_StopAI" ? 1 : 0;
    if (tapRefuses) {
        EXPECT_EQ(smallSamples, samples);
    } else {
        size_t small = 0;
        for (const Batch& b : road.batches)
            small += b.large ? 0 : 1;
        EXPECT_EQ(small, calls);
    }

    // Said once, with the file and the system's reason.
    const std::string said = "Kestro simulator: cannot write the " + std::string(road.refusing) + " ";
    EXPECT_EQ(1u, Count(run.stderrText, said)) << run.stderrText;
    EXPECT_NE(std::string::npos, run.stderrText.find(SystemReason(ERROR_WRITE_FAULT))) << run.stderrText;
    // The system's reason is its words alone, without the line break its
    // message ends with.
    const std::string reason = SystemReason(ERROR_WRITE_FAULT);
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(std::string::npos, reason.find_first_of("\r\n")) << reason;
    EXPECT_NE(' ', reason.back()) << reason;

    // Each loss told once in the timeline, from the first record lost to
    // the last, with the text of each batch refused: as a file that takes
    // everything grows by it, and for a refused timeline the names of the
    // threads it lost, made again in the next batch.
    std::vector<json> told;
    for (const json& e : events)
        if (e.value("name", "") == "write failed")
            told.push_back(e);
    ASSERT_EQ(road.lost.size(), told.size()) << run.timeline.substr(0, 2000);
    for (size_t k = 0; k < told.size(); ++k) {
        const Lost& lost = road.lost[k];
        const json& args = told[k].at("args");
        EXPECT_EQ(road.refusing, args.at("file"));
        EXPECT_EQ(SystemReason(ERROR_WRITE_FAULT), args.at("reason"));
        EXPECT_NEAR(lost.from * 1000.0, told[k].at("ts").get<double>(), 0.01) << "loss " << k;
        double lastRecord = 0;
        uint64_t bytes = 0;
        for (size_t i = 0; i < road.batches.size(); ++i) {
            lastRecord = road.batches[i].ms + 1;
            const bool in = road.batches[i].ms >= lost.from && (lost.to < 0 || road.batches[i].ms < lost.to);
            if (in && road.batches[i].large)
                bytes += run.wholeSizes[i] - (i > 0 ? run.wholeSizes[i - 1] : 0);
        }
        if (lost.to >= 0)
            EXPECT_NEAR(lost.to * 1000.0, args.at("until").get<double>(), 0.01) << "loss " << k;
        else
            EXPECT_GT(args.at("until").get<double>(), lastRecord * 1000.0) << "a loss to the end lasts to the end";
        if (tapRefuses)
            EXPECT_EQ(bytes, args.at("bytes").get<uint64_t>()) << "loss " << k;
        else
            EXPECT_GE(args.at("bytes").get<uint64_t>(), bytes) << "loss " << k;
    }
    // A loss is told as soon as the timeline writes after the loss ended.
    const size_t early = std::count_if(road.lost.begin(), road.lost.end(), [](const Lost& l) { return l.beforeTheEnd; });
    EXPECT_EQ(early, Count(run.timelineBeforeTheEnd, "\"write failed\"")) << "the losses told before the end";
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorTimelineLoss, ::testing::ValuesIn(kRoads), NameFromWhat());

// A tap the first call could not make: the run goes on without it, which
// is said at once, and the timeline tells the tap lost from the origin to
// the end.
struct RefusedTap {
    const char* what;
    bool sameAsTimeline;  // else a path in a folder that does not exist
    const char* said;
};

const RefusedTap kRefusedTaps[] = {
    {"the timeline's own file", true, "is the timeline's file; the run goes on without the tap"},
    {"a path in a missing folder", false, "cannot create the tap "},
};

class SimulatorTimelineRefusedTap : public ::testing::TestWithParam<RefusedTap> {};

TEST_P(SimulatorTimelineRefusedTap, IsSaidAtTheFirstCallAndToldAsALossFromTheOrigin)
{
    TempFilesMade made;
    const std::string timelinePath = made.Add(UniqueTempStem("loss") + "-timeline.json");
    const std::string tapPath =
        GetParam().sameAsTimeline ? timelinePath : UniqueTempStem("loss") + "-no-such-folder\\tap.csv";
    CapturedStderr said;
    // The timeline lives as long as the process, as in the driver.
    Timeline& timeline = *new Timeline();
    const int64_t began = timeline.CallBegins(timelinePath, tapPath);
    ASSERT_TRUE(timeline.Active());
    EXPECT_EQ(1u, Count(said.Text(), GetParam().said)) << said.Text();
    timeline.Call("Qlem_OpenDriver", began, 0, {IntArg("board", 0)});
    timeline.FinishAtExit(nullptr);
    std::vector<json> events;
    ASSERT_NO_THROW(events = Events(ReadWholeFile(timelinePath)));
    std::vector<json> lost;
    for (const json& e : events)
        if (e.value("name", "") == "write failed")
            lost.push_back(e);
    ASSERT_EQ(1u, lost.size());
    EXPECT_EQ("tap", lost[0].at("args").at("file"));
    EXPECT_EQ(tapPath, lost[0].at("args").at("path"));
    EXPECT_EQ(0.0, lost[0].at("ts").get<double>()) << "lost from the origin";
    EXPECT_GT(lost[0].at("args").at("until").get<double>(), 0.0);
    EXPECT_EQ(1u, Count(said.Text(), "Kestro simulator:")) << "said once: " << said.Text();
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorTimelineRefusedTap, ::testing::ValuesIn(kRefusedTaps), NameFromWhat());

// Two paths that have no full path (too long: the system refuses to make
// one, measured) are two paths, not one file: each is said as a file that
// cannot be created.
TEST(SimulatorTimelineRefusedFiles, TwoPathsWithoutAFullPathAreNotOneFile)
{
    CapturedStderr said;
    Timeline& timeline = *new Timeline();  // as long as the process, as in the driver
    timeline.CallBegins(std::string(40000, 'a'), std::string(40000, 'b'));
    EXPECT_FALSE(timeline.Active());
    EXPECT_EQ(0u, Count(said.Text(), "is the timeline's file"));
    EXPECT_EQ(1u, Count(said.Text(), "cannot create the timeline "));
    EXPECT_EQ(1u, Count(said.Text(), "cannot create the tap "));
}

}  // namespace
