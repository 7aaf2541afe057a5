// Kestro.dll: the eleven exported operations. Each forwards to the process's
// one simulated driver and appends its trace line when it returns.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Engine.h"
#include "Kestro.h"
#include "Trace.h"

using namespace kestro_sim;

namespace {

std::string environmentVariable(const char* name) {
    char small[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(name, small, sizeof small);
    if (n == 0) return std::string();
    if (n < sizeof small) return std::string(small, n);
    std::string big(n, '\0');  // n counts the terminator when the buffer was too small
    DWORD m = GetEnvironmentVariableA(name, &big[0], n);
    if (m == 0 || m >= n) return std::string();
    big.resize(m);
    return big;
}

// The driver and the trace live as long as the process and are never
// destroyed: at process exit Windows has already ended every other thread,
// and nothing may wait for them under the loader lock.
TraceFile& trace() {
    static TraceFile* file = new TraceFile();
    return *file;
}

void reportBoardFileProblem(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    OutputDebugStringA((message + "\n").c_str());
    trace().write(message);
}

Engine& engine() {
    static Engine* driver = new Engine(Engine::Options{
        [] { return environmentVariable("KESTRO_SIM_CONFIG"); },
        reportBoardFileProblem,
        [](uint16_t board, uint64_t block, int64_t dueTicks) { trace().writeCallback(board, block, dueTicks); },
        [] { return std::atof(environmentVariable("KESTRO_SIM_RATE_SCALE").c_str()); },
    });
    return *driver;
}

StatusCode traced(StatusCode status, const char* name, const std::vector<std::string>& args) {
    trace().write(traceLine(name, args, status));
    return status;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) trace().setPath(environmentVariable("KESTRO_SIM_TRACE"));
    // Nothing to do at detach: the driver's threads hold a reference on this
    // module while they run, so an unload cannot happen under them, and at
    // process exit they are already gone.
    return TRUE;
}

KESTRO_API StatusCode __stdcall Qlem_OpenDriver(uint16_t* boardCount) {
    trace().setPath(environmentVariable("KESTRO_SIM_TRACE"));
    return traced(engine().openDriver(boardCount), "Qlem_OpenDriver", {tracePtr(boardCount)});
}

KESTRO_API StatusCode __stdcall Qlem_CloseDriver(void) {
    return traced(engine().closeDriver(), "Qlem_CloseDriver", {});
}

KESTRO_API StatusCode __stdcall Qlem_GetCardInfo(uint16_t board, DeviceInfo* device, CardInfo* card,
                                                 char* modelName) {
    return traced(engine().getCardInfo(board, device, card, modelName), "Qlem_GetCardInfo",
                  {traceInt(board), tracePtr(device), tracePtr(card), tracePtr(modelName)});
}

KESTRO_API StatusCode __stdcall Qlem_SetAIEvent(uint16_t board, uint32_t mode, uint32_t enable,
                                                uint32_t* registration, KestroEventCallback callback,
                                                uint32_t blockSize) {
    return traced(engine().setAIEvent(board, mode, enable, registration, callback, blockSize), "Qlem_SetAIEvent",
                  {traceInt(board), traceInt(mode), traceInt(enable), tracePtr(registration),
                   tracePtr(reinterpret_cast<const void*>(callback)), traceInt(blockSize)});
}

KESTRO_API StatusCode __stdcall Qlem_PollAI(uint16_t board, uint16_t channel, uint16_t config, uint32_t count,
                                            float* samples) {
    return traced(engine().pollAI(board, channel, config, count, samples), "Qlem_PollAI",
                  {traceInt(board), traceInt(channel), traceInt(config), traceInt(count), tracePtr(samples)});
}

KESTRO_API StatusCode __stdcall Qlem_ConfigAI(uint16_t board, uint32_t trigger, uint32_t bufferSize,
                                              uint16_t gainType, uint32_t reserved) {
    return traced(engine().configAI(board, trigger, bufferSize, gainType, reserved), "Qlem_ConfigAI",
                  {traceInt(board), traceInt(trigger), traceInt(bufferSize), traceInt(gainType), traceInt(reserved)});
}

KESTRO_API StatusCode __stdcall Qlem_StartAI(uint16_t board, uint16_t channel, uint16_t config, float rate,
                                             uint32_t count) {
    return traced(engine().startAI(board, channel, config, rate, count), "Qlem_StartAI",
                  {traceInt(board), traceInt(channel), traceInt(config), traceRate(rate), traceInt(count)});
}

KESTRO_API StatusCode __stdcall Qlem_StartScanAI(uint16_t board, uint16_t channelCount, const uint16_t* channels,
                                                 const uint16_t* configs, float rate, uint32_t count) {
    return traced(engine().startScanAI(board, channelCount, channels, configs, rate, count), "Qlem_StartScanAI",
                  {traceInt(board), traceInt(channelCount), traceList(channels, channelCount),
                   traceList(configs, channelCount), traceRate(rate), traceInt(count)});
}

KESTRO_API StatusCode __stdcall Qlem_GetAIBuffer(uint16_t board, uint32_t count, float* samples) {
    return traced(engine().getAIBuffer(board, count, samples), "Qlem_GetAIBuffer",
                  {traceInt(board), traceInt(count), tracePtr(samples)});
}

KESTRO_API StatusCode __stdcall Qlem_StopAI(uint16_t board) {
    return traced(engine().stopAI(board), "Qlem_StopAI", {traceInt(board)});
}

KESTRO_API StatusCode __stdcall Qlem_ClearAIEvent(uint16_t board, uint32_t mode) {
    return traced(engine().clearAIEvent(board, mode), "Qlem_ClearAIEvent", {traceInt(board), traceInt(mode)});
}
