// Kestro.h - the binary interface of the Kestro analog-input driver library.
//
// Every Kestro.dll speaks this interface: the vendor's library for real boards
// and our simulator (simulator/). The programs import every operation by
// ordinal, so a user can drop either DLL beside them; the ordinals are in
// driver/KestroOperations.h, from which driver/CMakeLists.txt generates the
// programs' import library and the simulator's export table.
//
// All operations and the event callback use __stdcall and C linkage. Every
// operation returns a StatusCode: 0 is success, anything else is a failure.
// Callers only ever test whether the 16 bits are 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/KestroOperations.h"

#ifdef KESTRO_BUILDING_DLL
#define KESTRO_API extern "C"  // exported through the .def, by ordinal
#else
#define KESTRO_API extern "C" __declspec(dllimport)
#endif

typedef uint16_t StatusCode;

// What the driver reports about one board. Multi-byte fields are
// little-endian; the reserved bytes belong to the driver.
#pragma pack(push, 1)
struct DeviceInfo {
    uint8_t  reserved0[4];
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubVendor;
    uint16_t SubDevice;
    uint8_t  reserved12[27];
    uint8_t  SubAux;
    uint8_t  reserved40[24];
};

struct CardInfo {
    uint8_t  reserved0[4];
    uint32_t ModelNo;
    uint8_t  reserved8[4];
    uint16_t AIChannels;   // channels are numbered 0 .. AIChannels - 1
    uint8_t  reserved14[38];
};
#pragma pack(pop)

static_assert(sizeof(DeviceInfo) == 64, "DeviceInfo is 64 bytes");
static_assert(offsetof(DeviceInfo, VendorID) == 4, "DeviceInfo.VendorID");
static_assert(offsetof(DeviceInfo, DeviceID) == 6, "DeviceInfo.DeviceID");
static_assert(offsetof(DeviceInfo, SubVendor) == 8, "DeviceInfo.SubVendor");
static_assert(offsetof(DeviceInfo, SubDevice) == 10, "DeviceInfo.SubDevice");
static_assert(offsetof(DeviceInfo, SubAux) == 39, "DeviceInfo.SubAux");
static_assert(sizeof(CardInfo) == 52, "CardInfo is 52 bytes");
static_assert(offsetof(CardInfo, ModelNo) == 4, "CardInfo.ModelNo");
static_assert(offsetof(CardInfo, AIChannels) == 12, "CardInfo.AIChannels");

// The model-name buffer that Qlem_GetCardInfo writes: NUL-terminated text.
constexpr std::size_t kModelNameSize = 20;

// Called by the driver's own thread while an event-driven acquisition runs.
typedef void(__stdcall* KestroEventCallback)(uint32_t);

// The operations, each with a row in driver/KestroOperations.h.
KESTRO_API StatusCode __stdcall Qlem_OpenDriver(uint16_t* boardCount);
KESTRO_API StatusCode __stdcall Qlem_CloseDriver(void);
KESTRO_API StatusCode __stdcall Qlem_GetCardInfo(uint16_t board, DeviceInfo* device, CardInfo* card, char* modelName);
KESTRO_API StatusCode __stdcall Qlem_SetAIEvent(uint16_t board, uint32_t mode, uint32_t enable, uint32_t* registration,
                                                KestroEventCallback callback, uint32_t blockSize);
KESTRO_API StatusCode __stdcall Qlem_PollAI(uint16_t board, uint16_t channel, uint16_t config, uint32_t count,
                                            float* samples);
KESTRO_API StatusCode __stdcall Qlem_ConfigAI(uint16_t board, uint32_t trigger, uint32_t bufferSize, uint16_t gainType,
                                              uint32_t reserved);
KESTRO_API StatusCode __stdcall Qlem_StartAI(uint16_t board, uint16_t channel, uint16_t config, float rate,
                                             uint32_t count);
KESTRO_API StatusCode __stdcall Qlem_StartScanAI(uint16_t board, uint16_t channelCount, const uint16_t* channels,
                                                 const uint16_t* configs, float rate, uint32_t count);
KESTRO_API StatusCode __stdcall Qlem_GetAIBuffer(uint16_t board, uint32_t count, float* samples);
KESTRO_API StatusCode __stdcall Qlem_StopAI(uint16_t board);
KESTRO_API StatusCode __stdcall Qlem_ClearAIEvent(uint16_t board, uint32_t mode);

namespace kestro_detail {

// The bytes that an operation's arguments take on the stack of a 32-bit
// __stdcall call, each rounded up to 4. Only a __stdcall operation has them.
template <class Function>
struct ArgumentBytes;
template <class... Arguments>
struct ArgumentBytes<StatusCode __stdcall(Arguments...)> {
    static constexpr std::size_t value = (std::size_t{0} + ... + ((sizeof(Arguments) + 3) / 4 * 4));
};

}  // namespace kestro_detail

// Every row of the table is declared above, with __stdcall and, on 32-bit,
// the argument bytes of its row: a row that disagrees would otherwise show
// only as an unresolved decorated symbol when the programs or the DLL link.
#define KESTRO_CHECK_DECLARATION(name, ordinal, argumentBytes)                                                         \
    static_assert(sizeof(void*) != 4 || kestro_detail::ArgumentBytes<decltype(Qlem_##name)>::value == argumentBytes,   \
                  "Qlem_" #name ": its arguments take other bytes than its row in driver/KestroOperations.h");
KESTRO_OPERATIONS(KESTRO_CHECK_DECLARATION)
#undef KESTRO_CHECK_DECLARATION
