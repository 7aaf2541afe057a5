// ProgramProcess.h - one real windowed program (orvane.exe, quillet.exe,
// tessaly.exe) started as a process of its own on the simulated driver and
// driven from outside as a user would: board choice, clicks, its plot read
// back from the screen, its driver trace. Used by the end-to-end tests and
// the run benchmark. Every wait is bounded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct ProgramControls {
    const char* name;
    int active;
    int plotFrame;
    int rate;  // 0: none
    int channelSelectors;
};

inline const ProgramControls kProgramControls[] = {
    {"orvane", 1004, 1005, 0, 1},
    {"quillet", 1006, 1007, 1005, 1},
    {"tessaly", 3, 1005, 1004, 3},
};

constexpr int kExitButton = 2;
constexpr int kBoardSelector = 1000;

class ProgramProcess {
public:
    // Starts <folder>\<name>.exe with its own trace file; `boards` is a board
    // file's text, or null for the default boards.
    ProgramProcess(const std::string& folder, const ProgramControls& controls, const char* boards = nullptr)
        : m_controls(controls)
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        const std::string stem = std::string(temp) + "kestro-run-" + controls.name + "-" +
                                 std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++Serial());
        m_trace = stem + "-trace.txt";
        DeleteFileA(m_trace.c_str());
        if (boards != nullptr) {
            m_boards = stem + "-boards.txt";
            std::ofstream(m_boards, std::ios::binary) << boards;
        }
        // The child inherits our environment as it stands at its start.
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", m_trace.c_str());
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", boards != nullptr ? m_boards.c_str() : nullptr);
        std::string command = "\"" + folder + "\\" + controls.name + ".exe\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        m_started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                   &startup, &m_process) != FALSE;
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
        if (m_started)
            m_dialog = WaitForDialog(10000);
    }
    ~ProgramProcess()
    {
        if (m_started) {
            if (WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0) {
                Exit();
                if (!WaitForExit(5000))
                    TerminateProcess(m_process.hProcess, 1);
            }
            CloseHandle(m_process.hThread);
            CloseHandle(m_process.hProcess);
        }
        DeleteFileA(m_trace.c_str());
        if (!m_boards.empty())
            DeleteFileA(m_boards.c_str());
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Started() const { return m_started; }
    HWND Dialog() const { return m_dialog; }
    HANDLE Process() const { return m_process.hProcess; }
    HWND Item(int control) const { return GetDlgItem(m_dialog, control); }
    const ProgramControls& Controls() const { return m_controls; }

    // Chooses a board as the user does: the selection, then the notification.
    bool ChooseBoard(int index) const
    {
        HWND board = Item(kBoardSelector);
        DWORD_PTR ignored = 0;
        return SendMessageTimeoutA(board, CB_SETCURSEL, static_cast<WPARAM>(index), 0, SMTO_NORMAL, 5000,
                                   &ignored) != 0 &&
               SendMessageTimeoutA(m_dialog, WM_COMMAND, MAKEWPARAM(kBoardSelector, CBN_SELCHANGE),
                                   reinterpret_cast<LPARAM>(board), SMTO_NORMAL, 5000, &ignored) != 0;
    }
    bool SetRate(const char* text) const
    {
        DWORD_PTR ignored = 0;
        return m_controls.rate != 0 &&
               SendMessageTimeoutA(Item(m_controls.rate), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text),
                                   SMTO_NORMAL, 5000, &ignored) != 0;
    }
    void ClickActive() const { PostMessageA(Item(m_controls.active), BM_CLICK, 0, 0); }
    void Exit() const { PostMessageA(Item(kExitButton), BM_CLICK, 0, 0); }
    bool WaitForExit(DWORD ms) const { return WaitForSingleObject(m_process.hProcess, ms) == WAIT_OBJECT_0; }

    std::string Text(int control) const
    {
        char text[64] = {};
        GetWindowTextA(Item(control), text, sizeof text);
        return text;
    }

    // The traced driver calls so far, one per line.
    std::vector<std::string> Trace() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_trace);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // How many traced calls start with `prefix` (one per pass for the fetch
    // or the poll); read cheaply from the file's bytes.
    long CountCalls(const char* prefix) const
    {
        std::ifstream in(m_trace, std::ios::binary);
        std::string line;
        long n = 0;
        const std::size_t length = std::char_traits<char>::length(prefix);
        while (std::getline(in, line))
            n += line.compare(0, length, prefix) == 0;
        return n;
    }
    // Waits until at least `n` calls start with `prefix`.
    bool WaitForCalls(const char* prefix, long n, DWORD ms) const
    {
        const DWORD start = GetTickCount();
        while (CountCalls(prefix) < n) {
            if (GetTickCount() - start > ms || WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0)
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
    // pixels, row by row. The dialog is first put on top at a place of its
    // own and repainted, so no other window covers the plot.
    std::vector<uint32_t> CapturePlot(int* width, int* height) const
    {
        *width = *height = 0;
        // Near the top left corner, so that the whole plot is on even a small
        // screen (a part off the screen reads back as nothing).
        SetWindowPos(m_dialog, HWND_TOPMOST, 10 + 20 * static_cast<int>(Serial() % 4), 10, 0, 0,
                     SWP_NOSIZE | SWP_SHOWWINDOW);
        RedrawWindow(m_dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Settle();
        Sleep(100);
        Settle();
        HWND frame = Item(m_controls.plotFrame);
        RECT client{};
        if (!GetClientRect(frame, &client))
            return {};
        POINT origin{0, 0};
        ClientToScreen(frame, &origin);
        const int w = client.right, h = client.bottom;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        std::vector<uint32_t> pixels;
        if (bitmap != nullptr) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            if (BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY)) {
                GdiFlush();
                const uint32_t* p = static_cast<const uint32_t*>(bits);
                pixels.assign(p, p + static_cast<std::size_t>(w) * h);
                *width = w;
                *height = h;
            }
            SelectObject(memory, old);
            DeleteObject(bitmap);
        }
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        for (uint32_t& px : pixels)
            px &= 0x00FFFFFF;
        return pixels;
    }

private:
    struct Search {
        DWORD process;
        HWND found;
    };
    static BOOL CALLBACK FindDialog(HWND window, LPARAM param)
    {
        Search* search = reinterpret_cast<Search*>(param);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char cls[32] = {};
        GetClassNameA(window, cls, sizeof cls);
        if (process == search->process && std::string(cls) == "#32770" && IsWindowVisible(window)) {
            search->found = window;
            return FALSE;
        }
        return TRUE;
    }
    HWND WaitForDialog(DWORD ms) const
    {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            Search search{m_process.dwProcessId, nullptr};
            EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr && GetDlgItem(search.found, m_controls.active) != nullptr)
                return search.found;
            if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0)
                return nullptr;
            Sleep(20);
        }
        return nullptr;
    }
    static int& Serial()
    {
        static int serial = 0;
        return serial;
    }

    ProgramControls m_controls;
    std::string m_trace;
    std::string m_boards;
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
    HWND m_dialog = nullptr;
};

// The folder of the running program: the programs and Kestro.dll lie beside it.
inline std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of("\\/"));
}
