#include "Engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Clock.h"

namespace kestro_sim {

// One event-driven acquisition's thread. It owns everything it needs, so it
// never touches the engine: it sleeps until the next block is complete and
// calls the callback, until its stop event is set or the last block is done.
struct Engine::EventThread {
    HANDLE thread = nullptr;
    DWORD id = 0;
    HANDLE stop = nullptr;
    std::atomic<bool> stopping{false};  // set with `stop`, read while yielding
    HMODULE module = nullptr;  // a reference on the module holding this code
    uint16_t board = 0;
    KestroEventCallback callback = nullptr;
    uint32_t blockSize = 0;
    int64_t startTicks = 0;
    double ticksPerSample = 0.0;
    uint32_t total = 0;  // 0: continuous
    // The engine's hook before each callback, or null; the engine outlives
    // its threads.
    const std::function<void(uint16_t, uint64_t, int64_t)>* beforeCallback = nullptr;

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
    bool copyBlock(uint64_t from, uint32_t count, float* out) {
        if (count != blockSize || !TryAcquireSRWLockShared(&blockLock)) return false;
        bool hit = blockFrom == from;
        if (hit) std::memcpy(out, samples.data(), count * sizeof(float));
        ReleaseSRWLockShared(&blockLock);
        return hit;
    }

    void computeBlock(uint64_t k) {
        AcquireSRWLockExclusive(&blockLock);
        blockFrom = (k - 1) * blockSize;
        maker.make(blockFrom, blockSize, samples.data());
        ReleaseSRWLockExclusive(&blockLock);
    }

    ~EventThread() {
        if (thread) CloseHandle(thread);
        if (stop) CloseHandle(stop);
    }

    void run() {
        for (uint64_t k = 1;; ++k) {
            uint64_t ready = k * blockSize;
            if (total != 0 && ready > total) return;
            // Block k is due at an absolute time from the start, so a late
            // call does not push the later ones back.
            int64_t due = startTicks + (int64_t)std::ceil((double)ready * ticksPerSample);
            computeBlock(k);
            for (;;) {
                int64_t now = clockTicks();
                if (now >= due) break;
                DWORD ms = millisecondsBefore(due, now);
                if (ms > 0) {
                    if (WaitForSingleObject(stop, ms) == WAIT_OBJECT_0) return;
                } else {
                    spinUntil(due, &stopping);
                }
            }
            if (stopping.load()) return;
            if (beforeCallback) (*beforeCallback)(board, k, due);
            callback(board);
        }
    }

    static DWORD WINAPI threadMain(void* param) {
        HMODULE module = nullptr;
        {
            auto* self = static_cast<std::shared_ptr<EventThread>*>(param);
            std::shared_ptr<EventThread> me = *self;
            delete self;
            me->run();
            module = me->module;
        }
        // The thread holds a reference on the module that contains this code
        // (taken when it was started), so the code cannot be unloaded under
        // it; it drops that reference as its very last act.
        if (module) FreeLibraryAndExitThread(module, 0);
        return 0;
    }
};

namespace {

bool readWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    // A board file is a few lines; anything beyond 16 MB is not one.
    const std::streamsize kLimit = 16 << 20;
    std::vector<char> chunk(65536);
    std::streamsize total = 0;
    while (in) {
        in.read(chunk.data(), (std::streamsize)chunk.size());
        std::streamsize got = in.gcount();
        total += got;
        if (total > kLimit) return false;
        buffer.write(chunk.data(), got);
    }
    if (in.bad()) return false;
    text = buffer.str();
    return true;
}

StatusCode checkRangeCode(uint16_t code) { return code < kRangeCodeCount ? kOk : kRangeCodeOutOfRange; }

StatusCode checkRate(float rate, double maxRate) {
    double r = rate;
    if (!(r >= kMinRate)) return kRateInvalid;  // zero, negative, NaN, too slow
    if (r > maxRate) return kRateTooHigh;
    return kOk;
}

}  // namespace

Engine::Engine(Options options) : options_(std::move(options)) {}

Engine::~Engine() {
    Lock lock(mutex_);
    stopAll(lock);
}

double Engine::signalTime(int64_t ticks) const { return ticksToSeconds(ticks - openTicks_); }

bool Engine::injected(Op op, StatusCode& status) {
    uint32_t n = ++calls_[(int)op];
    for (const FailRule& rule : failures_) {
        if (rule.op == op && (n == rule.call || (rule.andLater && n > rule.call))) {
            status = rule.status;
            return true;
        }
    }
    return false;
}

StatusCode Engine::checkBoard(uint16_t board) const {
    if (!open_) return kDriverNotOpen;
    if (board >= boards_.size()) return kBoardOutOfRange;
    return kOk;
}

int64_t Engine::dueTicks(const BoardState& st, uint64_t n) const {
    return st.startTicks + (int64_t)std::ceil((double)n * st.ticksPerSample);
}

uint64_t Engine::acquiredAt(const BoardState& st, int64_t now) const {
    if (now <= st.startTicks) return 0;
    uint64_t n = (uint64_t)((double)(now - st.startTicks) / st.ticksPerSample);
    // Agree exactly with dueTicks whatever the rounding of the division.
    while (dueTicks(st, n + 1) <= now) ++n;
    while (n > 0 && dueTicks(st, n) > now) --n;
    if (st.total != 0 && n > st.total) n = st.total;
    return n;
}

void Engine::copyMaker(uint16_t board, const BoardState& st, SampleMaker& maker) const {
    maker.entries = st.sources.size();
    std::copy(st.sources.begin(), st.sources.end(), maker.sources);
    maker.t0 = signalTime(st.startTicks);
    maker.secondsPerSample = st.ticksPerSample / (double)clockFrequency();
    maker.keyBase = ((uint64_t)board << 48) ^ (st.serial << 32);
    maker.bits = boards_[board].bits;
}

void Engine::SampleMaker::make(uint64_t from, uint32_t n, float* out) const {
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t j = from + i;
        const EntrySource& source = sources[j % entries];
        uint64_t key = keyBase ^ ((uint64_t)source.channel << 56) ^ j;
        out[i] = sampleValue(source.signal, t0 + (double)j * secondsPerSample, key, source.range, bits);
    }
}

StatusCode Engine::openDriver(uint16_t* boardCount) {
    // A null count changes nothing: no board file is loaded, no call counted.
    if (!boardCount) return kNullPointer;
    Lock lock(mutex_);
    stopAll(lock);
    open_ = false;
    ++session_;
    changed_.notifyAll();

    std::string path = options_.configPath ? options_.configPath() : std::string();
    SimConfig config;
    if (path.empty()) {
        config.boards = defaultBoards();
    } else {
        std::string text;
        if (!readWholeFile(path, text)) {
            failures_.clear();
            boards_.clear();
            states_.clear();
            if (options_.report) options_.report("Kestro simulator: " + path + ": cannot be read");
            return kBoardFileUnreadable;
        }
        ParseResult parsed = parseBoardFile(text, path);
        if (!parsed.ok) {
            failures_.clear();
            boards_.clear();
            states_.clear();
            if (options_.report) options_.report("Kestro simulator: " + parsed.error);
            return kBoardFileMalformed;
        }
        config = std::move(parsed.config);
    }
    boards_ = std::move(config.boards);
    failures_ = std::move(config.failures);
    states_.assign(boards_.size(), BoardState());
    std::fill(std::begin(calls_), std::end(calls_), 0u);

    rateScale_ = options_.rateScale ? options_.rateScale() : 1.0;
    if (!(rateScale_ > 0.0 && rateScale_ <= 1e6)) rateScale_ = 1.0;

    StatusCode status;
    if (injected(Op::OpenDriver, status)) return status;
    open_ = true;
    openTicks_ = clockTicks();
    *boardCount = (uint16_t)boards_.size();
    return kOk;
}

StatusCode Engine::closeDriver() {
    Lock lock(mutex_);
    StatusCode status;
    if (injected(Op::CloseDriver, status)) return status;
    if (!open_) return kDriverNotOpen;
    open_ = false;
    ++session_;
    changed_.notifyAll();
    stopAll(lock);
    return kOk;
}

StatusCode Engine::getCardInfo(uint16_t board, DeviceInfo* device, CardInfo* card, char* modelName) {
    Lock lock(mutex_);
    StatusCode status;
    if (injected(Op::GetCardInfo, status)) return status;
    if ((status = checkBoard(board)) != kOk) return status;
    if (!device || !card || !modelName) return kNullPointer;
    const Board& b = boards_[board];
    if (!b.readable) return kBoardUnreadable;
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
    }
    return kOk;
}

StatusCode Engine::setAIEvent(uint16_t board, uint32_t mode, uint32_t enable, uint32_t* registration,
                              KestroEventCallback callback, uint32_t blockSize) {
    Lock lock(mutex_);
    StatusCode status;
    if (injected(Op::SetAIEvent, status)) return status;
    if ((status = checkBoard(board)) != kOk) return status;
    if (mode != 3) return kEventModeInvalid;
    if (enable > 1) return kEventEnableInvalid;
    if (!registration) return kNullPointer;
    BoardState& st = states_[board];
    if (enable == 1) {
        if (!callback) return kNullPointer;
        if (blockSize == 0 || blockSize > kMaxBufferSize || (st.configured && blockSize > st.bufferSize))
            return kBlockSizeInvalid;
    }
    if (st.started || st.polling) return kAcquisitionRunning;
    st.eventEnabled = enable == 1;
    st.callback = enable == 1 ? callback : nullptr;
    st.blockSize = enable == 1 ? blockSize : 0;
    *registration = enable == 1 ? (uint32_t)board + 1 : 0;
    return kOk;
}

StatusCode Engine::clearAIEvent(uint16_t board, uint32_t mode) {
    Lock lock(mutex_);
    StatusCode status;
    if (injected(Op::ClearAIEvent, status)) return status;
    if ((status = checkBoard(board)) != kOk) return status;
    if (mode != 0 && mode != 3) return kEventModeInvalid;
    states_[board].eventEnabled = false;
    states_[board].callback = nullptr;
    states_[board].blockSize = 0;
    stopBoard(lock, board, false, true);
    return kOk;
}

StatusCode Engine::configAI(uint16_t board, uint32_t trigger, uint32_t bufferSize, uint16_t gainType,
                            uint32_t reserved) {
    Lock lock(mutex_);
    StatusCode status;
    if (injected(Op::ConfigAI, status)) return status;
    if ((status = checkBoard(board)) != kOk) return status;
    if (trigger > 3) return kTriggerInvalid;
    if (bufferSize == 0 || bufferSize > kMaxBufferSize) return kBufferSizeInvalid;
    if (gainType > 1) return kGainTypeOutOfRange;
    if (reserved != 0) return kReservedNotZero;
    BoardState& st = states_[board];
    if (st.started || st.polling) return kAcquisitionRunning;
    st.configured = true;
    st.bufferSize = bufferSize;
    st.gainType = gainType;
    return kOk;
}

StatusCode Engine::pollAI(uint16_t board, uint16_t channel, uint16_t config, uint32_t count, float* samples) {
    Lock lock(mutex_);
    StatusCode status;
    if (injected(Op::PollAI, status)) return status;
    if ((status = checkBoard(board)) != kOk) return status;
    const Board& b = boards_[board];
    if (channel >= b.channels) return kChannelOutOfRange;
    if ((status = checkRangeCode(config)) != kOk) return status;
    if (count == 0 || count > kMaxPollCount) return kCountInvalid;
    if (!samples) return kNullPointer;
    BoardState& st = states_[board];
    if (st.started || st.polling) return kAcquisitionRunning;

    // One conversion after the other: sample i is taken at start + i * conversion
    // time, and the call returns when the last conversion is complete.
    st.polling = true;
    uint64_t session = session_;
    int64_t start = clockTicks();
    double ticksPerConversion = b.conversionUs * 1e-6 * (double)clockFrequency();
    int64_t done = start + (int64_t)std::ceil((double)count * ticksPerConversion);
    for (;;) {
        int64_t now = clockTicks();
        if (now >= done) break;
        DWORD ms = millisecondsBefore(done, now);
        if (ms > 0) {
            changed_.wait(lock, ms);
        } else {
            lock.unlock();
            spinUntil(done);
            lock.lock();
        }
        if (session_ != session) return kAcquisitionStopped;  // the driver was closed meanwhile
    }
    states_[board].polling = false;
    // Copies of what the samples are made of, so they are computed without
    // the lock (a reopen may replace the boards meanwhile).
    const Signal signal = b.signalOf(channel);
    const InputRange range = inputRange(config);
    const int bits = b.bits;
    const double t0 = signalTime(start);
    const double secondsPerConversion = b.conversionUs * 1e-6;
    const uint64_t keyBase = ((uint64_t)board << 48) ^ ((uint64_t)channel << 56) ^ ((uint64_t)start << 20);
    lock.unlock();
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = sampleValue(signal, t0 + i * secondsPerConversion, keyBase ^ i, range, bits);
    return kOk;
}

StatusCode Engine::startAI(uint16_t board, uint16_t channel, uint16_t config, float rate, uint32_t count) {
    Lock lock(mutex_);
    StatusCode status;
    if (injected(Op::StartAI, status)) return status;
    if ((status = checkBoard(board)) != kOk) return status;
    if (channel >= boards_[board].channels) return kChannelOutOfRange;
    if ((status = checkRangeCode(config)) != kOk) return status;
    return start(lock, board, {channel}, {config}, rate, count);
}

StatusCode Engine::startScanAI(uint16_t board, uint16_t channelCount, const uint16_t* channels,
                               const uint16_t* configs, float rate, uint32_t count) {
    Lock lock(mutex_);
    StatusCode status;
    if (injected(Op::StartScanAI, status)) return status;
    if ((status = checkBoard(board)) != kOk) return status;
    if (channelCount == 0 || channelCount > kMaxScanEntries) return kChannelCountInvalid;
    if (!channels || !configs) return kNullPointer;
    for (uint16_t e = 0; e < channelCount; ++e)
        if (channels[e] >= boards_[board].channels) return kChannelOutOfRange;
    for (uint16_t e = 0; e < channelCount; ++e)
        if ((status = checkRangeCode(configs[e])) != kOk) return status;
    return start(lock, board, std::vector<uint16_t>(channels, channels + channelCount),
                 std::vector<uint16_t>(configs, configs + channelCount), rate, count);
}

StatusCode Engine::start(Lock& lock, uint16_t board, std::vector<uint16_t> channels,
                         std::vector<uint16_t> configs, float rate, uint32_t count) {
    StatusCode status;
    if ((status = checkRate(rate, boards_[board].maxRate)) != kOk) return status;
    BoardState& st = states_[board];
    if (!st.configured) return kNotConfigured;
    if (count > st.bufferSize) return kCountInvalid;
    if (st.started || st.polling) return kAcquisitionRunning;
    if (st.eventEnabled && st.blockSize > st.bufferSize) return kBlockSizeInvalid;

    std::shared_ptr<EventThread> events;
    if (st.eventEnabled) {
        events = std::make_shared<EventThread>();
        events->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!events->stop) return kNoEventThread;
    }
    st.started = true;
    ++st.serial;
    st.ticksPerSample = (double)clockFrequency() / ((double)rate * rateScale_);
    st.total = count;
    st.channels = std::move(channels);
    st.configs = std::move(configs);
    // Resolved here, on the starting thread: a fetch on the driver's thread
    // then touches nothing that allocates or initialises itself on first use.
    st.sources.clear();
    for (size_t e = 0; e < st.channels.size(); ++e)
        st.sources.push_back(EntrySource{boards_[board].signalOf(st.channels[e]), inputRange(st.configs[e]),
                                         st.channels[e]});
    st.readPos = 0;
    st.overrun = false;
    st.startTicks = clockTicks();
    if (events) {
        events->board = board;
        events->callback = st.callback;
        events->blockSize = st.blockSize;
        events->startTicks = st.startTicks;
        events->ticksPerSample = st.ticksPerSample;
        events->total = count;
        if (options_.beforeCallback) events->beforeCallback = &options_.beforeCallback;
        copyMaker(board, st, events->maker);
        events->samples.assign(st.blockSize, 0.0f);
        // The thread keeps the module loaded while it runs (see EventThread::threadMain).
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&EventThread::threadMain),
                           &events->module);
        auto* param = new std::shared_ptr<EventThread>(events);
        events->thread = CreateThread(nullptr, 0, &EventThread::threadMain, param, CREATE_SUSPENDED, &events->id);
        if (!events->thread) {
            delete param;
            if (events->module) FreeLibrary(events->module);
            st.started = false;
            ++st.serial;
            return kNoEventThread;
        }
        st.eventThread = events;
        ResumeThread(events->thread);
    }
    changed_.notifyAll();
    return kOk;
}

StatusCode Engine::getAIBuffer(uint16_t board, uint32_t count, float* samples) {
    Lock lock(mutex_);
    StatusCode status;
    if (injected(Op::GetAIBuffer, status)) return status;
    if ((status = checkBoard(board)) != kOk) return status;
    if (!samples) return kNullPointer;
    if (count == 0) return kCountInvalid;
    if (!states_[board].started) return kNothingStarted;
    const uint64_t session = session_;
    const uint64_t serial = states_[board].serial;
    // A fetch that has to wait computes its samples while it waits: a
    // sample's value depends on its number, not on when it is computed. They
    // go to a scratch block, so a fetch that then fails writes nothing.
    float early[kEarlySamples];
    bool haveEarly = false;
    uint64_t earlyFrom = 0;
    for (;;) {
        if (session_ != session) return kAcquisitionStopped;
        BoardState& st = states_[board];
        if (!st.started || st.serial != serial) return kAcquisitionStopped;
        if (st.overrun) return kOverrun;
        if (st.total != 0) {
            if (st.readPos + count > st.total) return kFetchBeyondEnd;
        } else if (count > st.bufferSize) {
            return kFetchBeyondEnd;
        }
        int64_t now = clockTicks();
        uint64_t acquired = acquiredAt(st, now);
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
            if (st.eventThread && st.eventThread->copyBlock(from, count, samples)) return kOk;
            if (haveEarly && earlyFrom == from) {
                lock.unlock();
                std::memcpy(samples, early, count * sizeof(float));
                return kOk;
            }
            SampleMaker maker;
            copyMaker(board, st, maker);
            lock.unlock();
            maker.make(from, count, samples);
            return kOk;
        }
        if (count <= kEarlySamples && !(haveEarly && earlyFrom == from)) {
            SampleMaker maker;
            copyMaker(board, st, maker);
            lock.unlock();
            maker.make(from, count, early);
            lock.lock();
            haveEarly = true;
            earlyFrom = from;
            continue;  // look at the state again: it may have changed meanwhile
        }
        const int64_t due = dueTicks(st, wanted);
        DWORD ms = millisecondsBefore(due, now);
        if (ms > 0) {
            changed_.wait(lock, ms);
        } else {
            // The last stretch, at most yieldTicks(): spin without the lock,
            // so a stop still gets through, then look again.
            lock.unlock();
            spinUntil(due);
            lock.lock();
        }
    }
}

StatusCode Engine::stopAI(uint16_t board) {
    Lock lock(mutex_);
    StatusCode status;
    if (injected(Op::StopAI, status)) return status;
    if ((status = checkBoard(board)) != kOk) return status;
    stopBoard(lock, board, true, true);
    return kOk;
}

void Engine::stopBoard(Lock& lock, uint16_t board, bool acquisition, bool events) {
    BoardState& st = states_[board];
    if (acquisition && st.started) {
        st.started = false;
        ++st.serial;
        changed_.notifyAll();
    }
    std::shared_ptr<EventThread> thread;
    if (events || acquisition) thread = std::move(st.eventThread);
    st.eventThread.reset();
    if (!thread) return;
    thread->stopping = true;
    SetEvent(thread->stop);
    if (thread->id == GetCurrentThreadId()) return;  // called from the callback: it ends when that returns
    lock.unlock();
    WaitForSingleObject(thread->thread, INFINITE);
    lock.lock();
}

void Engine::stopAll(Lock& lock) {
    std::vector<std::shared_ptr<EventThread>> threads;
    for (BoardState& st : states_) {
        if (st.started) {
            st.started = false;
            ++st.serial;
        }
        if (st.eventThread) threads.push_back(std::move(st.eventThread));
        st.eventThread.reset();
    }
    changed_.notifyAll();
    for (auto& t : threads) {
        t->stopping = true;
        SetEvent(t->stop);
    }
    lock.unlock();
    for (auto& t : threads)
        if (t->id != GetCurrentThreadId()) WaitForSingleObject(t->thread, INFINITE);
    lock.lock();
}

}  // namespace kestro_sim
