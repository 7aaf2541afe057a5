// InitData.h - a dialog's initialisation data: the fixed items that its
// selectors get before anything else happens in the dialog's initialisation.
//
// The data is a resource of type 240 with the number of the dialog template.
// It is a sequence of records, each
//     16-bit control number (little-endian)
//     32-bit byte count n of the text that follows, its terminating NUL included
//     n bytes of text
// and ends with a control number of 0. In a resource script:
//     IDD_ACQUISITION 240 BEGIN IDC_RANGE, 6L, "ab\tcd\0", 0 END
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr WORD kInitDataResourceType = 240;

struct InitDataItem {
    int control;
    std::string text;
};

struct InitDataResult {
    std::vector<InitDataItem> items;  // the well-formed records, in order
    bool complete = false;            // false: a record ran past the end of the data
};

// Reads the records of data[0 .. size). A record whose byte count runs past
// the end of the data stops the reading: the records before it are kept and
// complete is false. A text without a NUL within its count is taken whole; a
// text with a NUL ends at the NUL. Missing end mark: complete is false.
InitDataResult ParseInitData(const unsigned char* data, std::size_t size);

// The initialisation data of dialog template `templateId` in module `module`;
// empty and complete when the module has no such resource.
InitDataResult LoadInitData(HMODULE module, UINT templateId);
