// A program that ends while the driver is still acquiring, run by the DLL
// tests: it must end at once with its own exit status.
//   simulator_exit_helper running | in-callback | waiting-fetch
#include <windows.h>

#include <cstring>

#include "driver/Kestro.h"

namespace {

HANDLE callbackEntered;
bool sleepInCallback = false;

void __stdcall OnBlock(uint32_t board)
{
    static float samples[256];
    Qlem_GetAIBuffer(static_cast<uint16_t>(board), 256, samples);
    if (sleepInCallback) {
        SetEvent(callbackEntered);
        Sleep(2000);
    }
}

DWORD WINAPI FetchForever(void*)
{
    static float samples[1000];
    Qlem_GetAIBuffer(1, 1000, samples);  // 1000 samples at 10 Hz: 100 s
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "running";
    callbackEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sleepInCallback = std::strcmp(mode, "in-callback") == 0;
    uint16_t boards = 0;
    uint32_t registration = 0;
    if (Qlem_OpenDriver(&boards) != 0 || Qlem_ConfigAI(0, 2, 40960, 1, 0) != 0 ||
        Qlem_SetAIEvent(0, 3, 1, &registration, OnBlock, 256) != 0 || Qlem_StartAI(0, 0, 0, 10000.0f, 0) != 0)
        return 1;
    if (std::strcmp(mode, "waiting-fetch") == 0) {
        if (Qlem_ConfigAI(1, 2, 2048, 0, 0) != 0 || Qlem_StartAI(1, 0, 0, 10.0f, 1000) != 0)
            return 2;
        CreateThread(nullptr, 0, FetchForever, nullptr, 0, nullptr);
        Sleep(100);
    } else if (sleepInCallback) {
        if (WaitForSingleObject(callbackEntered, 5000) != WAIT_OBJECT_0)
            return 3;
    } else {
        Sleep(100);
    }
    return 42;
}
