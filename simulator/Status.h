// The statuses the simulated driver returns: one per kind of failure, so a
// trace or a test tells at once what went wrong. simulator/README.md lists
// them with their meaning.
#pragma once

#include <cstdint>

namespace kestro_sim {

enum Status : uint16_t {
    kOk = 0x0000,

    // The driver and the board
    kDriverNotOpen = 0x0101,    // any operation before Qlem_OpenDriver, or after Qlem_CloseDriver
    kBoardOutOfRange = 0x0102,  // board number not below the board count
    kBoardUnreadable = 0x0103,  // Qlem_GetCardInfo of a board whose description cannot be read
    kNullPointer = 0x0104,      // a pointer argument the operation needs is null

    // Arguments
    kChannelOutOfRange = 0x0201,    // channel not below AIChannels (0xFFFF included)
    kRangeCodeOutOfRange = 0x0202,  // configuration code not one of the 23 input ranges
    kGainTypeOutOfRange = 0x0203,   // gain type not 0 or 1
    kRateInvalid = 0x0204,          // rate zero, negative, not a number or below 1 Hz
    kRateTooHigh = 0x0205,          // rate above the board's maximum
    kCountInvalid = 0x0206,         // a sample count the board cannot take
    kChannelCountInvalid = 0x0207,  // scan list of 0 or more than 64 entries
    kBufferSizeInvalid = 0x0208,    // Qlem_ConfigAI buffer of 0 or more than 1048576 samples
    kTriggerInvalid = 0x0209,       // Qlem_ConfigAI trigger source above 3
    kReservedNotZero = 0x020A,      // Qlem_ConfigAI last argument not 0
    kEventModeInvalid = 0x020B,     // event kind the driver does not have
    kEventEnableInvalid = 0x020C,   // Qlem_SetAIEvent enable not 0 or 1
    kBlockSizeInvalid = 0x020D,     // event block of 0 samples or more than the buffer holds

    // The state of the acquisition
    kNotConfigured = 0x0301,       // start before Qlem_ConfigAI
    kAcquisitionRunning = 0x0302,  // start, poll, configure or register while an acquisition runs
    kNothingStarted = 0x0303,      // Qlem_GetAIBuffer with no acquisition started
    kFetchBeyondEnd = 0x0304,      // fetch that could never complete: more than remains or than the buffer holds
    kAcquisitionStopped = 0x0305,  // the acquisition was stopped (or the driver closed) while the fetch waited
    kOverrun = 0x0306,             // the reader fell behind by more than the buffer: samples were lost

    // The host
    kNoEventThread = 0x0401,  // the driver could not start its event thread

    // The board file
    kBoardFileMalformed = 0x0F01,
    kBoardFileUnreadable = 0x0F02,
};

}  // namespace kestro_sim
