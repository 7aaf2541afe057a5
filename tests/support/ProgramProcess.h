// ProgramProcess.h - one real windowed program (orvane.exe, quillet.exe,
// tessaly.exe) started as a process of its own on the simulated driver and
// driven from outside as a user would: board choice, clicks, its plot read
// back from the screen, its driver trace. Used by the end-to-end tests and
// the run benchmark. Every wait is bounded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"
#include "tests/support/DialogControls.h"
#include "tests/support/ProgramFacts.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/SimulatorEnvironment.h"
#include "tests/support/TempFiles.h"
#include "tests/support/TraceFile.h"

class ProgramProcess {
public:
    static constexpr DWORD kDialogWaitMs = 10000;  // for the dialog to show after the start

    // Starts <folder>\<name>.exe with its own trace file; `boards` is a board
    // file's text, or null for the default boards.
    ProgramProcess(const std::string& folder, const ProgramFacts& controls, const char* boards = nullptr)
        : m_controls(controls)
    {
        ++Serial();
        const std::string stem = UniqueTempStem(std::string("run-") + controls.name);
        m_trace = stem + "-trace.txt";
        DeleteFileA(m_trace.c_str());
        if (boards != nullptr) {
            m_boards = stem + "-boards.txt";
            WriteTextFile(m_boards, boards);
        }
        {
            SimulatorEnvironment environment(m_boards, m_trace);
            m_program.Start(folder + "\\" + controls.name + ".exe", folder);
        }
        const int active = m_controls.activeButton;
        m_dialog = m_program.WaitForWindow(
            [active](HWND window) {
                char cls[32] = {};
                GetClassNameA(window, cls, sizeof cls);
                return std::string(cls) == "#32770" && GetDlgItem(window, active) != nullptr;
            },
            kDialogWaitMs);
    }
    ~ProgramProcess()
    {
        if (!m_program.Ended()) {
            Exit();
            m_program.WaitForExit(5000);
        }
        m_program.End();
        DeleteFileA(m_trace.c_str());
        if (!m_boards.empty())
            DeleteFileA(m_boards.c_str());
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Started() const { return m_program.Started(); }
    HWND Dialog() const { return m_dialog; }
    // Why the program shows no dialog, for a failed start's message: empty
    // when it shows one; otherwise whether it could not be started (with the
    // system's error), ended before its dialog showed (with its exit code),
    // or showed none in time (ChildProgram::WhyNoWindow).
    std::string StartFailure() const { return m_dialog != nullptr ? std::string() : m_program.WhyNoWindow("its dialog"); }
    HANDLE Process() const { return m_program.Process(); }
    HWND Item(int control) const { return GetDlgItem(m_dialog, control); }
    const ProgramFacts& Facts() const { return m_controls; }

    // Chooses a board as the user does: the selection, then the notification.
    bool ChooseBoard(int index) const { return ChooseItem(m_dialog, m_controls.boardSelector, index); }
    bool SetRate(const char* text) const
    {
        DWORD_PTR ignored = 0;
        return m_controls.rateEdit != 0 &&
               SendMessageTimeoutA(Item(m_controls.rateEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text),
                                   SMTO_NORMAL, 5000, &ignored) != 0;
    }
    // Types `rate` (null: none, the preset stays) and checks that the rate
    // edit then shows what was typed, or the preset; a program without a
    // rate edit takes no rate ("" is its preset).
    bool TakeRate(const char* rate) const
    {
        if (rate != nullptr)
            SetRate(rate);
        return Text(m_controls.rateEdit) == (rate != nullptr ? rate : m_controls.presetRate);
    }
    void ClickActive() const { PostClick(Item(m_controls.activeButton)); }
    void Exit() const { PostClick(Item(m_controls.exitButton)); }
    bool WaitForExit(DWORD ms) const { return m_program.WaitForExit(ms); }

    std::string Text(int control) const { return ControlText(Item(control)); }

    // The traced driver calls so far, one per line.
    std::vector<std::string> Trace() const { return ReadTraceLines(m_trace); }
    // The same with each line's time stamp.
    std::vector<TraceEntry> TraceEntries() const { return ReadTraceEntries(m_trace); }
    // How many traced calls start with `prefix` (one per pass for the fetch
    // or the poll); read cheaply from the file's bytes, each line after its
    // time stamp.
    long CountCalls(const char* prefix) const
    {
        std::ifstream in(m_trace, std::ios::binary);
        std::string line;
        long n = 0;
        const std::size_t length = std::char_traits<char>::length(prefix);
        while (std::getline(in, line)) {
            const std::size_t space = line.find(' ');
            const std::size_t text = space == std::string::npos ? 0 : space + 1;
            n += line.compare(text, length, prefix) == 0;
        }
        return n;
    }
    // Waits until at least `n` calls start with `prefix`.
    bool WaitForCalls(const char* prefix, long n, DWORD ms) const
    {
        const DWORD start = GetTickCount();
        while (CountCalls(prefix) < n) {
            if (GetTickCount() - start > ms || m_program.Ended())
                return false;
            Sleep(20);
        }
        return true;
    }

    // Waits until the control shows `text`.
    bool WaitForText(int control, const char* text, DWORD ms) const
    {
        const DWORD start = GetTickCount();
        while (Text(control) != text) {
            if (GetTickCount() - start > ms)
                return false;
            Sleep(5);
        }
        return true;
    }

    // Waits until the control is enabled.
    bool WaitForEnabled(int control, DWORD ms) const
    {
        const DWORD start = GetTickCount();
        while (!IsWindowEnabled(Item(control))) {
            if (GetTickCount() - start > ms)
                return false;
            Sleep(5);
        }
        return true;
    }

    // Waits until the program's thread takes a sent message: it is then in
    // its message loop or at the end of a pass, with its paint done.
    bool Settle() const
    {
        DWORD_PTR ignored = 0;
        return SendMessageTimeoutA(m_dialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored) != 0;
    }

    // The plot frame's client area as the screen shows it, as 0x00RRGGBB
    // pixels, row by row, read until `shows(pixels, width, height)` holds for
    // it; the last reading if that takes more than `ms` or the program ends.
    // The dialog is first put on top at a place of its own and repainted, so
    // no other window covers the plot. A paint reaches the screen a while
    // after the program's thread has done it (when that thread next waits
    // for messages, Wine hands the window's pixels to the X server), longer
    // on a loaded machine: hence the readings until the caller's picture
    // shows, and the dialog brought forward again after each second without.
    template <class Shows>
    std::vector<uint32_t> CapturePlot(int* width, int* height, Shows shows, DWORD ms = 10000) const
    {
        const DWORD start = GetTickCount();
        DWORD forward = start;
        BringForward();
        for (;;) {
            std::vector<uint32_t> pixels = ReadPlot(width, height);
            const DWORD now = GetTickCount();
            if ((!pixels.empty() && shows(pixels, *width, *height)) || now - start > ms || m_program.Ended())
                return pixels;
            if (now - forward > 1000) {
                BringForward();
                forward = now;
            }
            Sleep(10);
        }
    }

private:
    // Puts the dialog on top, near the top left corner (so that the whole
    // plot is on even a small screen: a part off the screen reads back as
    // nothing), and has its thread repaint it.
    void BringForward() const
    {
        SetWindowPos(m_dialog, HWND_TOPMOST, 10 + 20 * static_cast<int>(Serial() % 4), 10, 0, 0,
                     SWP_NOSIZE | SWP_SHOWWINDOW);
        RedrawWindow(m_dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Settle();
    }

    // The plot frame's client area as the screen shows it now.
    std::vector<uint32_t> ReadPlot(int* width, int* height) const
    {
        *width = *height = 0;
        HWND frame = Item(m_controls.plotFrame);
        RECT client{};
        if (!GetClientRect(frame, &client))
            return {};
        POINT origin{0, 0};
        ClientToScreen(frame, &origin);
        std::vector<uint32_t> pixels =
            ScreenPixels(RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
        if (!pixels.empty()) {
            *width = client.right;
            *height = client.bottom;
        }
        return pixels;
    }

    // How many programs this process has started: it spreads their places
    // on the screen.
    static int& Serial()
    {
        static int serial = 0;
        return serial;
    }

    ProgramFacts m_controls;
    std::string m_trace;
    std::string m_boards;
    ChildProgram m_program;
    HWND m_dialog = nullptr;
};
