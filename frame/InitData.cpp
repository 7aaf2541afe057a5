// InitData.cpp - reading a dialog's initialisation data (format in InitData.h).
#include "frame/InitData.h"

#include <cstring>

// Finds a dialog's resource and walks its records with one offset that never passes the size, so
// the bytes left can be had by plain subtraction. LoadInitData passes the raw bytes to
// ParseInitData, which copies each text into a string; CDialog then adds the items to its controls
// in that order.
InitDataResult ParseInitData(const unsigned char* data, std::size_t size)
{
    InitDataResult result;
    if (data == nullptr)
        return result;
    std::size_t at = 0;
    for (;;) {
        if (size - at < 2)
            return result;  // no end mark
        const int control = data[at] | (data[at + 1] << 8);
        at += 2;
        if (control == 0) {
            result.complete = true;
            return result;
        }
        if (size - at < 4)
            return result;
        const std::uint32_t count = static_cast<std::uint32_t>(data[at]) |
                                    (static_cast<std::uint32_t>(data[at + 1]) << 8) |
                                    (static_cast<std::uint32_t>(data[at + 2]) << 16) |
                                    (static_cast<std::uint32_t>(data[at + 3]) << 24);
        at += 4;
        // Comparing with the bytes left, instead of at + count with size, keeps a huge count from
        // wrapping on 32-bit.
        if (count > size - at)
            return result;
        const char* text = reinterpret_cast<const char*>(data + at);
        const void* nul = std::memchr(text, '\0', count);
        // Count 6 over "ab\tcd\0" gives length 5, while the offset still moves by 6; count 0 gives
        // an empty text.
        const std::size_t length =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : count;
        result.items.push_back(InitDataItem{control, std::string(text, length)});
        at += count;
    }
}

InitDataResult LoadInitData(HMODULE module, UINT templateId)
{
    InitDataResult none;
    // A dialog without this resource is normal: complete must be true, or AddInitDataItems would
    // report failure.
    none.complete = true;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(templateId),
                                MAKEINTRESOURCEA(kInitDataResourceType));
    if (found == nullptr)
        return none;
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        return none;
    return ParseInitData(static_cast<const unsigned char*>(data), size);
}
