// Kestro.dll: the exported operations. Each forwards to the process's
// one simulated driver and appends its trace line when it returns, and its
// event to the timeline.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/Kestro.h"
#include "simulator/Engine.h"
#include "simulator/Say.h"
#include "simulator/Timeline.h"
#include "simulator/Trace.h"

using namespace kestro_sim;

namespace {

std::string EnvironmentVariable(const char* name)
{
    char small[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(name, small, sizeof small);
    if (n == 0)
        return std::string();
    if (n < sizeof small)
        return std::string(small, n);
    std::string big(n, '\0');  // n counts the terminator when the buffer was too small
    DWORD m = GetEnvironmentVariableA(name, &big[0], n);
    if (m == 0 || m >= n)
        return std::string();
    big.resize(m);
    return big;
}

// The driver and the trace live as long as the process and are never
// destroyed: at process exit Windows has already ended every other thread,
// and nothing may wait for them under the loader lock.
TraceFile& Trace()
{
    static TraceFile* file = new TraceFile();
    return *file;
}

Timeline& TheTimeline()
{
    static Timeline* timeline = new Timeline();
    return *timeline;
}

void ReportBoardFileProblem(const std::string& message)
{
    Say(message);
    Trace().Write(message);
    TheTimeline().Problem(message);
}

// The timeline's hooks in the engine, set only when the timeline records:
// without it a fetch prepares nothing for it. The process's first call opens
// the timeline before the engine is made, so whether it records is known.
Engine::Observers TimelineObservers()
{
    if (!TheTimeline().Active())
        return Engine::Observers();
    return Engine::Observers{
        [](uint16_t board, uint64_t block, int64_t dueTicks, int64_t beganTicks) {
            TheTimeline().CallbackEnded(board, block, dueTicks, beganTicks);
        },
        [](const Engine::Delivery& delivery) { TheTimeline().Delivered(delivery); },
        [](uint16_t board, int64_t lastDueTicks) { TheTimeline().FiniteStarted(board, lastDueTicks); },
    };
}

Engine& TheEngine()
{
    static Engine* driver = new Engine(
        Engine::Options{
            [] { return EnvironmentVariable("KESTRO_SIM_CONFIG"); },
            ReportBoardFileProblem,
            [](uint16_t board, uint64_t block, int64_t dueTicks) {
                Trace().WriteCallback(board, block, dueTicks);
                TheTimeline().CallbackBegins(board);
            },
            [] { return std::atof(EnvironmentVariable("KESTRO_SIM_RATE_SCALE").c_str()); },
        },
        TimelineObservers());
    return *driver;
}

// The start of a call: its time, and on the process's first call the
// timeline and tap files opened.
int64_t CallBegins()
{
    static const std::string timeline = EnvironmentVariable("KESTRO_SIM_TIMELINE");
    static const std::string tap = EnvironmentVariable("KESTRO_SIM_TAP");
    return TheTimeline().CallBegins(timeline, tap);
}

StatusCode Traced(int64_t began, StatusCode status, const char* name, std::initializer_list<CallArg> args,
                  const char* modelName = nullptr, int bits = 0)
{
    std::vector<std::string> texts;
    for (const CallArg& arg : args)
        texts.push_back(TraceText(arg));
    Trace().Write(TraceLine(name, texts, status));
    TheTimeline().Call(name, began, status, args, modelName, bits);
    return status;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        Trace().SetPath(EnvironmentVariable("KESTRO_SIM_TRACE"));
    // Nothing waits for a thread at detach: the driver's threads hold a
    // reference on this module while they run, so an unload cannot happen
    // under them, and at process exit they are gone or going. That is also
    // when the timeline writes what is still queued, on this thread, trying
    // locks rather than waiting on them, so a lock that an ended thread held
    // cannot stop the exit.
    if (reason == DLL_PROCESS_DETACH && reserved && TheTimeline().Active()) {
        std::vector<Board> boards;
        bool copied = TheEngine().CopyBoards(boards, false);
        TheTimeline().FinishAtExit(copied ? &boards : nullptr);
    }
    return TRUE;
}

KESTRO_API StatusCode __stdcall Qlem_OpenDriver(uint16_t* boardCount)
{
    const int64_t began = CallBegins();
    Trace().SetPath(EnvironmentVariable("KESTRO_SIM_TRACE"));
    StatusCode status = TheEngine().OpenDriver(boardCount, began);
    if (status == kOk)
        TheTimeline().Opened(began);
    return Traced(began, status, "Qlem_OpenDriver", {PtrArg("boardCount", boardCount)});
}

KESTRO_API StatusCode __stdcall Qlem_CloseDriver(void)
{
    const int64_t began = CallBegins();
    StatusCode status = TheEngine().CloseDriver();
    Traced(began, status, "Qlem_CloseDriver", {});
    if (status == kOk && TheTimeline().Active()) {
        std::vector<Board> boards;
        TheEngine().CopyBoards(boards, true);
        TheTimeline().Closed(std::move(boards));
    }
    return status;
}

KESTRO_API StatusCode __stdcall Qlem_GetCardInfo(uint16_t board, DeviceInfo* device, CardInfo* card, char* modelName)
{
    const int64_t began = CallBegins();
    bool nameWritten = false;
    StatusCode status = TheEngine().GetCardInfo(board, device, card, modelName, &nameWritten);
    // The timeline tells the described board's resolution beside its name,
    // so that a sample's converter code can be read back from its volts.
    int bits = 0;
    std::vector<Board> boards;
    if (status == kOk && TheTimeline().Active() && TheEngine().CopyBoards(boards, true) && board < boards.size())
        bits = boards[board].bits;
    return Traced(
        began, status, "Qlem_GetCardInfo",
        {IntArg("board", board), PtrArg("device", device), PtrArg("card", card), PtrArg("modelName", modelName)},
        nameWritten ? modelName : nullptr, bits);
}

KESTRO_API StatusCode __stdcall Qlem_SetAIEvent(uint16_t board, uint32_t mode, uint32_t enable, uint32_t* registration,
                                                KestroEventCallback callback, uint32_t blockSize)
{
    const int64_t began = CallBegins();
    return Traced(
        began, TheEngine().SetAIEvent(board, mode, enable, registration, callback, blockSize), "Qlem_SetAIEvent",
        {IntArg("board", board), IntArg("mode", mode), IntArg("enable", enable), PtrArg("registration", registration),
         PtrArg("callback", reinterpret_cast<const void*>(callback)), IntArg("blockSize", blockSize)});
}

KESTRO_API StatusCode __stdcall Qlem_PollAI(uint16_t board, uint16_t channel, uint16_t config, uint32_t count,
                                            float* samples)
{
    const int64_t began = CallBegins();
    return Traced(began, TheEngine().PollAI(board, channel, config, count, samples), "Qlem_PollAI",
                  {IntArg("board", board), IntArg("channel", channel), IntArg("config", config), IntArg("count", count),
                   PtrArg("samples", samples)});
}

KESTRO_API StatusCode __stdcall Qlem_ConfigAI(uint16_t board, uint32_t trigger, uint32_t bufferSize, uint16_t gainType,
                                              uint32_t reserved)
{
    const int64_t began = CallBegins();
    return Traced(began, TheEngine().ConfigAI(board, trigger, bufferSize, gainType, reserved), "Qlem_ConfigAI",
                  {IntArg("board", board), IntArg("trigger", trigger), IntArg("bufferSize", bufferSize),
                   IntArg("gainType", gainType), IntArg("reserved", reserved)});
}

KESTRO_API StatusCode __stdcall Qlem_StartAI(uint16_t board, uint16_t channel, uint16_t config, float rate,
                                             uint32_t count)
{
    const int64_t began = CallBegins();
    return Traced(began, TheEngine().StartAI(board, channel, config, rate, count), "Qlem_StartAI",
                  {IntArg("board", board), IntArg("channel", channel), IntArg("config", config), RateArg("rate", rate),
                   IntArg("count", count)});
}

KESTRO_API StatusCode __stdcall Qlem_StartScanAI(uint16_t board, uint16_t channelCount, const uint16_t* channels,
                                                 const uint16_t* configs, float rate, uint32_t count)
{
    const int64_t began = CallBegins();
    return Traced(
        began, TheEngine().StartScanAI(board, channelCount, channels, configs, rate, count), "Qlem_StartScanAI",
        {IntArg("board", board), IntArg("channelCount", channelCount), ListArg("channels", channels, channelCount),
         ListArg("configs", configs, channelCount), RateArg("rate", rate), IntArg("count", count)});
}

KESTRO_API StatusCode __stdcall Qlem_GetAIBuffer(uint16_t board, uint32_t count, float* samples)
{
    const int64_t began = CallBegins();
    return Traced(began, TheEngine().GetAIBuffer(board, count, samples), "Qlem_GetAIBuffer",
                  {IntArg("board", board), IntArg("count", count), PtrArg("samples", samples)});
}

KESTRO_API StatusCode __stdcall Qlem_StopAI(uint16_t board)
{
    const int64_t began = CallBegins();
    return Traced(began, TheEngine().StopAI(board), "Qlem_StopAI", {IntArg("board", board)});
}

KESTRO_API StatusCode __stdcall Qlem_ClearAIEvent(uint16_t board, uint32_t mode)
{
    const int64_t began = CallBegins();
    return Traced(began, TheEngine().ClearAIEvent(board, mode), "Qlem_ClearAIEvent",
                  {IntArg("board", board), IntArg("mode", mode)});
}
