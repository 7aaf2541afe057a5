// ConsoleAcquisition.h - the console program's main routine and its event
// callback, with the variables the two threads share.
#pragma once

#include <atomic>
#include <cstdint>

// The samples of one block: the callback is called for each, and fetches it.
constexpr uint32_t kEventBlockSamples = 4096;

extern uint16_t BoardNo;     // the board number typed by the user
extern int32_t GainCode;     // the gain code typed by the user
extern uint32_t BlockSize;   // samples fetched by each call of the callback
extern float EventBuffer[kEventBlockSamples];
extern std::atomic<uint16_t> CallbackBusy;   // 1 while a call is fetching a block
extern std::atomic<uint32_t> CallbackCount;  // calls since the registration

// Called by the driver's thread each time a block of samples is ready.
void __stdcall AIEventCallback(uint32_t eventData);

// The whole program; returns the exit status (that of the final pause).
int RunConsoleAcquisition();
