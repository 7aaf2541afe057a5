// ChildProgram.h - a program started as a process of its own, as a user
// would start it, and its top-level windows found from outside. The child
// inherits this process's environment as it stands at its start (see
// SimulatorEnvironment.h). A program still running when the object goes is
// ended by force, so no test leaves one behind. Every wait is bounded. A
// start that shows no window is said with its cause (WhyNoWindow).
#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include "simulator/Say.h"

// Wine now and then fails a process's start on a loaded machine: the new
// process ends before it has told Wine's server that it runs, and
// CreateProcess fails with ERROR_INTERNAL_ERROR (1359), about 11 ms after
// the call (measured: once in 1500 starts of tessaly on two loaded cores,
// x86_64). Nothing of that process ran, so such a start is made again, a
// few times, each said on standard error, as scripts/wine-run does for the
// starts of the test programs.
constexpr int kStartAttempts = 4;

// The call that starts a process, given what varies of CreateProcessA's
// arguments; the tests of the retries give one of their own.
using CreateCall = std::function<BOOL(char* commandLine, const char* folder, STARTUPINFOA*, PROCESS_INFORMATION*)>;

inline BOOL CreateBySystem(char* commandLine, const char* folder, STARTUPINFOA* startup, PROCESS_INFORMATION* process)
{
    return CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, startup, process);
}

// Starts the process of `command` in `folder` (null: this process's
// folder); false, with CreateProcess's error in `error`, when it could not
// be started. `attempts` (if given) counts the calls made.
inline bool StartProcess(const std::string& command, const char* folder, PROCESS_INFORMATION& process,
                         DWORD& error, int* attempts = nullptr, const CreateCall& create = CreateBySystem)
{
    for (int attempt = 1;; ++attempt) {
        if (attempts != nullptr)
            *attempts = attempt;
        std::string line = command;  // CreateProcessA may write into its command line
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (create(&line[0], folder, &startup, &process)) {
            error = 0;
            return true;
        }
        error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts)
            return false;
        std::fprintf(stderr, "start: Wine did not start %s (error %lu, attempt %d of %d); starting it again\n",
                     command.c_str(), static_cast<unsigned long>(error), attempt, kStartAttempts);
        std::fflush(stderr);
    }
}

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
    // it could not be started (WhyNoWindow says why); call once.
    bool Start(const std::string& exe, const std::string& folder = {}, const std::string& arguments = {})
    {
        m_name = exe.substr(exe.find_last_of("\\/") + 1);
        const std::string command = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
        m_started =
            StartProcess(command, folder.empty() ? nullptr : folder.c_str(), m_process, m_startError, &m_attempts);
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
        m_windowWaitMs = ms;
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

    // Why the program shows no `window` (what the caller looked for: "its
    // dialog"), for a failed start's message, as the last WaitForWindow left
    // it: it could not be started (the call, its error and the system's
    // words), it ended before that window showed (its exit code and how long
    // it lived), or it runs and that window did not show within the wait.
    std::string WhyNoWindow(const std::string& window) const
    {
        char text[160];
        if (!m_started) {
            std::snprintf(text, sizeof text, " could not be started: CreateProcess failed with error %lu (",
                          static_cast<unsigned long>(m_startError));
            return m_name + text + kestro_sim::SystemReason(m_startError) + ")" +
                   (m_attempts > 1 ? ", at each of " + std::to_string(m_attempts) + " attempts" : "");
        }
        const long code = WaitForExitCode(0);
        if (code != -1) {
            std::snprintf(text, sizeof text, " ended with exit code 0x%lX after %lld ms, before ",
                          static_cast<unsigned long>(code), LifetimeMs());
            return m_name + text + window + " showed";
        }
        std::snprintf(text, sizeof text, " did not show within %lu ms", static_cast<unsigned long>(m_windowWaitMs));
        return m_name + " runs, but " + window + text;
    }

private:
    // How long the ended program ran, from the system's times of its
    // creation and its end; -1 if they cannot be read.
    long long LifetimeMs() const
    {
        FILETIME created{}, exited{}, kernel{}, user{};
        if (!GetProcessTimes(m_process.hProcess, &created, &exited, &kernel, &user))
            return -1;
        const auto ticks = [](const FILETIME& t) {
            return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
        };
        return (ticks(exited) - ticks(created)) / 10000;  // 100 ns units
    }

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
    std::string m_name;          // the program file's name, for the messages
    DWORD m_startError = 0;      // CreateProcess's error when the start failed
    int m_attempts = 0;          // the calls the start made (more than one after a start Wine failed)
    mutable DWORD m_windowWaitMs = 0;  // how long the last WaitForWindow waited at most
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
