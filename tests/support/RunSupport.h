// RunSupport.h - what the run tests need besides the dialog harness of
// tests/dialog (ModalRun, SimulatorSession): the message boxes a run shows,
// counted warning sounds, and the driver lines a run is expected to trace.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ImportTable.h"

// One message box as the user sees it.
struct ShownBox {
    std::string text;
    std::string caption;
    HWND owner;
    // What the run's buttons showed while the box was up.
    std::string activeText;
    bool exitEnabled;
};

namespace run_support_detail {

struct BoxSearch {
    HWND dialog;
    HWND box;
};

inline BOOL CALLBACK FindBox(HWND window, LPARAM param)
{
    BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
    char cls[32] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (window != search->dialog && std::strcmp(cls, "#32770") == 0 && IsWindowVisible(window)) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

inline std::string TextOf(HWND window)
{
    const int length = GetWindowTextLengthA(window);
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
    GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    return text.data();
}

} // namespace run_support_detail

// A message box of the dialog's thread other than the dialog itself, or null.
inline HWND FindMessageBox(DWORD thread, HWND dialog)
{
    run_support_detail::BoxSearch search{dialog, nullptr};
    EnumThreadWindows(thread, run_support_detail::FindBox, reinterpret_cast<LPARAM>(&search));
    return search.box;
}

// Answers every message box the dialog's thread shows, pressing OK, until
// `ended()` is true; gives up after `ms` without a box or an end (a fault
// must fail the test, not hang it).
template <class Ended>
std::vector<ShownBox> AnswerBoxesUntilEnd(DWORD thread, HWND dialog, HWND active, HWND exit, Ended ended,
                                          DWORD ms = 15000)
{
    using run_support_detail::TextOf;
    std::vector<ShownBox> boxes;
    DWORD start = GetTickCount();
    while (!ended() && GetTickCount() - start < ms) {
        HWND box = FindMessageBox(thread, dialog);
        if (box == nullptr) {
            Sleep(2);
            continue;
        }
        ShownBox shown{};
        HWND text = GetDlgItem(box, 0xFFFF);
        shown.text = text != nullptr ? TextOf(text) : "<no text control>";
        shown.caption = TextOf(box);
        shown.owner = GetWindow(box, GW_OWNER);
        shown.activeText = TextOf(active);
        shown.exitEnabled = IsWindowEnabled(exit) != FALSE;
        boxes.push_back(shown);
        PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        const DWORD pressed = GetTickCount();
        while (IsWindow(box) && GetTickCount() - pressed < ms)
            Sleep(2);
        if (IsWindow(box))
            break;  // the box would not go: report what was seen
        start = GetTickCount();
    }
    return boxes;
}

// Counts the warning sounds of this process: the program's import of
// user32's MessageBeep points at a counter for the life of the object.
class BeepCounter {
public:
    BeepCounter()
        : m_original(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "MessageBeep")))
    {
        m_hooked = RepointImports(m_original, reinterpret_cast<void*>(&Counted)) > 0;
    }
    ~BeepCounter()
    {
        if (m_hooked)
            RepointImports(reinterpret_cast<void*>(&Counted), m_original);
    }
    BeepCounter(const BeepCounter&) = delete;
    BeepCounter& operator=(const BeepCounter&) = delete;

    bool Hooked() const { return m_hooked; }
    static long Count() { return Beeps().load(); }

private:
    static std::atomic<long>& Beeps()
    {
        static std::atomic<long> beeps{0};
        return beeps;
    }
    static BOOL WINAPI Counted(UINT)
    {
        ++Beeps();
        return TRUE;
    }

    void* m_original;
    bool m_hooked = false;
};
