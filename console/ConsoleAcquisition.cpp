// ConsoleAcquisition.cpp - event-driven analog input on the console.
//
// Demonstrates: Qlem_OpenDriver, Qlem_GetCardInfo, Qlem_ConfigAI,
// Qlem_SetAIEvent, Qlem_StartAI, Qlem_GetAIBuffer (inside the event callback),
// Qlem_StopAI, Qlem_ClearAIEvent and Qlem_CloseDriver.
//
// Steps, with their driver calls and where each stands (all in this file):
//   1. Open the driver and print a table of the installed boards:
//      Qlem_OpenDriver, then Qlem_GetCardInfo per board (RunConsoleAcquisition).
//   2. Ask for a board number, clear the console, ask for a gain code.
//   3. Configure the board's analog input: Qlem_ConfigAI (RunConsoleAcquisition).
//   4. Register AIEventCallback: Qlem_SetAIEvent (RunConsoleAcquisition). The
//      driver calls it from its own thread each time 4096 new samples are
//      ready, and the callback fetches them: Qlem_GetAIBuffer (AIEventCallback).
//   5. Start a continuous paced acquisition of channel 0 at 10000 Hz:
//      Qlem_StartAI (RunConsoleAcquisition).
//   6. Print the number of callbacks as it grows, until a key is pressed.
//   7. Stop the acquisition, remove the callback, close the driver:
//      Qlem_StopAI, Qlem_ClearAIEvent, Qlem_CloseDriver (StopAndCloseDriver).
//   8. Wait for one more key, and end with the pause's result.
//
// A failed driver call prints one line and the program goes on with the next
// step, so every step can be watched even on a board that refuses one.
//
// Ctrl+C, Ctrl+Break and the console's close end the program at any step;
// the console's control handler then stops the acquisition, removes the
// callback and closes the driver first (step 7), so no driver thread is left
// running into the ending process. The main thread takes its driver calls in
// turns with the handler, and after the handler's close it makes none.
#include "console/ConsoleAcquisition.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "console/ConsoleIo.h"
#include "console/ConsoleKeyboard.h"
#include "driver/Kestro.h"

// Shared with the callback. BoardNo and BlockSize are written before the
// callback is registered and only read afterwards.
uint16_t BoardNo = 0;
int32_t GainCode = 0;
uint32_t BlockSize = 0;
float EventBuffer[kEventBlockSamples];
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

namespace {

// Qlem_ConfigAI's settings: trigger source 2, a buffer of 40960 samples, gain
// type 1; the last value is reserved.
constexpr uint32_t kTriggerSource = 2;
constexpr uint32_t kBufferSamples = 40960;  // ten blocks
constexpr uint16_t kGainType = 1;

// The acquisition's sampling rate.
constexpr float kSamplingRateHz = 10000.0f;

// The driver as the main thread and the console's control handler see it.
// Every driver call of the main thread is made under driverLock, so the
// handler's stop, clear and close (step 7) never runs beside one. Once the
// handler has run, the process is ending: the main thread makes no further
// call and prints nothing of one, and waits for the end (WaitForTheEnd).
//
// A call's line is printed in its call's turn, so that no line of a call can
// come out after the handler's close. The cost: while a console holds its
// output back (a selection in progress), the handler waits for that print,
// and a close of the window then ends the process at the system's bound
// without the handler's stop. The callback's print has the same cost in any
// case (the stop waits for a callback that is printing), and it prints all
// through the count loop, while the main thread prints in its turns only for
// a moment after each answer.
enum class DriverState { NotOpen, Open, Closed, Ending };
std::mutex driverLock;
DriverState driverState = DriverState::NotOpen;

// The main thread's stop once the control handler has run: the handler's
// thread goes on to the default handling, which ends the process; nothing
// the main thread did meanwhile would be seen whole.
[[noreturn]] void WaitForTheEnd()
{
    for (;;)
        Sleep(INFINITE);
}

// Holds driverLock for one driver call of the main thread; waits for the
// end instead when the control handler has run.
class DriverTurn {
public:
    DriverTurn() : m_hold(driverLock)
    {
        if (driverState == DriverState::Ending) {
            m_hold.unlock();
            WaitForTheEnd();
        }
    }

private:
    std::unique_lock<std::mutex> m_hold;
};

// The main thread's check between two steps that make no driver call: an
// answer read, the console cleared.
void WaitForTheEndIfEnding()
{
    DriverTurn turn;
}

// Stops the acquisition, removes the callback and closes the driver, if it
// is open. The caller holds driverLock.
void StopAndCloseDriver(bool reportFailure)
{
    if (driverState != DriverState::Open)
        return;
    if (Qlem_StopAI(BoardNo) != 0 && reportFailure)
        ConsolePrint("\nSTOP AI Error!!!");
    Qlem_ClearAIEvent(BoardNo, 0);
    Qlem_CloseDriver();
    driverState = DriverState::Closed;
}

// Runs on a thread of its own when Ctrl+C or Ctrl+Break is pressed or the
// console closes (or the user logs off, or the system shuts down). It ends
// the driver quietly (the console may be gone), marks the process as ending
// for the main thread, and leaves the event to the default handling, which
// ends the process.
BOOL WINAPI OnConsoleControl(DWORD /*event*/)
{
    std::lock_guard<std::mutex> hold(driverLock);
    StopAndCloseDriver(false);
    driverState = DriverState::Ending;
    return FALSE;
}

}  // namespace

int RunConsoleAcquisition()
{
    uint16_t boardCount = 0;
    DeviceInfo device;
    CardInfo card;
    char modelName[kModelNameSize] = "Unknow Device";  // kept when a board has no name
    uint32_t registration = 0;
    uint32_t lastCount = 0;

    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    ConsoleKeyboard keyboard;

    // 1. The driver and its boards. A failed open shows as a count of 0.
    {
        DriverTurn turn;
        Qlem_OpenDriver(&boardCount);
        driverState = DriverState::Open;
    }
    ConsolePrint("The Total Boards is %d\n", boardCount);
    ConsolePrint("ModelName ModelNo. VendorID  DeviceID  SubVendor  SubDevice  SubAux\n");
    for (uint16_t i = 0; i < boardCount; i++) {
        StatusCode status = 0;
        {
            DriverTurn turn;
            status = Qlem_GetCardInfo(i, &device, &card, modelName);
        }
        if (status != 0)
            ConsolePrint("Get Card %d Info has Error!!!\n", i);
        else
            ConsolePrint("%s", FormatBoardRow(modelName, card, device).c_str());
    }

    // 2. The board and the gain code. Neither is checked here: a value the
    // board does not have makes the driver calls below fail and say so.
    ConsolePrint("Please selection board (Board 0 ~ %d)):\n", static_cast<int>(boardCount) - 1);
    BoardNo = static_cast<uint16_t>(ReadAnswer(stdin));
    WaitForTheEndIfEnding();
    std::system("cls");
    WaitForTheEndIfEnding();
    ConsolePrint("0:Bipolar +/- 10V\n");
    ConsolePrint("1:Bipolar +/- 5V\n");
    ConsolePrint("2:Bipolar +/- 2.5V\n");
    ConsolePrint("3:Bipolar +/- 1.25V\n");
    ConsolePrint("Please selection Gain Code:\n");
    GainCode = ReadAnswer(stdin);

    // 3. Configure the analog input.
    {
        DriverTurn turn;
        if (Qlem_ConfigAI(BoardNo, kTriggerSource, kBufferSamples, kGainType, 0) != 0)
            ConsolePrint("\nConfig AI Error!!");
    }

    // 4. Register the callback for blocks of BlockSize samples.
    BlockSize = kEventBlockSamples;
    CallbackCount.store(0);
    lastCount = 0;
    {
        DriverTurn turn;
        if (Qlem_SetAIEvent(BoardNo, 3, 1, &registration, AIEventCallback, kEventBlockSamples) != 0)
            ConsolePrint("\nSetEvent Error!!!");
        else
            ConsolePrint("\nSetEvent Successfull!!!");
    }
    CallbackBusy.store(0);

    // 5. Continuous acquisition (sample count 0) until it is stopped.
    {
        DriverTurn turn;
        if (Qlem_StartAI(BoardNo, 0, static_cast<uint16_t>(GainCode), kSamplingRateHz, 0) != 0)
            ConsolePrint("\nQlem_StartAI Error!!!");
        else
            ConsolePrint("\nQlem_StartAI Successfull!!!");
    }

    // 6. Print the count whenever it has grown; several calls between two
    // passes give one line with the latest count. Any key press ends the
    // loop, arrows and function keys too; it is taken, with every other
    // waiting event, so the pause that follows waits for a new key.
    for (;;) {
        const uint32_t count = CallbackCount.load();
        if (count > lastCount) {
            ConsolePrint("\nCallback Count = %u", count);
            lastCount = count;
        }
        if (keyboard.KeyPressWaiting())
            break;
    }
    keyboard.TakeWaitingInput();

    // 7. Stop, remove the callback, close.
    {
        DriverTurn turn;
        StopAndCloseDriver(true);
    }

    // 8. Wait for a key.
    return std::system("PAUSE");
}
