// console_close - delivers the console's close to a running program, as the
// console itself does when its window is closed: a new thread in the program
// that runs the system's console control routine with CTRL_CLOSE_EVENT. The
// console under Wine in a terminal has no close of its own that a program
// sees (the terminal's hang-up ends the process at once), so the tests use
// this to show what a program does on a close.
//
//   console_close <image name, e.g. dravik.exe>
//
// The program must be the only running process of that name. Exit status 0
// when the thread was started, 1 with a message otherwise.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

namespace {

// A handle closed when it goes out of scope.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : m_handle(handle) {}
    ~ScopedHandle()
    {
        if (IsValid())
            CloseHandle(m_handle);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The process id of the only process with this image name; 0 when there is
// none or more than one.
DWORD FindOnlyProcess(const wchar_t* imageName)
{
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid())
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    int matches = 0;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, imageName) == 0) {
            found = entry.th32ProcessID;
            matches++;
        }
    }
    return matches == 1 ? found : 0;
}

// Where a module of this name is loaded in another process, or null.
BYTE* ModuleBase(DWORD processId, const wchar_t* moduleName)
{
    ScopedHandle snapshot(
        CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
    if (!snapshot.IsValid())
        return nullptr;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot.Get(), &entry); more;
         more = Module32NextW(snapshot.Get(), &entry)) {
        if (_wcsicmp(entry.szModule, moduleName) == 0)
            return entry.modBaseAddr;
    }
    return nullptr;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "console_close: %s (error %lu)\n", what, GetLastError());
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: console_close <image name>\n");
        return 1;
    }
    const DWORD processId = FindOnlyProcess(argv[1]);
    if (processId == 0)
        return Fail("not exactly one process of that name");

    // The control routine's place in the program: its offset in our own copy
    // of the module, from where the module is loaded there.
    HMODULE ours = GetModuleHandleW(L"kernelbase.dll");
    FARPROC routine = ours != nullptr ? GetProcAddress(ours, "CtrlRoutine") : nullptr;
    if (routine == nullptr)
        return Fail("no console control routine here");
    BYTE* theirs = ModuleBase(processId, L"kernelbase.dll");
    if (theirs == nullptr)
        return Fail("the program's modules cannot be listed");
    const auto offset =
        reinterpret_cast<BYTE*>(routine) - reinterpret_cast<BYTE*>(ours);

    ScopedHandle process(OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                                         PROCESS_VM_OPERATION | PROCESS_VM_WRITE |
                                         PROCESS_VM_READ,
                                     FALSE, processId));
    if (!process.IsValid())
        return Fail("the program cannot be opened");
    ScopedHandle thread(CreateRemoteThread(
        process.Get(), nullptr, 0,
        reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(theirs + offset)),
        reinterpret_cast<void*>(static_cast<ULONG_PTR>(CTRL_CLOSE_EVENT)), 0, nullptr));
    if (!thread.IsValid())
        return Fail("no thread could be started in the program");
    return 0;
}
