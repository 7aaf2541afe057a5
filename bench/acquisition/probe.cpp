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

// The wrapped calls, in the order of the report. The first three start a
// pass; the paint's calls, from kBeginPaint on, run inside UpdateWindow.
enum Call {
    kPollAI, kStartAI, kStartScanAI, kGetAIBuffer, kStopAI,
    kInvalidateRect, kSleep, kUpdateWindow, kPeekMessage, kDispatchMessage,
    kSendMessage, kGetDlgItem, kGetWindowTextLength, kGetWindowText,
    kBeginPaint, kRectangle, kPolylineTo, kCallCount
};
const char* g_names[kCallCount];  // each call's line in the report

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
class CallTimer {
public:
    explicit CallTimer(Call call) : m_call(call), m_start(Ticks()) {}
    ~CallTimer() { g_sinceStart[m_call] += Ticks() - m_start; }

private:
    Call m_call;
    LONGLONG m_start;
};

// The timing wrapper of one call: Wrapper<call, F>::Timed has the signature
// of the original, F, and calls it through `original`.
template <Call call, class F>
struct Wrapper;
template <Call call, class R, class... A>
struct Wrapper<call, R(WINAPI*)(A...)> {
    static inline R(WINAPI* original)(A...) = nullptr;

    static R WINAPI Timed(A... arguments)
    {
        if (call <= kStartScanAI)
            PassStarts();
        CallTimer timer(call);
        return original(arguments...);
    }
};

// Points every import table entry of this program that holds `original` at
// the wrapper of `call`, which calls the original and is reported as `name`.
// `original` is the function as this program imports it: the address its
// import table holds (the driver's operations by their ordinals).
template <Call call, class F>
void Wrap(F original, const char* name)
{
    Wrapper<call, F>::original = original;
    g_names[call] = name;
    RepointImports(reinterpret_cast<const void*>(original), reinterpret_cast<const void*>(&Wrapper<call, F>::Timed));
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
        std::fprintf(out, "  %-30s %10.1f us\n", g_names[i], us);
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
        Wrap<kPollAI>(&Qlem_PollAI, "Qlem_PollAI");
        Wrap<kStartAI>(&Qlem_StartAI, "Qlem_StartAI");
        Wrap<kStartScanAI>(&Qlem_StartScanAI, "Qlem_StartScanAI");
        Wrap<kGetAIBuffer>(&Qlem_GetAIBuffer, "Qlem_GetAIBuffer");
        Wrap<kStopAI>(&Qlem_StopAI, "Qlem_StopAI");
        Wrap<kInvalidateRect>(&InvalidateRect, "InvalidateRect");
        Wrap<kSleep>(&Sleep, "Sleep");
        Wrap<kUpdateWindow>(&UpdateWindow, "UpdateWindow");
        Wrap<kPeekMessage>(&PeekMessageA, "PeekMessageA");
        Wrap<kDispatchMessage>(&DispatchMessageA, "DispatchMessageA");
        Wrap<kSendMessage>(&SendMessageA, "SendMessageA (the selectors)");
        Wrap<kGetDlgItem>(&GetDlgItem, "GetDlgItem");
        Wrap<kGetWindowTextLength>(&GetWindowTextLengthA, "GetWindowTextLengthA");
        Wrap<kGetWindowText>(&GetWindowTextA, "GetWindowTextA");
        Wrap<kBeginPaint>(&BeginPaint, "BeginPaint (in UpdateWindow)");
        Wrap<kRectangle>(&Rectangle, "Rectangle (in UpdateWindow)");
        Wrap<kPolylineTo>(&PolylineTo, "PolylineTo (in UpdateWindow)");
        std::atexit(Report);
    }
};
Install g_install;

} // namespace
