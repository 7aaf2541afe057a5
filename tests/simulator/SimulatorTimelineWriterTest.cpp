// The timeline's writer driven directly: the exiting thread's takeover of a
// batch that the writer left at any point writes what an uninterrupted
// writer writes, each event and row once, also of a writer thread ended in
// its write as the end of a process ends it; and a writer that cannot write
// costs its callers no wait, and the records beyond the queue's bounds (of
// records, and of the samples of their fetches) are dropped and counted.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/Clock.h"
#include "simulator/Timeline.h"
#include "simulator/TimelineWriter.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TempFiles.h"

using namespace kestro_sim;

namespace {

// A timeline and a tap file of the test's own, and what they hold.
struct Files {
    std::string timelinePath = UniqueTempStem("writer") + "-timeline.json";
    std::string tapPath = UniqueTempStem("writer") + "-tap.csv";
    HANDLE timeline = Create(timelinePath);
    HANDLE tap = Create(tapPath);

    ~Files()
    {
        CloseHandle(timeline);
        CloseHandle(tap);
        DeleteFileA(timelinePath.c_str());
        DeleteFileA(tapPath.c_str());
    }
    static HANDLE Create(const std::string& path)
    {
        return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    static std::string Read(const std::string& path) { return ReadWholeFile(path); }
    LONGLONG TapBytes() const
    {
        LARGE_INTEGER size = {};
        GetFileSizeEx(tap, &size);
        return size.QuadPart;
    }
};

// A call, a delivery whose channel spans 6 s (so its close's reference rows
// are made and written in two parts), a callback, a board file's problem,
// the close, and a call after it.
void FillBatch(TimelineBatch& batch)
{
    const int64_t ms = ClockFrequency() / 1000;
    TimelineRecord call;
    call.kind = TimelineRecord::kCall;
    call.tid = 7;
    call.name = "Qlem_StartAI";
    call.began = 1 * ms;
    call.ended = 2 * ms;
    call.argCount = 1;
    call.args[0] = TimelineRecord::Arg{"board", CallArg::kInt, 0, 0.0f, false, 0, 0};
    batch.records.push_back(call);

    TimelineRecord delivery;
    delivery.kind = TimelineRecord::kDelivery;
    delivery.tid = 7;
    delivery.ended = 3 * ms;
    delivery.count = 2;
    delivery.entries = 1;
    delivery.secondsPerSample = 6.0;
    delivery.samplesAt = static_cast<uint32_t>(batch.samples.size());
    batch.samples.insert(batch.samples.end(), {0.5f, -0.5f});
    delivery.channelsAt = static_cast<uint32_t>(batch.words.size());
    batch.words.push_back(0);
    batch.records.push_back(delivery);

    TimelineRecord callback;
    callback.kind = TimelineRecord::kCallback;
    callback.tid = 9;
    callback.block = 1;
    callback.dueTicks = 4 * ms;
    callback.began = 5 * ms;
    callback.ended = 6 * ms;
    batch.records.push_back(callback);

    TimelineRecord problem;
    problem.kind = TimelineRecord::kProblem;
    problem.tid = 7;
    problem.messageAt = static_cast<uint32_t>(batch.texts.size());
    batch.texts.push_back("a problem");
    batch.records.push_back(problem);

    TimelineRecord closed;
    closed.kind = TimelineRecord::kClosed;
    closed.tid = 7;
    closed.boardsAt = static_cast<uint32_t>(batch.boardSets.size());
    batch.boardSets.push_back(DefaultBoards());
    batch.records.push_back(closed);

    call.name = "Qlem_StopAI";
    call.began = 7 * ms;
    call.ended = 8 * ms;
    batch.records.push_back(call);
}

struct Takeover {
    const char* what;  // where the writer ended
    std::function<void(BatchWriter&, const Files&)> run;
};

// The files after the writer ran as `run` says and (if `takeOver`) the
// exiting thread took over; after a first batch of one call written whole
// when `afterABatch` (so that each file had a write before).
std::pair<std::string, std::string> Written(const std::function<void(BatchWriter&, const Files&)>& run,
                                            bool afterABatch, bool takeOver = true)
{
    Files files;
    BatchWriter writer;
    writer.Open(OutputFile{files.timeline, files.timelinePath}, OutputFile{files.tap, files.tapPath}, 0, 7, "program");
    if (afterABatch) {
        TimelineRecord call;
        call.kind = TimelineRecord::kCall;
        call.tid = 7;
        call.name = "Qlem_OpenDriver";
        writer.Batch().records.push_back(call);
        writer.Begin();
        writer.WriteBatch();
    }
    FillBatch(writer.Batch());
    writer.Begin();
    run(writer, files);
    if (takeOver)
        writer.TakeOver();
    return {Files::Read(files.timelinePath), Files::Read(files.tapPath)};
}

void Steps(BatchWriter& writer, int n)
{
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(writer.Step());
}

const Takeover kTakeovers[] = {
    {"before its first record", [](BatchWriter&, const Files&) {}},
    {"in the middle of the batch", [](BatchWriter& w, const Files&) { Steps(w, 3); }},
    {"after its last record, before writing",
     [](BatchWriter& w, const Files&) { Steps(w, 7); }},  // six records, the close in two parts
    {"after the first part of a long close was written",
     [](BatchWriter& w, const Files& f) {
         while (f.TapBytes() == 0)
             ASSERT_TRUE(w.Step());
     }},
    {"after writing the batch", [](BatchWriter& w, const Files&) { w.WriteBatch(); }},
};

class SimulatorTimelineTakeover : public ::testing::TestWithParam<Takeover> {};

TEST_P(SimulatorTimelineTakeover, WritesEachEventAndRowOnce)
{
    for (bool afterABatch : {false, true}) {
        SCOPED_TRACE(afterABatch ? "the files' second batch" : "the files' first batch");
        const std::pair<std::string, std::string> whole =
            Written([](BatchWriter& w, const Files&) { w.WriteBatch(); }, afterABatch, false);
        ASSERT_NE(std::string::npos, whole.first.find("\"Qlem_StopAI\""));
        ASSERT_GT(whole.second.size(), 8u << 20) << "the close's rows are long enough to be written in parts";
        std::pair<std::string, std::string> taken = Written(GetParam().run, afterABatch);
        EXPECT_TRUE(whole.first == taken.first)
            << "timeline of " << taken.first.size() << " bytes, not " << whole.first.size();
        EXPECT_TRUE(whole.second == taken.second)
            << "tap of " << taken.second.size() << " bytes, not " << whole.second.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorTimelineTakeover, ::testing::ValuesIn(kTakeovers), NameFromWhat());

// A pipe that the timeline writes into as its file, read only when the test
// says: until then a write larger than the pipe's buffer does not return.
class HeldPipe {
public:
    HeldPipe()
        : m_name(PipeName()),
          m_pipe(
              CreateNamedPipeA(m_name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr))
    {}
    ~HeldPipe()
    {
        m_stop = true;
        if (m_reader) {
            WaitForSingleObject(m_reader, INFINITE);
            CloseHandle(m_reader);
        }
        CloseHandle(m_pipe);
    }
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;

    const std::string& Name() const { return m_name; }
    static std::string PipeName()
    {
        static int serial = 0;
        return "\\\\.\\pipe\\kestro-writer-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    }
    bool Valid() const { return m_pipe != INVALID_HANDLE_VALUE; }
    // Whether the writer has begun a write.
    bool HasBytes() const { return Available() > 0; }
    // The bytes waiting in the pipe: those in its buffer, and under Wine
    // also those of a write that waits for room.
    DWORD Available() const
    {
        DWORD available = 0;
        return PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &available, nullptr) ? available : 0;
    }
    // Reads from now on, on a thread of its own.
    void StartReading() { m_reader = CreateThread(nullptr, 0, &HeldPipe::ReadMain, this, 0, nullptr); }
    // Everything written so far: every write has returned.
    std::string Drain()
    {
        m_stop = true;
        WaitForSingleObject(m_reader, INFINITE);
        CloseHandle(m_reader);
        m_reader = nullptr;
        return m_text;
    }

private:
    static DWORD WINAPI ReadMain(void* param)
    {
        HeldPipe& self = *static_cast<HeldPipe*>(param);
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(self.m_pipe, nullptr, 0, nullptr, &available, nullptr))
                return 1;
            if (available == 0) {
                if (self.m_stop)
                    return 0;
                Sleep(1);
                continue;
            }
            char buffer[65536];
            DWORD read = 0;
            if (!ReadFile(self.m_pipe, buffer, sizeof buffer, &read, nullptr))
                return 1;
            self.m_text.append(buffer, read);
        }
    }

    std::string m_name;
    HANDLE m_pipe;
    HANDLE m_reader = nullptr;
    std::atomic<bool> m_stop{false};
    std::string m_text;
};

// What a run queues while its writer is held: calls, or deliveries of
// `samples` each to a tap that takes every row.
struct Flood {
    const char* what;
    int records;
    uint32_t samples;  // of each delivery; 0: calls
    uint64_t bound;    // what the queue takes of them: records (calls) or samples
};

// Beyond one of the queue's bounds (65536 records, 4194304 samples) and far
// within the other: 100000 calls of no samples pass the bound of records,
// 2000 deliveries of 4096 samples that of samples.
const Flood kFloods[] = {
    {"calls beyond the bound of records", 100000, 0, 1u << 16},
    {"deliveries beyond the bound of samples", 2000, 4096, 1u << 22},
};

// What the timeline says of a flood: the calls and deliveries written, the
// last running total of samples delivered, and the records and samples the
// "records dropped" events count.
struct FloodSeen {
    uint64_t written = 0, delivered = 0, dropped = 0, droppedSamples = 0, dropEvents = 0;
};

FloodSeen ReadFlood(const std::string& text)
{
    FloodSeen seen;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const bool call = line.find("\"Qlem_StopAI\"") != std::string::npos;
        const bool delivery = line.find("\"samples delivered\"") != std::string::npos;
        const bool dropped = line.find("\"records dropped\"") != std::string::npos;
        if (!call && !delivery && !dropped)
            continue;
        nlohmann::json event = nlohmann::json::parse(line.back() == ',' ? line.substr(0, line.size() - 1) : line);
        if (call || delivery)
            ++seen.written;
        if (delivery)
            seen.delivered = event.at("args").at("samples").get<uint64_t>();
        if (dropped) {
            ++seen.dropEvents;
            seen.dropped += event.at("args").at("records").get<uint64_t>();
            seen.droppedSamples += event.at("args").at("samples").get<uint64_t>();
        }
    }
    return seen;
}

class SimulatorTimelineQueue : public ::testing::TestWithParam<Flood> {};

TEST_P(SimulatorTimelineQueue, AWriterThatCannotWriteDropsAndCountsTheRecordsBeyondItsBound)
{
    const Flood& flood = GetParam();
    HeldPipe pipe;
    ASSERT_TRUE(pipe.Valid());
    // The timeline lives as long as the process, as in the driver: its
    // writer thread never ends. A tap on the null device takes every row.
    Timeline& timeline = *new Timeline();
    const int64_t began = timeline.CallBegins(pipe.Name(), flood.samples > 0 ? "NUL" : "");
    ASSERT_TRUE(timeline.Active());
    // A first batch larger than the pipe's buffer holds the writer in its write.
    timeline.Problem(std::string(100000, 'x'));
    while (!pipe.HasBytes())
        Sleep(1);
    std::vector<float> samples(flood.samples, 0.5f);
    Engine::Delivery delivery;
    delivery.samples = samples.data();
    delivery.count = flood.samples;
    delivery.secondsPerSample = 1e-4;
    delivery.entries = 1;
    for (int i = 0; i < flood.records; ++i) {
        if (flood.samples > 0) {
            delivery.first = static_cast<uint64_t>(i) * flood.samples;
            timeline.Delivered(delivery);
        } else {
            timeline.Call("Qlem_StopAI", began, 0, {IntArg("board", 0)});
        }
    }
    // The close waits for everything queued before it to be written.
    pipe.StartReading();
    timeline.Closed({});
    const FloodSeen seen = ReadFlood(pipe.Drain());

    EXPECT_GT(seen.dropped, 0u) << "a writer held in its write leaves the queue to fill";
    EXPECT_EQ(flood.bound, flood.samples > 0 ? seen.delivered : seen.written) << "the queue fills to its bound";
    EXPECT_EQ(static_cast<uint64_t>(flood.records), seen.written + seen.dropped)
        << "each record is written or counted dropped";
    EXPECT_EQ(static_cast<uint64_t>(flood.records) * flood.samples, seen.delivered + seen.droppedSamples)
        << "each sample is delivered or counted dropped, over " << seen.dropEvents << " drop events";
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorTimelineQueue, ::testing::ValuesIn(kFloods), NameFromWhat());

// The IDs of this process's threads.
std::vector<DWORD> ThreadsOfThisProcess()
{
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ids.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

// Queues each record of `batch`, with its pool data, as the timeline's callers do.
void QueueBatch(TimelineWriter& writer, const TimelineBatch& batch)
{
    for (TimelineRecord record : batch.records) {
        const TimelineRecord from = record;
        writer.Queue(record, [&batch, &from](TimelineBatch& pools, TimelineRecord& r) {
            if (r.kind == TimelineRecord::kDelivery) {
                r.samplesAt = static_cast<uint32_t>(pools.samples.size());
                pools.samples.insert(pools.samples.end(), batch.samples.begin() + from.samplesAt,
                                     batch.samples.begin() + from.samplesAt + from.count);
                r.channelsAt = static_cast<uint32_t>(pools.words.size());
                pools.words.insert(pools.words.end(), batch.words.begin() + from.channelsAt,
                                   batch.words.begin() + from.channelsAt + from.entries);
            } else if (r.kind == TimelineRecord::kProblem) {
                r.messageAt = static_cast<uint32_t>(pools.texts.size());
                pools.texts.push_back(batch.texts[from.messageAt]);
            } else if (r.kind == TimelineRecord::kClosed) {
                r.boardsAt = static_cast<uint32_t>(pools.boardSets.size());
                pools.boardSets.push_back(batch.boardSets[from.boardsAt]);
            }
        });
    }
}

// Expects the tap `text` to hold the rows of `expected`, each once and in
// its order. A signal's value is compared to a microvolt: the exiting thread
// computes it with the floating-point precision of its own (under Wine, the
// x87's precision differs from one thread to another), which moves the
// last digits of a value (of its nine, or more of a value near zero).
void ExpectSameRows(const std::string& expected, const std::string& text)
{
    std::istringstream a(expected), b(text);
    std::string left, right;
    size_t line = 0;
    while (std::getline(a, left)) {
        ++line;
        ASSERT_TRUE(std::getline(b, right)) << "the tap ends before row " << line << ", " << left;
        const size_t cut = left.rfind(',', left.rfind(',') - 1);  // the volts lie between the last two commas
        if (left == right || cut == std::string::npos || right.size() < cut ||
            left.compare(0, cut, right, 0, cut) != 0 || left.substr(left.rfind(',')) != right.substr(right.rfind(','))) {
            ASSERT_EQ(left, right) << "row " << line;
            continue;
        }
        EXPECT_NEAR(std::stod(left.substr(cut + 1)), std::stod(right.substr(cut + 1)), 1e-6) << "row " << line;
    }
    EXPECT_FALSE(std::getline(b, right)) << "a row after the last: " << right;
}

// At the end of a process the other threads are ended first, then the
// exiting thread writes what is left. A writer ended while it waited in
// its write of the first part of a long close's reference rows (the tap is
// a pipe not read until then) leaves the close's other part and the call
// after it unformatted: the exiting thread's takeover writes them, and
// both files hold what a writer never ended writes, each event and row once.
TEST(SimulatorTimelineExit, AWriterEndedInTheMiddleOfABatchLeavesItToTheExitingThread)
{
    TimelineBatch batch;
    FillBatch(batch);
    auto* whole = new TimelineWriter();  // each writer lives as long as the process, as in the driver
    std::pair<std::string, std::string> expected;
    {
        Files files;
        ASSERT_TRUE(whole->Start(OutputFile{files.timeline, files.timelinePath}, OutputFile{files.tap, files.tapPath},
                                 0, 7));
        QueueBatch(*whole, batch);
        whole->WaitWritten(batch.records.size(), 60);
        whole->FinishAtExit(nullptr);
        expected = {Files::Read(files.timelinePath), Files::Read(files.tapPath)};
    }
    ASSERT_NE(std::string::npos, expected.first.find("\"Qlem_StopAI\""));
    ASSERT_GT(expected.second.size(), 8u << 20) << "the close's rows are long enough to be written in parts";

    Files files;
    HeldPipe pipe;
    ASSERT_TRUE(pipe.Valid());
    HANDLE tap = CreateFileA(pipe.Name().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, tap);
    auto* ended = new TimelineWriter();
    const std::vector<DWORD> before = ThreadsOfThisProcess();
    ASSERT_TRUE(ended->Start(OutputFile{files.timeline, files.timelinePath}, OutputFile{tap, pipe.Name()}, 0, 7));
    std::vector<DWORD> started = ThreadsOfThisProcess();
    started.erase(std::remove_if(started.begin(), started.end(),
                                 [&](DWORD id) { return std::count(before.begin(), before.end(), id) > 0; }),
                  started.end());
    ASSERT_EQ(1u, started.size()) << "the writer is the one thread its start made";
    HANDLE writer = OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, started[0]);
    ASSERT_NE(nullptr, writer);
    QueueBatch(*ended, batch);
    // More than the pipe's buffer waits in it: the writer is in its write of
    // the first part (ended there, it holds no lock of the process's).
    while (pipe.Available() <= 1u << 20)
        Sleep(1);
    ASSERT_TRUE(TerminateThread(writer, 99));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(writer, 10000));
    CloseHandle(writer);
    pipe.StartReading();
    ended->FinishAtExit(nullptr);
    const std::string tapText = pipe.Drain();
    CloseHandle(tap);
    EXPECT_TRUE(expected.first == Files::Read(files.timelinePath))
        << "timeline of " << Files::Read(files.timelinePath).size() << " bytes, not " << expected.first.size();
    ExpectSameRows(expected.second, tapText);
}

}  // namespace
