// Leftovers.h - what an ended program may have left behind in the Wine
// session: threads of its process, processes it started, a crash debugger,
// or another copy of the program still running.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

// One line per thing left behind by the ended process `pid`, whose file name
// is `exeName` ("quillet.exe"); none when it left nothing.
inline std::vector<std::string> LeftBehind(DWORD pid, const std::string& exeName)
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
        else if (process.th32ParentProcessID == pid)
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
