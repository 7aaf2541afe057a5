// ImportTable.h - the running program's own import table, repointed: every
// slot through which the program calls a function of a DLL can be made to
// call another function of the same signature instead. The test of warning
// sounds counts MessageBeep this way, and the timing probe wraps the calls
// of a pass; neither changes the DLL itself, so the DLL's own calls and
// those of other modules are untouched.
#pragma once

#include <windows.h>

// Points every slot of this program's import table that holds `from` at
// `to`; returns how many slots it changed (0 if `from` is null or the
// program imports nothing through it).
inline int RepointImports(const void* from, const void* to)
{
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (from == nullptr || dir.VirtualAddress == 0)
        return 0;
    int changed = 0;
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name != 0; ++desc) {
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk); thunk->u1.Function != 0;
             ++thunk) {
            const void** slot = reinterpret_cast<const void**>(&thunk->u1.Function);
            if (*slot != from)
                continue;
            DWORD protect = 0;
            VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protect);
            *slot = to;
            VirtualProtect(slot, sizeof *slot, protect, &protect);
            ++changed;
        }
    }
    return changed;
}
