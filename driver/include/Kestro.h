/* Kestro.h - the binary interface of the Kestro analog-input driver library,
 * for programs in C (C99 or later) and C++.
 *
 * Every Kestro.dll speaks this interface: the vendor's library for real
 * boards and the simulated one that comes with the demos. A program links
 * the import library (libKestro.dll.a, or one made from Kestro.def), which
 * imports every operation by its ordinal, so either DLL can sit beside it.
 *
 * All operations and the event callback use __stdcall and C linkage. Every
 * operation returns a StatusCode: 0 is success, anything else a failure.
 */
#ifndef KESTRO_H
#define KESTRO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef KESTRO_BUILDING_DLL
#define KESTRO_API  /* a Kestro.dll itself: exported through its .def, by ordinal */
#else
#define KESTRO_API __declspec(dllimport)
#endif

typedef uint16_t StatusCode;

/* What the driver reports about one board. Multi-byte fields are
 * little-endian; the reserved bytes belong to the driver. */
#pragma pack(push, 1)
typedef struct DeviceInfo {
    uint8_t  reserved0[4];
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubVendor;
    uint16_t SubDevice;
    uint8_t  reserved12[27];
    uint8_t  SubAux;
    uint8_t  reserved40[24];
} DeviceInfo;

typedef struct CardInfo {
    uint8_t  reserved0[4];
    uint32_t ModelNo;
    uint8_t  reserved8[4];
    uint16_t AIChannels; /* channels are numbered 0 .. AIChannels - 1 */
    uint8_t  reserved14[38];
} CardInfo;
#pragma pack(pop)

/* The records' sizes and places, checked by the compiler in C99 and C++
 * alike: an array of -1 elements does not compile, so a record laid out
 * otherwise (a packing lost, a field's type changed) stops the build with
 * the name of the check. */
#define KESTRO_LAYOUT_CHECK(name, condition) typedef char kestro_layout_##name[(condition) ? 1 : -1]
KESTRO_LAYOUT_CHECK(DeviceInfo_is_64_bytes, sizeof(DeviceInfo) == 64);
KESTRO_LAYOUT_CHECK(DeviceInfo_VendorID_at_4, offsetof(DeviceInfo, VendorID) == 4);
KESTRO_LAYOUT_CHECK(DeviceInfo_DeviceID_at_6, offsetof(DeviceInfo, DeviceID) == 6);
KESTRO_LAYOUT_CHECK(DeviceInfo_SubVendor_at_8, offsetof(DeviceInfo, SubVendor) == 8);
KESTRO_LAYOUT_CHECK(DeviceInfo_SubDevice_at_10, offsetof(DeviceInfo, SubDevice) == 10);
KESTRO_LAYOUT_CHECK(DeviceInfo_SubAux_at_39, offsetof(DeviceInfo, SubAux) == 39);
KESTRO_LAYOUT_CHECK(CardInfo_is_52_bytes, sizeof(CardInfo) == 52);
KESTRO_LAYOUT_CHECK(CardInfo_ModelNo_at_4, offsetof(CardInfo, ModelNo) == 4);
KESTRO_LAYOUT_CHECK(CardInfo_AIChannels_at_12, offsetof(CardInfo, AIChannels) == 12);
#undef KESTRO_LAYOUT_CHECK

/* The model-name buffer that Qlem_GetCardInfo writes: NUL-terminated text. */
#define KESTRO_MODEL_NAME_SIZE 20

/* Called by the driver's own thread while an event-driven acquisition runs,
 * with the board's number. */
typedef void(__stdcall* KestroEventCallback)(uint32_t board);

/* Opens the driver and writes the number of boards it reports. */
KESTRO_API StatusCode __stdcall Qlem_OpenDriver(uint16_t* boardCount);
/* Closes the driver, stopping every acquisition. */
KESTRO_API StatusCode __stdcall Qlem_CloseDriver(void);
/* Fills both records of a board and writes its model name into a buffer of
 * KESTRO_MODEL_NAME_SIZE characters. */
KESTRO_API StatusCode __stdcall Qlem_GetCardInfo(uint16_t board, DeviceInfo* device, CardInfo* card, char* modelName);
/* Registers (enable 1) or removes (enable 0) the block event, mode 3: the
 * callback is called each time blockSize more samples are complete. */
KESTRO_API StatusCode __stdcall Qlem_SetAIEvent(uint16_t board, uint32_t mode, uint32_t enable, uint32_t* registration,
                                                KestroEventCallback callback, uint32_t blockSize);
/* Converts count samples of one channel, one after the other, into samples. */
KESTRO_API StatusCode __stdcall Qlem_PollAI(uint16_t board, uint16_t channel, uint16_t config, uint32_t count,
                                            float* samples);
/* Configures paced acquisition: trigger source, the buffer in samples, the
 * gain type, and a reserved 0. Needed before a start. */
KESTRO_API StatusCode __stdcall Qlem_ConfigAI(uint16_t board, uint32_t trigger, uint32_t bufferSize, uint16_t gainType,
                                              uint32_t reserved);
/* Starts a paced acquisition of one channel at rate samples per second;
 * count 0 runs until Qlem_StopAI. */
KESTRO_API StatusCode __stdcall Qlem_StartAI(uint16_t board, uint16_t channel, uint16_t config, float rate,
                                             uint32_t count);
/* Starts a paced scan of channelCount channels; sample k of entry c lands at
 * channelCount * k + c. */
KESTRO_API StatusCode __stdcall Qlem_StartScanAI(uint16_t board, uint16_t channelCount, const uint16_t* channels,
                                                 const uint16_t* configs, float rate, uint32_t count);
/* Copies the oldest count samples of the running acquisition, in volts,
 * waiting until they are there. */
KESTRO_API StatusCode __stdcall Qlem_GetAIBuffer(uint16_t board, uint32_t count, float* samples);
/* Ends the board's acquisition. */
KESTRO_API StatusCode __stdcall Qlem_StopAI(uint16_t board);
/* Removes the board's event (mode 0 or 3). */
KESTRO_API StatusCode __stdcall Qlem_ClearAIEvent(uint16_t board, uint32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* KESTRO_H */
