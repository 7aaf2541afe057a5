// Engine.cpp - the simulated driver: each operation's checks and effect, the
// timing of paced and polled samples, continuous buffers, and the event thread.
#include "simulator/Engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "simulator/Clock.h"

namespace kestro_sim {

// One event-driven acquisition's thread. It owns everything it needs, so it
// never touches the engine: it sleeps until the next block is complete and
// calls the callback, until its stop event is set or the last block is done.
struct Engine::EventThread {
    HANDLE thread = nullptr;
    DWORD id = 0;
    HANDLE stop = nullptr;
    std::atomic<bool> stopping{false};  // set with `stop`, read while yielding
    HMODULE module = nullptr;           // a reference on the module holding this code
    uint16_t board = 0;
    KestroEventCallback callback = nullptr;
    uint32_t blockSize = 0;
    int64_t startTicks = 0;
    double ticksPerSample = 0.0;
    uint32_t total = 0;  // 0: continuous
    // The engine's hook before each callback, or null; the engine outlives
    // its threads.
    const std::function<void(uint16_t, uint64_t, int64_t)>* callbackBegins = nullptr;
    const std::function<void(uint16_t, uint64_t, int64_t, int64_t)>* callbackEnded = nullptr;

    // The next block's samples, computed while the thread waits for it, so
    // the callback's fetch of that block only copies them. `blockFrom` is
    // the number of the block's first sample, or kNoBlock; both it and the
    // samples are guarded by blockLock, which a fetch only ever tries.
    static constexpr uint64_t kNoBlock = ~0ull;
    Engine::SampleMaker maker;
    std::vector<float> samples;  // blockSize, allocated when the acquisition starts
    SRWLOCK blockLock = SRWLOCK_INIT;
    uint64_t blockFrom = kNoBlock;

    // Copies the block from `from` into `out` if it is the one computed
    // ahead, and says whether it was.
    bool CopyBlock(uint64_t from, uint32_t count, float* out)
    {
        if (count != blockSize || !TryAcquireSRWLockShared(&blockLock))
            return false;
        bool hit = blockFrom == from;
        if (hit)
            std::memcpy(out, samples.data(), count * sizeof(float));
        ReleaseSRWLockShared(&blockLock);
        return hit;
    }

    void ComputeBlock(uint64_t k)
    {
        AcquireSRWLockExclusive(&blockLock);
        blockFrom = (k - 1) * blockSize;
        maker.Make(blockFrom, blockSize, samples.data());
        ReleaseSRWLockExclusive(&blockLock);
    }

    ~EventThread()
    {
        if (thread)
            CloseHandle(thread);
        if (stop)
            CloseHandle(stop);
    }

    void Run()
    {
        for (uint64_t k = 1;; ++k) {
            uint64_t ready = k * blockSize;
            if (total != 0 && ready > total)
                return;
            // Block k is due at an absolute time from the start, so a late
            // call does not push the later ones back.
            int64_t due = startTicks + static_cast<int64_t>(std::ceil(static_cast<double>(ready) * ticksPerSample));
            ComputeBlock(k);
            for (;;) {
                int64_t now = ClockTicks();
                if (now >= due)
                    break;
                DWORD ms = MillisecondsBefore(due, now);
                if (ms > 0) {
                    if (WaitForSingleObject(stop, ms) == WAIT_OBJECT_0)
                        return;
                } else {
                    SpinUntil(due, &stopping);
                }
            }
            if (stopping.load())
                return;
            if (callbackBegins)
                (*callbackBegins)(board, k, due);
            const int64_t began = ClockTicks();
            callback(board);
            if (callbackEnded)
                (*callbackEnded)(board, k, due, began);
        }
    }

    static DWORD WINAPI ThreadMain(void* param)
    {
        HMODULE module = nullptr;
        {
            auto* self = static_cast<std::shared_ptr<EventThread>*>(param);
            std::shared_ptr<EventThread> me = *self;
            delete self;
            me->Run();
            module = me->module;
        }
        // The thread holds a reference on the module that contains this code
        // (taken when it was started), so the code cannot be unloaded under
        // it; it drops that reference as its very last act.
        if (module)
            FreeLibraryAndExitThread(module, 0);
        return 0;
    }
};

namespace {

StatusCode CheckRangeCode(uint16_t code)
{
    return code < kRangeCodeCount ? kOk : kRangeCodeOutOfRange;
}

StatusCode CheckRate(float rate, double maxRate)
{
    double r = rate;
    if (!(r >= kMinRate))
        return kRateInvalid;  // zero, negative, NaN, too slow
    if (r > maxRate)
        return kRateTooHigh;
    return kOk;
}

}  // namespace

Engine::Engine(Options options, Observers observers) : m_options(std::move(options)), m_observers(std::move(observers))
{}

Engine::~Engine()
{
    Lock lock(m_mutex);
    StopAll(lock);
}

double Engine::SignalTime(int64_t ticks) const
{
    return TicksToSeconds(ticks - m_openTicks);
}

bool Engine::Injected(Op op, StatusCode& status)
{
    uint32_t n = ++m_calls[static_cast<int>(op)];
    for (const FailRule& rule : m_failures) {
        if (rule.op == op && (n == rule.call || (rule.andLater && n > rule.call))) {
            status = rule.status;
            return true;
        }
    }
    return false;
}

StatusCode Engine::Enter(Op op)
{
    StatusCode status;
    if (Injected(op, status))
        return status;
    return m_open ? kOk : kDriverNotOpen;
}

StatusCode Engine::Enter(Op op, uint16_t board)
{
    StatusCode status = Enter(op);
    if (status == kOk && board >= m_boards.size())
        status = kBoardOutOfRange;
    return status;
}

int64_t Engine::DueTicks(const BoardState& st, uint64_t n) const
{
    return st.startTicks + static_cast<int64_t>(std::ceil(static_cast<double>(n) * st.ticksPerSample));
}

uint64_t Engine::AcquiredAt(const BoardState& st, int64_t now) const
{
    if (now <= st.startTicks)
        return 0;
    uint64_t n = static_cast<uint64_t>(static_cast<double>(now - st.startTicks) / st.ticksPerSample);
    // Agree exactly with DueTicks whatever the rounding of the division.
    while (DueTicks(st, n + 1) <= now)
        ++n;
    while (n > 0 && DueTicks(st, n) > now)
        --n;
    if (st.total != 0 && n > st.total)
        n = st.total;
    return n;
}

void Engine::CopyMaker(uint16_t board, const BoardState& st, SampleMaker& maker) const
{
    maker.entries = st.sources.size();
    std::copy(st.sources.begin(), st.sources.end(), maker.sources);
    maker.t0 = SignalTime(st.startTicks);
    maker.secondsPerSample = st.ticksPerSample / static_cast<double>(ClockFrequency());
    maker.keyBase = (static_cast<uint64_t>(board) << 48) ^ (st.serial << 32);
    maker.bits = m_boards[board].bits;
}

void Engine::SampleMaker::Make(uint64_t from, uint32_t n, float* out) const
{
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t j = from + i;
        const EntrySource& source = sources[j % entries];
        uint64_t key = keyBase ^ (static_cast<uint64_t>(source.channel) << 56) ^ j;
        out[i] = SampleValue(source.signal, t0 + static_cast<double>(j) * secondsPerSample, j, key, source.range, bits);
    }
}

bool Engine::CopyBoards(std::vector<Board>& boards, bool wait)
{
    if (!wait && !TryAcquireSRWLockExclusive(m_mutex.Native()))
        return false;
    Lock lock = wait ? Lock(m_mutex) : Lock(m_mutex, std::adopt_lock);
    boards = m_boards;
    return true;
}

void Engine::FillDelivery(uint16_t board, const BoardState& st, uint64_t from, uint32_t count, const float* samples,
                          Delivery& delivery) const
{
    delivery.board = board;
    delivery.samples = samples;
    delivery.count = count;
    delivery.first = from;
    delivery.t0 = SignalTime(st.startTicks);
    delivery.secondsPerSample = st.ticksPerSample / static_cast<double>(ClockFrequency());
    delivery.entries = std::min(st.channels.size(), static_cast<size_t>(kMaxScanEntries));
    std::copy(st.channels.begin(), st.channels.begin() + delivery.entries, delivery.channels);
}

StatusCode Engine::OpenDriver(uint16_t* boardCount)
{
    return OpenDriver(boardCount, ClockTicks());
}

StatusCode Engine::OpenDriver(uint16_t* boardCount, int64_t callTicks)
{
    // A null count changes nothing: no board file is loaded, no call counted.
    if (!boardCount)
        return kNullPointer;
    Lock lock(m_mutex);
    StopAll(lock);
    m_open = false;
    ++m_session;
    m_changed.NotifyAll();

    std::string path = m_options.configPath ? m_options.configPath() : std::string();
    SimConfig config;
    if (path.empty()) {
        config.boards = DefaultBoards();
    } else {
        std::string text;
        if (!ReadTextFile(path, text)) {
            m_failures.clear();
            m_boards.clear();
            m_states.clear();
            if (m_options.report)
                m_options.report("Kestro simulator: " + path + ": cannot be read");
            return kBoardFileUnreadable;
        }
        ParseResult parsed = ParseBoardFile(text, path);
        if (!parsed.ok) {
            m_failures.clear();
            m_boards.clear();
            m_states.clear();
            if (m_options.report)
                m_options.report("Kestro simulator: " + parsed.error);
            return kBoardFileMalformed;
        }
        config = std::move(parsed.config);
    }
    m_boards = std::move(config.boards);
    m_failures = std::move(config.failures);
    m_states.assign(m_boards.size(), BoardState());
    std::fill(std::begin(m_calls), std::end(m_calls), 0u);

    m_rateScale = m_options.rateScale ? m_options.rateScale() : 1.0;
    if (!(m_rateScale > 0.0 && m_rateScale <= 1e6))
        m_rateScale = 1.0;

    StatusCode status;
    if (Injected(Op::OpenDriver, status))
        return status;
    m_open = true;
    m_openTicks = callTicks;
    *boardCount = static_cast<uint16_t>(m_boards.size());
    return kOk;
}

StatusCode Engine::CloseDriver()
{
    Lock lock(m_mutex);
    StatusCode status = Enter(Op::CloseDriver);
    if (status != kOk)
        return status;
    m_open = false;
    ++m_session;
    m_changed.NotifyAll();
    StopAll(lock);
    return kOk;
}

StatusCode Engine::GetCardInfo(uint16_t board, DeviceInfo* device, CardInfo* card, char* modelName, bool* nameWritten)
{
    if (nameWritten)
        *nameWritten = false;
    Lock lock(m_mutex);
    StatusCode status = Enter(Op::GetCardInfo, board);
    if (status != kOk)
        return status;
    if (!device || !card || !modelName)
        return kNullPointer;
    const Board& b = m_boards[board];
    if (!b.readable)
        return kBoardUnreadable;
    std::memset(device, 0, sizeof *device);
    device->VendorID = b.vendor;
    device->DeviceID = b.device;
    device->SubVendor = b.subVendor;
    device->SubDevice = b.subDevice;
    device->SubAux = b.subAux;
    std::memset(card, 0, sizeof *card);
    card->ModelNo = b.model;
    card->AIChannels = b.channels;
    if (b.hasName) {
        size_t n = std::min(b.name.size(), kModelNameSize - 1);
        std::memcpy(modelName, b.name.data(), n);
        modelName[n] = '\0';
        if (nameWritten)
            *nameWritten = true;
    }
    return kOk;
}

StatusCode Engine::SetAIEvent(uint16_t board, uint32_t mode, uint32_t enable, uint32_t* registration,
                              KestroEventCallback callback, uint32_t blockSize)
{
    Lock lock(m_mutex);
    StatusCode status = Enter(Op::SetAIEvent, board);
    if (status != kOk)
        return status;
    if (mode != 3)
        return kEventModeInvalid;
    if (enable > 1)
        return kEventEnableInvalid;
    if (!registration)
        return kNullPointer;
    BoardState& st = m_states[board];
    if (enable == 1) {
        if (!callback)
            return kNullPointer;
        if (blockSize == 0 || blockSize > kMaxBufferSize || (st.configured && blockSize > st.bufferSize))
            return kBlockSizeInvalid;
    }
    if (st.started || st.polling)
        return kAcquisitionRunning;
    st.eventEnabled = enable == 1;
    st.callback = enable == 1 ? callback : nullptr;
    st.blockSize = enable == 1 ? blockSize : 0;
    *registration = enable == 1 ? static_cast<uint32_t>(board) + 1 : 0;
    return kOk;
}

StatusCode Engine::ClearAIEvent(uint16_t board, uint32_t mode)
{
    Lock lock(m_mutex);
    StatusCode status = Enter(Op::ClearAIEvent, board);
    if (status != kOk)
        return status;
    if (mode != 0 && mode != 3)
        return kEventModeInvalid;
    m_states[board].eventEnabled = false;
    m_states[board].callback = nullptr;
    m_states[board].blockSize = 0;
    StopBoard(lock, board, kEventThread);
    return kOk;
}

StatusCode Engine::ConfigAI(uint16_t board, uint32_t trigger, uint32_t bufferSize, uint16_t gainType, uint32_t reserved)
{
    Lock lock(m_mutex);
    StatusCode status = Enter(Op::ConfigAI, board);
    if (status != kOk)
        return status;
    if (trigger > 3)
        return kTriggerInvalid;
    if (bufferSize == 0 || bufferSize > kMaxBufferSize)
        return kBufferSizeInvalid;
    if (gainType > 1)
        return kGainTypeOutOfRange;
    if (reserved != 0)
        return kReservedNotZero;
    BoardState& st = m_states[board];
    if (st.started || st.polling)
        return kAcquisitionRunning;
    st.configured = true;
    st.bufferSize = bufferSize;
    st.gainType = gainType;
    return kOk;
}

StatusCode Engine::PollAI(uint16_t board, uint16_t channel, uint16_t config, uint32_t count, float* samples)
{
    Lock lock(m_mutex);
    StatusCode status = Enter(Op::PollAI, board);
    if (status != kOk)
        return status;
    const Board& b = m_boards[board];
    if (channel >= b.channels)
        return kChannelOutOfRange;
    if ((status = CheckRangeCode(config)) != kOk)
        return status;
    if (count == 0 || count > kMaxPollCount)
        return kCountInvalid;
    if (!samples)
        return kNullPointer;
    BoardState& st = m_states[board];
    if (st.started || st.polling)
        return kAcquisitionRunning;

    // One conversion after the other: sample i is taken at start + i * conversion
    // time, and the call returns when the last conversion is complete.
    st.polling = true;
    uint64_t session = m_session;
    int64_t start = ClockTicks();
    double ticksPerConversion = b.conversionUs * 1e-6 * static_cast<double>(ClockFrequency());
    int64_t done = start + static_cast<int64_t>(std::ceil(static_cast<double>(count) * ticksPerConversion));
    for (;;) {
        int64_t now = ClockTicks();
        if (now >= done)
            break;
        DWORD ms = MillisecondsBefore(done, now);
        if (ms > 0) {
            m_changed.Wait(lock, ms);
        } else {
            lock.unlock();
            SpinUntil(done);
            lock.lock();
        }
        if (m_session != session)
            return kAcquisitionStopped;  // the driver was closed meanwhile
    }
    m_states[board].polling = false;
    // Copies of what the samples are made of, so they are computed without
    // the lock (a reopen may replace the boards meanwhile).
    const Signal signal = b.SignalOf(channel);
    const InputRange range = InputRangeOf(config);
    const int bits = b.bits;
    const double t0 = SignalTime(start);
    const double secondsPerConversion = b.conversionUs * 1e-6;
    const uint64_t keyBase = (static_cast<uint64_t>(board) << 48) ^ (static_cast<uint64_t>(channel) << 56) ^
                             (static_cast<uint64_t>(start) << 20);
    lock.unlock();
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = SampleValue(signal, t0 + i * secondsPerConversion, i, keyBase ^ i, range, bits);
    if (m_observers.delivered) {
        Delivery delivery;
        delivery.board = board;
        delivery.samples = samples;
        delivery.count = count;
        delivery.t0 = t0;
        delivery.secondsPerSample = secondsPerConversion;
        delivery.entries = 1;
        delivery.channels[0] = channel;
        m_observers.delivered(delivery);
    }
    return kOk;
}

StatusCode Engine::StartAI(uint16_t board, uint16_t channel, uint16_t config, float rate, uint32_t count)
{
    Lock lock(m_mutex);
    StatusCode status = Enter(Op::StartAI, board);
    if (status != kOk)
        return status;
    if (channel >= m_boards[board].channels)
        return kChannelOutOfRange;
    if ((status = CheckRangeCode(config)) != kOk)
        return status;
    return Start(lock, board, {channel}, {config}, rate, count);
}

StatusCode Engine::StartScanAI(uint16_t board, uint16_t channelCount, const uint16_t* channels, const uint16_t* configs,
                               float rate, uint32_t count)
{
    Lock lock(m_mutex);
    StatusCode status = Enter(Op::StartScanAI, board);
    if (status != kOk)
        return status;
    if (channelCount == 0 || channelCount > kMaxScanEntries)
        return kChannelCountInvalid;
    if (!channels || !configs)
        return kNullPointer;
    for (uint16_t e = 0; e < channelCount; ++e)
        if (channels[e] >= m_boards[board].channels)
            return kChannelOutOfRange;
    for (uint16_t e = 0; e < channelCount; ++e)
        if ((status = CheckRangeCode(configs[e])) != kOk)
            return status;
    return Start(lock, board, std::vector<uint16_t>(channels, channels + channelCount),
                 std::vector<uint16_t>(configs, configs + channelCount), rate, count);
}

StatusCode Engine::Start(Lock& lock, uint16_t board, std::vector<uint16_t> channels, std::vector<uint16_t> configs,
                         float rate, uint32_t count)
{
    StatusCode status;
    if ((status = CheckRate(rate, m_boards[board].maxRate)) != kOk)
        return status;
    BoardState& st = m_states[board];
    if (!st.configured)
        return kNotConfigured;
    if (count > st.bufferSize)
        return kCountInvalid;
    if (st.started || st.polling)
        return kAcquisitionRunning;
    if (st.eventEnabled && st.blockSize > st.bufferSize)
        return kBlockSizeInvalid;

    std::shared_ptr<EventThread> events;
    if (st.eventEnabled) {
        events = std::make_shared<EventThread>();
        events->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!events->stop)
            return kNoEventThread;
    }
    st.started = true;
    ++st.serial;
    st.ticksPerSample = static_cast<double>(ClockFrequency()) / (static_cast<double>(rate) * m_rateScale);
    st.total = count;
    st.channels = std::move(channels);
    st.configs = std::move(configs);
    // Resolved here, on the starting thread: a fetch on the driver's thread
    // then touches nothing that allocates or initialises itself on first use.
    st.sources.clear();
    for (size_t e = 0; e < st.channels.size(); ++e)
        st.sources.push_back(
            EntrySource{m_boards[board].SignalOf(st.channels[e]), InputRangeOf(st.configs[e]), st.channels[e]});
    st.readPos = 0;
    st.overrun = false;
    st.startTicks = ClockTicks();
    if (events) {
        events->board = board;
        events->callback = st.callback;
        events->blockSize = st.blockSize;
        events->startTicks = st.startTicks;
        events->ticksPerSample = st.ticksPerSample;
        events->total = count;
        if (m_options.callbackBegins)
            events->callbackBegins = &m_options.callbackBegins;
        if (m_observers.callbackEnded)
            events->callbackEnded = &m_observers.callbackEnded;
        CopyMaker(board, st, events->maker);
        events->samples.assign(st.blockSize, 0.0f);
        // The thread keeps the module loaded while it runs (see EventThread::ThreadMain).
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&EventThread::ThreadMain),
                           &events->module);
        auto* param = new std::shared_ptr<EventThread>(events);
        events->thread = CreateThread(nullptr, 0, &EventThread::ThreadMain, param, CREATE_SUSPENDED, &events->id);
        if (!events->thread) {
            delete param;
            if (events->module)
                FreeLibrary(events->module);
            st.started = false;
            ++st.serial;
            return kNoEventThread;
        }
        st.eventThread = events;
        ResumeThread(events->thread);
    } else if (count != 0 && m_observers.finiteStarted) {
        m_observers.finiteStarted(board, DueTicks(st, count));
    }
    m_changed.NotifyAll();
    return kOk;
}

StatusCode Engine::GetAIBuffer(uint16_t board, uint32_t count, float* samples)
{
    Lock lock(m_mutex);
    StatusCode status = Enter(Op::GetAIBuffer, board);
    if (status != kOk)
        return status;
    if (!samples)
        return kNullPointer;
    if (count == 0)
        return kCountInvalid;
    if (!m_states[board].started)
        return kNothingStarted;
    const uint64_t session = m_session;
    const uint64_t serial = m_states[board].serial;
    // A fetch that has to wait computes its samples while it waits: a
    // sample's value depends on its number, not on when it is computed. They
    // go to a scratch block, so a fetch that then fails writes nothing.
    float early[kEarlySamples];
    bool haveEarly = false;
    uint64_t earlyFrom = 0;
    for (;;) {
        if (m_session != session)
            return kAcquisitionStopped;
        BoardState& st = m_states[board];
        if (!st.started || st.serial != serial)
            return kAcquisitionStopped;
        if (st.overrun)
            return kOverrun;
        if (st.total != 0) {
            if (st.readPos + count > st.total)
                return kFetchBeyondEnd;
        } else if (count > st.bufferSize) {
            return kFetchBeyondEnd;
        }
        int64_t now = ClockTicks();
        uint64_t acquired = AcquiredAt(st, now);
        if (st.total == 0 && acquired - st.readPos > st.bufferSize) {
            // The unread samples no longer fit the buffer: the oldest are
            // gone. The acquisition stays failed until it is stopped.
            st.overrun = true;
            return kOverrun;
        }
        const uint64_t from = st.readPos;
        const uint64_t wanted = from + count;
        if (acquired >= wanted) {
            // Take the samples off the buffer, then copy or compute them
            // without the lock: a stop or another fetch need not wait.
            st.readPos = wanted;
            Delivery delivery;
            if (m_observers.delivered)
                FillDelivery(board, st, from, count, samples, delivery);
            if (st.eventThread && st.eventThread->CopyBlock(from, count, samples)) {
                lock.unlock();
            } else if (haveEarly && earlyFrom == from) {
                lock.unlock();
                std::memcpy(samples, early, count * sizeof(float));
            } else {
                SampleMaker maker;
                CopyMaker(board, st, maker);
                lock.unlock();
                maker.Make(from, count, samples);
            }
            if (m_observers.delivered)
                m_observers.delivered(delivery);
            return kOk;
        }
        if (count <= kEarlySamples && !(haveEarly && earlyFrom == from)) {
            SampleMaker maker;
            CopyMaker(board, st, maker);
            lock.unlock();
            maker.Make(from, count, early);
            lock.lock();
            haveEarly = true;
            earlyFrom = from;
            continue;  // look at the state again: it may have changed meanwhile
        }
        const int64_t due = DueTicks(st, wanted);
        DWORD ms = MillisecondsBefore(due, now);
        if (ms > 0) {
            m_changed.Wait(lock, ms);
        } else {
            // The last stretch, at most YieldTicks(): spin without the lock,
            // so a stop still gets through, then look again.
            lock.unlock();
            SpinUntil(due);
            lock.lock();
        }
    }
}

StatusCode Engine::StopAI(uint16_t board)
{
    Lock lock(m_mutex);
    StatusCode status = Enter(Op::StopAI, board);
    if (status != kOk)
        return status;
    StopBoard(lock, board, kAcquisitionAndEventThread);
    return kOk;
}

void Engine::StopBoard(Lock& lock, uint16_t board, StopWhat what)
{
    BoardState& st = m_states[board];
    if (what == kAcquisitionAndEventThread && st.started) {
        st.started = false;
        ++st.serial;
        m_changed.NotifyAll();
    }
    std::shared_ptr<EventThread> thread = std::move(st.eventThread);
    st.eventThread.reset();
    if (!thread)
        return;
    thread->stopping = true;
    SetEvent(thread->stop);
    if (thread->id == GetCurrentThreadId())
        return;  // called from the callback: it ends when that returns
    lock.unlock();
    WaitForSingleObject(thread->thread, INFINITE);
    lock.lock();
}

void Engine::StopAll(Lock& lock)
{
    std::vector<std::shared_ptr<EventThread>> threads;
    for (BoardState& st : m_states) {
        if (st.started) {
            st.started = false;
            ++st.serial;
        }
        if (st.eventThread)
            threads.push_back(std::move(st.eventThread));
        st.eventThread.reset();
    }
    m_changed.NotifyAll();
    for (auto& t : threads) {
        t->stopping = true;
        SetEvent(t->stop);
    }
    lock.unlock();
    for (auto& t : threads)
        if (t->id != GetCurrentThreadId())
            WaitForSingleObject(t->thread, INFINITE);
    lock.lock();
}

}  // namespace kestro_sim
