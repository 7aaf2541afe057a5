// The timeline's writer driven directly: the exiting thread's takeover of a
// batch that the writer left at any point writes what an uninterrupted
// writer writes, each event and row once; and a writer that cannot write
// costs its callers no wait, and the records beyond the queue's bound are
// dropped and counted.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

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
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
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
// exiting thread took over.
std::pair<std::string, std::string> Written(const std::function<void(BatchWriter&, const Files&)>& run,
                                            bool takeOver = true)
{
    Files files;
    BatchWriter writer;
    writer.Open(OutputFile{files.timeline, files.timelinePath}, OutputFile{files.tap, files.tapPath}, 0, 7, "program");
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
    static const std::pair<std::string, std::string> whole =
        Written([](BatchWriter& w, const Files&) { w.WriteBatch(); }, false);
    ASSERT_NE(std::string::npos, whole.first.find("\"Qlem_StopAI\""));
    ASSERT_GT(whole.second.size(), 8u << 20) << "the close's rows are long enough to be written in parts";
    std::pair<std::string, std::string> taken = Written(GetParam().run);
    EXPECT_TRUE(whole.first == taken.first)
        << "timeline of " << taken.first.size() << " bytes, not " << whole.first.size();
    EXPECT_TRUE(whole.second == taken.second)
        << "tap of " << taken.second.size() << " bytes, not " << whole.second.size();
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
    bool HasBytes() const
    {
        DWORD available = 0;
        return PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0;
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

TEST(SimulatorTimelineQueue, AWriterThatCannotWriteDropsAndCountsTheRecordsBeyondItsBound)
{
    HeldPipe pipe;
    ASSERT_TRUE(pipe.Valid());
    // The timeline lives as long as the process, as in the driver: its
    // writer thread never ends.
    Timeline& timeline = *new Timeline();
    const int64_t began = timeline.CallBegins(pipe.Name(), "");
    ASSERT_TRUE(timeline.Active());
    // A first batch larger than the pipe's buffer holds the writer in its write.
    timeline.Problem(std::string(100000, 'x'));
    while (!pipe.HasBytes())
        Sleep(1);
    constexpr int kCalls = 100000;  // beyond the queue's bound
    for (int i = 0; i < kCalls; ++i)
        timeline.Call("Qlem_StopAI", began, 0, {IntArg("board", 0)});
    // The close waits for everything queued before it to be written.
    pipe.StartReading();
    timeline.Closed({});
    std::string text = pipe.Drain();

    size_t calls = 0;
    uint64_t dropped = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("\"Qlem_StopAI\"") != std::string::npos)
            ++calls;
        if (line.find("\"records dropped\"") != std::string::npos) {
            nlohmann::json event = nlohmann::json::parse(line.substr(0, line.rfind(',')));
            dropped += event.at("args").at("records").get<uint64_t>();
            EXPECT_EQ(0u, event.at("args").at("samples").get<uint64_t>());
        }
    }
    EXPECT_GT(dropped, 0u) << "a writer held in its write leaves the queue to fill";
    EXPECT_EQ(static_cast<uint64_t>(kCalls), calls + dropped) << "each call is written or counted dropped";
}

}  // namespace
