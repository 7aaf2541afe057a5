// A program whose timeline and tap the DLL tests read: each mode makes a
// short run of one kind and ends.
//   simulator_timeline_helper paced | events | never-closed | forever
//     paced         a finite single-channel run, a finite scan, a poll and a refused scan, then the close
//     events        an event-driven run of three blocks, each fetched in its callback
//     never-closed  the paced run's first part, ending without Qlem_CloseDriver
//     forever       a continuous run fetched until the process is ended
//     one-core      on one processor, an event-driven run whose main thread
//                   spins as dravik's key loop does, closed from another
//                   thread as a console's close handler does, which then
//                   ends the process at once
#include <windows.h>

#include <cstring>

#include "driver/Kestro.h"

namespace {

HANDLE thirdBlock;
LONG blocks = 0;

void __stdcall OnBlock(uint32_t board)
{
    static float samples[256];
    Qlem_GetAIBuffer(static_cast<uint16_t>(board), 256, samples);
    if (InterlockedIncrement(&blocks) == 3)
        SetEvent(thirdBlock);
}

bool DescribeBoards(uint16_t boards)
{
    for (uint16_t b = 0; b < boards; ++b) {
        DeviceInfo device;
        CardInfo card;
        char name[kModelNameSize] = {};
        Qlem_GetCardInfo(b, &device, &card, name);
    }
    return true;
}

bool PacedSingle()
{
    static float samples[500];
    return Qlem_ConfigAI(0, 0, 1000, 0, 0) == 0 && Qlem_StartAI(0, 1, 0, 10000.0f, 1000) == 0 &&
           Qlem_GetAIBuffer(0, 500, samples) == 0 && Qlem_GetAIBuffer(0, 500, samples) == 0 && Qlem_StopAI(0) == 0;
}

bool PacedScanAndPoll()
{
    static float samples[600];
    const uint16_t channels[3] = {2, 0, 5};
    const uint16_t configs[3] = {0, 0, 0};
    // A list longer than a scan may be is refused, and shown as not read.
    static const uint16_t tooLong[65] = {};
    return Qlem_StartScanAI(0, 3, channels, configs, 30000.0f, 600) == 0 && Qlem_GetAIBuffer(0, 600, samples) == 0 &&
           Qlem_StopAI(0) == 0 && Qlem_PollAI(0, 3, 0, 100, samples) == 0 &&
           Qlem_StartScanAI(0, 65, tooLong, tooLong, 30000.0f, 600) != 0;
}

}  // namespace

// The console's close handler: once two blocks came, stops, clears and
// closes, and ends the process as the console does right after it.
DWORD WINAPI CloseLikeAConsole(void*)
{
    if (WaitForSingleObject(thirdBlock, 30000) != WAIT_OBJECT_0)
        ExitProcess(3);
    const bool closed = Qlem_StopAI(0) == 0 && Qlem_ClearAIEvent(0, 3) == 0 && Qlem_CloseDriver() == 0;
    ExitProcess(closed ? 0 : 2);
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "paced";
    uint16_t boards = 0;
    if (Qlem_OpenDriver(&boards) != 0 || !DescribeBoards(boards))
        return 1;
    if (std::strcmp(mode, "paced") == 0)
        return PacedSingle() && PacedScanAndPoll() && Qlem_CloseDriver() == 0 ? 0 : 2;
    if (std::strcmp(mode, "never-closed") == 0)
        return PacedSingle() ? 0 : 2;
    if (std::strcmp(mode, "events") == 0) {
        thirdBlock = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        uint32_t registration = 0;
        if (Qlem_ConfigAI(0, 0, 4096, 0, 0) != 0 || Qlem_SetAIEvent(0, 3, 1, &registration, OnBlock, 256) != 0 ||
            Qlem_StartAI(0, 0, 0, 10000.0f, 0) != 0)
            return 2;
        if (WaitForSingleObject(thirdBlock, 30000) != WAIT_OBJECT_0)
            return 3;
        return Qlem_StopAI(0) == 0 && Qlem_ClearAIEvent(0, 3) == 0 && Qlem_CloseDriver() == 0 ? 0 : 2;
    }
    if (std::strcmp(mode, "one-core") == 0) {
        SetProcessAffinityMask(GetCurrentProcess(), 1);
        thirdBlock = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        uint32_t registration = 0;
        if (Qlem_ConfigAI(0, 2, 40960, 1, 0) != 0 || Qlem_SetAIEvent(0, 3, 1, &registration, OnBlock, 256) != 0 ||
            Qlem_StartAI(0, 0, 0, 10000.0f, 0) != 0 || !CreateThread(nullptr, 0, CloseLikeAConsole, nullptr, 0, nullptr))
            return 2;
        // The main thread spins on the one core, as a counting console does, until the close handler ends
        // the process (the count never falls below 0); reading it through a volatile keeps the loop from
        // being compiled away.
        const volatile LONG& counted = blocks;
        for (LONG seen = 0; seen >= 0;)
            seen = counted;
        return 2;
    }
    static float samples[1000];
    if (Qlem_ConfigAI(0, 0, 100000, 0, 0) != 0 || Qlem_StartAI(0, 0, 0, 10000.0f, 0) != 0)
        return 2;
    for (;;)
        if (Qlem_GetAIBuffer(0, 1000, samples) != 0)
            return 4;
}
