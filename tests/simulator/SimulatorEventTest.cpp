// The driver's event thread: a callback per block on a schedule counted from
// the start, fetches from inside the callback, and clean stops from any side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "simulator/Status.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/Clock.h"

using namespace kestro_sim;

namespace {

// The callback has no context argument of its own, so the test it serves
// publishes itself here.
struct EventRecorder {
    Engine* engine = nullptr;
    uint16_t board = 0;
    uint32_t block = 0;
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::vector<double> times;        // when each call began
    std::vector<StatusCode> fetches;  // status of the fetch each call made
    std::vector<float> samples;       // everything the calls fetched
    std::vector<uint32_t> arguments;
    bool fetch = false;
    uint32_t fetchCount = 0;  // 0: the block size
    int stopOnCall = 0;       // call number that stops the acquisition from inside
    bool closeInstead = false;
    DWORD sleepMs = 0;  // time each call takes
    std::atomic<DWORD> threadId{0};
};
EventRecorder* recorder = nullptr;

void __stdcall OnBlock(uint32_t argument)
{
    EventRecorder& r = *recorder;
    double t = Seconds();
    r.threadId = GetCurrentThreadId();
    int n = ++r.calls;
    StatusCode fetched = kOk;
    std::vector<float> s;
    if (r.fetch) {
        s.resize(r.fetchCount ? r.fetchCount : r.block);
        fetched = r.engine->GetAIBuffer(r.board, static_cast<uint32_t>(s.size()), s.data());
    }
    if (r.sleepMs)
        Sleep(r.sleepMs);
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        r.times.push_back(t);
        r.arguments.push_back(argument);
        if (r.fetch) {
            r.fetches.push_back(fetched);
            if (fetched == kOk)
                r.samples.insert(r.samples.end(), s.begin(), s.end());
        }
    }
    if (n == r.stopOnCall) {
        StatusCode st = r.closeInstead ? r.engine->CloseDriver() : r.engine->StopAI(r.board);
        EXPECT_EQ(kOk, st);
    }
}

class SimulatorEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.UseBoards("board \"Ramp\" channels=4 bits=24 maxrate=250000\n"
                    "signal board=0 channel=0 wave=sawtooth freq=0.25 amp=10 noise=0\n");
        ASSERT_EQ(1, h.Open());
        rec.engine = h.engine.get();
        recorder = &rec;
    }
    void TearDown() override
    {
        h.engine.reset();  // stops and waits for the event thread before `rec` goes
        recorder = nullptr;
    }
    void RegisterBlock(uint32_t buffer, uint32_t block)
    {
        rec.block = block;
        uint32_t reg = 0;
        ASSERT_EQ(kOk, h.engine->ConfigAI(0, 2, buffer, 1, 0));
        ASSERT_EQ(kOk, h.engine->SetAIEvent(0, 3, 1, &reg, OnBlock, block));
        EXPECT_EQ(1u, reg);
    }
    bool WaitForCalls(int n, double seconds)
    {
        double end = Seconds() + seconds;
        while (rec.calls < n && Seconds() < end)
            Sleep(5);
        return rec.calls >= n;
    }
    simtest::Harness h;
    EventRecorder rec;
};

TEST_F(SimulatorEvents, CallbacksComeOnePerBlockWithoutDrift)
{
    const int kCalls = 100;
    RegisterBlock(40960, 100);  // 10 ms a block at 10000 Hz
    rec.fetch = true;
    double t0 = Seconds();
    ASSERT_EQ(kOk, h.engine->StartAI(0, 0, 0, 10000.0f, 0));
    ASSERT_TRUE(WaitForCalls(kCalls, 10.0));
    ASSERT_EQ(kOk, h.engine->StopAI(0));
    std::lock_guard<std::mutex> guard(rec.mutex);
    ASSERT_GE(rec.times.size(), static_cast<size_t>(kCalls));
    std::vector<double> late(kCalls);
    for (int k = 0; k < kCalls; ++k) {
        late[k] = rec.times[k] - (t0 + 0.010 * (k + 1));
        EXPECT_GE(late[k], -0.001) << "call " << k + 1 << " came before its block was complete";
        EXPECT_EQ(kOk, rec.fetches[k]) << "call " << k + 1;
        EXPECT_EQ(0u, rec.arguments[k]) << "the board number";
    }
    // Counted from the start, lateness does not build up: a call that the
    // machine's load made late is followed by calls closer together than
    // the block time until the schedule has caught up. A schedule counted
    // from each call waits a whole block time after every call, so no two
    // calls come closer than that and each is later than the one before, by
    // a few tenths of a millisecond per call, tens of milliseconds by the
    // last. Load can make calls late, but not bring two of them closer.
    int closer = 0;
    for (int k = 1; k < kCalls; ++k)
        closer += rec.times[k] - rec.times[k - 1] < 0.010 - 0.0002;
    const double lowest = *std::min_element(late.begin(), late.end());
    const double highest = *std::max_element(late.begin(), late.end());
    EXPECT_TRUE(closer > 0 || highest - lowest < 0.003)
        << "lateness grew from " << lowest * 1e3 << " ms to " << highest * 1e3
        << " ms with no two calls closer than the block time";
    EXPECT_NEAR(0.010, (rec.times[kCalls - 1] - rec.times[0]) / (kCalls - 1), 0.001);
    // The fetches from inside the callbacks form one unbroken ramp (which
    // may wrap once).
    int wraps = 0;
    for (size_t i = 1; i < rec.samples.size(); ++i) {
        double d = rec.samples[i] - rec.samples[i - 1];
        if (d < 0)
            ++wraps;
        else
            ASSERT_NEAR(5.0 / 10000.0, d, 1e-4) << i;
    }
    EXPECT_LE(wraps, 1);
}

TEST_F(SimulatorEvents, ACountedAcquisitionCallsOncePerCompleteBlock)
{
    RegisterBlock(2048, 100);
    ASSERT_EQ(kOk, h.engine->StartAI(0, 0, 0, 20000.0f, 1050));  // 10 whole blocks, in 52.5 ms
    ASSERT_TRUE(WaitForCalls(10, 10.0));
    Sleep(200);  // long after the acquisition's end: no call for the 50 left over
    EXPECT_EQ(10, rec.calls);
    ASSERT_EQ(kOk, h.engine->StopAI(0));
}

TEST_F(SimulatorEvents, StopWhileACallbackWaitsInsideTheDriver)
{
    // Each call asks for 40 blocks, so it waits in the fetch for about 4 s
    // (however late the main thread gets to run); the main thread stops
    // meanwhile. The fetch ends with a status, the callback returns, and the
    // stop waits for it: no deadlock, no call afterwards.
    RegisterBlock(40960, 1000);
    rec.fetch = true;
    rec.fetchCount = 40000;
    ASSERT_EQ(kOk, h.engine->StartAI(0, 0, 0, 10000.0f, 0));
    ASSERT_TRUE(WaitForCalls(1, 10.0));
    Sleep(20);
    double t = Seconds();
    ASSERT_EQ(kOk, h.engine->StopAI(0));
    EXPECT_LT(Seconds() - t, 2.0) << "the stop did not end the waiting fetch";
    int after = rec.calls;
    Sleep(250);
    EXPECT_EQ(after, rec.calls) << "no call after the stop returned";
    std::lock_guard<std::mutex> guard(rec.mutex);
    ASSERT_EQ(1u, rec.fetches.size());
    EXPECT_EQ(kAcquisitionStopped, rec.fetches[0]);
}

// The ways the main thread ends a running event: each waits for a slow
// callback to return.
struct EventEnd {
    const char* what;
    bool clear, close;
};

const EventEnd kEventEnds[] = {{"stop", false, false}, {"clear event", true, false}, {"close", false, true}};

class SimulatorEventEnd : public SimulatorEvents, public ::testing::WithParamInterface<EventEnd> {};

TEST_P(SimulatorEventEnd, WaitsForASlowCallbackToReturn)
{
    const EventEnd& r = GetParam();
    rec.sleepMs = 150;
    const size_t ended = rec.times.size();  // a call records its time as it ends
    RegisterBlock(4096, 100);
    ASSERT_EQ(kOk, h.engine->StartAI(0, 0, 0, 10000.0f, 0));
    ASSERT_TRUE(WaitForCalls(1, 10.0));
    ASSERT_EQ(kOk, r.close ? h.engine->CloseDriver() : r.clear ? h.engine->ClearAIEvent(0, 0) : h.engine->StopAI(0));
    // It returned only once the running call had ended (every call begun has
    // ended), and no call follows.
    int calls = rec.calls;
    {
        std::lock_guard<std::mutex> guard(rec.mutex);
        EXPECT_EQ(static_cast<size_t>(calls), rec.times.size() - ended) << "a call was still running";
    }
    Sleep(250);
    EXPECT_EQ(calls, rec.calls);
    rec.sleepMs = 0;
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorEventEnd, ::testing::ValuesIn(kEventEnds), NameFromWhat());

TEST_F(SimulatorEvents, ClearingTheEventLeavesTheAcquisitionRunning)
{
    RegisterBlock(40960, 100);
    ASSERT_EQ(kOk, h.engine->StartAI(0, 0, 0, 10000.0f, 0));
    ASSERT_TRUE(WaitForCalls(2, 10.0));
    ASSERT_EQ(kOk, h.engine->ClearAIEvent(0, 0));
    int calls = rec.calls;
    float s[500];
    EXPECT_EQ(kOk, h.engine->GetAIBuffer(0, 500, s));
    EXPECT_EQ(calls, rec.calls);
    ASSERT_EQ(kOk, h.engine->StopAI(0));
    // Without an event, the next start runs no thread.
    ASSERT_EQ(kOk, h.engine->StartAI(0, 0, 0, 10000.0f, 0));
    Sleep(50);
    EXPECT_EQ(calls, rec.calls);
}

// The callback ends the acquisition itself, by a stop or by closing the
// driver.
struct SelfEnd {
    const char* what;
    bool close;
};

const SelfEnd kSelfEnds[] = {{"stop", false}, {"close", true}};

class SimulatorEventSelfEnd : public SimulatorEvents, public ::testing::WithParamInterface<SelfEnd> {};

TEST_P(SimulatorEventSelfEnd, TheCallbackMayStopOrCloseItself)
{
    const bool close = GetParam().close;
    rec.stopOnCall = 3;
    rec.closeInstead = close;
    RegisterBlock(4096, 100);
    ASSERT_EQ(kOk, h.engine->StartAI(0, 0, 0, 10000.0f, 0));
    ASSERT_TRUE(WaitForCalls(3, 10.0));
    Sleep(100);
    EXPECT_EQ(3, rec.calls);
    // The driver is usable again at once from the main thread.
    if (close) {
        ASSERT_EQ(1, h.Open());
    }
    ASSERT_EQ(kOk, h.engine->ConfigAI(0, 2, 4096, 0, 0));
    ASSERT_EQ(kOk, h.engine->StartAI(0, 0, 0, 10000.0f, 100));
    ASSERT_EQ(kOk, h.engine->StopAI(0));
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorEventSelfEnd, ::testing::ValuesIn(kSelfEnds), NameFromWhat());

}  // namespace
