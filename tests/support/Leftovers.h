// Leftovers.h - what an ended program may have left behind in the Wine
// session: threads of its process, processes it started, a crash debugger,
// or another copy of the program still running. Wine's own session
// processes are not the program's, even where Wine started them on its
// behalf.
//
//   const ProcessIds before = RunningProcesses();   // before the start
//   ... the program runs and ends ...
//   LeftBehind(pid, "quillet.exe", before)          // empty: nothing left
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <set>
#include <string>
#include <vector>

using ProcessIds = std::set<DWORD>;

// The ids of the processes that run now.
inline ProcessIds RunningProcesses()
{
    ProcessIds ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    PROCESSENTRY32 process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32First(snapshot, &process); more; more = Process32Next(snapshot, &process))
        ids.insert(process.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

// True for the processes of Wine's session: its desktop (explorer.exe,
// which Wine starts for the first window of the session, as a child of the
// program that made that window) and its services (services.exe). They serve
// every program of the session and end with it, so one that still runs
// after a program is not the program's leftover. The console's test leaves
// out the same processes.
inline bool IsWineSessionProcess(const std::string& exeName)
{
    for (const char* session : {"explorer.exe", "services.exe"}) {
        if (lstrcmpiA(exeName.c_str(), session) == 0)
            return true;
    }
    return false;
}

// One line per thing left behind by the ended process `pid`, whose file name
// is `exeName` ("quillet.exe"); none when it left nothing. `before`: the
// processes that ran before it started. A process id is used again once the
// last handle on its process is closed, so a process that ran before counts
// as none of its children even where its parent's id is now the program's
// (the caller holds a handle on the ended program, so its id stays its own).
inline std::vector<std::string> LeftBehind(DWORD pid, const std::string& exeName, const ProcessIds& before)
{
    std::vector<std::string> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        found.push_back("no process snapshot could be taken");
        return found;
    }
    PROCESSENTRY32 process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32First(snapshot, &process); more; more = Process32Next(snapshot, &process)) {
        const std::string name = process.szExeFile;
        if (process.th32ProcessID == pid)
            found.push_back("the process " + name + " still exists");
        else if (process.th32ParentProcessID == pid && before.count(process.th32ProcessID) == 0 &&
                 !IsWineSessionProcess(name))
            found.push_back("a process it started, " + name + ", still runs");
        else if (lstrcmpiA(name.c_str(), "winedbg.exe") == 0)
            found.push_back("a crash debugger (winedbg.exe) runs");
        else if (lstrcmpiA(name.c_str(), exeName.c_str()) == 0)
            found.push_back("another " + name + " still runs");
    }
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    int threads = 0;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
        threads += thread.th32OwnerProcessID == pid;
    if (threads != 0)
        found.push_back(std::to_string(threads) + " thread(s) of the process still exist");
    CloseHandle(snapshot);
    return found;
}
