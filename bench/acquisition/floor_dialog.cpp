// floor_<program> - the platform's floor for one pass of a windowed program:
// the program's own dialog (the template of its own resources), shown by a
// plain DialogBox with a minimal dialog procedure, none of our frame, no
// driver and no plot. On request it repaints in a loop as each pass of a run
// does: InvalidateRect of the whole dialog with erase, UpdateWindow, then
// one PeekMessage (a message taken is dispatched). Its time per pass is what
// the platform costs for that dialog; bench_floor measures it beside the
// real program.
//
// Driven from outside by messages to its dialog:
//   kRepaint (wParam: milliseconds, lParam: microseconds of idle wait per
//       pass) - posted: repaint in a loop that long. With an idle wait each
//       pass first waits that long, as a pass waits for its block;
//   kResult (wParam: 0 passes, 1 microseconds in all, 2 microseconds of the
//       repaints) - sent: the last loop's figure, -1 while a loop runs or
//       before the first;
//   IDCANCEL (Escape, the close box) ends it.
//
//     floor_<program>            (no arguments)
#include <windows.h>

#include "dialog/AcquisitionResources.h"

namespace {

constexpr UINT kRepaint = WM_APP + 10;
constexpr UINT kResult = WM_APP + 11;

struct Loop {
    bool running = false;
    LONG passes = -1;
    LONG microseconds = -1;
    LONG repaintMicroseconds = -1;
};
Loop g_loop;

LONGLONG Ticks()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// Waits until `due`, in whole milliseconds at a time, as a thread that waits
// for a block does.
void WaitUntil(HANDLE never, LONGLONG due, LONGLONG frequency)
{
    for (LONGLONG now = Ticks(); now < due; now = Ticks())
        WaitForSingleObject(never, static_cast<DWORD>(((due - now) * 1000 + frequency - 1) / frequency));
}

void OnRepaint(HWND dialog, DWORD ms, LONG idleUs)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG f = frequency.QuadPart;
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_loop = Loop{true, -1, -1, -1};
    const LONGLONG start = Ticks();
    const LONGLONG end = start + f * ms / 1000;
    LONG passes = 0;
    LONGLONG now = start, repaint = 0;
    while (now < end) {
        if (idleUs > 0)
            WaitUntil(never, now + f * idleUs / 1000000, f);
        const LONGLONG before = Ticks();
        InvalidateRect(dialog, nullptr, TRUE);
        UpdateWindow(dialog);
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        ++passes;
        now = Ticks();
        repaint += now - before;
    }
    CloseHandle(never);
    g_loop = Loop{false, passes, static_cast<LONG>((now - start) * 1000000 / f),
                  static_cast<LONG>(repaint * 1000000 / f)};
}

LONG Figure(WPARAM which)
{
    if (g_loop.running)
        return -1;
    return which == 0 ? g_loop.passes : (which == 1 ? g_loop.microseconds : g_loop.repaintMicroseconds);
}

INT_PTR CALLBACK FloorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case kRepaint:
        OnRepaint(dialog, static_cast<DWORD>(wParam), static_cast<LONG>(lParam));
        return TRUE;
    case kResult:
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, Figure(wParam));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_ACQUISITION), nullptr, FloorProc, 0) == IDCANCEL ? 0 : 1;
}
