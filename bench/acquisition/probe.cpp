// probe_<program> - the real program (the same objects as <program>.exe)
// with a timing shim on the calls that make up a pass: at start-up it points
// its own import table entries for the driver's operations and for the
// platform calls of a pass (InvalidateRect, Sleep, UpdateWindow,
// PeekMessageA, DispatchMessageA, the selectors' and the rate's reads, and
// the plot's drawing calls) at wrappers
// that time each call. At exit it writes, for the passes of its runs, the
// mean time per pass of each call and of what lies outside them (our own
// code between the calls) to the file named by KESTRO_PROBE_FILE.
//
// A pass starts at its first driver call (Qlem_PollAI, Qlem_StartAI or
// Qlem_StartScanAI); the time from one pass start to the next counts when
// it is below half a second, so the idle time between runs is left out.
#include "driver/Kestro.h"
#include "tests/support/ImportTable.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Call {
    kPollAI, kStartAI, kStartScanAI, kGetAIBuffer, kStopAI,
    kInvalidateRect, kSleep, kUpdateWindow, kPeekMessage, kDispatchMessage,
    kSendMessage, kGetDlgItem, kGetWindowTextLength, kGetWindowText,
    kBeginPaint, kRectangle, kPolylineTo, kCallCount
};
const char* const kNames[kCallCount] = {
    "Qlem_PollAI", "Qlem_StartAI", "Qlem_StartScanAI", "Qlem_GetAIBuffer", "Qlem_StopAI",
    "InvalidateRect", "Sleep", "UpdateWindow", "PeekMessageA", "DispatchMessageA",
    "SendMessageA (the selectors)", "GetDlgItem", "GetWindowTextLengthA", "GetWindowTextA",
    "BeginPaint (in UpdateWindow)", "Rectangle (in UpdateWindow)", "PolylineTo (in UpdateWindow)"};

LONGLONG g_frequency = 1;
LONGLONG g_sinceStart[kCallCount];  // since the current pass started
LONGLONG g_inRuns[kCallCount];      // over the counted passes
LONGLONG g_passStart = 0, g_runTicks = 0;
long g_passes = 0;

LONGLONG Ticks()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

void PassStarts()
{
    const LONGLONG now = Ticks();
    if (g_passStart != 0 && now - g_passStart < g_frequency / 2) {
        g_runTicks += now - g_passStart;
        ++g_passes;
        for (int i = 0; i < kCallCount; ++i)
            g_inRuns[i] += g_sinceStart[i];
    }
    std::memset(g_sinceStart, 0, sizeof g_sinceStart);
    g_passStart = now;
}

// Times one call. The paint's calls run inside UpdateWindow: they are shown
// on their own lines, and only the calls of the pass itself are taken from
// the pass's time to leave "ours".
class Timed {
public:
    explicit Timed(Call call) : m_call(call), m_start(Ticks()) {}
    ~Timed() { g_sinceStart[m_call] += Ticks() - m_start; }

private:
    Call m_call;
    LONGLONG m_start;
};

using PollAIFn = StatusCode(__stdcall*)(uint16_t, uint16_t, uint16_t, uint32_t, float*);
using StartAIFn = StatusCode(__stdcall*)(uint16_t, uint16_t, uint16_t, float, uint32_t);
using StartScanAIFn = StatusCode(__stdcall*)(uint16_t, uint16_t, const uint16_t*, const uint16_t*, float, uint32_t);
using GetAIBufferFn = StatusCode(__stdcall*)(uint16_t, uint32_t, float*);
using StopAIFn = StatusCode(__stdcall*)(uint16_t);
using InvalidateRectFn = BOOL(WINAPI*)(HWND, const RECT*, BOOL);
using SleepFn = void(WINAPI*)(DWORD);
using UpdateWindowFn = BOOL(WINAPI*)(HWND);
using PeekMessageFn = BOOL(WINAPI*)(MSG*, HWND, UINT, UINT, UINT);
using DispatchMessageFn = LRESULT(WINAPI*)(const MSG*);
using SendMessageFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using GetDlgItemFn = HWND(WINAPI*)(HWND, int);
using GetWindowTextLengthFn = int(WINAPI*)(HWND);
using GetWindowTextFn = int(WINAPI*)(HWND, LPSTR, int);
using BeginPaintFn = HDC(WINAPI*)(HWND, PAINTSTRUCT*);
using RectangleFn = BOOL(WINAPI*)(HDC, int, int, int, int);
using PolylineToFn = BOOL(WINAPI*)(HDC, const POINT*, DWORD);

PollAIFn g_pollAI;
StartAIFn g_startAI;
StartScanAIFn g_startScanAI;
GetAIBufferFn g_getAIBuffer;
StopAIFn g_stopAI;
InvalidateRectFn g_invalidateRect;
SleepFn g_sleep;
UpdateWindowFn g_updateWindow;
PeekMessageFn g_peekMessage;
DispatchMessageFn g_dispatchMessage;
SendMessageFn g_sendMessage;
GetDlgItemFn g_getDlgItem;
GetWindowTextLengthFn g_getWindowTextLength;
GetWindowTextFn g_getWindowText;
BeginPaintFn g_beginPaint;
RectangleFn g_rectangle;
PolylineToFn g_polylineTo;

StatusCode __stdcall TimedPollAI(uint16_t b, uint16_t c, uint16_t r, uint32_t n, float* s)
{
    PassStarts();
    Timed t(kPollAI);
    return g_pollAI(b, c, r, n, s);
}
StatusCode __stdcall TimedStartAI(uint16_t b, uint16_t c, uint16_t r, float rate, uint32_t n)
{
    PassStarts();
    Timed t(kStartAI);
    return g_startAI(b, c, r, rate, n);
}
StatusCode __stdcall TimedStartScanAI(uint16_t b, uint16_t n, const uint16_t* c, const uint16_t* r, float rate,
                                      uint32_t count)
{
    PassStarts();
    Timed t(kStartScanAI);
    return g_startScanAI(b, n, c, r, rate, count);
}
StatusCode __stdcall TimedGetAIBuffer(uint16_t b, uint32_t n, float* s)
{
    Timed t(kGetAIBuffer);
    return g_getAIBuffer(b, n, s);
}
StatusCode __stdcall TimedStopAI(uint16_t b)
{
    Timed t(kStopAI);
    return g_stopAI(b);
}
BOOL WINAPI TimedInvalidateRect(HWND w, const RECT* r, BOOL e)
{
    Timed t(kInvalidateRect);
    return g_invalidateRect(w, r, e);
}
void WINAPI TimedSleep(DWORD ms)
{
    Timed t(kSleep);
    g_sleep(ms);
}
BOOL WINAPI TimedUpdateWindow(HWND w)
{
    Timed t(kUpdateWindow);
    return g_updateWindow(w);
}
BOOL WINAPI TimedPeekMessage(MSG* m, HWND w, UINT a, UINT b, UINT f)
{
    Timed t(kPeekMessage);
    return g_peekMessage(m, w, a, b, f);
}
LRESULT WINAPI TimedDispatchMessage(const MSG* m)
{
    Timed t(kDispatchMessage);
    return g_dispatchMessage(m);
}
LRESULT WINAPI TimedSendMessage(HWND w, UINT m, WPARAM a, LPARAM b)
{
    Timed t(kSendMessage);
    return g_sendMessage(w, m, a, b);
}
HWND WINAPI TimedGetDlgItem(HWND w, int id)
{
    Timed t(kGetDlgItem);
    return g_getDlgItem(w, id);
}
int WINAPI TimedGetWindowTextLength(HWND w)
{
    Timed t(kGetWindowTextLength);
    return g_getWindowTextLength(w);
}
int WINAPI TimedGetWindowText(HWND w, LPSTR text, int n)
{
    Timed t(kGetWindowText);
    return g_getWindowText(w, text, n);
}
HDC WINAPI TimedBeginPaint(HWND w, PAINTSTRUCT* p)
{
    Timed t(kBeginPaint);
    return g_beginPaint(w, p);
}
BOOL WINAPI TimedRectangle(HDC dc, int l, int t2, int r, int b)
{
    Timed t(kRectangle);
    return g_rectangle(dc, l, t2, r, b);
}
BOOL WINAPI TimedPolylineTo(HDC dc, const POINT* p, DWORD n)
{
    Timed t(kPolylineTo);
    return g_polylineTo(dc, p, n);
}

// Points every import table entry of this program that holds `original` at
// `wrapper`, and keeps the original for the wrapper to call.
template <class F>
void Patch(FARPROC original, F wrapper, F& keep)
{
    keep = reinterpret_cast<F>(reinterpret_cast<void*>(original));
    RepointImports(reinterpret_cast<void*>(original), reinterpret_cast<void*>(wrapper));
}

void Report()
{
    const char* path = std::getenv("KESTRO_PROBE_FILE");
    if (path == nullptr || g_passes == 0)
        return;
    FILE* out = std::fopen(path, "a");
    if (out == nullptr)
        return;
    const double perPass = 1e6 / static_cast<double>(g_frequency) / static_cast<double>(g_passes);
    double wrapped = 0;
    std::fprintf(out, "passes %ld, %.1f us a pass\n", g_passes, static_cast<double>(g_runTicks) * perPass);
    for (int i = 0; i < kCallCount; ++i) {
        if (g_inRuns[i] == 0)
            continue;
        const double us = static_cast<double>(g_inRuns[i]) * perPass;
        if (i < kBeginPaint)
            wrapped += us;
        std::fprintf(out, "  %-30s %10.1f us\n", kNames[i], us);
    }
    std::fprintf(out, "  %-30s %10.1f us\n", "ours between the calls", static_cast<double>(g_runTicks) * perPass - wrapped);
    std::fclose(out);
}

struct Install {
    Install()
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        g_frequency = f.QuadPart;
        HMODULE kestro = GetModuleHandleA("Kestro.dll");
        HMODULE user = GetModuleHandleA("user32.dll");
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        HMODULE gdi = GetModuleHandleA("gdi32.dll");
        if (kestro != nullptr) {
            Patch(GetProcAddress(kestro, MAKEINTRESOURCEA(28)), &TimedPollAI, g_pollAI);
            Patch(GetProcAddress(kestro, MAKEINTRESOURCEA(35)), &TimedStartAI, g_startAI);
            Patch(GetProcAddress(kestro, MAKEINTRESOURCEA(36)), &TimedStartScanAI, g_startScanAI);
            Patch(GetProcAddress(kestro, MAKEINTRESOURCEA(37)), &TimedGetAIBuffer, g_getAIBuffer);
            Patch(GetProcAddress(kestro, MAKEINTRESOURCEA(39)), &TimedStopAI, g_stopAI);
        }
        Patch(GetProcAddress(user, "InvalidateRect"), &TimedInvalidateRect, g_invalidateRect);
        Patch(GetProcAddress(kernel, "Sleep"), &TimedSleep, g_sleep);
        Patch(GetProcAddress(user, "UpdateWindow"), &TimedUpdateWindow, g_updateWindow);
        Patch(GetProcAddress(user, "PeekMessageA"), &TimedPeekMessage, g_peekMessage);
        Patch(GetProcAddress(user, "DispatchMessageA"), &TimedDispatchMessage, g_dispatchMessage);
        Patch(GetProcAddress(user, "SendMessageA"), &TimedSendMessage, g_sendMessage);
        Patch(GetProcAddress(user, "GetDlgItem"), &TimedGetDlgItem, g_getDlgItem);
        Patch(GetProcAddress(user, "GetWindowTextLengthA"), &TimedGetWindowTextLength, g_getWindowTextLength);
        Patch(GetProcAddress(user, "GetWindowTextA"), &TimedGetWindowText, g_getWindowText);
        Patch(GetProcAddress(user, "BeginPaint"), &TimedBeginPaint, g_beginPaint);
        Patch(GetProcAddress(gdi, "Rectangle"), &TimedRectangle, g_rectangle);
        Patch(GetProcAddress(gdi, "PolylineTo"), &TimedPolylineTo, g_polylineTo);
        std::atexit(Report);
    }
};
Install g_install;

} // namespace
