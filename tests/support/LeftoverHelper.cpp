// leftover_helper - a program that leaves a process of its own running, for
// the tests of the leftover check (LeftoversTest.cpp). The same program is
// also built under the names of Wine's session processes.
//
//   leftover_helper start <program> <pid>   starts <program> as "wait <pid>"
//                                           and ends at once: exit code 0 if
//                                           it started, 1 if not
//   leftover_helper start none <pid>        starts nothing and ends: 0
//   leftover_helper wait <pid>              waits for the process <pid> to
//                                           end (at most a minute), so that a
//                                           child never outlives its test
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kLongestWaitMs = 60000;

int StartAndLeave(const char* program, const char* pid)
{
    if (std::strcmp(program, "none") == 0)
        return 0;
    std::string command = std::string("\"") + program + "\" wait " + pid;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        return 1;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return 0;
}

int WaitFor(const char* pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::strtoul(pid, nullptr, 10)));
    if (process == nullptr)
        return 0;
    WaitForSingleObject(process, kLongestWaitMs);
    CloseHandle(process);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc == 4 && std::strcmp(__argv[1], "start") == 0)
        return StartAndLeave(__argv[2], __argv[3]);
    if (__argc == 3 && std::strcmp(__argv[1], "wait") == 0)
        return WaitFor(__argv[2]);
    return 2;
}
