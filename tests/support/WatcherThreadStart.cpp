// WatcherThreadStart.cpp - linked into every test program: starts
// GoogleTest's watcher thread for the main thread before the first test and
// waits until that thread runs.
//
// On Windows GoogleTest keeps its per-thread state (the reporter of a test's
// results, the SCOPED_TRACE stack) in thread-local slots, and the first use
// of one on a thread starts a watcher thread that frees them when that
// thread ends. Left to itself that happens at the first skip or failure of a
// test, so a test program whose only test is skipped starts a thread and
// exits a moment later. Under Wine on i686 a process that exits while one of
// its threads is still starting now and then dies of a segmentation fault in
// Wine's own code (the new thread is ended by the exit before its set-up is
// done). Started here, the watcher is long past its start when any test ends.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

namespace {

// Set by the loader, in the new thread, once that thread is set up and about
// to run: the last step of a thread's start.
HANDLE ThreadAttached()
{
    static HANDLE attached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return attached;
}

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH)
        SetEvent(ThreadAttached());
}

// The threads of this process.
int ThreadCount()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    int n = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        n += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return n;
}

class WatcherThreadStart : public ::testing::Environment {
public:
    void SetUp() override
    {
        ResetEvent(ThreadAttached());
        const int before = ThreadCount();
        {
            SCOPED_TRACE("the first use of a thread-local slot on this thread");
        }
        // Only if a thread was started; at most 10 s, a loaded machine may
        // be slow to start one.
        if (ThreadCount() > before)
            WaitForSingleObject(ThreadAttached(), 10000);
    }
};

const ::testing::Environment* const kWatcherThreadStart =
    ::testing::AddGlobalTestEnvironment(new WatcherThreadStart);

} // namespace

// The thread callback, in the program's table of them.
extern "C" {
__attribute__((section(".CRT$XLW"), used)) const PIMAGE_TLS_CALLBACK kOnThreadEventCallback = OnThreadEvent;
}
