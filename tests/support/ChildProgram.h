// ChildProgram.h - a program started as a process of its own, as a user
// would start it, and its top-level windows found from outside. The child
// inherits this process's environment as it stands at its start (see
// SimulatorEnvironment.h). A program still running when the object goes is
// ended by force, so no test leaves one behind. Every wait is bounded.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram()
    {
        End();
        if (m_started) {
            CloseHandle(m_process.hThread);
            CloseHandle(m_process.hProcess);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Starts the program file `exe` in `folder` (empty: this process's current
    // folder), with `arguments` after its name on its command line. False if
    // it could not be started; call once.
    bool Start(const std::string& exe, const std::string& folder = {}, const std::string& arguments = {})
    {
        std::string command = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        m_started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &startup, &m_process) != FALSE;
        return m_started;
    }

    bool Started() const { return m_started; }
    HANDLE Process() const { return m_process.hProcess; }
    // The program's first thread: a dialog program's window thread.
    HANDLE Thread() const { return m_process.hThread; }
    bool Ended() const { return !m_started || WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0; }
    bool WaitForExit(DWORD ms) const
    {
        return m_started && WaitForSingleObject(m_process.hProcess, ms) == WAIT_OBJECT_0;
    }
    // Waits for the program to end; its exit code, or -1 if it did not end.
    long WaitForExitCode(DWORD ms) const
    {
        if (!WaitForExit(ms))
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_process.hProcess, &code);
        return static_cast<long>(code);
    }
    // Ends the program by force if it still runs, and waits for its end.
    void End() const
    {
        if (!Ended()) {
            TerminateProcess(m_process.hProcess, 1);
            WaitForSingleObject(m_process.hProcess, 10000);
        }
    }

    // Waits up to `ms` for a visible top-level window of the program for
    // which `matches` holds; null if none came or the program ended first.
    HWND WaitForWindow(const std::function<bool(HWND)>& matches, DWORD ms) const
    {
        if (!m_started)
            return nullptr;
        Search search{m_process.dwProcessId, &matches, nullptr};
        const DWORD start = GetTickCount();
        for (;;) {
            EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr)
                return search.found;
            if (WaitForSingleObject(m_process.hProcess, 10) == WAIT_OBJECT_0 || GetTickCount() - start > ms)
                return nullptr;
        }
    }

private:
    struct Search {
        DWORD process;
        const std::function<bool(HWND)>* matches;
        HWND found;
    };
    static BOOL CALLBACK Match(HWND window, LPARAM data)
    {
        Search& s = *reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == s.process && IsWindowVisible(window) && (*s.matches)(window)) {
            s.found = window;
            return FALSE;
        }
        return TRUE;
    }

    PROCESS_INFORMATION m_process{};
    bool m_started = false;
};

// True if the window's caption is exactly `caption`.
inline bool HasCaption(HWND window, const char* caption)
{
    char text[128] = {};
    GetWindowTextA(window, text, sizeof text);
    return lstrcmpA(text, caption) == 0;
}

// The folder of the running program, without a final separator: the
// programs and Kestro.dll lie beside it.
inline std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of("\\/"));
}
