// ConsoleAcquisition.cpp - event-driven analog input on the console.
//
// Demonstrates: Qlem_OpenDriver, Qlem_GetCardInfo, Qlem_ConfigAI,
// Qlem_SetAIEvent, Qlem_StartAI, Qlem_GetAIBuffer (inside the event callback),
// Qlem_StopAI, Qlem_ClearAIEvent and Qlem_CloseDriver.
//
// Steps:
//   1. Open the driver and print a table of the installed boards.
//   2. Ask for a board number, clear the console, ask for a gain code.
//   3. Configure the board's analog input.
//   4. Register AIEventCallback: the driver calls it from its own thread
//      each time 4096 new samples are ready, and the callback fetches them.
//   5. Start a continuous paced acquisition of channel 0 at 10000 Hz.
//   6. Print the number of callbacks as it grows, until a key is pressed.
//   7. Stop the acquisition, remove the callback, close the driver.
//   8. Wait for one more key, and end with the pause's result.
//
// A failed driver call prints one line and the program goes on with the next
// step, so every step can be watched even on a board that refuses one.
#include "ConsoleAcquisition.h"

#include <conio.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ConsoleIo.h"
#include "Kestro.h"

// Shared with the callback. BoardNo and BlockSize are written before the
// callback is registered and only read afterwards.
uint16_t BoardNo = 0;
int32_t GainCode = 0;
uint32_t BlockSize = 0;
float EventBuffer[4096];
std::atomic<uint16_t> CallbackBusy{0};
std::atomic<uint32_t> CallbackCount{0};

void __stdcall AIEventCallback(uint32_t /*eventData*/)
{
    // A call that comes while an earlier one is still fetching only counts,
    // so two calls never fill EventBuffer at the same time.
    if (CallbackBusy.exchange(1) == 0) {
        ConsolePrint("\nTake Data");
        if (Qlem_GetAIBuffer(BoardNo, BlockSize, EventBuffer) != 0)
            ConsolePrint("Get Buffer Error!!");
        ConsolePrint("\nGet Data");
        CallbackBusy.store(0);
    }
    CallbackCount.fetch_add(1);
}

// Takes every key press that is waiting (an extended key arrives as two
// codes), so the pause that follows waits for a new one.
static void ConsumeWaitingKeys()
{
    while (_kbhit())
        _getch();
}

int RunConsoleAcquisition()
{
    uint16_t boardCount = 0;
    DeviceInfo device;
    CardInfo card;
    char modelName[kModelNameSize] = "Unknow Device";  // kept when a board has no name
    uint32_t registration = 0;
    uint32_t lastCount = 0;

    // 1. The driver and its boards. A failed open shows as a count of 0.
    Qlem_OpenDriver(&boardCount);
    ConsolePrint("The Total Boards is %d\n", boardCount);
    ConsolePrint("ModelName ModelNo. VendorID  DeviceID  SubVendor  SubDevice  SubAux\n");
    for (uint16_t i = 0; i < boardCount; i++) {
        if (Qlem_GetCardInfo(i, &device, &card, modelName) != 0)
            ConsolePrint("Get Card %d Info has Error!!!\n", i);
        else
            ConsolePrint("%s", FormatBoardRow(modelName, card, device).c_str());
    }

    // 2. The board and the gain code. Neither is checked here: a value the
    // board does not have makes the driver calls below fail and say so.
    ConsolePrint("Please selection board (Board 0 ~ %d)):\n", static_cast<int>(boardCount) - 1);
    BoardNo = static_cast<uint16_t>(ReadAnswer(stdin));
    std::system("cls");
    ConsolePrint("0:Bipolar +/- 10V\n");
    ConsolePrint("1:Bipolar +/- 5V\n");
    ConsolePrint("2:Bipolar +/- 2.5V\n");
    ConsolePrint("3:Bipolar +/- 1.25V\n");
    ConsolePrint("Please selection Gain Code:\n");
    GainCode = ReadAnswer(stdin);

    // 3. Configure the analog input.
    if (Qlem_ConfigAI(BoardNo, 2, 40960, 1, 0) != 0)
        ConsolePrint("\nConfig AI Error!!");

    // 4. Register the callback for blocks of BlockSize samples.
    BlockSize = 4096;
    CallbackCount.store(0);
    lastCount = 0;
    if (Qlem_SetAIEvent(BoardNo, 3, 1, &registration, AIEventCallback, 4096) != 0)
        ConsolePrint("\nSetEvent Error!!!");
    else
        ConsolePrint("\nSetEvent Successfull!!!");
    CallbackBusy.store(0);

    // 5. Continuous acquisition (sample count 0) until it is stopped.
    if (Qlem_StartAI(BoardNo, 0, static_cast<uint16_t>(GainCode), 10000.0f, 0) != 0)
        ConsolePrint("\nQlem_StartAI Error!!!");
    else
        ConsolePrint("\nQlem_StartAI Successfull!!!");

    // 6. Print the count whenever it has grown; several calls between two
    // passes give one line with the latest count.
    for (;;) {
        const uint32_t count = CallbackCount.load();
        if (count > lastCount) {
            ConsolePrint("\nCallback Count = %u", count);
            lastCount = count;
        }
        if (_kbhit())
            break;
    }
    ConsumeWaitingKeys();

    // 7. Stop, remove the callback, close.
    if (Qlem_StopAI(BoardNo) != 0)
        ConsolePrint("\nSTOP AI Error!!!");
    Qlem_ClearAIEvent(BoardNo, 0);
    Qlem_CloseDriver();

    // 8. Wait for a key.
    return std::system("PAUSE");
}
