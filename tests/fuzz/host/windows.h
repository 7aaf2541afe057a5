// windows.h for the host build of the fuzz targets: the few Win32 types and
// macros that the headers of the checked parts name, and resource functions
// that find nothing. It lets those parts compile on Linux unchanged; nothing
// here draws or loads anything.
#pragma once

#include <cstdint>

typedef int32_t LONG;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef DWORD COLORREF;
typedef void* HANDLE;
typedef HANDLE HDC;
typedef HANDLE HMODULE;
typedef HANDLE HRSRC;
typedef HANDLE HGLOBAL;
typedef const char* LPCSTR;

struct RECT {
    LONG left, top, right, bottom;
};

#define RGB(r, g, b) \
    (static_cast<COLORREF>(static_cast<uint8_t>(r) | (static_cast<uint8_t>(g) << 8) | (static_cast<uint8_t>(b) << 16)))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))

// A module without resources.
inline HRSRC FindResourceA(HMODULE, LPCSTR, LPCSTR) { return nullptr; }
inline HGLOBAL LoadResource(HMODULE, HRSRC) { return nullptr; }
inline DWORD SizeofResource(HMODULE, HRSRC) { return 0; }
inline void* LockResource(HGLOBAL) { return nullptr; }

// No console on the host: every stream is a file, so console writes are
// never taken.
typedef int BOOL;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
inline BOOL GetConsoleMode(HANDLE, DWORD*) { return 0; }
inline BOOL WriteConsoleA(HANDLE, const void*, DWORD, DWORD*, void*) { return 0; }
inline BOOL WriteConsoleW(HANDLE, const void*, DWORD, DWORD*, void*) { return 0; }
#define CP_UTF8 65001
#define MAXDWORD 0xffffffffu
inline UINT GetConsoleOutputCP() { return CP_UTF8; }
inline int MultiByteToWideChar(UINT, DWORD, const char*, int, wchar_t*, int) { return 0; }
