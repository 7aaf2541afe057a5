// desktop_keeper - holds Wine's desktop for a whole test session.
//
// Wine starts its desktop process (explorer.exe) when a program makes the
// first window of a session, and ends it once no program of the session
// runs. In a test run that is between most two test programs, so nearly
// every test program that makes a window starts the desktop anew, and on a
// loaded machine Wine now and then fails that start as it fails others
// (ERROR_INTERNAL_ERROR, see ChildProgram.h). The window then cannot be
// made: a dialog's creation fails with ERROR_INVALID_WINDOW_HANDLE (1400),
// and Wine says "failed to start explorer" on its err channel. This program
// makes the desktop once, at the session's start, and then runs until the
// session ends it, so that the desktop stays for every test.
//
//   desktop_keeper     prints "desktop_keeper: ready" once the desktop is
//                      made and owned by Wine's desktop process, then
//                      waits; or says why not and exits with 3
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

// The name of the process `pid` ("explorer.exe"); empty if none runs.
std::string ProcessName(DWORD pid)
{
    std::string name;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return name;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == pid)
            name = entry.szExeFile;
    }
    CloseHandle(snapshot);
    return name;
}

int main()
{
    // Asking for the desktop makes it: Wine starts its desktop process,
    // which then owns the desktop window. Where that start failed, Wine
    // makes a desktop window of no process's, on which no window can show.
    DWORD owner = 0;
    GetWindowThreadProcessId(GetDesktopWindow(), &owner);
    const std::string name = ProcessName(owner);
    if (lstrcmpiA(name.c_str(), "explorer.exe") != 0) {
        std::printf("desktop_keeper: Wine's desktop process (explorer.exe) did not start: the desktop window is %s\n",
                    name.empty() ? "of no running process" : ("of " + name).c_str());
        return 3;
    }
    std::printf("desktop_keeper: ready\n");
    std::fflush(stdout);
    // The desktop stays while this process runs; the session's end
    // (wineserver -k) ends it.
    Sleep(INFINITE);
    return 0;
}
