// Timeline.cpp - the records of a run, as the driver's calls and threads
// tell them.
#include "simulator/Timeline.h"

#include <cstring>

#include "simulator/Clock.h"
#include "simulator/Hold.h"
#include "simulator/Say.h"

namespace kestro_sim {

namespace {

constexpr int64_t kCloseWaitSeconds = 10;  // the longest a close waits for its records to be written

// Creates the file at `path` (none for an empty path); one that cannot be
// created is said to the user, with the system's reason.
OutputFile CreateOutput(const char* role, const std::string& path)
{
    OutputFile out;
    out.path = path;
    if (path.empty())
        return out;
    out.handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.handle == INVALID_HANDLE_VALUE) {
        out.openError = GetLastError();
        Say("Kestro simulator: cannot create the " + std::string(role) + " " + path + ": " +
            SystemReason(out.openError) + "; the run goes on without it");
    }
    return out;
}

// The full path that `path` names, for comparing two of them.
std::string FullPath(const std::string& path)
{
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

}  // namespace

int64_t Timeline::CallBegins(const std::string& timelinePath, const std::string& tapPath)
{
    const int64_t now = ClockTicks();
    if (m_started)  // set once, at the end of the first call's work here
        return now;
    Hold hold(&m_startLock);
    if (m_started)
        return now;
    Start(now, timelinePath, tapPath);
    m_started = true;
    return now;
}

void Timeline::Start(int64_t now, const std::string& timelinePath, const std::string& tapPath)
{
    m_origin = now;
    OutputFile timeline = CreateOutput("timeline", timelinePath);
    OutputFile tap;
    // One file for both would hold the two formats over each other: the
    // tap is refused, and the timeline says so.
    if (!tapPath.empty() && !timelinePath.empty() && lstrcmpiA(FullPath(tapPath).c_str(), FullPath(timelinePath).c_str()) == 0) {
        tap.path = tapPath;
        tap.openError = ERROR_ALREADY_EXISTS;
        Say("Kestro simulator: the tap " + tapPath + " is the timeline's file; the run goes on without the tap");
    } else {
        tap = CreateOutput("tap", tapPath);
    }
    if (timeline.handle == INVALID_HANDLE_VALUE && tap.handle == INVALID_HANDLE_VALUE)
        return;
    // Without its writer nothing is queued: what the files hold is their start.
    m_active = m_writer.Start(timeline, tap, now, GetCurrentThreadId());
}

void Timeline::Call(const char* name, int64_t began, uint16_t status, std::initializer_list<CallArg> args,
                    const char* modelName, int bits)
{
    if (!m_active)
        return;
    TimelineRecord r;
    r.kind = TimelineRecord::kCall;
    r.name = name;
    r.began = began;
    r.ended = ClockTicks();
    r.status = status;
    r.bits = static_cast<uint8_t>(bits);
    if (modelName && status == kOk) {  // what the call wrote; nothing else of the program's buffer is read
        r.hasModel = true;
        r.modelLength = static_cast<uint8_t>(strnlen(modelName, kModelNameSize));
        std::memcpy(r.model, modelName, r.modelLength);
    }
    m_writer.Queue(r, [&args](TimelineBatch& pools, TimelineRecord& r) {
        for (const CallArg& a : args) {
            if (r.argCount == sizeof r.args / sizeof r.args[0])
                break;
            TimelineRecord::Arg& to = r.args[r.argCount++];
            to = TimelineRecord::Arg{a.name, a.kind, a.value, a.rate, false, 0, 0};
            // A list is copied as far as the driver reads it: never beyond a scan's length.
            if (a.kind == CallArg::kList && a.list && a.count <= kMaxScanEntries) {
                to.hasList = true;
                to.listAt = static_cast<uint32_t>(pools.words.size());
                to.listCount = a.count;
                pools.words.insert(pools.words.end(), a.list, a.list + a.count);
            }
        }
    });
}

void Timeline::Opened(int64_t began)
{
    if (!m_active)
        return;
    m_signalOffset = TicksToSeconds(began - m_origin);
}

void Timeline::Closed(std::vector<Board> boards)
{
    if (!m_active)
        return;
    TimelineRecord r;
    r.kind = TimelineRecord::kClosed;
    r.ended = ClockTicks();
    const uint64_t through = m_writer.Queue(r, [&boards](TimelineBatch& pools, TimelineRecord& r) {
        r.boardsAt = static_cast<uint32_t>(pools.boardSets.size());
        pools.boardSets.push_back(std::move(boards));
    });
    // A program usually ends right after its close, and what the end of a
    // process can still write is only what its other threads left it. So
    // the close returns once the writer has written everything up to it,
    // the signal's rows included (a close is no part of a run's timing).
    m_writer.WaitWritten(through, kCloseWaitSeconds);
}

void Timeline::Problem(const std::string& message)
{
    if (!m_active)
        return;
    TimelineRecord r;
    r.kind = TimelineRecord::kProblem;
    r.ended = ClockTicks();
    m_writer.Queue(r, [&message](TimelineBatch& pools, TimelineRecord& r) {
        r.messageAt = static_cast<uint32_t>(pools.texts.size());
        pools.texts.push_back(message);
    });
}

void Timeline::CallbackBegins(uint16_t board)
{
    if (!m_active)
        return;
    TimelineRecord r;
    r.kind = TimelineRecord::kCallbackBegins;
    r.board = board;
    m_writer.Queue(r);
}

void Timeline::CallbackEnded(uint16_t board, uint64_t block, int64_t dueTicks, int64_t beganTicks)
{
    if (!m_active)
        return;
    TimelineRecord r;
    r.kind = TimelineRecord::kCallback;
    r.board = board;
    r.block = block;
    r.dueTicks = dueTicks;
    r.began = beganTicks;
    r.ended = ClockTicks();
    m_writer.Queue(r);
}

void Timeline::FiniteStarted(uint16_t board, int64_t lastDueTicks)
{
    if (!m_active)
        return;
    TimelineRecord r;
    r.kind = TimelineRecord::kFiniteDue;
    r.board = board;
    r.dueTicks = lastDueTicks;
    m_writer.Queue(r);
}

void Timeline::Delivered(const Engine::Delivery& d)
{
    if (!m_active)
        return;
    TimelineRecord r;
    r.kind = TimelineRecord::kDelivery;
    r.board = d.board;
    r.ended = ClockTicks();
    r.count = d.count;
    r.first = d.first;
    r.t0 = d.t0;
    r.secondsPerSample = d.secondsPerSample;
    r.entries = static_cast<uint32_t>(d.entries);
    r.offset = m_signalOffset;
    const bool tap = m_writer.HasTap();
    m_writer.Queue(r, [&d, tap](TimelineBatch& pools, TimelineRecord& r) {
        r.samplesAt = static_cast<uint32_t>(pools.samples.size());
        if (tap)
            pools.samples.insert(pools.samples.end(), d.samples, d.samples + d.count);
        r.channelsAt = static_cast<uint32_t>(pools.words.size());
        pools.words.insert(pools.words.end(), d.channels, d.channels + d.entries);
    });
}

void Timeline::FinishAtExit(const std::vector<Board>* boards)
{
    if (m_active)
        m_writer.FinishAtExit(boards);
}

}  // namespace kestro_sim
