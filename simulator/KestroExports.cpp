// Kestro.dll: the eleven exported operations. Each forwards to the process's
// one simulated driver and appends its trace line when it returns.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/Kestro.h"
#include "simulator/Engine.h"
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

void ReportBoardFileProblem(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    OutputDebugStringA((message + "\n").c_str());
    Trace().Write(message);
}

Engine& TheEngine()
{
    static Engine* driver = new Engine(Engine::Options{
        [] { return EnvironmentVariable("KESTRO_SIM_CONFIG"); },
        ReportBoardFileProblem,
        [](uint16_t board, uint64_t block, int64_t dueTicks) { Trace().WriteCallback(board, block, dueTicks); },
        [] { return std::atof(EnvironmentVariable("KESTRO_SIM_RATE_SCALE").c_str()); },
    });
    return *driver;
}

StatusCode Traced(StatusCode status, const char* name, const std::vector<std::string>& args)
{
    Trace().Write(TraceLine(name, args, status));
    return status;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        Trace().SetPath(EnvironmentVariable("KESTRO_SIM_TRACE"));
    // Nothing to do at detach: the driver's threads hold a reference on this
    // module while they run, so an unload cannot happen under them, and at
    // process exit they are already gone.
    return TRUE;
}

KESTRO_API StatusCode __stdcall Qlem_OpenDriver(uint16_t* boardCount)
{
    Trace().SetPath(EnvironmentVariable("KESTRO_SIM_TRACE"));
    return Traced(TheEngine().OpenDriver(boardCount), "Qlem_OpenDriver", {TracePtr(boardCount)});
}

KESTRO_API StatusCode __stdcall Qlem_CloseDriver(void)
{
    return Traced(TheEngine().CloseDriver(), "Qlem_CloseDriver", {});
}

KESTRO_API StatusCode __stdcall Qlem_GetCardInfo(uint16_t board, DeviceInfo* device, CardInfo* card, char* modelName)
{
    return Traced(TheEngine().GetCardInfo(board, device, card, modelName), "Qlem_GetCardInfo",
                  {TraceInt(board), TracePtr(device), TracePtr(card), TracePtr(modelName)});
}

KESTRO_API StatusCode __stdcall Qlem_SetAIEvent(uint16_t board, uint32_t mode, uint32_t enable, uint32_t* registration,
                                                KestroEventCallback callback, uint32_t blockSize)
{
    return Traced(TheEngine().SetAIEvent(board, mode, enable, registration, callback, blockSize), "Qlem_SetAIEvent",
                  {TraceInt(board), TraceInt(mode), TraceInt(enable), TracePtr(registration),
                   TracePtr(reinterpret_cast<const void*>(callback)), TraceInt(blockSize)});
}

KESTRO_API StatusCode __stdcall Qlem_PollAI(uint16_t board, uint16_t channel, uint16_t config, uint32_t count,
                                            float* samples)
{
    return Traced(TheEngine().PollAI(board, channel, config, count, samples), "Qlem_PollAI",
                  {TraceInt(board), TraceInt(channel), TraceInt(config), TraceInt(count), TracePtr(samples)});
}

KESTRO_API StatusCode __stdcall Qlem_ConfigAI(uint16_t board, uint32_t trigger, uint32_t bufferSize, uint16_t gainType,
                                              uint32_t reserved)
{
    return Traced(TheEngine().ConfigAI(board, trigger, bufferSize, gainType, reserved), "Qlem_ConfigAI",
                  {TraceInt(board), TraceInt(trigger), TraceInt(bufferSize), TraceInt(gainType), TraceInt(reserved)});
}

KESTRO_API StatusCode __stdcall Qlem_StartAI(uint16_t board, uint16_t channel, uint16_t config, float rate,
                                             uint32_t count)
{
    return Traced(TheEngine().StartAI(board, channel, config, rate, count), "Qlem_StartAI",
                  {TraceInt(board), TraceInt(channel), TraceInt(config), TraceRate(rate), TraceInt(count)});
}

KESTRO_API StatusCode __stdcall Qlem_StartScanAI(uint16_t board, uint16_t channelCount, const uint16_t* channels,
                                                 const uint16_t* configs, float rate, uint32_t count)
{
    return Traced(TheEngine().StartScanAI(board, channelCount, channels, configs, rate, count), "Qlem_StartScanAI",
                  {TraceInt(board), TraceInt(channelCount), TraceList(channels, channelCount),
                   TraceList(configs, channelCount), TraceRate(rate), TraceInt(count)});
}

KESTRO_API StatusCode __stdcall Qlem_GetAIBuffer(uint16_t board, uint32_t count, float* samples)
{
    return Traced(TheEngine().GetAIBuffer(board, count, samples), "Qlem_GetAIBuffer",
                  {TraceInt(board), TraceInt(count), TracePtr(samples)});
}

KESTRO_API StatusCode __stdcall Qlem_StopAI(uint16_t board)
{
    return Traced(TheEngine().StopAI(board), "Qlem_StopAI", {TraceInt(board)});
}

KESTRO_API StatusCode __stdcall Qlem_ClearAIEvent(uint16_t board, uint32_t mode)
{
    return Traced(TheEngine().ClearAIEvent(board, mode), "Qlem_ClearAIEvent", {TraceInt(board), TraceInt(mode)});
}
